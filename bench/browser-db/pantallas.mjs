// Screens of the built app (dist/) over the browser database with years of a busy restaurant
// (restaurante.mjs), in headless Chromium with the CPU slowed down as on a modest shop computer
// (DevTools' CPU throttling, 4x by default; it slows the page's thread only, not the database
// worker, so a slower computer has less margin than these figures). The baseline, measured in the
// same run, is the same app opening the same screen for the same restaurant without its history
// (no sales yet).
//
//   node bench/browser-db/pantallas.mjs [--anios 5] [--cpu 4] [--rondas 3] [--dist dist]
//
// For each screen, opened from inside the app (another screen is on show, the database is open),
// the time until its first content is on screen (the invoice list: its first rows; the point of
// sale: its product grid) and the longest main-thread task from the click until everything the
// screen asked for has been drawn. Also a cold open of each screen (page load, database load and
// screen), whose longest task is the database's and the app's start more than the screen's.
import { rmSync } from 'node:fs';
import { resolve } from 'node:path';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { imagenParaLaApp, sembrar, sitioConSemillas } from './app.mjs';

const argumento = (nombre, porDefecto) => {
  const i = process.argv.indexOf(`--${nombre}`);
  return i === -1 ? porDefecto : process.argv[i + 1];
};
const ANIOS = Number(argumento('anios', '5'));
const CPU = Number(argumento('cpu', '4'));
const RONDAS = Number(argumento('rondas', '3'));
const DIST_APP = resolve(argumento('dist', DIST));

// What each screen shows first once its data is in, and where it is reached from.
const PANTALLAS = [
  // The figures and the rows are drawn from the same load; a shop with no sales has no rows.
  { nombre: 'invoice list, first page', ruta: '/facturas', listo: '[data-valor]' },
  { nombre: 'point of sale', ruta: '/pos', listo: 'button[data-card]' },
];
const DESDE = '/ayuda';
// Once the screen's first content is on show, the rest it asked for (figures, best sellers) lands
// within this many milliseconds of quiet; the longest task is taken over the whole of it.
const QUIETUD_MS = 1500;

// Collects long tasks from the start of every document of the page.
const OBSERVAR_TAREAS = () => {
  window.__tareas = [];
  new PerformanceObserver((lista) => {
    for (const t of lista.getEntries()) window.__tareas.push({ inicio: t.startTime, duracion: t.duration });
  }).observe({ type: 'longtask', buffered: true });
};

/** Resolves in the page once `selector` matches; the time from the call, in ms. */
const ESPERAR_EN_PAGINA = `(selector, t0) => new Promise((resolve, reject) => {
  const listo = () => document.querySelector(selector);
  setTimeout(() => reject(new Error('not shown within 3 minutes: ' + selector)), 180000);
  if (listo()) return resolve(performance.now() - t0);
  const obs = new MutationObserver(() => {
    if (listo()) { obs.disconnect(); resolve(performance.now() - t0); }
  });
  obs.observe(document.documentElement, { subtree: true, childList: true });
})`;

async function tareaMasLarga(page, desde) {
  await page.waitForTimeout(QUIETUD_MS);
  return page.evaluate(
    (t0) => Math.max(0, ...window.__tareas.filter((t) => t.inicio + t.duracion >= t0).map((t) => t.duracion)),
    desde,
  );
}

/** One screen, opened from inside the app and cold, on the seeded database. */
async function medirPantalla(browser, origen, semilla, pantalla) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'America/Bogota' });
  try {
    const page = await context.newPage();
    await sembrar(page, origen, `/${semilla}`);
    await page.addInitScript(OBSERVAR_TAREAS);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU });

    // Inside the app: another screen is on show and the database open; the sidebar's route change.
    await page.goto(`${origen}${DESDE}`);
    await page.locator('main h1').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(QUIETUD_MS);
    const adentro = await page.evaluate(
      async ({ ruta, listo, esperar }) => {
        const t0 = performance.now();
        history.pushState({}, '', ruta);
        dispatchEvent(new PopStateEvent('popstate'));
        const ms = await new Function(`return (${esperar})`)()(listo, t0);
        return { t0, ms };
      },
      { ruta: pantalla.ruta, listo: pantalla.listo, esperar: ESPERAR_EN_PAGINA },
    );
    const tareaAdentro = await tareaMasLarga(page, adentro.t0);

    // Cold: the page loads, the database opens, the screen shows.
    await page.goto(`${origen}${pantalla.ruta}`);
    const frio = await page.evaluate(
      async ({ listo, esperar }) => new Function(`return (${esperar})`)()(listo, 0),
      { listo: pantalla.listo, esperar: ESPERAR_EN_PAGINA },
    );
    const tareaFrio = await tareaMasLarga(page, 0);
    return { adentroMs: adentro.ms, tareaAdentro, frioMs: frio, tareaFrio };
  } finally {
    await context.close();
  }
}

const mediana = (valores) => [...valores].sort((a, b) => a - b)[Math.floor(valores.length / 2)];
const ms = (n) => `${Math.round(n)} ms`;

const carpeta = sitioConSemillas(DIST_APP);
const sitio = await serveDir(carpeta);
const browser = await launchChromium();
try {
  const historia = imagenParaLaApp(ANIOS, carpeta);
  const base = imagenParaLaApp(0, carpeta);
  const c = historia.cuenta;
  console.log(
    `app screens over the browser database, headless Chromium, page CPU ${CPU}x slower (DevTools throttling: the page's ` +
      `thread only, the database worker runs at full speed); ${ANIOS} year(s) of a restaurant ` +
      `(${(historia.bytes / 1e6).toFixed(0)} MB, ${c.facturas} invoices, ${c.lineas} lines) against the same shop with no sales ` +
      `(baseline, same run); median of ${RONDAS} rounds, longest task: the largest of the rounds`,
  );
  for (const pantalla of PANTALLAS) {
    const rondas = { historia: [], base: [] };
    for (let i = 0; i < RONDAS; i += 1) {
      rondas.historia.push(await medirPantalla(browser, sitio.url, historia.nombre, pantalla));
      rondas.base.push(await medirPantalla(browser, sitio.url, base.nombre, pantalla));
    }
    const cifra = (lado, campo) => (campo.startsWith('tarea') ? Math.max : (...v) => mediana(v))(...rondas[lado].map((r) => r[campo]));
    console.log(`  ${pantalla.nombre} (${pantalla.ruta})`);
    const linea = (titulo, campo) => {
      const h = cifra('historia', campo);
      const b = cifra('base', campo);
      console.log(`    ${titulo.padEnd(40)} ${ms(h).padStart(9)}   no sales ${ms(b).padStart(8)}   ${(h / Math.max(b, 1)).toFixed(2)}x`);
    };
    linea('opened in the app: first content', 'adentroMs');
    linea('opened in the app: longest task', 'tareaAdentro');
    linea('cold (load, database, screen): content', 'frioMs');
    linea('cold: longest task', 'tareaFrio');
  }
  console.log('  goals: invoice list first page under 1 s; no task over 200 ms opening any screen');
} finally {
  await browser.close();
  await sitio.close();
  rmSync(carpeta, { recursive: true, force: true });
}
