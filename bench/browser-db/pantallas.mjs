// Screens of the built app (dist/) over the browser database with years of a busy restaurant
// (restaurante.mjs), in headless Chromium with the CPU slowed down as on a modest shop computer
// (DevTools' CPU throttling, 4x by default; it slows the page's thread only, not the database
// worker, so a slower computer has less margin than these figures). The baseline, measured in the
// same run, is the same app opening the same screen for the same restaurant without its history
// (no sales yet).
//
//   node bench/browser-db/pantallas.mjs [--anios 5] [--cpu 4] [--rondas 3] [--recorrido 1] [--dist dist]
//
// For the invoice list, the point of sale and the dashboard, at a computer's size and a phone's,
// opened from inside the app (another screen is on show, the database is open): the time until its
// first content is on screen and the longest main-thread task from the click until everything the
// screen asked for has been drawn; also a cold open (page load, database load and screen), whose
// longest task is the database's and the app's start more than the screen's. Then a walk through every other screen of the app, one
// after the other as from the sidebar, with the longest task of each opening.
import { rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import Database from 'better-sqlite3';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { imagenParaLaApp, sembrar, sitioConSemillas } from './app.mjs';

const argumento = (nombre, porDefecto) => {
  const i = process.argv.indexOf(`--${nombre}`);
  return i === -1 ? porDefecto : process.argv[i + 1];
};
const ANIOS = Number(argumento('anios', '5'));
const CPU = Number(argumento('cpu', '4'));
const RONDAS = Number(argumento('rondas', '3'));
const RONDAS_RECORRIDO = Number(argumento('recorrido', '1'));
const DIST_APP = resolve(argumento('dist', DIST));

// What each screen shows first once its data is in, and where it is reached from.
const PANTALLAS = [
  // The figures and the rows are drawn from the same load; a shop with no sales has no rows.
  { nombre: 'invoice list, first page', ruta: '/facturas', listo: '[data-valor]' },
  { nombre: 'point of sale', ruta: '/pos', listo: 'button[data-card]' },
  // The restaurant's day: its four figures are drawn once the day's data is in.
  { nombre: 'dashboard', ruta: '/', listo: '[aria-label="Ventas del día"] p.text-h1' },
];
const DESDE = '/ayuda';
// The shop's computer and a phone or small tablet at the counter: the frame and the point of sale
// lay out differently at each.
const TAMANOS = [
  { nombre: '1280x800', width: 1280, height: 800 },
  { nombre: '390x844', width: 390, height: 844 },
];
// Once the screen's first content is on show, the rest it asked for (figures, best sellers) lands
// within this many milliseconds of quiet; the longest task is taken over the whole of it.
const QUIETUD_MS = 1500;

// Every other screen, in the sidebar's order, then those reached by links. `{factura}` and
// `{cliente}` stand for the newest invoice and a customer of the database.
const RECORRIDO = [
  '/mesas', '/preguntar', '/cocina', '/menu', '/caja', '/clientes', '/productos', '/inventario',
  '/cotizaciones', '/recurrentes', '/cartera', '/gastos', '/por-pagar', '/banco', '/nomina', '/reportes',
  '/empresas', '/ajustes', '/ayuda', '/margenes', '/proveedores', '/certificados', '/resoluciones',
  '/empresa', '/usuarios', '/facturas/{factura}', '/clientes/{cliente}', '/comanda/1',
];
// A screen counts as open when its title is on show, no placeholder is left in the content column
// and nothing has changed in the page for this long; past the limit it is reported as not settled.
const ASENTADA_MS = 1000;
const LIMITE_MS = 90_000;

/** The newest invoice and a customer of a seeded image, for the screens reached by links. */
function idsDe(carpeta, semilla) {
  const db = new Database(join(carpeta, semilla.nombre), { readonly: true });
  try {
    return {
      factura: db.prepare('SELECT MAX(id) AS id FROM factura').get().id ?? 1,
      cliente: db.prepare('SELECT MIN(id) AS id FROM cliente').get().id ?? 1,
    };
  } finally {
    db.close();
  }
}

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

/**
 * Resolves in the page once the screen has settled (see ASENTADA_MS): the time from `t0` to its
 * last change, or -1 when it did not settle within the limit.
 */
const ASENTAR_EN_PAGINA = `(t0, asentada, limite) => new Promise((resolve) => {
  let ultimo = performance.now();
  const obs = new MutationObserver(() => { ultimo = performance.now(); });
  obs.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const mirar = () => {
    const main = document.querySelector('main');
    const lista = main && main.querySelector('h1, h2') && !main.querySelector('.shimmer, [role="status"][aria-label="Cargando sección"]');
    const ahora = performance.now();
    if (lista && ahora - ultimo >= asentada) { obs.disconnect(); resolve(ultimo - t0); }
    else if (ahora - t0 > limite) { obs.disconnect(); resolve(-1); }
    else setTimeout(mirar, 100);
  };
  mirar();
})`;

async function tareaMasLarga(page, desde, hasta = Infinity) {
  return page.evaluate(
    ({ t0, t1 }) =>
      Math.max(0, ...window.__tareas.filter((t) => t.inicio + t.duracion >= t0 && t.inicio <= t1).map((t) => t.duracion)),
    { t0: desde, t1: hasta },
  );
}

/** A page of its own, seeded with `semilla`, slowed down, long tasks observed. */
async function paginaSembrada(browser, origen, semilla, tamano = TAMANOS[0]) {
  const context = await browser.newContext({
    viewport: { width: tamano.width, height: tamano.height },
    timezoneId: 'America/Bogota',
  });
  const page = await context.newPage();
  await sembrar(page, origen, `/${semilla}`);
  await page.addInitScript(OBSERVAR_TAREAS);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU });
  return { context, page };
}

