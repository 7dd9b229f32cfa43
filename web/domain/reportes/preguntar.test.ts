import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import {
  EJEMPLOS_PREGUNTAS,
  extraerNombreCliente,
  normalizarPregunta,
  periodoDesdeTexto,
  responderPregunta,
  type Respuesta,
} from './preguntar';

// Thursday March 13, 2025 at 20:00 in Bogotá: already Friday the 14th at 01:00 in UTC.
const AHORA = new Date('2025-03-13T20:00:00-05:00');

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  e = await escenario();
});
afterEach(() => vi.useRealTimers());

const responder = (texto: string) => responderPregunta(e.h, texto, e.empresaId);

async function cliente(h: DbHandle, empresaId: number, nombre: string, doc: string): Promise<number> {
  const r = await h.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', $1, $2, $3)", [
    doc,
    nombre,
    empresaId,
  ]);
  return Number(r.lastInsertId);
}

async function factura(h: DbHandle, empresaId: number, numero: string, fecha: string, total: number, extra: { cliente?: number; estado?: string; subtotal?: number } = {}) {
  const r = await h.execute(
    `INSERT INTO factura (numero, consecutivo, fecha, cliente_id, forma_pago, subtotal, total, estado_dian, empresa_id)
     VALUES ($1, 1, $2, $3, 'credito', $4, $5, $6, $7)`,
    [numero, fecha, extra.cliente ?? null, extra.subtotal ?? total, total, extra.estado ?? 'aceptada', empresaId],
  );
  return Number(r.lastInsertId);
}

describe('normalizarPregunta', () => {
  it('lowers, drops accents and folds blanks', () => {
    expect(normalizarPregunta('  ¿Cuántas   FACTURAS\temití este AÑO? ')).toBe('¿cuantas facturas emiti este ano?');
  });
});

describe('periodoDesdeTexto', () => {
  it.each([
    // The shop's days: at 20:00 on Thursday the 13th it is still the 13th, whatever UTC says.
    ['ventas hoy', { inicio: '2025-03-13', fin: '2025-03-13 23:59:59', etiqueta: 'hoy' }],
    ['ventas de ayer', { inicio: '2025-03-12', fin: '2025-03-12 23:59:59', etiqueta: 'ayer' }],
    ['ventas de esta semana', { inicio: '2025-03-10', fin: '2025-03-13 23:59:59', etiqueta: 'esta semana' }],
    ['ventas semana pasada', { inicio: '2025-03-10', fin: '2025-03-13 23:59:59', etiqueta: 'esta semana' }],
    ['ventas del mes de marzo', { inicio: '2025-03-01', fin: '2025-03-13 23:59:59', etiqueta: 'este mes' }],
    ['ventas mes actual', { inicio: '2025-03-01', fin: '2025-03-13 23:59:59', etiqueta: 'este mes' }],
    ['gastos del mes   pasado', { inicio: '2025-02-01', fin: '2025-02-28 23:59:59', etiqueta: 'mes pasado' }],
    ['ventas este ano', { inicio: '2025-01-01', fin: '2025-03-13 23:59:59', etiqueta: 'este año' }],
    ['ventas ano pasado', { inicio: '2024-01-01', fin: '2024-12-31 23:59:59', etiqueta: 'año pasado' }],
    ['ventas de marzo', { inicio: '2025-03-01', fin: '2025-03-31 23:59:59', etiqueta: 'marzo' }],
    // A bare month is the latest of its name that has begun: in March, last December.
    ['ventas de diciembre', { inicio: '2024-12-01', fin: '2024-12-31 23:59:59', etiqueta: 'diciembre' }],
    ['ventas de marzo 2024', { inicio: '2024-03-01', fin: '2024-03-31 23:59:59', etiqueta: 'marzo 2024' }],
    ['ventas de marzo de 2024', { inicio: '2024-03-01', fin: '2024-03-31 23:59:59', etiqueta: 'marzo 2024' }],
    ['ventas feb 2024', { inicio: '2024-02-01', fin: '2024-02-29 23:59:59', etiqueta: 'feb 2024' }],
    ['ventas 2024-3', { inicio: '2024-03-01', fin: '2024-03-31 23:59:59', etiqueta: '2024-03' }],
    ['ventas 2024-13', null],
    ['top productos 2026', null],
    ['ventas', null],
  ])('%s', (texto, periodo) => {
    expect(periodoDesdeTexto(normalizarPregunta(texto))).toEqual(periodo);
  });

  it('on a Sunday the week starts six days back, and "mes pasado" in January is last December', () => {
    vi.setSystemTime(new Date('2025-01-05T10:00:00-05:00'));
    expect(periodoDesdeTexto('esta semana')?.inicio).toBe('2024-12-30');
    expect(periodoDesdeTexto('mes pasado')).toEqual({ inicio: '2024-12-01', fin: '2024-12-31 23:59:59', etiqueta: 'mes pasado' });
  });
});

