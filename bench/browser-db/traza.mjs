// What one screen's opening is made of, taken from inside the app (the sidebar's route change) over
// the browser database with years of a restaurant, the page's CPU slowed down as in pantallas.mjs.
// Three ways, from the cheapest to the most detailed:
//
//   --marcos      no trace: the browser's own account of each long frame (long animation frames),
//                 which costs the page nothing: its scripts (what called them, how long, the style
//                 and layout they forced) and where its rendering began; then every long task.
//   --sin-perfil  a Chromium trace without the sampling profiler: each task of 50 ms or more on the
//                 page's thread by kind of work (style, layout, paint, script, collection…).
//   (default)     the same trace with the sampling profiler: also the functions that ran longest
//                 in each task (self time). The profiler slows the page: lengths read long.
//
//   node bench/browser-db/traza.mjs [--ruta /pos] [--listo 'button[data-card]'] [--anios 5] [--cpu 4]
//        [--tamano 1280x800] [--dist dist] [--veces 1] [--marcos | --sin-perfil] [--guardar traza.json]
//
// Built with `npx vite build --minify false --outDir …` and given as `--dist`, the app's functions
// keep their names. `--guardar` writes the last trace, which Chromium's DevTools opens. Lengths
// move with the machine's load, printed beside them; compare builds in one run, alternated.
import { rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { basename, resolve } from 'node:path';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { imagenParaLaApp, irEnLaApp, paginaSembrada, sitioConSemillas } from './app.mjs';
import { argumento } from '../cifras.mjs';

const RUTA = argumento('ruta', '/pos');
// What the screen shows once its data is in; the opening is taken until a quiet moment after it.
const LISTO = argumento('listo', 'button[data-card]');
const ANIOS = Number(argumento('anios', '5'));
const CPU = Number(argumento('cpu', '4'));
const [ANCHO, ALTO] = argumento('tamano', '1280x800').split('x').map(Number);
const DIST_APP = resolve(argumento('dist', DIST));
const VECES = Number(argumento('veces', '1'));
const GUARDAR = argumento('guardar', '');
const SIN_PERFIL = process.argv.includes('--sin-perfil');
const MARCOS = process.argv.includes('--marcos');
const DESDE = '/ayuda';
const QUIETUD_MS = 1500;
const LARGA_MS = 50;

const OBSERVAR_MARCOS = () => {
  window.__marcos = [];
  new PerformanceObserver((lista) => {
    for (const m of lista.getEntries()) window.__marcos.push(m.toJSON());
  }).observe({ type: 'long-animation-frame', buffered: true });
  window.__tareas = [];
  new PerformanceObserver((lista) => {
    for (const t of lista.getEntries()) window.__tareas.push({ inicio: t.startTime, duracion: t.duration });
  }).observe({ type: 'longtask', buffered: true });
};

/** The long frames after `t0`, one line each with the scripts that ran in them. */
function contarMarcos(marcos, tareas, t0) {
  const r = (n) => Math.round(n);
  for (const m of marcos.filter((x) => x.startTime + x.duration >= t0)) {
    const fin = m.startTime + m.duration;
    const render = m.renderStart ? fin - m.renderStart : 0;
    const estilo = m.styleAndLayoutStart ? fin - m.styleAndLayoutStart : 0;
    console.log(
      `  frame +${r(m.startTime - t0)} ms: ${r(m.duration)} ms (blocking ${r(m.blockingDuration)}); ` +
        `render ${r(render)} of which style+layout+paint ${r(estilo)}`,
    );
    for (const s of m.scripts) {
      console.log(
        `    +${r(s.startTime - t0)} ${r(s.duration)} ms ${s.invokerType} ${s.invoker} ` +
          `[${s.sourceFunctionName} ${basename(s.sourceURL || '')}] ` +
          `forced style/layout ${r(s.forcedStyleAndLayoutDuration)} ms`,
      );
    }
  }
  const largas = tareas.filter((t) => t.inicio + t.duracion >= t0);
  console.log(`  long tasks: ${largas.map((t) => `+${r(t.inicio - t0)}:${r(t.duracion)}`).join(' ')}`);
}

const CATEGORIAS = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-devtools.timeline.frame',
  'v8.execute',
  'blink.user_timing',
  'toplevel',
].join(',');

