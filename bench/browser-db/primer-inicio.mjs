// The first start of the built app (dist/) in a browser that has never opened it, timed by the
// browser's own paint entries: its first-contentful-paint and its largest-contentful-paint, the
// latter taken once the page has settled (the app's code draws the screen again when it takes the
// page over, and the browser counts that drawing). The baseline, measured in the same run, is a
// static copy of that same screen: the page as the app drew it (same styles, fonts and pictures)
// without any script, timed by the same entries, so the difference is what the app does before
// its screen is painted. Beside them, the moment "Siguiente" first answers: in a load of its own,
// a business type is chosen as soon as the step shows (the start page's copy keeps it) and
// "Siguiente" is pressed whenever it is enabled, until the second step is on screen.
//
//   node bench/browser-db/primer-inicio.mjs [--cpu 1,4] [--rondas 5] [--dist dist]
//
// Each round opens both, in alternating order (A B, B A, ...); each paint's figure is the median of
// the rounds' ratios, with the lowest and highest beside it, and the machine's load when the rounds
// ran. Goal: each paint within 1.5x the static copy's, at CPU 1x and 4x. The CPU slowdown
// (DevTools' Emulation.setCPUThrottlingRate) reaches only the page's own thread: DevTools refuses
// it for workers, so the database worker runs at the machine's full speed.
import { mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { argumento, horquilla, mediana, progreso, VEREDICTO } from '../cifras.mjs';

const CPUS = argumento('cpu', '1,4').split(',').map(Number);
const RONDAS = Number(argumento('rondas', '5'));
const DIST_APP = resolve(argumento('dist', DIST));

const TITULO = '¿Qué tipo de negocio tenés?';
const COPIA = '/__copia-estatica.html';
// The page has settled once nothing in it has changed and no paint entry has come for this long.
const QUIETUD_MS = 1000;
const LIMITE_MS = 120_000;

// In every document, before its own scripts: the browser's paint entries as they come (buffered,
// so none before this line is missed), and, as promises the bench awaits with a plain evaluation
// (the driver's own waiting helpers inject a large script into the page, which would run on the
// very thread being measured), the page settled and "Siguiente" answering. Shown means drawn: the
// start page carries a hidden copy of the step, which counts only once its first line shows it;
// the app has taken the page over once that copy is gone.
const OBSERVAR = ({ titulo, quietudMs, limiteMs, pulsar }) => {
  const pintura = { fcp: NaN, lcp: NaN };
  let ultimo = performance.now();
  new PerformanceObserver((lista) => {
    for (const e of lista.getEntries()) if (e.name === 'first-contentful-paint') pintura.fcp = e.startTime;
    ultimo = performance.now();
  }).observe({ type: 'paint', buffered: true });
  new PerformanceObserver((lista) => {
    for (const e of lista.getEntries()) pintura.lcp = e.startTime;
    ultimo = performance.now();
  }).observe({ type: 'largest-contentful-paint', buffered: true });
  const visible = () => Array.from(document.querySelectorAll('h2')).some((h) => h.textContent === titulo && h.checkVisibility());
  const tomada = () => document.readyState === 'complete' && visible() && !document.getElementById('qelo-primer-paso');
  window.__asentada = new Promise((resolve) => {
    let cambios;
    const mirar = () => {
      cambios ??= document.documentElement && new MutationObserver(() => (ultimo = performance.now()));
      if (cambios && !cambios.observando) {
        cambios.observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
        cambios.observando = true;
      }
      const ahora = performance.now();
      if ((tomada() && ahora - ultimo >= quietudMs) || ahora > limiteMs) {
        cambios?.disconnect();
        resolve({ ...pintura, asentada: tomada() });
      } else {
        setTimeout(mirar, 100);
      }
    };
    mirar();
  });
  if (!pulsar) return;
  // As a user who knows what to press: a business type the moment the step shows, then
  // "Siguiente" each frame it is enabled, until the second step is on screen.
  window.__siguiente = new Promise((resolve) => {
    let elegido = false;
    const mirar = () => {
      if (/\b2 de 5\b/.test(document.body?.innerText ?? '')) return resolve(performance.now());
      if (performance.now() > limiteMs) return resolve(NaN);
      const opcion = document.querySelector('button[data-vertical]');
      if (!elegido && opcion && visible()) {
        opcion.click();
        elegido = true;
      }
      const siguiente = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Siguiente');
      if (elegido && siguiente && !siguiente.disabled) siguiente.click();
      requestAnimationFrame(mirar);
    };
    requestAnimationFrame(mirar);
  });
};

/** The page's files and the static copy from one origin. */
function sitio() {
  const carpeta = mkdtempSync(join(tmpdir(), 'qelo-bench-primer-inicio-'));
  for (const entrada of readdirSync(DIST_APP)) symlinkSync(join(DIST_APP, entrada), join(carpeta, entrada));
  return carpeta;
}

async function nuevaPagina(browser, cpu, pulsar = false) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'America/Bogota' });
  const page = await context.newPage();
  await page.addInitScript(OBSERVAR, { titulo: TITULO, quietudMs: QUIETUD_MS, limiteMs: LIMITE_MS, pulsar });
  if (cpu !== 1) await (await context.newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate: cpu });
  return { context, page };
}

