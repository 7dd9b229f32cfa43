// The design showcase in a real browser: its sections in order, every sample clicked through,
// and the stored database left exactly as it was.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, refuseOutsideRequests, serveDist } from '../lib/browser.mjs';
import { QUIET_PAGE, databaseImage, openWithState, queryImage, storedImage } from '../lib/app-state.mjs';
import { ausente } from '../lib/espera.mjs';

const SECTIONS = [
  'Tipografía',
  'Paleta Ziriduvuz',
  'Botones',
  'Inputs',
  'Chips',
  'Badges',
  'Estadísticas KPI',
  'Progress bar',
  'Cards',
  'Skeleton loaders',
  'Esqueleto de tabla',
  'Empty state',
  'Vacío en línea',
  'Sheet / Dialog',
  'Top bar + FAB',
  'Bottom nav (preview)',
];

let site;
let browser;
let image;

before(async () => {
  site = await serveDist();
  browser = await launchChromium();
  // The showcase is a route of the signed-in application: a database past onboarding whose one
  // administrator (no PIN) is signed in at once.
  image = await databaseImage("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');");
});

/** A page of `context` whose origin already holds that database. */
const openSignedIn = (context) => openWithState(context, site.url, { image });

after(async () => {
  await browser?.close();
  await site?.close();
});

/** Everything the origin keeps: local storage and every IndexedDB record. */
function storageDump(page) {
  return page.evaluate(async () => {
    const local = Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)]));
    const request = (req) =>
      new Promise((resolve, reject) => {
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
    const text = (value) => {
      if (value instanceof ArrayBuffer) value = new Uint8Array(value);
      if (ArrayBuffer.isView(value)) return `bytes:${Array.from(value).join(',')}`;
      return JSON.stringify(value);
    };
    const databases = {};
    for (const { name } of await indexedDB.databases()) {
      const db = await request(indexedDB.open(name));
      const stores = {};
      for (const store of Array.from(db.objectStoreNames)) {
        const tx = db.transaction(store, 'readonly');
        const keys = await request(tx.objectStore(store).getAllKeys());
        const values = await request(tx.objectStore(store).getAll());
        stores[store] = keys.map((key, i) => [text(key), text(values[i])]);
      }
      db.close();
      databases[name] = stores;
    }
    return { local, databases };
  });
}

/** Every row of every table of a kept database image, table by table. */
async function databaseRows(image) {
  const tables = await queryImage(image, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  const rows = {};
  for (const [name] of tables) rows[name] = await queryImage(image, `SELECT * FROM "${name}" ORDER BY rowid`);
  return rows;
}

async function sectionTitles(page) {
  return page.locator('section[aria-labelledby] > div > h2').allTextContents();
}

describe('/design in Chromium', () => {
  it('renders its sections in order and leaves the database unchanged after clicking through it', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const outside = await refuseOutsideRequests(context, site.url);
    const page = await openSignedIn(context);
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));

    // The app opens its database on the start page; leaving the page saves anything pending.
    await page.goto(`${site.url}/`);
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    await ausente(page.getByRole('alert'));
    await page.goto(`${site.url}${QUIET_PAGE}`);
    const before = await storageDump(page);
    assert.ok(before.local['qelo:db:v1'] || Object.keys(before.databases).length > 0, 'no hay base guardada');
    const rowsBefore = await databaseRows(await storedImage(page));
    assert.ok(rowsBefore.usuario.length > 0 && rowsBefore.configuracion.length > 0, 'la base guardada está vacía');

    await page.goto(`${site.url}/design`);
    await page.getByRole('heading', { name: 'Bottom nav (preview)' }).waitFor();
    assert.deepEqual(await sectionTitles(page), SECTIONS);

    // Type into every field.
    for (const field of await page.locator('input, textarea').all()) {
      if (await field.isVisible()) await field.fill('Prueba 123');
    }
    await page.getByRole('combobox', { name: /Régimen/ }).selectOption('Común');

    // Press every enabled button of the page except the one that leaves it (the application's
    // frame around the page is not part of the showcase).
    const buttons = page.locator('main').getByRole('button');
    const count = await buttons.count();
    for (let i = 0; i < count; i += 1) {
      const button = buttons.nth(i);
      const name = (await button.getAttribute('aria-label')) ?? (await button.textContent())?.trim();
      if (name === 'Atrás' || !(await button.isVisible()) || !(await button.isEnabled())) continue;
      await button.click();
      if (await page.getByRole('dialog').isVisible()) {
        await page.getByLabel('Motivo DIAN').selectOption('3');
        await page.getByLabel('Descripción').fill('Otra descripción');
        await page.getByRole('dialog').getByRole('button', { name: 'Confirmar' }).click();
        await page.getByRole('dialog').waitFor({ state: 'detached' });
      }
    }

    // The sheet also closes from its own close button, its cancel button, the backdrop and Escape.
    const sheet = page.getByRole('dialog', { name: 'Confirmar anulación' });
    for (const close of [
      () => sheet.getByRole('button', { name: 'Cerrar' }).click(),
      () => sheet.getByRole('button', { name: 'Cancelar' }).click(),
      () => page.mouse.click(10, 10),
      () => page.keyboard.press('Escape'),
    ]) {
      await page.getByRole('button', { name: 'Abrir sheet' }).click();
      await sheet.waitFor();
      assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
      await close();
      await sheet.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.body.style.overflow), '');
    }

    const active = page.locator('section[aria-labelledby] button[aria-pressed="true"]');
    assert.deepEqual(await active.allTextContents(), ['año']);
    assert.equal(new URL(page.url()).pathname, '/design');
    assert.deepEqual(errors, []);

    await page.goto(`${site.url}${QUIET_PAGE}`);
    // The showcase writes nothing: local storage and every row of the kept database stay as they
    // were (each load checks the active company in a transaction that only reads, which is kept
    // out of the journal).
    assert.deepEqual((await storageDump(page)).local, before.local);
    assert.deepEqual(await databaseRows(await storedImage(page)), rowsBefore);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('on a narrow screen the bottom-bar preview is fixed to the window bottom; on a wide one it is hidden', async () => {
    const context = await browser.newContext({ viewport: { width: 390, height: 800 } });
    const page = await openSignedIn(context);
    await page.goto(`${site.url}/design`);
    const nav = page.locator('main').getByRole('navigation');
    await nav.waitFor();
    const box = await nav.boundingBox();
    assert.ok(box);
    assert.equal(Math.round(box.y + box.height), 800);
    assert.equal(Math.round(box.width), 390);
    await page.setViewportSize({ width: 1024, height: 800 });
    await nav.waitFor({ state: 'hidden' });
    await context.close();
  });

  it('the top bar sample goes one step back in the browser history', async () => {
    const context = await browser.newContext();
    const page = await openSignedIn(context);
    await page.goto(`${site.url}/design`);
    await page.getByRole('button', { name: 'Atrás' }).click();
    await page.waitForURL(`${site.url}${QUIET_PAGE}`);
    await context.close();
  });
});
