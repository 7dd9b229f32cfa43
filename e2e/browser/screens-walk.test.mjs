// Walks every screen of the screen list (web/app/screens.ts) as the administrator, with the demo
// data and a 200-product catalogue, in one Chromium page at the desktop window's default size
// (1280x800) and on a phone (390x844). On each screen it asserts what a newcomer trips over:
// the document scrolling sideways, money cut with an ellipsis, a button out of reach or under
// another element (the centre of each one is hit-tested), page or console errors, and English
// or engine texts on screen.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney } from '../lib/journey.mjs';
import { ESPERA_MS } from '../lib/espera.mjs';

const SCREENS_FILE = fileURLToPath(new URL('../../web/app/screens.ts', import.meta.url));

/** Every route pattern of the screen list, in its order. */
function screenPaths() {
  const text = readFileSync(SCREENS_FILE, 'utf8');
  const body = text.slice(text.indexOf('export const SCREENS'));
  return [...body.matchAll(/\bpath: '([^']+)'/g)].map((m) => m[1]);
}

// A general company (every module on), a table with an open account, and a catalogue of 200
// products with long names, as shops load them.
const PRODUCTOS = Array.from(
  { length: 200 },
  (_, i) =>
    `('Producto de catálogo ${String(i + 1).padStart(3, '0')} familiar', 'CAT${String(i + 1).padStart(3, '0')}', 'producto', ${1000 + i * 250}, 1, ${i % 7}, '${['Aseo', 'Bebidas', 'Granos', 'Lácteos'][i % 4]}', 1)`,
).join(',\n    ');
const EMPRESA = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Comercializadora El Surtidor SAS', 'El Surtidor', 'comun', 1, 'general', 'general');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO producto (nombre, codigo, tipo, precio_venta, iva_id, stock, categoria_menu, empresa_id) VALUES
    ${PRODUCTOS};
  INSERT INTO mesa (empresa_id, nombre, zona) VALUES (1, 'Mesa 1', 'Salón');
  INSERT INTO orden (empresa_id, mesa_id, tipo, estado) VALUES (1, 1, 'mesa', 'abierta');
`;

// A restaurant: its own dashboard, tables, kitchen and labels ("Vender / Domicilios").
const RESTAURANTE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('800111222', '3', 'Asadero La Fonda del Camino SAS', 'La Fonda', 'comun', 1, 'restaurante', 'restaurante');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO mesa (empresa_id, nombre, zona) VALUES (1, 'Mesa 1', 'Terraza');
  INSERT INTO orden (empresa_id, mesa_id, tipo, estado) VALUES (1, 1, 'mesa', 'abierta');
`;

const COMPANIES = [
  { name: 'a general shop with 200 products', seed: EMPRESA },
  { name: 'a restaurant', seed: RESTAURANTE },
];

const SIZES = [
  { name: 'desktop', width: 1280, height: 800 },
  { name: 'phone', width: 390, height: 844 },
];

// Texts a user cannot act on: a browser's or engine's own words, or promises of what is not there.
const FOREIGN_TEXTS = [
  /Failed to fetch/i,
  /NetworkError/i,
  /in JSON at position/i,
  /Unexpected token/i,
  /is not valid JSON/i,
  /Error attempting to read image/i,
  /Cannot read propert/i,
  /is not a function/i,
  /has no column named/i,
  /no such (table|column)/i,
  /constraint failed/i,
  /\bundefined\b/,
  /\bNaN\b/,
  /\[object Object\]/,
  /importador CSV/i,
  // Times read the Colombian way ("7:22 p. m."), never "7:22 PM" or "7:22 P M".
  /\d:\d\d\s?[AP]\.?\s?M\b/,
];

// Screens whose trouble shows only once they fill up: brought to that state, then checked again.
const FILLED = {
  // A long chat pushes the message box to the bottom edge.
  '/preguntar': async (page) => {
    const campo = page.getByLabel('Tu pregunta');
    const entradas = page.getByTestId('entrada-chat');
    const preguntas = ['ventas de este mes', 'gastos del mes pasado', 'top productos 2026', 'top clientes este año', 'utilidad del mes'];
    for (const [i, pregunta] of preguntas.entries()) {
      await campo.fill(pregunta);
      await campo.press('Enter');
      await entradas.nth(i).waitFor();
    }
    await campo.fill('productos agotados');
  },
};

// Lists read whole on a phone too, without a sideways swipe (the others scroll, and say so).
const WHOLE_ON_PHONE = new Set(['/facturas']);

const journey = builtAppJourney();
let consoleErrors = [];

