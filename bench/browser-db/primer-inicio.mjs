// The first start of the built app (dist/) in a browser that has never opened it: from the request
// of the page until the onboarding's first step is on screen. The baseline, measured in the same
// run, is a static copy of that same screen: the page as the app drew it (same styles, fonts and
// pictures) without any script, so the difference is what the app does before it can show it.
// On a first start the start page carries the step itself (web/app/primerPaso.ts), which shows
// once its first line of script has heard that nothing is stored; the bench also prints when the
// app's own drawing took the page over (its code, React, the screen's code; the database is not
// waited for).
//
//   node bench/browser-db/primer-inicio.mjs [--cpu 1,4] [--rondas 3] [--dist dist]
//
// Each round opens both, in alternating order; the figure is the median of the rounds' ratios,
// with the lowest and highest beside it, and the machine's load when the rounds ran. The CPU
// slowdown reaches only the page's own thread: DevTools refuses it for workers, so the database
// worker runs at the machine's full speed.
import { mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { argumento, VEREDICTO, mediana, progreso } from '../cifras.mjs';

const CPUS = argumento('cpu', '1,4').split(',').map(Number);
const RONDAS = Number(argumento('rondas', '3'));
const DIST_APP = resolve(argumento('dist', DIST));

const TITULO = '¿Qué tipo de negocio tenés?';
const COPIA = '/__copia-estatica.html';

// In every document: the time of the first frame that shows the onboarding's first step, as a
// promise the bench awaits with a plain evaluation (the driver's own waiting helpers inject a large
// script into the page, which would run on the very thread being measured). Shown means drawn: the
// start page carries a hidden copy of the step, which counts only once its first line shows it.
// Also the time of the first frame without that copy, when the app's own drawing has replaced it.
const MIRAR_PRIMER_PASO = (titulo) => {
  let visto;
  let tomado;
  window.__primerPaso = new Promise((resolve) => {
    visto = resolve;
  });
  window.__tomaLaApp = new Promise((resolve) => {
    tomado = resolve;
  });
  let mostrado = false;
  const mirar = () => {
    if (!mostrado && Array.from(document.querySelectorAll('h2')).some((h) => h.textContent === titulo && h.checkVisibility())) {
      mostrado = true;
      visto(performance.now());
    }
    if (mostrado && document.readyState !== 'loading' && !document.getElementById('qelo-primer-paso')) {
      tomado(performance.now());
      return;
    }
    requestAnimationFrame(mirar);
  };
  requestAnimationFrame(mirar);
};
const PRIMER_PASO = () => window.__primerPaso;

/** The page's files and the static copy from one origin. */
function sitio() {
  const carpeta = mkdtempSync(join(tmpdir(), 'qelo-bench-primer-inicio-'));
  for (const entrada of readdirSync(DIST_APP)) symlinkSync(join(DIST_APP, entrada), join(carpeta, entrada));
  return carpeta;
}

async function nuevaPagina(browser, cpu) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'America/Bogota' });
  const page = await context.newPage();
  await page.addInitScript(MIRAR_PRIMER_PASO, TITULO);
  if (cpu !== 1) await (await context.newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate: cpu });
  return { context, page };
}

/** The onboarding's first step as the app drew it, without scripts or script preloads. */
async function copiaEstatica(browser, origen) {
  const { context, page } = await nuevaPagina(browser, 1);
  try {
    await page.goto(`${origen}/`);
    await page.evaluate(PRIMER_PASO);
    await page.evaluate(() => window.__tomaLaApp);
    const html = await page.evaluate(() => `<!doctype html>\n${document.documentElement.outerHTML}`);
    return html.replace(/<script\b[\s\S]*?<\/script>/gi, '').replace(/<link\b[^>]*rel="modulepreload"[^>]*>/gi, '');
  } finally {
    await context.close();
  }
}

/** One first start of `ruta` in a fresh profile: when the first step shows, and when its screen's code was asked for. */
async function medir(browser, origen, ruta, cpu) {
  const { context, page } = await nuevaPagina(browser, cpu);
  try {
    await page.goto(`${origen}${ruta}`);
    const visible = await page.evaluate(PRIMER_PASO);
    const app = await page.evaluate(() => window.__tomaLaApp);
    return await page.evaluate(
      ({ visible, app }) => {
        const pedido = (patron) => performance.getEntriesByType('resource').find((r) => patron.test(r.name))?.startTime ?? NaN;
        return { visible, app, codigo: pedido(/\/assets\/OnboardingPage-[^/]*\.js$/) };
      },
      { visible, app },
    );
  } finally {
    await context.close();
  }
}

const ms = (n) => (Number.isNaN(n) ? '—' : `${Math.round(n)} ms`);
const carga = () => loadavg()[0].toFixed(1);
// At the computer's own speed the first step should show within half as long again as the static copy.
const META_CPU_1 = 1.5;

const carpeta = sitio();
const servidor = await serveDir(carpeta);
const browser = await launchChromium();
try {
  writeFileSync(join(carpeta, COPIA.slice(1)), await copiaEstatica(browser, servidor.url));
  console.log(
    `first start in a browser that never opened the app, headless Chromium: request of the page until the ` +
      `onboarding's first step is drawn, against a static copy of that screen (same styles, fonts, pictures, ` +
      `no script; baseline, same run), ${RONDAS} rounds in alternating order: medians, and the median of the rounds' ratios. A CPU slowdown reaches only the page's ` +
      `thread: the database worker runs at full speed.`,
  );
  for (const cpu of CPUS) {
    const app = [];
    const copia = [];
    const cargas = [carga()];
    for (let i = 0; i < RONDAS; i += 1) {
      progreso(`CPU ${cpu}x: round ${i + 1} of ${RONDAS} (${i % 2 === 0 ? 'the app, then the static copy' : 'the static copy, then the app'})`);
      // Order alternated: whichever goes second does not always find the machine warmer.
      if (i % 2 === 0) {
        app.push(await medir(browser, servidor.url, '/', cpu));
        copia.push(await medir(browser, servidor.url, COPIA, cpu));
      } else {
        copia.push(await medir(browser, servidor.url, COPIA, cpu));
        app.push(await medir(browser, servidor.url, '/', cpu));
      }
      cargas.push(carga());
    }
    const a = mediana(app.map((r) => r.visible));
    const c = mediana(copia.map((r) => r.visible));
    const razones = app.map((r, i) => r.visible / copia[i].visible);
    console.log(
      `  CPU ${cpu}x: onboarding shown ${ms(a).padStart(8)}   static copy ${ms(c).padStart(7)}   ` +
        `${mediana(razones).toFixed(2)}x (rounds ${Math.min(...razones).toFixed(2)}–${Math.max(...razones).toFixed(2)})` +
        `   (the app's own drawing took over at ${ms(mediana(app.map((r) => r.app)))}, its screen's code asked for at ` +
        `${ms(mediana(app.map((r) => r.codigo)))}; load ${cargas.join(' → ')})` +
        (cpu === 1 ? `   goal ≤ ${META_CPU_1}x: ${VEREDICTO(mediana(razones) <= META_CPU_1)}` : ''),
    );
  }
} finally {
  await browser.close();
  await servidor.close();
  rmSync(carpeta, { recursive: true, force: true });
}
