// The backup of years of a busy restaurant (restaurante.mjs) and its restore, in the built app
// (dist/) in headless Chromium over the browser database: "Descargar backup" on the settings page
// until the file is downloaded and "Backup listo" shows, then that same file restored through
// "Restaurar" until the result box shows the rows restored.
//
//   node bench/browser-db/backup.mjs [--anios 5] [--dist dist] [--limite-min 40]
//
// Each runs in a browser of its own, on the app just opened over the database and settled (its
// garbage collected, in the page and in the database's worker). Figures, each against the size of
// the database file: the time from the click to the end, and the peak resident memory (VmHWM) of
// the page's renderer process (the page and its database worker) meanwhile, its high-water mark
// cleared right before the click; beside it, that process's resident memory just before the click
// (the app at rest, the database held in it). Goal: the peak within 3x the database file, for the
// backup and for the restore alike; the operation's own part (peak less the app at rest) is
// judged against the same 3x. For information, the browser's main process (which receives the
// file's parts and the saved images) is reported the same way.
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { imagenParaLaApp, sembrar, sitioConSemillas } from './app.mjs';
import { memoriaDe, procesos, reiniciarPicos } from './memoria.mjs';
import { argumento, progreso, VEREDICTO } from '../cifras.mjs';

const ANIOS = Number(argumento('anios', '5'));
const DIST_APP = resolve(argumento('dist', DIST));
const LIMITE_MS = Number(argumento('limite-min', '40')) * 60_000;
/** The goal: the page's peak within this many times the database file. */
const META = 3;

/**
 * A browser of its own with the app open on the settings' data tab over the generated database,
 * settled; `medir` runs `accion` (resolving once the operation ended) with the peaks cleared right
 * before it and gives its time and memory figures.
 */
async function conLaApp(sitio, semilla, trabajo) {
  // `gc()` in the page and its workers, so that each measure starts from a settled page.
  const browser = await launchChromium({ args: ['--js-flags=--expose-gc'] });
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 }, timezoneId: 'America/Bogota' });
  context.setDefaultTimeout(LIMITE_MS);
  const page = await context.newPage();
  let caida = null;
  page.on('crash', () => (caida = 'the page crashed (out of memory?)'));
  await sembrar(page, sitio.url, `/${semilla}`);
  await page.goto(`${sitio.url}/ajustes`);
  await page.getByRole('tab', { name: 'Datos y respaldo' }).click();
  await page.getByRole('button', { name: 'Descargar backup' }).and(page.locator(':enabled')).waitFor();
  // What opening left behind (the image read, the copy the seeding made) is collected.
  await page.evaluate(() => globalThis.gc());
  for (const worker of page.workers()) await worker.evaluate(() => globalThis.gc()).catch(() => undefined);

  async function medir(accion) {
    const renderers = await procesos(browser, 'renderer');
    const principal = await procesos(browser, 'browser');
    reiniciarPicos([...renderers, ...principal]);
    const antes = Math.max(...renderers.map((p) => memoriaDe(p).ahora));
    const antesPrincipal = Math.max(0, ...principal.map((p) => memoriaDe(p).ahora));
    const inicio = performance.now();
    let fallo = null;
    try {
      await accion(page);
      if (caida) throw new Error(caida);
    } catch (error) {
      fallo = caida ?? (error instanceof Error ? error.message.split('\n')[0] : String(error));
    }
    const ms = performance.now() - inicio;
    // A renderer started meanwhile (none is expected) counts too.
    const todos = [...new Set([...renderers, ...(await procesos(browser, 'renderer').catch(() => []))])];
    return {
      ms,
      fallo,
      antes,
      pico: Math.max(...todos.map((p) => memoriaDe(p).pico)),
      antesPrincipal,
      picoPrincipal: Math.max(0, ...principal.map((p) => memoriaDe(p).pico)),
    };
  }
  return { medir, cerrar: () => browser.close(), archivo: join(trabajo, 'backup.json') };
}

const mb = (n) => `${(n / 1e6).toFixed(0)} MB`;
const tiempo = (ms) => (ms < 60_000 ? `${(ms / 1000).toFixed(1)} s` : `${Math.floor(ms / 60_000)} min ${Math.round((ms % 60_000) / 1000)} s`);