/** The onboarding's first step as the app drew it, without scripts or script preloads. */
async function copiaEstatica(browser, origen) {
  const { context, page } = await nuevaPagina(browser, 1);
  try {
    await page.goto(`${origen}/`);
    const { asentada } = await page.evaluate(() => window.__asentada);
    if (!asentada) throw new Error('la app no tomó la página para copiarla');
    const html = await page.evaluate(() => `<!doctype html>\n${document.documentElement.outerHTML}`);
    return html.replace(/<script\b[\s\S]*?<\/script>/gi, '').replace(/<link\b[^>]*rel="modulepreload"[^>]*>/gi, '');
  } finally {
    await context.close();
  }
}

/** One first start of `ruta` in a fresh profile: its paint entries once the page has settled. */
async function medir(browser, origen, ruta, cpu) {
  const { context, page } = await nuevaPagina(browser, cpu);
  try {
    await page.goto(`${origen}${ruta}`);
    const r = await page.evaluate(() => window.__asentada);
    if (!r.asentada) throw new Error(`${ruta} no se asentó en ${LIMITE_MS / 1000} s`);
    return r;
  } finally {
    await context.close();
  }
}

/** One first start of the app in a fresh profile: when "Siguiente" first took the user to the second step. */
async function siguiente(browser, origen, cpu) {
  const { context, page } = await nuevaPagina(browser, cpu, true);
  try {
    await page.goto(`${origen}/`);
    return await page.evaluate(() => window.__siguiente);
  } finally {
    await context.close();
  }
}

const ms = (n) => (Number.isNaN(n) ? '—' : `${Math.round(n)} ms`);
const carga = () => loadavg()[0].toFixed(1);
// Each paint of the app within half as long again as the static copy's, at either speed.
const META = 1.5;

const carpeta = sitio();
const servidor = await serveDir(carpeta);
const browser = await launchChromium();
try {
  writeFileSync(join(carpeta, COPIA.slice(1)), await copiaEstatica(browser, servidor.url));
  console.log(
    `first start in a browser that never opened the app, headless Chromium, timed by the browser's paint entries ` +
      `(first-contentful-paint; largest-contentful-paint once the page has settled) against a static copy of that ` +
      `screen (same styles, fonts, pictures, no script; baseline, same run, same entries), ${RONDAS} rounds in ` +
      `alternating order: medians, and the median of the rounds' ratios [lowest–highest]. A CPU slowdown reaches only ` +
      `the page's thread: the database worker runs at full speed.`,
  );
  const metas = [];
  for (const cpu of CPUS) {
    const app = [];
    const copia = [];
    const pulsada = [];
    const cargas = [carga()];
    for (let i = 0; i < RONDAS; i += 1) {
      progreso(`CPU ${cpu}x: round ${i + 1} of ${RONDAS} (${i % 2 === 0 ? 'the app, then the static copy' : 'the static copy, then the app'}; then "Siguiente")`);
      // Order alternated: whichever goes second does not always find the machine warmer.
      if (i % 2 === 0) {
        app.push(await medir(browser, servidor.url, '/', cpu));
        copia.push(await medir(browser, servidor.url, COPIA, cpu));
      } else {
        copia.push(await medir(browser, servidor.url, COPIA, cpu));
        app.push(await medir(browser, servidor.url, '/', cpu));
      }
      pulsada.push(await siguiente(browser, servidor.url, cpu));
      cargas.push(carga());
    }
    console.log(`  CPU ${cpu}x (load ${cargas.join(' → ')})`);
    for (const [nombre, campo] of [
      ['first-contentful-paint', 'fcp'],
      ['largest-contentful-paint', 'lcp'],
    ]) {
      const razones = app.map((r, i) => r[campo] / copia[i][campo]);
      const razon = mediana(razones);
      metas.push({ cpu, nombre, razon });
      console.log(
        `    ${nombre.padEnd(25)} app ${ms(mediana(app.map((r) => r[campo]))).padStart(8)}   static copy ${ms(mediana(copia.map((r) => r[campo]))).padStart(7)}   ` +
          `${horquilla(razones)}   ` +
          `goal ≤ ${META}x the static copy: ${VEREDICTO(razon <= META)}`,
      );
    }
    console.log(
      `    "Siguiente" first answers    app ${ms(mediana(pulsada)).padStart(8)}   [${ms(Math.min(...pulsada))}–${ms(Math.max(...pulsada))}]` +
        `   (the static copy has no script: no answer to compare with)`,
    );
  }
} finally {
  await browser.close();
  await servidor.close();
  rmSync(carpeta, { recursive: true, force: true });
}