const titulo = () => `${RUTA} at ${ANCHO}x${ALTO}, CPU ${CPU}x, ${ANIOS} year(s); load ${loadavg()[0].toFixed(1)}`;
const enHilo = (e, hilo) => e.pid === hilo.pid && e.tid === hilo.tid;

/** The trace's events taken while `hacer` runs. */
async function trazar(page, hacer) {
  const browser = page.context().browser();
  const categorias = [...CATEGORIAS.split(','), ...(SIN_PERFIL ? [] : ['disabled-by-default-v8.cpu_profiler'])];
  await browser.startTracing(page, { categories: categorias });
  await hacer();
  const buffer = await browser.stopTracing();
  return JSON.parse(buffer.toString('utf8'));
}

/** Self time per function (and file) over [desde, hasta] in the trace's microseconds. */
function perfil(eventos, hilo, desde, hasta) {
  const nodos = new Map();
  const propio = new Map();
  // The thread's profile is announced on the thread; its samples come in chunks of the same id
  // from the profiler's own thread.
  const inicio = eventos.find((e) => e.name === 'Profile' && enHilo(e, hilo));
  if (!inicio) return [];
  let t = inicio.args.data.startTime;
  for (const e of eventos) {
    if (e.name !== 'ProfileChunk' || e.pid !== hilo.pid || e.id !== inicio.id) continue;
    const datos = e.args.data.cpuProfile ?? {};
    for (const n of datos.nodes ?? []) nodos.set(n.id, n);
    const muestras = datos.samples ?? [];
    const deltas = e.args.data.timeDeltas ?? [];
    for (let i = 0; i < muestras.length; i += 1) {
      t += deltas[i] ?? 0;
      const siguiente = deltas[i + 1] ?? 0;
      if (t < desde || t > hasta) continue;
      const nodo = nodos.get(muestras[i]);
      if (!nodo) continue;
      const f = nodo.callFrame;
      const clave = `${f.functionName || '(anonymous)'}  ${basename(f.url || '') || f.url}:${f.lineNumber + 1}`;
      propio.set(clave, (propio.get(clave) ?? 0) + siguiente);
    }
  }
  return [...propio.entries()].sort((a, b) => b[1] - a[1]);
}

// Single events worth a line of their own when long: a layout, a style recalculation, a script.
const NOTABLES = new Set([
  'Layout',
  'UpdateLayoutTree',
  'Paint',
  'Layerize',
  'PrePaint',
  'FunctionCall',
  'EvaluateScript',
  'v8.compile',
  'v8.compileModule',
  'v8.evaluateModule',
  'TimerFire',
  'FireAnimationFrame',
  'FireIdleCallback',
  'EventDispatch',
  'RunMicrotasks',
  'MajorGC',
  'MinorGC',
]);

/** The browser's work within a task, by event name (self time, counting nesting once). */
function porTipo(eventos, hilo, tarea) {
  const dentro = eventos
    .filter(
      (e) =>
        enHilo(e, hilo) && e.ph === 'X' && e !== tarea && e.ts >= tarea.ts && e.ts + (e.dur ?? 0) <= tarea.ts + tarea.dur,
    )
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Self time: each event's duration less its direct children's.
  const pila = [];
  const propio = new Map();
  const suma = (e, d) => propio.set(e.name, (propio.get(e.name) ?? 0) + d);
  const cerrar = (hasta) => {
    while (pila.length && pila[pila.length - 1].fin <= hasta) {
      const p = pila.pop();
      suma(p.e, p.e.dur - p.hijos);
    }
  };
  for (const e of dentro) {
    cerrar(e.ts);
    if (pila.length) pila[pila.length - 1].hijos += e.dur;
    pila.push({ e, fin: e.ts + e.dur, hijos: 0 });
  }
  cerrar(Infinity);
  // Notable single events (a layout, a style recalc, a script's evaluation) with what they touched.
  const notables = dentro
    .filter((e) => e.dur >= 8000 && NOTABLES.has(e.name))
    .map((e) => {
      const d = e.args?.data ?? e.args?.beginData ?? {};
      const extra = d.url
        ? basename(d.url)
        : d.elementCount != null || e.args?.elementCount != null
          ? `${d.elementCount ?? e.args.elementCount} elements`
          : d.dirtyObjects != null
            ? `${d.dirtyObjects}/${d.totalObjects} objects`
            : (d.type ?? '');
      return `${e.name} ${(e.dur / 1000).toFixed(1)} ms ${extra}`;
    });
  return { tipos: [...propio.entries()].sort((a, b) => b[1] - a[1]), notables };
}

