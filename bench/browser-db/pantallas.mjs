// Screens of the built app (dist/) over the browser database with years of a busy restaurant
// (restaurante.mjs), in headless Chromium with the CPU slowed down as on a modest shop computer
// (DevTools' CPU throttling, 4x by default; it slows the page's thread only, not the database
// worker, so a slower computer has less margin than these figures). The baseline, measured in the
// same run, is the same app opening the same screen for the same restaurant without its history
// (no sales yet).
//
//   node bench/browser-db/pantallas.mjs [--anios 5] [--cpu 4] [--rondas 1] [--recorrido 1] [--dist dist]
//                                       [--rutas /facturas,/pos] [--tamanos 390x844] [--recorrer /clientes,/pos]
//
// For the invoice list, the point of sale and the dashboard, at a computer's size and a phone's,
// opened from inside the app (another screen is on show, the database is open): the time until its
// first content is on screen and the longest main-thread task from the click until everything the
// screen asked for has been drawn; also a cold open (page load, database load and screen), whose
// longest task is the database's and the app's start more than the screen's, so it is taken at the
// computer's size only. Each size and shop is one page, seeded once: the three screens in the app,
// then (computer's size) each cold. Then a walk through
// every other screen of the app, one after the other as from the sidebar, with the longest task of
// each opening (`--recorrer` walks only the screens it names, in the walk's order). Progress lines
// say what is being measured; more rounds narrow the spread, which each line gives as the lowest
// and highest of the rounds' own ratios, with the ratio of the medians and each round's pair,
// beside the machine's load. The invoice's own page has no baseline (the shop with no sales has no
// invoice): `--rondas 0 --recorrer '/facturas/{factura}' --recorrido 5` measures its opening alone.
import { rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import Database from 'better-sqlite3';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { imagenParaLaApp, IR_EN_LA_APP, irEnLaApp, paginaSembrada, sitioConSemillas } from './app.mjs';
import { argumento, mediana, progreso, razon as razonDe, VEREDICTO } from '../cifras.mjs';

const ANIOS = Number(argumento('anios', '5'));
const CPU = Number(argumento('cpu', '4'));
const RONDAS = Number(argumento('rondas', '1'));
const RONDAS_RECORRIDO = Number(argumento('recorrido', '1'));
const DIST_APP = resolve(argumento('dist', DIST));
// Only some of the screens or sizes below, when given.
const RUTAS = argumento('rutas', '').split(',').filter(Boolean);
const SOLO_TAMANOS = argumento('tamanos', '').split(',').filter(Boolean);

// What each screen shows first once its data is in, and where it is reached from.
const TODAS_LAS_PANTALLAS = [
  // The figures and the rows are drawn from the same load; a shop with no sales has no rows.
  { nombre: 'invoice list, first page', ruta: '/facturas', listo: '[data-valor]' },
  { nombre: 'point of sale', ruta: '/pos', listo: 'button[data-card]' },
  // The restaurant's day: its four figures are drawn once the day's data is in.
  { nombre: 'dashboard', ruta: '/', listo: '[aria-label="Ventas del día"] p.text-h1' },
];
const PANTALLAS = TODAS_LAS_PANTALLAS.filter((p) => RUTAS.length === 0 || RUTAS.includes(p.ruta));
const DESDE = '/ayuda';
const TITULO_DESDE = '¿En qué te ayudamos?';
// The shop's computer and a phone or small tablet at the counter: the frame and the point of sale
// lay out differently at each.
const TODOS_LOS_TAMANOS = [
  { nombre: '1280x800', width: 1280, height: 800 },
  { nombre: '390x844', width: 390, height: 844 },
];
const TAMANOS = TODOS_LOS_TAMANOS.filter((t) => SOLO_TAMANOS.length === 0 || SOLO_TAMANOS.includes(t.nombre));
// Once the screen's first content is on show, the rest it asked for (figures, best sellers) lands
// within this many milliseconds of quiet; the longest task is taken over the whole of it.
const QUIETUD_MS = 1500;

// Every other screen, in the sidebar's order, then those reached by links. `{factura}`,
// `{cliente}` and `{comanda}` stand for the newest invoice, a customer and the open account of the
// database; a shop that has no such record (no invoice in the shop with no sales) skips the screen.
const TODO_EL_RECORRIDO = [
  '/mesas', '/preguntar', '/cocina', '/menu', '/caja', '/clientes', '/productos', '/inventario',
  '/cotizaciones', '/recurrentes', '/cartera', '/gastos', '/por-pagar', '/banco', '/nomina', '/reportes',
  '/empresas', '/ajustes', '/ayuda', '/margenes', '/proveedores', '/certificados', '/resoluciones',
  '/empresa', '/usuarios', '/facturas/{factura}', '/clientes/{cliente}', '/comanda/{comanda}',
];
const SOLO_RECORRIDO = argumento('recorrer', '').split(',').filter(Boolean);
const RECORRIDO = TODO_EL_RECORRIDO.filter((r) => SOLO_RECORRIDO.length === 0 || SOLO_RECORRIDO.includes(r));
// A screen counts as open when its content column shows something, no placeholder or loading line
// ("Cargando…") is left in it and nothing has changed in the page for this long; past the limit it
// is reported as not settled. (Not every screen has a heading: the invoice's own page has none.) A
// running clock (the time an account has been open on the floor plan, ticking every second) is not
// a change: the screen has long settled around it.
const ASENTADA_MS = 1000;
const LIMITE_MS = 90_000;

/** The newest invoice, a customer and the open account of a seeded image (null: it has none). */
function idsDe(carpeta, semilla) {
  const db = new Database(join(carpeta, semilla.nombre), { readonly: true });
  try {
    return {
      factura: db.prepare('SELECT MAX(id) AS id FROM factura').get().id,
      cliente: db.prepare('SELECT MIN(id) AS id FROM cliente').get().id,
      comanda: semilla.comanda ?? null,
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
  const reloj = (nodo) => /^\\s*\\d{1,2}:\\d{2}(:\\d{2})?\\s*$/.test(nodo.textContent || '');
  const obs = new MutationObserver((cambios) => {
    if (cambios.some((c) => !(c.type === 'characterData' || c.type === 'childList') || !reloj(c.target))) ultimo = performance.now();
  });
  obs.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const mirar = () => {
    const main = document.querySelector('main');
    const lista = main && main.innerText.trim() !== '' &&
      !main.querySelector('.shimmer, [role="status"][aria-label^="Cargando"]') &&
      !/^Cargando/m.test(main.innerText);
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
const paginaObservada = (browser, origen, semilla, tamano = TODOS_LOS_TAMANOS[0]) =>
  paginaSembrada(browser, origen, semilla, { tamano, cpu: CPU, guion: OBSERVAR_TAREAS });

/** The time since `t0` until `selector` shows in the page. */
const esperarEnPagina = (page, selector, t0) =>
  page.evaluate(async ({ listo, esperar, t0 }) => new Function(`return (${esperar})`)()(listo, t0), {
    listo: selector,
    esperar: ESPERAR_EN_PAGINA,
    t0,
  });

/**
 * Every screen of PANTALLAS at one size on the seeded database, in one page seeded once: each
 * opened from inside the app (the sidebar's route change from DESDE, where the page goes back
 * between screens and waits until it is quiet), then, when `frio`, each cold (a load of its
 * address). A map from each screen to its figures.
 */
async function medirTamano(browser, origen, semilla, tamano, frio) {
  const { context, page } = await paginaObservada(browser, origen, semilla, tamano);
  const cifras = new Map();
  try {
    await page.goto(`${origen}${DESDE}`);
    await page.locator('main h1').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(QUIETUD_MS);
    for (const pantalla of PANTALLAS) {
      // Inside the app: another screen is on show and the database open; the sidebar's route change.
      const adentro = await page.evaluate(
        async ({ ruta, listo, ir, esperar }) => {
          const t0 = new Function(`return (${ir})`)()(ruta);
          const ms = await new Function(`return (${esperar})`)()(listo, t0);
          return { t0, ms };
        },
        { ruta: pantalla.ruta, listo: pantalla.listo, ir: IR_EN_LA_APP, esperar: ESPERAR_EN_PAGINA },
      );
      await page.waitForTimeout(QUIETUD_MS);
      cifras.set(pantalla, { adentroMs: adentro.ms, tareaAdentro: await tareaMasLarga(page, adentro.t0) });
      // Back where the next one is opened from.
      await irEnLaApp(page, DESDE);
      await page.locator('main h1', { hasText: TITULO_DESDE }).waitFor({ timeout: 120_000 });
      await page.waitForTimeout(QUIETUD_MS);
    }
    // Cold: the page loads, the database opens, the screen shows.
    for (const pantalla of frio ? PANTALLAS : []) {
      await page.goto(`${origen}${pantalla.ruta}`);
      const frioMs = await esperarEnPagina(page, pantalla.listo, 0);
      await page.waitForTimeout(QUIETUD_MS);
      Object.assign(cifras.get(pantalla), { frioMs, tareaFrio: await tareaMasLarga(page, 0) });
    }
  } finally {
    await context.close();
  }
  return cifras;
}

/** Every screen of RECORRIDO in turn, in one page: the longest task of each opening. */
async function recorrer(browser, origen, semilla) {
  const { context, page } = await paginaObservada(browser, origen, semilla.nombre);
  const resultado = new Map();
  try {
    await page.goto(`${origen}${DESDE}`);
    await page.locator('main h1').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(QUIETUD_MS);
    for (const patron of RECORRIDO) {
      const falta = ['factura', 'cliente', 'comanda'].find((id) => patron.includes(`{${id}}`) && semilla.ids[id] == null);
      if (falta) {
        resultado.set(patron, null);
        continue;
      }
      const ruta = patron.replace(/\{(\w+)\}/, (_, id) => semilla.ids[id]);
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

const ms = (n) => (n < 0 ? 'not settled' : `${Math.round(n)} ms`);
// The browser reports long tasks from 50 ms on: a longest task of 0 means none that long, and a
// ratio against it can only be bounded.
const TAREA_LARGA_MS = 50;
const tarea = (n) => (n > 0 ? ms(n) : `< ${TAREA_LARGA_MS} ms`);
const razon = (h, b, esTarea) =>
  esTarea ? razonDe(h, b, { piso: TAREA_LARGA_MS, porque: 'the browser reports no task under 50 ms' }) : razonDe(h, b);
const META_LISTA_MS = 1000;
const META_TAREA_MS = 200;
const carga = () => loadavg()[0].toFixed(1);

/**
 * The lowest and highest of the rounds' own ratios (with history against no sales, side by side):
 * how far one round can be trusted. A longest task under the browser's floor counts as the floor.
 * Each round's own pair follows, and the ratio of the two sides' medians, which one round's spike
 * on either side does not move: a ratio that holds there is the shop's, not the machine's.
 */
function tramo(h, b, esTarea) {
  if (h.length < 2) return '';
  const piso = esTarea ? TAREA_LARGA_MS : 1;
  const razones = h.map((x, i) => Math.max(x, piso) / Math.max(b[i], piso));
  const pares = h.map((x, i) => `${Math.round(x)}/${Math.round(b[i])}`).join(' ');
  const medianas = Math.max(mediana(h), piso) / Math.max(mediana(b), piso);
  return `   (rounds ${Math.min(...razones).toFixed(2)}–${Math.max(...razones).toFixed(2)}; medians ${medianas.toFixed(2)}x; each ${pares} ms)`;
}

const carpeta = sitioConSemillas(DIST_APP);
const sitio = await serveDir(carpeta);
const browser = await launchChromium();
try {
  const historia = imagenParaLaApp(ANIOS, carpeta);
  const base = imagenParaLaApp(0, carpeta);
  historia.ids = idsDe(carpeta, historia);
  base.ids = idsDe(carpeta, base);
  const c = historia.cuenta;
  // The figures each goal is judged on, gathered as they are printed.
  const metas = { lista: [], tareas: [] };
  console.log(
    `app screens over the browser database, headless Chromium, page CPU ${CPU}x slower (DevTools throttling: the page's ` +
      `thread only, the database worker runs at full speed); ${ANIOS} year(s) of a restaurant ` +
      `(${(historia.bytes / 1e6).toFixed(0)} MB, ${c.facturas} invoices, ${c.lineas} lines) against the same shop with no sales ` +
      `(baseline, same run); median of ${RONDAS} rounds, longest task: the largest of the rounds`,
  );
  for (const tamano of RONDAS > 0 ? TAMANOS : []) {
    const frio = tamano === TODOS_LOS_TAMANOS[0];
    const rondas = { historia: [], base: [] };
    const cargas = [carga()];
    for (let i = 0; i < RONDAS; i += 1) {
      // Which shop goes first alternates: a shared machine drifts.
      const turnos = i % 2 === 0 ? ['historia', 'base'] : ['base', 'historia'];
      for (const lado of turnos) {
        progreso(
          `${tamano.nombre}, round ${i + 1} of ${RONDAS}: ${lado === 'historia' ? `${ANIOS} year(s) of history` : 'no sales'}, ` +
            `the ${PANTALLAS.length} screens in the app${frio ? ', then each cold' : ''}`,
        );
        rondas[lado].push(await medirTamano(browser, sitio.url, lado === 'historia' ? historia.nombre : base.nombre, tamano, frio));
      }
      cargas.push(carga());
    }
    for (const pantalla of PANTALLAS) {
      const cifra = (lado, campo) =>
        (campo.startsWith('tarea') ? Math.max : (...v) => mediana(v))(...rondas[lado].map((r) => r.get(pantalla)[campo]));
      console.log(`  ${pantalla.nombre} (${pantalla.ruta}), ${tamano.nombre}; load ${cargas.join(' → ')}`);
      const linea = (titulo, campo) => {
        const h = cifra('historia', campo);
        const b = cifra('base', campo);
        const esTarea = campo.startsWith('tarea');
        const cifraDe = esTarea ? tarea : ms;
        const cada = (lado) => rondas[lado].map((r) => r.get(pantalla)[campo]);
        console.log(
          `    ${titulo.padEnd(40)} ${cifraDe(h).padStart(9)}   no sales ${cifraDe(b).padStart(8)}   ${razon(h, b, esTarea)}` +
            tramo(cada('historia'), cada('base'), esTarea),
        );
        return h;
      };
      const primera = linea('opened in the app: first content', 'adentroMs');
      const larga = linea('opened in the app: longest task', 'tareaAdentro');
      if (frio) {
        linea('cold (load, database, screen): content', 'frioMs');
        linea('cold: longest task', 'tareaFrio');
      }
      if (pantalla.ruta === '/facturas') metas.lista.push({ donde: tamano.nombre, ms: primera });
      metas.tareas.push({ donde: `${pantalla.ruta} ${tamano.nombre}`, ms: larga });
    }
  }
  if (RONDAS_RECORRIDO > 0) {
    console.log(
      `  every other screen, opened one after the other from the sidebar: longest task of the opening ` +
        `(the largest of ${RONDAS_RECORRIDO} walk(s)); settled = the last change on screen`,
    );
    const walks = { historia: [], base: [] };
    for (let i = 0; i < RONDAS_RECORRIDO; i += 1) {
      progreso(`walk ${i + 1} of ${RONDAS_RECORRIDO}: ${RECORRIDO.length} screens with history`);
      walks.historia.push(await recorrer(browser, sitio.url, historia));
      progreso(`walk ${i + 1} of ${RONDAS_RECORRIDO}: ${RECORRIDO.length} screens with no sales`);
      walks.base.push(await recorrer(browser, sitio.url, base));
    }
    let peor = { ruta: '', tarea: 0 };
    for (const ruta of RECORRIDO) {
      const de = (lado) => walks[lado].map((w) => w.get(ruta));
      const falta = (lado) => de(lado).some((r) => r === null);
      const larga = (lado) => Math.max(...de(lado).map((r) => r.tarea));
      const asentada = (lado) => (de(lado).some((r) => r.ms < 0) ? -1 : mediana(de(lado).map((r) => r.ms)));
      if (falta('historia')) {
        console.log(`    ${ruta.padEnd(22)} nothing to open in either shop`);
        continue;
      }
      const h = larga('historia');
      // Each walk's own figure, when there are several: one walk's spike shows as one.
      const cada = RONDAS_RECORRIDO > 1 ? `   each ${de('historia').map((r) => Math.round(r.tarea)).join(' ')} ms` : '';
      if (h > peor.tarea) peor = { ruta, tarea: h };
      metas.tareas.push({ donde: ruta, ms: h });
      if (falta('base')) {
        console.log(
          `    ${ruta.padEnd(22)} longest task ${tarea(h).padStart(8)}   no sales: none to open, no ratio` +
            `   settled ${ms(asentada('historia')).padStart(11)}${cada}`,
        );
        continue;
      }
      const b = larga('base');
      console.log(
        `    ${ruta.padEnd(22)} longest task ${tarea(h).padStart(8)}   no sales ${tarea(b).padStart(8)}   ${razon(h, b, true).padStart(6)}` +
          `   settled ${ms(asentada('historia')).padStart(11)} / ${ms(asentada('base'))}${cada}`,
      );
    }
    console.log(`    longest of the walk: ${peor.ruta || '-'} ${tarea(peor.tarea)}`);
  }
  console.log('  goals (with history):');
  for (const { donde, ms: n } of metas.lista) {
    console.log(`    invoice list's first page under 1 s, opened in the app at ${donde}: ${ms(n)}   ${VEREDICTO(n < META_LISTA_MS)}`);
  }
  if (metas.tareas.length > 0) {
    const peor = metas.tareas.reduce((a, b) => (b.ms > a.ms ? b : a));
    const pasadas = metas.tareas.filter((t) => t.ms > META_TAREA_MS).map((t) => t.donde);
    console.log(
      `    no task over 200 ms opening any screen: longest ${tarea(peor.ms)} (${peor.donde})` +
        `${pasadas.length ? `; over it: ${pasadas.join(', ')}` : ''}   ${VEREDICTO(pasadas.length === 0)}`,
    );
  }
} finally {
  await browser.close();
  await sitio.close();
  rmSync(carpeta, { recursive: true, force: true });
}