/** Shows `ruta` as the sidebar does (a route change inside the app); `t0` is the click's time. */
const IR_EN_LA_APP = `(ruta) => {
  const t0 = performance.now();
  history.pushState({}, '', ruta);
  dispatchEvent(new PopStateEvent('popstate'));
  return t0;
}`;

/** One screen, opened from inside the app and cold, on the seeded database. */
async function medirPantalla(browser, origen, semilla, pantalla, tamano) {
  const { context, page } = await paginaSembrada(browser, origen, semilla, tamano);
  try {
    // Inside the app: another screen is on show and the database open; the sidebar's route change.
    await page.goto(`${origen}${DESDE}`);
    await page.locator('main h1').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(QUIETUD_MS);
    const adentro = await page.evaluate(
      async ({ ruta, listo, ir, esperar }) => {
        const t0 = new Function(`return (${ir})`)()(ruta);
        const ms = await new Function(`return (${esperar})`)()(listo, t0);
        return { t0, ms };
      },
      { ruta: pantalla.ruta, listo: pantalla.listo, ir: IR_EN_LA_APP, esperar: ESPERAR_EN_PAGINA },
    );
    await page.waitForTimeout(QUIETUD_MS);
    const tareaAdentro = await tareaMasLarga(page, adentro.t0);

    // Cold: the page loads, the database opens, the screen shows.
    await page.goto(`${origen}${pantalla.ruta}`);
    const frio = await page.evaluate(
      async ({ listo, esperar }) => new Function(`return (${esperar})`)()(listo, 0),
      { listo: pantalla.listo, esperar: ESPERAR_EN_PAGINA },
    );
    await page.waitForTimeout(QUIETUD_MS);
    const tareaFrio = await tareaMasLarga(page, 0);
    return { adentroMs: adentro.ms, tareaAdentro, frioMs: frio, tareaFrio };
  } finally {
    await context.close();
  }
}

/** Every screen of RECORRIDO in turn, in one page: the longest task of each opening. */
async function recorrer(browser, origen, semilla) {
  const { context, page } = await paginaSembrada(browser, origen, semilla.nombre);
  const resultado = new Map();
  try {
    await page.goto(`${origen}${DESDE}`);
    await page.locator('main h1').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(QUIETUD_MS);
    for (const patron of RECORRIDO) {
      const ruta = patron.replace('{factura}', semilla.ids.factura).replace('{cliente}', semilla.ids.cliente);
      const { t0, ms } = await page.evaluate(
        async ({ ruta, ir, asentar, asentada, limite }) => {
          const t0 = new Function(`return (${ir})`)()(ruta);
          const ms = await new Function(`return (${asentar})`)()(t0, asentada, limite);
          return { t0, ms };
        },
        { ruta, ir: IR_EN_LA_APP, asentar: ASENTAR_EN_PAGINA, asentada: ASENTADA_MS, limite: LIMITE_MS },
      );
      // A screen that never settles is measured over the whole wait.
      const tarea = await tareaMasLarga(page, t0, ms < 0 ? Infinity : t0 + ms + 500);
      resultado.set(patron, { ms, tarea });
    }
  } finally {
    await context.close();
  }
  return resultado;
}

