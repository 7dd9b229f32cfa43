// The browser database at scale, in headless Chromium: 1, 3 and 5 years of a busy restaurant
// (restaurante.mjs), each opened and sold on by the app's browser database (engine and saves in a
// worker, image in IndexedDB) and, as the baseline measured in the same run, by the way the
// previous version did it (engine on the page's thread, base64 image in local storage).
//
//   node bench/browser-db/medir.mjs [--anios 1,5] [--ventas 5] [--caja 3] [--ventas-anterior 1]
//
// (`--caja`: sales as the till records them, each way; each waits for the whole image to be saved
// first, 10 s at 100 MB. `--ventas-anterior`: sales made the previous way, each of which waits tens of seconds for its
// image to be tried at 100 MB; its figures are the baseline of the open, the save and the longest
// task, not of the sale.)
//
// Figures: open (start to first answered query); a sale's confirmation, with nothing else under way
// and with a save of the whole image starting as the sale does (the app confirms a write only once
// it is durable, so its confirmation holds the wait for the journal in IndexedDB); the time from the
// confirmation until the sale is durable (journal or image) and until the whole image is saved; the
// longest main-thread task from the sale's start until the image is saved (long-task timing); and
// the peak memory of the page's renderer process. Also a sale as the till records it (the invoice
// number reserved apart, then the sale's transaction): with the reservation made durable together
// with the sale, against (baseline, same run) the reservation made durable on its own first.
//
// The goal of the quiet sale is set against the browser's own floor, measured in the same page and
// run beside each sale (before or after it in turn): the journal bytes the sale's commit wrote,
// read back from the journal's IndexedDB database, put in one bare IndexedDB transaction with
// strict durability, timed as the sale is. A sale is confirmed only once it is durable, and no page
// can make bytes durable faster than the browser's storage does; goal at most 1.5x that floor,
// pair by pair. Where the rest goes is printed beside it, from when the engine worker's answers
// reached the page: up to the COMMIT, the journal's durable write and its answer, the page after it.
//
// For information only (a browser has no synced file to write), the
// same sales, statement for statement as the page ran them, on native SQLite over a copy of the same
// file as the desktop program opens it (WAL, and the sync mode the program commits with: its system
// SQLite's default, FULL, a synced commit per sale; better-sqlite3's own default would be NORMAL),
// in this process; the mode is printed beside the figure.
// Nothing here slows the CPU: the page and the database worker both run at the machine's speed.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import Database from 'better-sqlite3';
import { imagenEnCache } from './restaurante.mjs';
import { memoriaDe, procesos } from './memoria.mjs';
import { argumento, comoElPrograma, horquilla, mediana, progreso, razon, VEREDICTO } from '../cifras.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const ANIOS = argumento('anios', '1,5').split(',').map(Number);
const VENTAS = Number(argumento('ventas', '5'));
const VENTAS_CAJA = Number(argumento('caja', '3'));
const VENTAS_ANTERIOR = Number(argumento('ventas-anterior', '1'));

/** Peak resident memory of the browser's renderer processes (the page and its worker). */
async function memoria(browser) {
  return Math.max(0, ...(await procesos(browser, 'renderer')).map((pid) => memoriaDe(pid).pico));
}