/** Waits until the page of the current route has drawn its data (no loading placeholder left). */
async function settle(page) {
  await page.locator('main').waitFor();
  const loading = () => {
    const main = document.querySelector('main');
    if (!main) return 'no main';
    // The design system's own page shows its loading placeholders as samples.
    if (location.pathname === '/design') return '';
    const placeholder = main.querySelector('[role="status"][aria-label^="Cargando"]');
    if (placeholder) return placeholder.outerHTML.slice(0, 120);
    return /Cargando/.exec(main.innerText) ? main.innerText.slice(0, 200) : '';
  };
  try {
    await page.waitForFunction((f) => !new Function(`return (${f})()`)(), String(loading), { timeout: ESPERA_MS });
  } catch {
    throw new Error(`${await page.evaluate(() => location.pathname)} never finished loading: ${await page.evaluate(loading)}`);
  }
  // Two frames: whatever the data's arrival laid out has been painted.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/**
 * Client-side navigation: the app (and its open database) stays loaded between screens. The frame
 * draws each screen in a column of its own, made anew for each address; the router draws a new
 * address in the background, and until it is drawn the column of the screen left stays on show,
 * with no placeholder in it. The new screen is there once that column is gone.
 */
async function go(page, path) {
  await page.evaluate((to) => {
    window.__pantallaAnterior = location.pathname === to ? null : (document.querySelector('main')?.lastElementChild ?? null);
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  await page.waitForFunction(() => !window.__pantallaAnterior?.isConnected);
  await settle(page);
}

/** Everything wrong with the screen as drawn now; an empty list when nothing is. */
function problemsOnScreen({ wide, whole, foreign }) {
  const problems = [];
  const describe = (el) => {
    const text = (el.getAttribute('aria-label') || el.textContent || el.getAttribute('title') || '').trim().replace(/\s+/g, ' ');
    return `${el.tagName.toLowerCase()} "${text.slice(0, 40)}"`;
  };
  const visible = (el) => {
    const style = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    return r.width > 2 && r.height > 2 && style.visibility !== 'hidden' && Number(style.opacity) > 0.05 && !el.closest('[aria-hidden="true"], .sr-only');
  };
  const root = document.scrollingElement;
  const main = document.querySelector('main');

  if (wide || whole) {
    if (root.scrollWidth > innerWidth + 1) problems.push(`the document scrolls sideways (${root.scrollWidth} > ${innerWidth})`);
    // No part of the screen needs a sideways scroll to reach its last column or its actions.
    for (const el of main.querySelectorAll('*')) {
      const style = getComputedStyle(el);
      if (!/(auto|scroll)/.test(style.overflowX)) continue;
      if (el.scrollWidth > el.clientWidth + 1 && el.querySelector('table, button')) {
        problems.push(`${describe(el.querySelector('th, button') ?? el)}… scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
      }
    }
  }

  // Money cut with an ellipsis or a clamp.
  for (const el of document.body.querySelectorAll('*')) {
    if (el.children.length > 0 && el.childElementCount === el.children.length && [...el.childNodes].every((n) => n.nodeType !== 3)) continue;
    const text = el.textContent ?? '';
    if (!/\$\s?-?\d/.test(text) || text.length > 80 || !visible(el)) continue;
    const style = getComputedStyle(el);
    const clipped = style.textOverflow === 'ellipsis' || style.webkitLineClamp !== 'none' || style.overflow === 'hidden';
    if (clipped && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)) {
      problems.push(`money cut: "${text.trim().slice(0, 40)}" (${el.scrollWidth} > ${el.clientWidth})`);
    }
  }

  // Every button reachable: scrolled into view, its centre hits the button itself.
  // (Samples of the design system's own page, marked data-muestra, are drawn where the frame's
  // real bars stand, as previews.)
  const controls = [...document.querySelectorAll('main button, main a[href], main [role="button"], button[aria-label="Ayuda"], nav button, nav a[href]')];
  for (const el of controls) {
    if (!el.isConnected || !visible(el) || el.closest('[role="dialog"], [data-muestra]')) continue;
    el.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
    // A link wrapped over two lines is hit on its first line, not between them.
    const r = el.getClientRects()[0] ?? el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || x > innerWidth || y < 0 || y > innerHeight) {
      problems.push(`${describe(el)} lies outside the window (${Math.round(x)}, ${Math.round(y)})`);
      continue;
    }
    // A label wrapped inside a button of fixed height spills out of it.
    if (el.tagName === 'BUTTON' && el.scrollHeight > el.clientHeight + 2) {
      problems.push(`${describe(el)} does not hold its label (${el.scrollHeight} > ${el.clientHeight})`);
    }
    const hit = document.elementFromPoint(x, y);
    if (hit && hit !== el && !el.contains(hit)) {
      problems.push(`${describe(el)} is under ${describe(hit)}`);
    }
  }
  // One focus ring: a focused field inside a shell that rings it draws no halo of its own.
  for (const control of [...main.querySelectorAll('input:not([type="checkbox"]):not([type="radio"]):not([type="file"]), textarea, select')].slice(0, 4)) {
    if (!visible(control)) continue;
    control.focus({ preventScroll: true });
    const propio = getComputedStyle(control).boxShadow;
    const delMarco = control.parentElement ? getComputedStyle(control.parentElement).boxShadow : 'none';
    if (propio !== 'none' && delMarco !== 'none' && /0px 0px 0px 4px/.test(delMarco)) {
      problems.push(`${describe(control)} shows two focus rings`);
    }
    control.blur();
  }

  root.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  main.scrollTo?.({ top: 0, left: 0, behavior: 'instant' });

  const shown = document.body.innerText;
  for (const source of foreign) {
    const m = new RegExp(source.slice(1, source.lastIndexOf('/')), source.slice(source.lastIndexOf('/') + 1)).exec(shown);
    if (m) problems.push(`foreign text on screen: "${shown.slice(Math.max(0, m.index - 30), m.index + 50).replace(/\s+/g, ' ')}"`);
  }
  return problems;
}

for (const company of COMPANIES) {
describe(`every screen, as the administrator of ${company.name} with the demo data`, () => {
  let opened;
  const ids = {};

  before(async () => {
    const image = await databaseImage(company.seed);
    opened = await journey.open('/', { image, contextOptions: { viewport: SIZES[0], reducedMotion: 'reduce' } });
    opened.page.on('console', (msg) => {
      if (msg.type() === 'error') consoleErrors.push(msg.text());
    });
    const { page } = opened;
    await go(page, '/ajustes');
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();
    await page.getByRole('button', { name: 'Cargar datos de prueba' }).click();
    await page.getByRole('status').filter({ hasText: 'Datos de prueba cargados' }).waitFor();
    await page.getByRole('status').filter({ hasText: 'Datos de prueba cargados' }).getByRole('button', { name: 'Cerrar' }).click();
    // The ids of the screens reached by links: the first invoice and customer the demo made, and
    // the first open account.
    await go(page, '/facturas');
    ids['/facturas/:id'] = await page.locator('main a[href^="/facturas/"]').first().getAttribute('href');
    await go(page, '/clientes');
    ids['/clientes/:id'] = await page.locator('main a[href^="/clientes/"]').first().getAttribute('href');
    ids['/comanda/:id'] = '/comanda/1';
  });

  after(async () => {
    await opened?.context.close();
  });

  for (const size of SIZES) {
    it(`is usable at ${size.width}x${size.height}`, async () => {
      const { page, errors, outside } = opened;
      await page.setViewportSize({ width: size.width, height: size.height });
      const found = [];
      for (const pattern of screenPaths()) {
        const path = pattern.includes(':') ? ids[pattern] : pattern;
        assert.ok(path, `no address for ${pattern}`);
        consoleErrors = [];
        errors.length = 0;
        await go(page, path);
        const check = async (where) => {
          const problems = await page.evaluate(problemsOnScreen, {
            wide: size.width >= 1280,
            whole: WHOLE_ON_PHONE.has(pattern),
            foreign: FOREIGN_TEXTS.map(String),
          });
          for (const p of problems) found.push(`${where}: ${p}`);
        };
        await check(path);
        if (path === '/pos') {
          // With the whole catalogue every card's name reads whole, clear of the stock badge.
          const cut = await page.locator('main button[data-card]').evaluateAll((cards) =>
            cards
              .map((card) => {
                const name = [...card.querySelectorAll('span')].find((s) => s.textContent === card.getAttribute('aria-label'));
                const badge = card.querySelector('span.absolute.top-2');
                const n = name.getBoundingClientRect();
                const b = badge?.getBoundingClientRect();
                const underBadge = b && b.bottom > n.top && b.left < n.right;
                return name.scrollHeight > name.clientHeight + 1 || underBadge ? card.getAttribute('aria-label') : null;
              })
              .filter(Boolean),
          );
          assert.ok(cut.length === 0, `${cut.length} product names cut or under their badge at ${size.width}, e.g. ${cut[0]}`);
        }
        if (pattern === '/pos') {
          // Keys: with text in the search, one Escape closes the customer picker (the page's own
          // Escape, which clears the search, re-renders it during the same key event).
          await page.getByRole('textbox', { name: 'Buscar producto' }).fill('Producto');
          await page.getByRole('button', { name: /^Cliente: / }).first().click();
          const picker = page.getByRole('dialog', { name: 'Elegir cliente' });
          await picker.waitFor();
          await page.keyboard.press('Escape');
          try {
            await picker.waitFor({ state: 'detached', timeout: ESPERA_MS });
          } catch {
            found.push(`${path}: the customer picker needs more than one Escape`);
            await page.keyboard.press('Escape');
          }
        }
        if (FILLED[pattern]) {
          await FILLED[pattern](page);
          await settle(page);
          await check(`${path} (filled)`);
        }
        // A screen's tabs are screens of their own.
        const tabs = page.locator('main [role="tab"]');
        for (let i = 1; i < (await tabs.count()); i += 1) {
          const name = (await tabs.nth(i).innerText()).trim();
          await tabs.nth(i).click();
          await settle(page);
          await check(`${path} (${name})`);
        }
        for (const e of errors) found.push(`${path}: page error ${e}`);
        for (const e of consoleErrors) found.push(`${path}: console error ${e}`);
      }
      assert.deepEqual(found, []);
      assert.deepEqual(outside, []);
    });
  }
});
}
