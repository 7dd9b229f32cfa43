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

  app = await startDesktop({ data });
  await app.ready();
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await app.driver.executeScript(`${script}\nreturn true;`);
  await app.driver.executeScript('return window.__qeloBenchVenta.sembrar();');
  const tiempos = await app.driver.executeScript('return window.__qeloBenchVenta.medir(arguments[0], arguments[1]);', N, CALENTAMIENTO);
  const idaYVuelta = await app.driver.executeScript('return window.__qeloBenchVenta.idaYVuelta(200);');
  const puente = { p50: percentil(tiempos, 50), p99: percentil(tiempos, 99) };
  const nativo = process.env.QELO_BENCH_NATIVO ? JSON.parse(readFileSync(process.env.QELO_BENCH_NATIVO, 'utf8')).nativo : null;
  const razon = nativo ? ` · ${(puente.p50 / nativo.p50).toFixed(2)}× / ${(puente.p99 / nativo.p99).toFixed(2)}× nativo` : '';
  console.log(
    `  puente de la ventana  p50 ${puente.p50.toFixed(2)} ms · p99 ${puente.p99.toFixed(2)} ms${razon} (meta p99 < 5 ms)`,
  );
  console.log(`  (una ida y vuelta del puente, SELECT 1: ${idaYVuelta.toFixed(2)} ms; la venta hace 10)`);
} finally {
  await app?.stop();
  data.remove();
  rmSync(salida, { recursive: true, force: true });
}