describe('a month named without its year', () => {
  it.each([
    ['2027-01-05T10:00:00-05:00', 'ventas de diciembre', '2026-12-01'],
    ['2027-01-05T10:00:00-05:00', 'ventas de enero', '2027-01-01'],
    ['2026-12-05T10:00:00-05:00', 'ventas de diciembre', '2026-12-01'],
    ['2026-12-05T10:00:00-05:00', 'ventas de enero', '2026-01-01'],
    // 20:30 on 30 November in Bogotá is already December in UTC: December has not begun in the shop.
    ['2026-11-30T20:30:00-05:00', 'ventas de diciembre', '2025-12-01'],
  ])('on %s "%s" is the latest that has begun', (ahora, texto, inicio) => {
    vi.setSystemTime(new Date(ahora));
    expect(periodoDesdeTexto(normalizarPregunta(texto))?.inicio).toBe(inicio);
  });
});

describe('extraerNombreCliente', () => {
  it.each([
    ['¿Cuánto me debe Ana María?', 'Ana María'],
    ['cuanto me debe a Pedro', 'Pedro'],
    ['saldo pendiente de cobrar a Luisa Gómez ?', 'Luisa Gómez'],
    ['cuánto me debe Adriana', 'Adriana'],
    ['cuánto me debe Delia', 'Delia'],
    ['cuánto me DEBE de  Juan', 'Juan'],
    ['cuánto me debe', null],
    ['cuánto me debe a ?', null],
    ['cuánto me debe x\' OR 1=1 --', "x' OR 1=1 --"],
  ])('%s → %s', (texto, nombre) => {
    expect(extraerNombreCliente(texto)).toBe(nombre);
  });
});

