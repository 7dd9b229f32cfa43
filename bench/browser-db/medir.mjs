// The browser database at scale, in headless Chromium: 1, 3 and 5 years of a busy restaurant
// (restaurante.mjs), each opened and sold on by the app's browser database (engine and saves in a
// worker, image in IndexedDB) and, as the baseline measured in the same run, by the way the
// previous version did it (engine on the page's thread, base64 image in local storage).
//
//   node bench/browser-db/medir.mjs [--anios 1,3,5] [--ventas 3]
//
// Figures: open (start to first answered query); a sale's confirmation, with nothing else under way
// and with a save of the whole image starting as the sale does (the app confirms a write only once
// it is durable, so its confirmation holds the wait for the journal in IndexedDB); the time from the
// confirmation until the sale is durable (journal or image) and until the whole image is saved; the
// longest main-thread task from the sale's start until the image is saved (long-task timing); and
// the peak memory of the page's renderer process. Also a sale as the till records it (the invoice
// number reserved apart, then the sale's transaction): with the reservation made durable together
// with the sale, against (baseline, same run) the reservation made durable on its own first. And the
// same sales, statement for statement as the page ran them, on native SQLite over a copy of the same
// file as the desktop program opens it (WAL, a synced commit per sale), in this process.
// Nothing here slows the CPU: the page and the database worker both run at the machine's speed.
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import Database from 'better-sqlite3';
import { imagenEnCache } from './restaurante.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const argumento = (nombre, porDefecto) => {
  const i = process.argv.indexOf(`--${nombre}`);
  return i === -1 ? porDefecto : process.argv[i + 1];
};
const ANIOS = argumento('anios', '1,3,5').split(',').map(Number);
const VENTAS = Number(argumento('ventas', '3'));

/** Peak and current resident memory of the browser's renderer processes (the page and its worker). */
async function memoria(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  let pico = 0;
  for (const proceso of processInfo.filter((p) => p.type === 'renderer')) {
    try {
      const estado = readFileSync(`/proc/${proceso.id}/status`, 'utf8');
      pico = Math.max(pico, Number(/VmHWM:\s+(\d+)/.exec(estado)?.[1] ?? 0) * 1024);
    } catch {
      // The process is gone.
    }
  }
  return pico;
}

const mediana = (valores) => [...valores].sort((a, b) => a - b)[Math.floor(valores.length / 2)];

async function medir(sitio, modo, archivoSemilla) {
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    const abrirPagina = async () => {
      await page.goto(`${sitio.url}/?modo=${modo}`);
      await page.waitForFunction(() => document.body.dataset.listo === '1');
    };
    await abrirPagina();
    await page.evaluate((url) => window.banco.sembrar(url), `/${archivoSemilla}`);
    await abrirPagina();
    const apertura = await page.evaluate((url) => window.banco.abrir(url), `/${archivoSemilla}`);
    const ventas = [];
    const conGuardado = [];
    // Every sale's statements in the order they ran (later statements name the rows of earlier ones).
    const sentencias = [];
    for (let i = 0; i < VENTAS; i += 1) {
      ventas.push(await page.evaluate(() => window.banco.vender()));
      conGuardado.push(await page.evaluate(() => window.banco.vender(true)));
      sentencias.push(ventas.at(-1).sentencias, conGuardado.at(-1).sentencias);
    }
    // The till's own way: the number reserved apart, made durable with the sale or on its own.
    const unaEscritura = [];
    const dosEscrituras = [];
    if (modo === 'nuevo') {
      // Each after the saves of the one before; which goes first alternates.
      for (let i = 0; i < VENTAS; i += 1) {
        for (const juntas of i % 2 === 0 ? [true, false] : [false, true]) {
          (juntas ? unaEscritura : dosEscrituras).push(await page.evaluate((j) => window.banco.venderComoLaCaja(j), juntas));
        }
      }
    }
    return {
      sentencias,
      unaEscrituraMs: unaEscritura.length ? mediana(unaEscritura) : Number.NaN,
      dosEscriturasMs: dosEscrituras.length ? mediana(dosEscrituras) : Number.NaN,
      abrirMs: apertura.ms,
      cabe: apertura.cabeEnLocalStorage,
      confirmadaMs: mediana(ventas.map((v) => v.confirmadaMs)),
      confirmadaGuardandoMs: mediana(conGuardado.map((v) => v.confirmadaMs)),
      durableGuardandoMs: mediana(conGuardado.map((v) => v.durableMs)),
      durableMs: mediana(ventas.map((v) => v.durableMs)),
      imagenMs: mediana(ventas.map((v) => v.imagenMs)),
      tareaMs: Math.max(...ventas.map((v) => v.tareaMasLargaMs)),
      error: ventas.map((v) => v.error).find(Boolean) ?? '',
      memoria: await memoria(browser),
    };
  } finally {
    await browser.close();
  }
}