async function medir(sitio, modo, archivoSemilla, quien) {
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    const abrirPagina = async () => {
      await page.goto(`${sitio.url}/?modo=${modo}`);
      await page.waitForFunction(() => document.body.dataset.listo === '1');
    };
    progreso(`${quien}: the image put where the page reads it`);
    await abrirPagina();
    await page.evaluate((url) => window.banco.sembrar(url), `/${archivoSemilla}`);
    await abrirPagina();
    progreso(`${quien}: open`);
    const apertura = await page.evaluate((url) => window.banco.abrir(url), `/${archivoSemilla}`);
    const ventas = [];
    const conGuardado = [];
    // The browser's floor beside each quiet sale: the bare durable write of that sale's journal
    // bytes, before or after it in turn (before: the bytes of the sale before it, the same shape).
    const pisos = [];
    // Every sale's statements in the order they ran (later statements name the rows of earlier ones).
    const sentencias = [];
    const cuantas = modo === 'nuevo' ? VENTAS : VENTAS_ANTERIOR;
    for (let i = 0; i < cuantas; i += 1) {
      progreso(`${quien}: sale ${i + 1} of ${cuantas}, quiet${modo === 'nuevo' ? ' (with the bare write beside it)' : ''}, then as a whole-image save starts`);
      const piso = async () => pisos.push(await page.evaluate(() => window.banco.piso()));
      if (modo === 'nuevo' && i % 2 === 1) await piso();
      ventas.push(await page.evaluate(() => window.banco.vender()));
      if (modo === 'nuevo' && i % 2 === 0) await piso();
      conGuardado.push(await page.evaluate(() => window.banco.vender(true)));
      sentencias.push(ventas.at(-1).sentencias, conGuardado.at(-1).sentencias);
    }
    // The till's own way: the number reserved apart, made durable with the sale or on its own.
    const unaEscritura = [];
    const dosEscrituras = [];
    if (modo === 'nuevo') {
      // Each after the saves of the one before; which goes first alternates.
      for (let i = 0; i < VENTAS_CAJA; i += 1) {
        progreso(`${quien}: sale ${i + 1} of ${VENTAS_CAJA} as the till records it, each way (each after the whole image is saved)`);
        for (const juntas of i % 2 === 0 ? [true, false] : [false, true]) {
          (juntas ? unaEscritura : dosEscrituras).push(await page.evaluate((j) => window.banco.venderComoLaCaja(j), juntas));
        }
      }
    }
    // The quiet sales and the floor, pair by pair.
    const razonesPiso = pisos.map((p, i) => ventas[i].confirmadaMs / p.ms);
    const partes = ventas.map((v) => v.partes).filter(Boolean);
    return {
      pisoMs: pisos.length ? mediana(pisos.map((p) => p.ms)) : Number.NaN,
      entradasPiso: pisos.at(-1)?.entradas ?? 0,
      razonesPiso,
      partes: partes.length
        ? {
            motorMs: mediana(partes.map((p) => p.motorMs)),
            diarioMs: mediana(partes.map((p) => p.diarioMs)),
            paginaMs: mediana(partes.map((p) => p.paginaMs)),
          }
        : null,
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
 * opened as the desktop program opens its database (foreign keys on, WAL, the program's sync mode):
 * the median milliseconds from BEGIN to the synced COMMIT, and that mode.
 */
function ventaNativa(archivoSemilla, ventas) {
  const carpeta = mkdtempSync(join(tmpdir(), 'qelo-bench-nativo-'));
  const copia = join(carpeta, 'semilla.db');
  copyFileSync(archivoSemilla, copia);
  const db = new Database(copia);
  try {
    db.pragma('foreign_keys = ON');
    const sync = comoElPrograma(db);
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
    return { ms: mediana(tiempos), sync };
  } finally {
    db.close();
    rmSync(carpeta, { recursive: true, force: true });
  }
}

progreso('the test page (both ways of keeping the database), built with the app\'s engine');
const pagina = await buildTestPage(join(aqui, 'pagina'));
const sitio = await serveDir(pagina.dir);
const ms = (n) => (Number.isNaN(n) ? 'never' : n < 10 ? `${n.toFixed(1)} ms` : `${Math.round(n)} ms`);
const mb = (n) => `${(n / 1e6).toFixed(0)} MB`;
// Long tasks are reported by the browser from 50 ms on: 0 means none that long.
const tarea = (n) => (n > 0 ? ms(n) : 'none >= 50 ms');
const PISO_TAREA = { piso: 50, porque: 'the browser reports no task under 50 ms' };
// A sale confirmed once durable costs at least the browser's durable write of its bytes: the app's
// own part (engine, worker, lease, hand-offs) may add half of it again.
const META_PISO = 1.5;
try {
  console.log('browser database at scale, headless Chromium; baseline = previous version (engine on the page, base64 image in local storage), same run');
  console.log('no CPU slowdown: the page and the database worker run at the machine\'s speed');
  console.log(
    `${VENTAS} sales per size each way (${VENTAS_ANTERIOR} the previous way), ${VENTAS_CAJA} as the till records them; median times, longest task over all sales\n`,
  );
  const filas = [];
  for (const anios of ANIOS) {
    progreso(`${anios} year(s): the database image (generated once, then kept in the temporary folder)`);
    const { archivo, cuenta, bytes } = imagenEnCache(anios);
    const nombre = `semilla-${anios}.db`;
    copyFileSync(archivo, join(pagina.dir, nombre));
    progreso(`${anios} year(s), ${mb(bytes)}: the worker (this version)`);
    const nuevo = await medir(sitio, 'nuevo', nombre, `${anios} year(s), worker`);
    progreso(`${anios} year(s): the previous version (baseline)`);
    const anterior = await medir(sitio, 'anterior', nombre, `${anios} year(s), previous version`);
    progreso(`${anios} year(s): the same sales on native SQLite`);
    const nativa = ventaNativa(archivo, nuevo.sentencias);
    filas.push({ anios, cuenta, bytes, nuevo, anterior, nativa });
    console.log(
      `${anios} year(s): ${mb(bytes)}, ${cuenta.facturas} invoices, ${cuenta.lineas} lines, ${cuenta.pagos} payments, ` +
        `${cuenta.movimientos} stock moves, ${cuenta.clientes} customers, ${cuenta.gastos} expenses`,
    );
    const linea = (titulo, n, a, formato) => console.log(`  ${titulo.padEnd(44)} ${formato(n).padStart(13)}   ${formato(a).padStart(13)}`);
    console.log(`  ${''.padEnd(44)} ${'worker'.padStart(13)}   ${'previous'.padStart(13)}`);
    linea('open (to first answered query)', nuevo.abrirMs, anterior.abrirMs, ms);
    linea('sale confirmed (transaction, 14 statements)', nuevo.confirmadaMs, anterior.confirmadaMs, ms);
    linea('durable after the confirmation', nuevo.durableMs, anterior.durableMs, ms);
    linea('sale confirmed, a whole-image save starting', nuevo.confirmadaGuardandoMs, anterior.confirmadaGuardandoMs, ms);
    linea('durable after that confirmation', nuevo.durableGuardandoMs, anterior.durableGuardandoMs, ms);
    linea('whole image saved (previous: tried) after it', nuevo.imagenMs, anterior.imagenMs, ms);
    linea('longest main-thread task, sale to image saved', nuevo.tareaMs, anterior.tareaMs, tarea);
    linea('renderer peak memory', nuevo.memoria, anterior.memoria, mb);
    console.log(
      `  sale as the till records it (number reserved apart): made durable with the sale ${ms(nuevo.unaEscrituraMs)} ` +
        `(one durable write) against the number durable on its own first ${ms(nuevo.dosEscriturasMs)} (two; baseline), ` +
        `${razon(nuevo.unaEscrituraMs, nuevo.dosEscriturasMs)}`,
    );
    console.log(
      `  the browser's floor: the sale's own journal bytes (${nuevo.entradasPiso} entries) in one bare IndexedDB write with ` +
        `strict durability, same page: ${ms(nuevo.pisoMs)}; the quiet sale confirmed ${ms(nuevo.confirmadaMs)}, ` +
        `${horquilla(nuevo.razonesPiso)} the floor (pair by pair)   goal ≤ ${META_PISO}x the floor: ${VEREDICTO(mediana(nuevo.razonesPiso) <= META_PISO)}`,
    );
    if (nuevo.partes) {
      console.log(
        `    where the sale's time goes (medians): engine and page up to the COMMIT ${ms(nuevo.partes.motorMs)}, ` +
          `the journal's durable write and its answer ${ms(nuevo.partes.diarioMs)} (${razon(nuevo.partes.diarioMs, nuevo.pisoMs)} the floor), ` +
          `the page after the answer ${ms(nuevo.partes.paginaMs)}`,
      );
    }
    console.log(
      `  the same sales on native SQLite (same file, WAL, synchronous=${nativa.sync} as the program commits): ${ms(nativa.ms)}; ` +
        `browser ${ms(nuevo.confirmadaMs)}, ${razon(nuevo.confirmadaMs, nativa.ms)} native (information: a browser has no synced file to write)`,
    );
    if (anterior.error || !anterior.cabe) {
      console.log(`  previous: the image does not fit in local storage (${anterior.error || 'QuotaExceededError'}); its save is lost`);
    }
    console.log(
      `  previous/worker: open ${razon(anterior.abrirMs, nuevo.abrirMs)}, ` +
        `whole image saved ${razon(anterior.imagenMs, nuevo.imagenMs)}, ` +
        `longest main-thread task ${razon(anterior.tareaMs, nuevo.tareaMs, PISO_TAREA)}\n`,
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
    fila('  against nothing under way', (f) => razon(f.nuevo.confirmadaGuardandoMs, f.nuevo.confirmadaMs));
    fila("bare IndexedDB write of its journal bytes (floor)", (f) => ms(f.nuevo.pisoMs));
    fila('  sale against the floor, pair by pair', (f) => `${mediana(f.nuevo.razonesPiso).toFixed(2)}x`);
    fila('    lowest–highest pair', (f) => `${Math.min(...f.nuevo.razonesPiso).toFixed(2)}–${Math.max(...f.nuevo.razonesPiso).toFixed(2)}`);
    fila(`    goal ≤ ${META_PISO}x the floor`, (f) => VEREDICTO(mediana(f.nuevo.razonesPiso) <= META_PISO));
    fila(`same sale on native SQLite (synchronous=${filas[0].nativa.sync})`, (f) => ms(f.nativa.ms));
    fila('  browser against native (information)', (f) => razon(f.nuevo.confirmadaMs, f.nativa.ms));
    fila("till's sale, number durable with it (1 write)", (f) => ms(f.nuevo.unaEscrituraMs));
    fila("till's sale, number durable first (2 writes)", (f) => ms(f.nuevo.dosEscriturasMs));
    fila('  one durable write against two', (f) => razon(f.nuevo.unaEscrituraMs, f.nuevo.dosEscriturasMs));
    console.log('');
  }
  const mayor = filas.at(-1);
  if (mayor) {
    const n = mayor.nuevo;
    const durable = n.confirmadaGuardandoMs + n.durableGuardandoMs;
    console.log(`goals at ${mb(mayor.bytes)} (${mayor.anios} years):`);
    console.log(`  no main-thread task over 50 ms from a sale to its image saved: ${tarea(n.tareaMs)}   ${VEREDICTO(n.tareaMs <= 50)}`);
    console.log(
      `  a sale durable within 1 s even as a whole-image save starts: ${ms(durable)} (confirmed ${ms(n.confirmadaGuardandoMs)}, ` +
        `only once durable; whole image saved ${ms(n.imagenMs)} after)   ${VEREDICTO(durable < 1000)}`,
    );
    console.log(`  open under 2 s: ${ms(n.abrirMs)}   ${VEREDICTO(n.abrirMs < 2000)}`);
    console.log(
      `  a quiet sale confirmed within ${META_PISO}x the browser's floor (its journal bytes in a bare strict IndexedDB write): ` +
        `${horquilla(n.razonesPiso)}   ${VEREDICTO(mediana(n.razonesPiso) <= META_PISO)}`,
    );
  }
} finally {
  await sitio.close();
  pagina.remove();
}
