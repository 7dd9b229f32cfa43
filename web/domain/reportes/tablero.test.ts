import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import { calcularAlertas } from './alertas';
import { responderPregunta, type Respuesta } from './preguntar';
import { cambioMensual, resumenTablero, tendenciaSeisMeses } from './tablero';

let e: Escenario;

afterEach(() => vi.useRealTimers());

async function factura(h: DbHandle, empresaId: number, numero: string, fecha: string, total: number, estado = 'aceptada') {
  await h.execute(
    'INSERT INTO factura (numero, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ($1, 1, $2, $3, $4, $5)',
    [numero, fecha, total, estado, empresaId],
  );
}

async function gasto(h: DbHandle, empresaId: number, fecha: string, total: number) {
  await h.execute('INSERT INTO gasto (fecha, total, empresa_id) VALUES ($1, $2, $3)', [fecha, total, empresaId]);
}

describe('resumenTablero', () => {
  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    // June 1 at 00:30 UTC: still May 31 in Bogotá.
    vi.setSystemTime(new Date('2025-06-01T00:30:00Z'));
    e = await escenario();
  });

  it("counts the shop's month of invoices and expenses, the customers and the active products", async () => {
    // 19:30 on May 31 in Bogotá is June in the stored UTC time: it is still May's, as is now.
    await factura(e.h, e.empresaId, '1', '2025-06-01 00:30:00', 1000);
    await factura(e.h, e.empresaId, '2', '2025-05-31 23:00:00', 5000);
    await factura(e.h, e.empresaId, '3', '2025-06-01 00:10:00', 7000, 'anulada');
    await gasto(e.h, e.empresaId, '2025-06-01', 300);
    await gasto(e.h, e.empresaId, '2025-05-31', 900);
    await e.h.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana', $1)", [e.empresaId]);
    await e.h.execute(
      "INSERT INTO producto (codigo, nombre, tipo, activo, empresa_id) VALUES ('a', 'A', 'producto', 1, $1), ('b', 'B', 'producto', 0, $1)",
      [e.empresaId],
    );
    const { lastInsertId } = await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('2', 'Otra', 'comun')");
    await factura(e.h, Number(lastInsertId), '1', '2025-06-01 00:20:00', 99999);
    expect(await resumenTablero(e.h, e.empresaId)).toEqual({
      ventasMes: 6000,
      facturasMes: 2,
      anuladasMes: 0,
      gastosMes: 900,
      clientes: 1,
      productosCount: 1,
    });
  });

  it('reads zeros for an empty company', async () => {
    expect(await resumenTablero(e.h, e.empresaId)).toEqual({ ventasMes: 0, facturasMes: 0, anuladasMes: 0, gastosMes: 0, clientes: 0, productosCount: 0 });
  });
});

describe('tendenciaSeisMeses', () => {
  it('walks back six of the shop\'s months, oldest first, invoices by their local month', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    // February 28 at 21:00 in Bogotá: locally still February, already March in UTC.
    vi.setSystemTime(new Date('2025-02-28T21:00:00-05:00'));
    e = await escenario();
    await factura(e.h, e.empresaId, '1', '2024-09-15 10:00:00', 100);
    await factura(e.h, e.empresaId, '2', '2024-12-31 23:00:00', 200);
    await factura(e.h, e.empresaId, '3', '2025-01-10 10:00:00', 300);
    await factura(e.h, e.empresaId, '4', '2025-01-11 10:00:00', 5000, 'anulada');
    await factura(e.h, e.empresaId, '5', '2025-02-10 10:00:00', 400);
    await factura(e.h, e.empresaId, '6', '2024-08-31 10:00:00', 9999);
    // 20:00 on 31 August in Bogotá, September in UTC: still August.
    await factura(e.h, e.empresaId, '7', '2024-09-01T01:00:00.000Z', 9999);
    await gasto(e.h, e.empresaId, '2025-01-02', 50);
    await gasto(e.h, e.empresaId, '2025-02-28', 70);
    expect(await tendenciaSeisMeses(e.h, e.empresaId)).toEqual({
      serie: [
        { etiqueta: 'sep', ventas: 100, gastos: 0 },
        { etiqueta: 'oct', ventas: 0, gastos: 0 },
        { etiqueta: 'nov', ventas: 0, gastos: 0 },
        { etiqueta: 'dic', ventas: 200, gastos: 0 },
        { etiqueta: 'ene', ventas: 300, gastos: 50 },
        { etiqueta: 'feb', ventas: 400, gastos: 70 },
      ],
      ventasMesAnterior: 300,
      gastosMesAnterior: 50,
    });
  });
});