/**
 * The sales the page recorded, replayed in order on native SQLite over a copy of the seed file,
 * opened as the desktop program opens its database (foreign keys on, WAL, the default full sync):
 * the median milliseconds from BEGIN to the synced COMMIT.
 */
function ventaNativa(archivoSemilla, ventas) {
  const carpeta = mkdtempSync(join(tmpdir(), 'qelo-bench-nativo-'));
  const copia = join(carpeta, 'semilla.db');
  copyFileSync(archivoSemilla, copia);
  const db = new Database(copia);
  try {
    db.pragma('foreign_keys = ON');
    db.pragma('journal_mode = WAL');
    const tiempos = ventas.map((sentencias) => {
      const inicio = performance.now();
      db.transaction(() => {
        for (const { sql, params } of sentencias) {
          const sentencia = db.prepare(sql);
          if (sentencia.reader) sentencia.all(...params);
          else sentencia.run(...params);
        }
      })();
      return performance.now() - inicio;
    });
    return mediana(tiempos);
  } finally {
    db.close();
    rmSync(carpeta, { recursive: true, force: true });
  }
}

const pagina = await buildTestPage(join(aqui, 'pagina'));
const sitio = await serveDir(pagina.dir);
const ms = (n) => (Number.isNaN(n) ? 'never' : `${Math.round(n)} ms`);
const mb = (n) => `${(n / 1e6).toFixed(0)} MB`;
try {
  console.log('browser database at scale, headless Chromium; baseline = previous version (engine on the page, base64 image in local storage), same run');
  console.log('no CPU slowdown: the page and the database worker run at the machine\'s speed');
  console.log(`${VENTAS} sales per size, each way; median times, longest task over all sales\n`);
  const filas = [];
  for (const anios of ANIOS) {
    const { archivo, cuenta, bytes } = imagenEnCache(anios);
    const nombre = `semilla-${anios}.db`;
    copyFileSync(archivo, join(pagina.dir, nombre));
    const nuevo = await medir(sitio, 'nuevo', nombre);
    const anterior = await medir(sitio, 'anterior', nombre);
    const nativaMs = ventaNativa(archivo, nuevo.sentencias);
    filas.push({ anios, cuenta, bytes, nuevo, anterior, nativaMs });
    console.log(
      `${anios} year(s): ${mb(bytes)}, ${cuenta.facturas} invoices, ${cuenta.lineas} lines, ${cuenta.pagos} payments, ` +
        `${cuenta.movimientos} stock moves, ${cuenta.clientes} customers, ${cuenta.gastos} expenses`,
    );
    const linea = (titulo, n, a, formato) => console.log(`  ${titulo.padEnd(44)} ${formato(n).padStart(9)}   ${formato(a).padStart(9)}`);
    console.log(`  ${''.padEnd(44)} ${'worker'.padStart(9)}   ${'previous'.padStart(9)}`);
    linea('open (to first answered query)', nuevo.abrirMs, anterior.abrirMs, ms);
    linea('sale confirmed (transaction, 14 statements)', nuevo.confirmadaMs, anterior.confirmadaMs, ms);
    linea('durable after the confirmation', nuevo.durableMs, anterior.durableMs, ms);
    linea('sale confirmed, a whole-image save starting', nuevo.confirmadaGuardandoMs, anterior.confirmadaGuardandoMs, ms);
    linea('durable after that confirmation', nuevo.durableGuardandoMs, anterior.durableGuardandoMs, ms);
    linea('whole image saved (previous: tried) after it', nuevo.imagenMs, anterior.imagenMs, ms);
    linea('longest main-thread task, sale to image saved', nuevo.tareaMs, anterior.tareaMs, ms);
    linea('renderer peak memory', nuevo.memoria, anterior.memoria, mb);
    console.log(
      `  sale as the till records it (number reserved apart): made durable with the sale ${ms(nuevo.unaEscrituraMs)} ` +
        `(one durable write) against the number durable on its own first ${ms(nuevo.dosEscriturasMs)} (two; baseline), ` +
        `${(nuevo.unaEscrituraMs / nuevo.dosEscriturasMs).toFixed(2)}x`,
    );
    console.log(
      `  the same sales on native SQLite (same file, WAL, synced commit): ${ms(nativaMs)}; ` +
        `browser ${ms(nuevo.confirmadaMs)}, ${(nuevo.confirmadaMs / nativaMs).toFixed(1)}x native`,
    );
    if (anterior.error || !anterior.cabe) {
      console.log(`  previous: the image does not fit in local storage (${anterior.error || 'QuotaExceededError'}); its save is lost`);
    }
    console.log(
      `  previous/worker: open ${(anterior.abrirMs / nuevo.abrirMs).toFixed(2)}x, ` +
        `whole image saved ${(anterior.imagenMs / nuevo.imagenMs).toFixed(2)}x, ` +
        `longest main-thread task ${ms(anterior.tareaMs)} against ${ms(nuevo.tareaMs)}\n`,
    );
  }
  if (filas.length > 0) {
    // The figures that matter for a sale, every size side by side.
    const columna = (texto) => String(texto).padStart(12);
    const fila = (titulo, celda) => console.log(`  ${titulo.padEnd(52)}${filas.map((f) => columna(celda(f))).join('')}`);
    console.log('a sale in the browser database, side by side (medians; ratios against figures of the same run)');
    fila('', (f) => `${f.anios} yr ${mb(f.bytes)}`);
    fila('sale confirmed, nothing else under way', (f) => ms(f.nuevo.confirmadaMs));
    fila('sale confirmed, a whole-image save starting', (f) => ms(f.nuevo.confirmadaGuardandoMs));
    fila('  against nothing under way', (f) => `${(f.nuevo.confirmadaGuardandoMs / f.nuevo.confirmadaMs).toFixed(2)}x`);
    fila('same sale on native SQLite (synced commit)', (f) => (f.nativaMs < 10 ? `${f.nativaMs.toFixed(1)} ms` : ms(f.nativaMs)));
    fila('  browser against native', (f) => `${(f.nuevo.confirmadaMs / f.nativaMs).toFixed(1)}x`);
    fila("till's sale, number durable with it (1 write)", (f) => ms(f.nuevo.unaEscrituraMs));
    fila("till's sale, number durable first (2 writes)", (f) => ms(f.nuevo.dosEscriturasMs));
    fila('  one durable write against two', (f) => `${(f.nuevo.unaEscrituraMs / f.nuevo.dosEscriturasMs).toFixed(2)}x`);
    console.log('');
  }
  const mayor = filas.at(-1);
  if (mayor) {
    console.log(
      `goals at ${mb(mayor.bytes)}: no main-thread task over 50 ms from a save -> ${ms(mayor.nuevo.tareaMs)}; ` +
        `sale confirmed only once durable, in milliseconds even as a save starts -> ${ms(mayor.nuevo.confirmadaGuardandoMs)} ` +
        `(durable ${ms(mayor.nuevo.durableGuardandoMs)} after it; whole image saved: ${ms(mayor.nuevo.imagenMs)}); ` +
        `open under 2 s -> ${ms(mayor.nuevo.abrirMs)}`,
    );
  }
} finally {
  await sitio.close();
  pagina.remove();
}