const mediana = (valores) => [...valores].sort((a, b) => a - b)[Math.floor(valores.length / 2)];
const ms = (n) => (n < 0 ? 'not settled' : `${Math.round(n)} ms`);
const razon = (h, b) => `${(h / Math.max(b, 1)).toFixed(2)}x`;

const carpeta = sitioConSemillas(DIST_APP);
const sitio = await serveDir(carpeta);
const browser = await launchChromium();
try {
  const historia = imagenParaLaApp(ANIOS, carpeta);
  const base = imagenParaLaApp(0, carpeta);
  historia.ids = idsDe(carpeta, historia);
  base.ids = idsDe(carpeta, base);
  const c = historia.cuenta;
  console.log(
    `app screens over the browser database, headless Chromium, page CPU ${CPU}x slower (DevTools throttling: the page's ` +
      `thread only, the database worker runs at full speed); ${ANIOS} year(s) of a restaurant ` +
      `(${(historia.bytes / 1e6).toFixed(0)} MB, ${c.facturas} invoices, ${c.lineas} lines) against the same shop with no sales ` +
      `(baseline, same run); median of ${RONDAS} rounds, longest task: the largest of the rounds`,
  );
  for (const [pantalla, tamano] of RONDAS > 0 ? PANTALLAS.flatMap((p) => TAMANOS.map((t) => [p, t])) : []) {
    const rondas = { historia: [], base: [] };
    for (let i = 0; i < RONDAS; i += 1) {
      rondas.historia.push(await medirPantalla(browser, sitio.url, historia.nombre, pantalla, tamano));
      rondas.base.push(await medirPantalla(browser, sitio.url, base.nombre, pantalla, tamano));
    }
    const cifra = (lado, campo) => (campo.startsWith('tarea') ? Math.max : (...v) => mediana(v))(...rondas[lado].map((r) => r[campo]));
    console.log(`  ${pantalla.nombre} (${pantalla.ruta}), ${tamano.nombre}`);
    const linea = (titulo, campo) => {
      const h = cifra('historia', campo);
      const b = cifra('base', campo);
      console.log(`    ${titulo.padEnd(40)} ${ms(h).padStart(9)}   no sales ${ms(b).padStart(8)}   ${razon(h, b)}`);
    };
    linea('opened in the app: first content', 'adentroMs');
    linea('opened in the app: longest task', 'tareaAdentro');
    linea('cold (load, database, screen): content', 'frioMs');
    linea('cold: longest task', 'tareaFrio');
  }
  if (RONDAS_RECORRIDO > 0) {
    console.log(
      `  every other screen, opened one after the other from the sidebar: longest task of the opening ` +
        `(the largest of ${RONDAS_RECORRIDO} walk(s)); settled = the last change on screen`,
    );
    const walks = { historia: [], base: [] };
    for (let i = 0; i < RONDAS_RECORRIDO; i += 1) {
      walks.historia.push(await recorrer(browser, sitio.url, historia));
      walks.base.push(await recorrer(browser, sitio.url, base));
    }
    let peor = { ruta: '', tarea: 0 };
    for (const ruta of RECORRIDO) {
      const de = (lado) => walks[lado].map((w) => w.get(ruta));
      const tarea = (lado) => Math.max(...de(lado).map((r) => r.tarea));
      const asentada = (lado) => (de(lado).some((r) => r.ms < 0) ? -1 : mediana(de(lado).map((r) => r.ms)));
      const h = tarea('historia');
      const b = tarea('base');
      if (h > peor.tarea) peor = { ruta, tarea: h };
      console.log(
        `    ${ruta.padEnd(22)} longest task ${ms(h).padStart(8)}   no sales ${ms(b).padStart(8)}   ${razon(h, b).padStart(6)}` +
          `   settled ${ms(asentada('historia')).padStart(11)} / ${ms(asentada('base'))}`,
      );
    }
    console.log(`    longest of the walk: ${peor.ruta} ${ms(peor.tarea)}`);
  }
  console.log('  goals: invoice list first page under 1 s; no task over 200 ms opening any screen');
} finally {
  await browser.close();
  await sitio.close();
  rmSync(carpeta, { recursive: true, force: true });
}