describe('a past month as it ended', () => {
  it("keeps a December sale annulled by a note of 1 January in December's figures and takes it off January's; drops one annulled within December", async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    // 10 February 2026 in Bogotá: December 2025 is the fourth of the six bars.
    vi.setSystemTime(new Date('2026-02-10T10:00:00-05:00'));
    e = await escenario({ regimen: 'simple' });
    // Between 80 000 and 100 000 UVT alone; with the sale annulled in December too, over 100 000.
    const venta = async (numero: string, fecha: string, total: number, nota: string) => {
      const { lastInsertId } = await e.h.execute(
        `INSERT INTO factura (numero, consecutivo, fecha, forma_pago, subtotal, total, estado_dian, empresa_id)
         VALUES ($1, 1, $2, 'contado', $3, $3, 'anulada', $4)`,
        [numero, fecha, total, e.empresaId],
      );
      await e.h.execute(
        `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
         VALUES ('credito', $1, 'NC', 1, $2, $3, '2', 'Anulación de factura electrónica', $4, 0, $4, 'aceptada')`,
        ['NC' + numero, nota, Number(lastInsertId), total],
      );
    };
    // 10:00 on 1 January in Bogotá; 10:00 on 28 December.
    await venta('FE1', '2025-12-10 15:00:00', 4_000_000_000, '2026-01-01 15:00:00');
    await venta('FE2', '2025-12-20 15:00:00', 1_000_000_000, '2025-12-28 15:00:00');
    // A January sale over the 100 000 UVT alone; less the December sale its note annulled, under 80 000.
    await factura(e.h, e.empresaId, 'FE3', '2026-01-03 15:00:00', 4_800_000_000);

    const valor = async (pregunta: string) => {
      const r: Respuesta = await responderPregunta(e.h, pregunta, e.empresaId);
      if (r.tipo === 'numero') return r.valor;
      return r.tipo === 'lista' ? r.filas.reduce((s, f) => s + Number(f.total), 0) : r;
    };
    // As the month card and the regime alert read on the evening of 31 December.
    const finDeDiciembre = new Date('2025-12-31T20:00:00-05:00');
    const regimen = async (ahora = finDeDiciembre) =>
      (await calcularAlertas(e.h, e.empresaId, { ahora })).filter((a) => a.id.startsWith('simple-')).map((a) => a.id);
    const casos: [string, () => Promise<unknown>, unknown][] = [
      ["dashboard: December's month card", async () => (await resumenTablero(e.h, e.empresaId, finDeDiciembre)).ventasMes, 4_000_000_000],
      ["dashboard: December's bar of the six-month trend", async () => (await tendenciaSeisMeses(e.h, e.empresaId)).serie[3], { etiqueta: 'dic', ventas: 4_000_000_000, gastos: 0 }],
      ["questions: December's sales", () => valor('ventas de diciembre 2025'), 4_000_000_000],
      ["questions: December's invoices", () => valor('¿cuántas facturas de diciembre 2025?'), 1],
      ["questions: December's top customers", () => valor('top clientes diciembre 2025'), 4_000_000_000],
      ["questions: last year's sales", () => valor('ventas del año pasado'), 4_000_000_000],
      ['alerts: the simplified regime by the year\'s sales', regimen, ['simple-near']],
      // January: its sale less the December sale its note annulled.
      ["dashboard: January's bar", async () => (await tendenciaSeisMeses(e.h, e.empresaId)).serie[4].ventas, 800_000_000],
      ["questions: January's sales", () => valor('ventas de enero'), 800_000_000],
      ["alerts: the simplified regime by this year's sales", () => regimen(new Date()), []],
    ];
    const leidos = [];
    for (const [figura, leer] of casos) leidos.push([figura, await leer()]);
    expect(leidos).toEqual(casos.map(([figura, , esperado]) => [figura, esperado]));
  });
});

describe('cambioMensual', () => {
  it.each([
    [150, 100, 50],
    [50, 100, -50],
    [5, 0, 100],
    [0, 0, 0],
    [0, 80, -100],
  ])('%i against %i → %i %', (actual, anterior, cambio) => {
    expect(cambioMensual(actual, anterior)).toBe(cambio);
  });
});
