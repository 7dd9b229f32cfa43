// Sales at the till of the built app (dist/), in headless Chromium, over the browser database with
// years of a busy restaurant (restaurante.mjs). The baseline, measured in the same run, is the same
// restaurant with no sales yet. Each sale is made as a cashier does it: a product card, "Cobrar
// (F9)", "Cobrar y facturar"; the time is from that last click until the toast "Venta N registrada".
//
//   node bench/browser-db/caja.mjs [--anios 5] [--ventas 4] [--rondas 5] [--cpu 1] [--dist dist]
//
// Two ways: quiet (each sale after the screen and the database have settled from the previous
// one, 3 s later; half as many as `--ventas`) and back to back (the next sale as soon as the toast
// shows). Each round is a pair: both shops, in turn first (A B, B A, ...: a shared machine drifts),
// and its ratio is the median of its sales with history over the median of its sales with none.
// The figure is the median of the pairs' ratios with the lowest and highest beside it, so that a
// difference can be told from the noise of one round. `--cpu` slows the page
// (DevTools' CPU throttling, which applies to the page's thread only: the database worker runs at
// full speed whatever the figure).
import { rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { DIST, launchChromium, serveDir } from '../../e2e/lib/browser.mjs';
import { imagenParaLaApp, sembrar, sitioConSemillas, VENDER } from './app.mjs';
import { argumento, horquilla, mediana, progreso, VEREDICTO } from '../cifras.mjs';

const ANIOS = Number(argumento('anios', '5'));
const VENTAS = Number(argumento('ventas', '4'));
const RONDAS = Number(argumento('rondas', '5'));
const CPU = Number(argumento('cpu', '1'));
const DIST_APP = resolve(argumento('dist', DIST));
const QUIETUD_MS = 3000;

async function medirCaja(browser, origen, semilla) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'America/Bogota' });
  try {
    const page = await context.newPage();
    await sembrar(page, origen, `/${semilla}`);
    const cdp = await context.newCDPSession(page);
    if (CPU > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU });
    await page.goto(`${origen}/pos`);
    await page.locator('button[data-card]').first().waitFor({ timeout: 180_000 });
    await page.waitForTimeout(QUIETUD_MS);
    const tranquila = [];
    for (let i = 0; i < Math.ceil(VENTAS / 2); i += 1) {
      tranquila.push((await page.evaluate(VENDER)).ms);
      await page.waitForTimeout(QUIETUD_MS);
    }
    const seguidas = [];
    for (let i = 0; i < VENTAS; i += 1) seguidas.push((await page.evaluate(VENDER)).ms);
    return { tranquila, seguidas };
  } finally {
    await context.close();
  }
}

const ms = (n) => `${Math.round(n)} ms`;

const carpeta = sitioConSemillas(DIST_APP);
const sitio = await serveDir(carpeta);
const browser = await launchChromium();
try {
  const historia = imagenParaLaApp(ANIOS, carpeta);
  const base = imagenParaLaApp(0, carpeta);
  const c = historia.cuenta;
  console.log(
    `sales at the till, headless Chromium, page CPU ${CPU}x (the database worker is not slowed); ${ANIOS} year(s) of a restaurant ` +
      `(${(historia.bytes / 1e6).toFixed(0)} MB, ${c.facturas} invoices, ${c.lineas} lines) against the same shop with no sales ` +
      `(baseline, same run, ${RONDAS} pair(s) in alternating order); click on "Cobrar y facturar" to the toast "Venta N registrada", median (slowest)`,
  );
  const conHistoria = { tranquila: [], seguidas: [] };
  const sinVentas = { tranquila: [], seguidas: [] };
  const cargas = [loadavg()[0].toFixed(1)];
  for (let ronda = 0; ronda < RONDAS; ronda += 1) {
    const turnos = [
      [historia, conHistoria],
      [base, sinVentas],
    ];
    for (const [semilla, juntas] of ronda % 2 === 0 ? turnos : turnos.reverse()) {
      progreso(`pair ${ronda + 1} of ${RONDAS}: ${semilla === historia ? `${ANIOS} year(s) of history` : 'no sales'}`);
      const { tranquila, seguidas } = await medirCaja(browser, sitio.url, semilla.nombre);
      juntas.tranquila.push(tranquila);
      juntas.seguidas.push(seguidas);
    }
    cargas.push(loadavg()[0].toFixed(1));
  }
  console.log(`  load ${cargas.join(' → ')}`);
  const linea = (titulo, campo) => {
    const h = conHistoria[campo];
    const b = sinVentas[campo];
    const razones = h.map((ventas, i) => mediana(ventas) / mediana(b[i]));
    const razon = mediana(razones);
    console.log(
      `  ${titulo.padEnd(34)} ${ms(mediana(h.flat())).padStart(7)} (${ms(Math.max(...h.flat()))})   ` +
        `no sales ${ms(mediana(b.flat())).padStart(7)} (${ms(Math.max(...b.flat()))})   ` +
        `${horquilla(razones)} pair by pair`,
    );
    return razon;
  };
  const tranquila = linea(`quiet sale (${conHistoria.tranquila.flat().length} each)`, 'tranquila');
  const seguidas = linea(`sales back to back (${conHistoria.seguidas.flat().length} each)`, 'seguidas');
  console.log(
    `  goal: the history does not show in a sale (at most 1.3x the shop with no sales, back to back too): ` +
      `${tranquila.toFixed(2)}x quiet, ${seguidas.toFixed(2)}x back to back   ${VEREDICTO(tranquila <= 1.3 && seguidas <= 1.3)}`,
  );
} finally {
  await browser.close();
  await sitio.close();
  rmSync(carpeta, { recursive: true, force: true });
}