const carpeta = sitioConSemillas(DIST_APP);
const trabajo = mkdtempSync(join(tmpdir(), 'qelo-bench-backup-'));
const sitio = await serveDir(carpeta);
try {
  progreso(`${ANIOS} year(s): the database image (generated once, then kept in the temporary folder)`);
  const semilla = imagenParaLaApp(ANIOS, carpeta);
  const base = semilla.bytes;
  const c = semilla.cuenta;
  console.log(
    `backup and restore of ${ANIOS} year(s) of a restaurant in headless Chromium (${mb(base)} database, ${c.facturas} invoices, ` +
      `${c.lineas} lines, ${c.pagos} payments, ${c.movimientos} stock movements); memory = resident memory of the page's renderer ` +
      `process (page and database worker): its peak from the click to the end, and the app at rest just before the click`,
  );

  progreso('"Descargar backup", in a browser of its own');
  let app = await conLaApp(sitio, semilla.nombre, trabajo);
  const backup = await app.medir(async (page) => {
    const [descarga] = await Promise.all([
      page.waitForEvent('download', { timeout: LIMITE_MS }),
      page.getByRole('button', { name: 'Descargar backup' }).click(),
    ]);
    await descarga.saveAs(app.archivo);
    await page.getByText('Backup listo').first().waitFor();
  });
  await app.cerrar();
  const bytesArchivo = backup.fallo ? 0 : statSync(app.archivo).size;

  let restauracion = null;
  let resumen = '';
  if (!backup.fallo) {
    progreso(`the file (${mb(bytesArchivo)}) restored through "Restaurar", in a browser of its own`);
    const archivo = app.archivo;
    app = await conLaApp(sitio, semilla.nombre, trabajo);
    restauracion = await app.medir(async (page) => {
      await page.getByLabel('Archivo de backup').setInputFiles(archivo);
      await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
      const resultado = page.getByRole('region', { name: 'Resultado de la restauración' });
      await resultado.waitFor();
      resumen = (await resultado.innerText()).replace(/\s+/g, ' ').trim();
      if (!/filas restauradas/.test(resumen)) throw new Error(resumen);
    });
    await app.cerrar();
  }

  const veces = (n) => `${(n / base).toFixed(2)}x`;
  const linea = (titulo, m) => {
    if (!m) {
      console.log(`  ${titulo.padEnd(8)} not run (the backup failed)`);
      return { pico: false, propio: false };
    }
    console.log(
      `  ${titulo.padEnd(8)} ${tiempo(m.ms).padStart(10)}   page peak ${mb(m.pico).padStart(7)} = ${veces(m.pico)} the database; ` +
        `at rest before ${mb(m.antes)} = ${veces(m.antes)}; its own part ${mb(m.pico - m.antes)} = ${veces(m.pico - m.antes)}` +
        `   (browser process peak ${mb(m.picoPrincipal)}, ${mb(m.antesPrincipal)} before)` +
        (m.fallo ? `   FAILED: ${m.fallo}` : ''),
    );
    return { pico: !m.fallo && m.pico <= META * base, propio: !m.fallo && m.pico - m.antes <= META * base };
  };
  const b = linea('backup', backup);
  if (!backup.fallo) console.log(`           file ${mb(bytesArchivo)} (${veces(bytesArchivo)} the database)`);
  const r = linea('restore', restauracion);
  if (resumen) console.log(`           ${resumen.slice(0, 160)}`);
  console.log(
    `  goal: the page's peak within ${META}x the database file (${mb(META * base)}): backup ${VEREDICTO(b.pico)}, restore ${VEREDICTO(r.pico)}`,
  );
  console.log(
    `  the operation's own part (peak less the app at rest, which already holds the database) within ${META}x: ` +
      `backup ${VEREDICTO(b.propio)}, restore ${VEREDICTO(r.propio)}`,
  );
} finally {
  await sitio.close();
  rmSync(carpeta, { recursive: true, force: true });
  rmSync(trabajo, { recursive: true, force: true });
}
