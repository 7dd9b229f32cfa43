// The sale through the desktop window's SQL bridge: builds puente.ts into one script, starts the
// real window (build/qelo, or $QELO_BINARY) on a fresh data folder, seeds the same database as the
// other runs through the bridge, and times the sales there. The native figures of the same run
// come in the file named by $QELO_BENCH_NATIVO.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { makeDataDir, startDesktop } from '../../e2e/lib/desktop.mjs';
import { progreso, VEREDICTO } from '../cifras.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const N = Number(process.env.QELO_BENCH_VENTAS ?? 300);
const CALENTAMIENTO = 30;

function percentil(tiempos, p) {
  const orden = [...tiempos].sort((a, b) => a - b);
  return orden[Math.min(orden.length - 1, Math.ceil((p / 100) * orden.length) - 1)];
}

const salida = mkdtempSync(join(tmpdir(), 'qelo-bench-puente-'));
const data = makeDataDir('qelo-bench-venta-');
let app;
try {
  await build({
    configFile: false,
    logLevel: 'warn',
    build: {
      outDir: salida,
      emptyOutDir: true,
      minify: false,
      lib: { entry: join(REPO, 'bench/venta/puente.ts'), formats: ['iife'], name: 'QeloBenchVenta', fileName: () => 'puente.js' },
    },
  });
  const script = readFileSync(join(salida, 'puente.js'), 'utf8');

  progreso('puente de la ventana: la ventana real bajo Xvfb, la misma base sembrada por el puente');
  app = await startDesktop({ data });
  await app.ready();
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await app.driver.executeScript(`${script}\nreturn true;`);
  await app.driver.executeScript('return window.__qeloBenchVenta.sembrar();');
  progreso(`puente de la ventana: ${N} ventas con grupos, luego ${N} sin grupos`);
  const tiempos = await app.driver.executeScript('return window.__qeloBenchVenta.medir(arguments[0], arguments[1]);', N, CALENTAMIENTO);
  const idaYVuelta = await app.driver.executeScript('return window.__qeloBenchVenta.idaYVuelta(200);');
  const sinGrupos = await app.driver.executeScript('return window.__qeloBenchVenta.medirSinGrupos(arguments[0], arguments[1]);', N, CALENTAMIENTO);
  const [llamadas, llamadasSinGrupos] = await app.driver.executeScript('return window.__qeloBenchVenta.llamadasPorVenta();');
  const media = (t) => t.reduce((a, b) => a + b, 0) / t.length;
  const nativo = process.env.QELO_BENCH_NATIVO ? JSON.parse(readFileSync(process.env.QELO_BENCH_NATIVO, 'utf8')).nativo : null;
  const linea = (nombre, t, meta) => {
    const c = { p50: percentil(t, 50), p99: percentil(t, 99) };
    const razon = nativo ? ` · ${(c.p50 / nativo.p50).toFixed(2)}× / ${(c.p99 / nativo.p99).toFixed(2)}× nativo` : '';
    console.log(`  ${nombre}p50 ${c.p50.toFixed(2)} ms · p99 ${c.p99.toFixed(2)} ms${razon}${meta(c)} (media ${media(t).toFixed(2)} ms)`);
  };
  // The bridge's goals: its p99 under 5 ms, and against native SQLite in this run p50 within 2x and
  // p99 within 1.5x.
  linea('puente de la ventana  ', tiempos, (c) => {
    const metas = [` (meta p99 < 5 ms: ${VEREDICTO(c.p99 < 5)}`];
    if (nativo) {
      metas.push(`meta p50 ≤ 2× nativo: ${VEREDICTO(c.p50 / nativo.p50 <= 2)}`, `meta p99 ≤ 1,5× nativo: ${VEREDICTO(c.p99 / nativo.p99 <= 1.5)}`);
    }
    return `${metas.join('; ')})`;
  });
  linea('  sin grupos          ', sinGrupos, () => '');
  console.log(
    `  (una ida y vuelta del puente, SELECT 1: ${idaYVuelta.toFixed(2)} ms; llamadas por venta: ${llamadas}, ` +
      `sin grupos ${llamadasSinGrupos}; el reloj de la página marca milisegundos enteros)`,
  );
} finally {
  await app?.stop();
  data.remove();
  rmSync(salida, { recursive: true, force: true });
}