const carpeta = sitioConSemillas(DIST_APP);
const sitio = await serveDir(carpeta);
const browser = await launchChromium();
try {
  const semilla = imagenParaLaApp(ANIOS, carpeta);
  for (let vez = 0; vez < VECES; vez += 1) {
    const { context, page } = await paginaSembrada(browser, sitio.url, semilla.nombre, {
      tamano: { width: ANCHO, height: ALTO },
      cpu: CPU,
      guion: MARCOS ? OBSERVAR_MARCOS : undefined,
    });
    await page.goto(`${sitio.url}${DESDE}`);
    await page.locator('main h1').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(QUIETUD_MS);
    if (MARCOS) {
      const t0 = await irEnLaApp(page, RUTA);
      await page.locator(LISTO).first().waitFor({ timeout: 120_000 });
      await page.waitForTimeout(QUIETUD_MS);
      const { marcos, tareas } = await page.evaluate(() => ({ marcos: window.__marcos, tareas: window.__tareas }));
      await context.close();
      console.log(`# ${titulo()}`);
      contarMarcos(marcos, tareas, t0);
      continue;
    }
    const eventos = await trazar(page, async () => {
      // The mark names the page's thread in the trace and the time the offsets count from.
      await page.evaluate(() => performance.mark('abrir'));
      await irEnLaApp(page, RUTA);
      await page.locator(LISTO).first().waitFor({ timeout: 120_000 });
      await page.waitForTimeout(QUIETUD_MS);
    });
    await context.close();
    const lista = eventos.traceEvents ?? eventos;
    if (GUARDAR) writeFileSync(GUARDAR, JSON.stringify(lista));
    // The page's main thread: the renderer thread that saw the mark.
    const marca = lista.find((e) => e.name === 'abrir');
    const hilo = { pid: marca.pid, tid: marca.tid };
    const tareas = lista
      .filter((e) => enHilo(e, hilo) && e.name === 'RunTask' && e.ph === 'X' && e.dur >= LARGA_MS * 1000 && e.ts >= marca.ts)
      .sort((a, b) => a.ts - b.ts);
    console.log(`# ${titulo()}; ${tareas.length} task(s) of ${LARGA_MS} ms or more`);
    for (const tarea of tareas) {
      console.log(`\n## task at +${((tarea.ts - marca.ts) / 1000).toFixed(0)} ms, ${(tarea.dur / 1000).toFixed(1)} ms`);
      const { tipos, notables } = porTipo(lista, hilo, tarea);
      console.log('  by kind (self): ' + tipos.slice(0, 12).map(([n, d]) => `${n} ${(d / 1000).toFixed(1)}`).join(', '));
      for (const n of notables) console.log(`    ${n}`);
      if (SIN_PERFIL) continue;
      const funciones = perfil(lista, hilo, tarea.ts, tarea.ts + tarea.dur);
      const total = funciones.reduce((s, [, d]) => s + d, 0);
      console.log(`  functions (self, sampled ${(total / 1000).toFixed(1)} ms):`);
      for (const [nombre, d] of funciones.slice(0, 25)) console.log(`    ${(d / 1000).toFixed(1).padStart(6)} ms  ${nombre}`);
    }
  }
} finally {
  await browser.close();
  await sitio.close();
  rmSync(carpeta, { recursive: true, force: true });
}
