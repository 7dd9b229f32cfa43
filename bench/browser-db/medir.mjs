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
// with the sale, against (baseline, same run) the reservation made durable on its own first.
import { copyFileSync, readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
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
    for (let i = 0; i < VENTAS; i += 1) {
      ventas.push(await page.evaluate(() => window.banco.vender()));
      conGuardado.push(await page.evaluate(() => window.banco.vender(true)));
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

const pagina = await buildTestPage(join(aqui, 'pagina'));
const sitio = await serveDir(pagina.dir);
const ms = (n) => (Number.isNaN(n) ? 'never' : `${Math.round(n)} ms`);
const mb = (n) => `${(n / 1e6).toFixed(0)} MB`;
try {
  console.log('browser database at scale, headless Chromium; baseline = previous version (engine on the page, base64 image in local storage), same run');
  console.log(`${VENTAS} sales per size, each way; median times, longest task over all sales\n`);
  const filas = [];
  for (const anios of ANIOS) {
    const { archivo, cuenta, bytes } = imagenEnCache(anios);
    const nombre = `semilla-${anios}.db`;
    copyFileSync(archivo, join(pagina.dir, nombre));
    const nuevo = await medir(sitio, 'nuevo', nombre);
    const anterior = await medir(sitio, 'anterior', nombre);
    filas.push({ anios, cuenta, bytes, nuevo, anterior });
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
    if (anterior.error || !anterior.cabe) {
      console.log(`  previous: the image does not fit in local storage (${anterior.error || 'QuotaExceededError'}); its save is lost`);
    }
    console.log(
      `  previous/worker: open ${(anterior.abrirMs / nuevo.abrirMs).toFixed(2)}x, ` +
        `whole image saved ${(anterior.imagenMs / nuevo.imagenMs).toFixed(2)}x, ` +
        `longest main-thread task ${ms(anterior.tareaMs)} against ${ms(nuevo.tareaMs)}\n`,
    );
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