describe('responderPregunta', () => {
  it('"¿cuántas facturas emití hoy?" counts the shop\'s day in either stored form, evening included', async () => {
    await factura(e.h, e.empresaId, '1', '2025-03-14 00:30:00', 100); // 19:30 today
    await factura(e.h, e.empresaId, '2', '2025-03-13 23:59:00', 100); // 18:59 today
    await factura(e.h, e.empresaId, '3', '2025-03-13T15:00:00.000Z', 100); // 10:00 today, as demo data wrote it
    await factura(e.h, e.empresaId, '4', '2025-03-13 04:59:00', 100); // 23:59 yesterday
    await factura(e.h, e.empresaId, '5', '2025-03-14 00:40:00', 100, { estado: 'anulada' });
    expect(await responder('¿cuántas facturas emití hoy?')).toEqual({ tipo: 'numero', titulo: 'Facturas hoy', valor: 3, formato: 'cantidad' });
    expect(await responder('ventas hoy')).toEqual({
      tipo: 'numero',
      titulo: 'Ventas hoy',
      valor: 300,
      formato: 'cop',
      explicacion: '3 facturas no anuladas.',
    });
    expect(await responder('ventas de ayer')).toMatchObject({ valor: 100 });
  });

  it.each([
    ['ventas del mes de marzo', 'Ventas este mes'],
    ['ventas de marzo', 'Ventas marzo'],
    ['ventas 2024-3', 'Ventas 2024-03'],
    ['ingresos de ayer', 'Ventas ayer'],
    ['gastos del mes pasado', 'Gastos mes pasado'],
    ['utilidad', 'Utilidad bruta este mes'],
    ['top productos', 'Top productos — este año'],
    ['top productos 2026', 'Top productos — este año'],
    ['ranking de productos esta semana', 'Top productos — esta semana'],
    ['lo más vendido esta semana', 'Ventas esta semana'],
    ['top clientes este año', 'Top clientes — este año'],
    ['quién más compra de mis clientes', 'Top clientes — este año'],
    ['productos agotados', 'Productos agotados'],
    ['se me acabaron', 'Productos agotados'],
    ['cuántas facturas', 'No te entendí'],
    ['ventas', 'No te entendí'],
    ['cuánto le debo a Ana', 'No te entendí'],
  ])('%s → %s', async (texto, titulo) => {
    expect((await responder(texto)).titulo).toBe(titulo);
  });

  it('answers a blank question with four suggestions and an unknown one with five', async () => {
    expect(await responder('  \n ')).toEqual({
      tipo: 'error',
      titulo: '¿Qué querés saber?',
      mensaje: "Escribí una pregunta. Ej: 'ventas del mes', 'top clientes'.",
      sugerencias: EJEMPLOS_PREGUNTAS.slice(0, 4),
    });
    expect(await responder('qué hora es')).toEqual({
      tipo: 'error',
      titulo: 'No te entendí',
      mensaje: 'Probá con otra redacción. Por ahora entiendo preguntas sobre ventas, gastos, productos, clientes y utilidad.',
      sugerencias: EJEMPLOS_PREGUNTAS.slice(0, 5),
    });
  });

  it("a customer's balance is the total of the unpaid invoices minus the payments received", async () => {
    const ana = await cliente(e.h, e.empresaId, 'Ana Pérez', '111');
    const a = await factura(e.h, e.empresaId, '1', '2025-01-01 10:00:00', 100000, { cliente: ana });
    await factura(e.h, e.empresaId, '2', '2025-02-01 10:00:00', 50000, { cliente: ana });
    const pagada = await factura(e.h, e.empresaId, '3', '2025-02-02 10:00:00', 70000, { cliente: ana });
    await factura(e.h, e.empresaId, '4', '2025-02-03 10:00:00', 999999, { cliente: ana, estado: 'anulada' });
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', 30000), ($2, 'efectivo', 70000)", [a, pagada]);
    expect(await responder('¿Cuánto me debe ana?')).toEqual({
      tipo: 'numero',
      titulo: 'Ana Pérez (3 facturas)',
      valor: 120000,
      formato: 'cop',
      explicacion: 'Suma de facturas no anuladas menos pagos recibidos.',
    });
    expect((await responder('saldo pendiente de cobrar a Ana')).titulo).toBe('Ana Pérez (3 facturas)');
  });

  it('several matches come as a list, largest balance first; by document number too', async () => {
    const ana = await cliente(e.h, e.empresaId, 'Ana', '111');
    await cliente(e.h, e.empresaId, 'Mariana', '222');
    await factura(e.h, e.empresaId, '1', '2025-01-01 10:00:00', 500, { cliente: ana });
    const r = await responder('cuanto me debe ana');
    expect(r).toEqual({
      tipo: 'lista',
      titulo: 'Coincidencias con "ana"',
      columnas: ['cliente', 'saldo', 'facturas'],
      filas: [
        { cliente: 'Ana', saldo: 500, facturas: 1 },
        { cliente: 'Mariana', saldo: 0, facturas: 0 },
      ],
    });
    expect((await responder('cuánto me debe 222')).titulo).toBe('Mariana (0 facturas)');
  });

  it('a name that tries to change the query is only a name that matches no customer', async () => {
    await cliente(e.h, e.empresaId, 'Ana', '111');
    const r: Respuesta = await responder("cuánto me debe x' OR 1=1 --");
    expect(r).toEqual({
      tipo: 'error',
      titulo: 'Cliente no encontrado',
      mensaje: 'No encuentro a "x\' OR 1=1 --" en tus clientes. Revisá el nombre o agrégalo en /clientes.',
      sugerencias: ['¿Cuánto me debe Carlos?', '¿Cuánto me debe Luisa?'],
    });
  });

  it('takes "%" and "_" in a name literally', async () => {
    await cliente(e.h, e.empresaId, 'Ana', '111');
    await cliente(e.h, e.empresaId, 'Luis_10%', '222');
    expect((await responder('cuánto me debe %')).titulo).toBe('Luis_10% (0 facturas)');
    expect((await responder('cuánto me debe _')).titulo).toBe('Luis_10% (0 facturas)');
    expect((await responder('cuánto me debe A_a')).tipo).toBe('error');
  });

  it('lists out-of-stock products by name, or says there are none', async () => {
    expect(await responder('sin stock')).toEqual({
      tipo: 'lista',
      titulo: 'Productos agotados',
      columnas: ['nombre', 'stock'],
      filas: [],
      explicacion: 'No hay productos agotados. ✓',
    });
    await e.h.execute(
      `INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, activo, empresa_id) VALUES
        ('a', 'Zanahoria', 'producto', 1, 0, 1, $1), ('b', 'Arepa', 'producto', 1, -1, 1, $1),
        ('c', 'Hay', 'producto', 1, 2, 1, $1), ('d', 'Servicio', 'servicio', 0, 0, 1, $1)`,
      [e.empresaId],
    );
    const r = await responder('productos agotados');
    expect(r).toMatchObject({ filas: [{ nombre: 'Arepa', stock: -1 }, { nombre: 'Zanahoria', stock: 0 }], explicacion: '2 productos con stock ≤ 0.' });
  });

  it('profit is net sales minus expenses without VAT, this month by default', async () => {
    await factura(e.h, e.empresaId, '1', '2025-03-02 10:00:00', 119000, { subtotal: 100000 });
    await factura(e.h, e.empresaId, '2', '2025-02-02 10:00:00', 119000, { subtotal: 100000 });
    await e.h.execute("INSERT INTO gasto (fecha, subtotal, total, empresa_id) VALUES ('2025-03-13', 30000, 35700, $1)", [e.empresaId]);
    expect(await responder('utilidad')).toMatchObject({ titulo: 'Utilidad bruta este mes', valor: 70000 });
    expect(await responder('gastos de este mes')).toMatchObject({ valor: 35700, explicacion: '1 gasto registrado.' });
  });
});
