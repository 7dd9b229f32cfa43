import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import { bimestreDe, calcularAlertas, ivaBimestral } from './alertas';
import { hoy, sumarDias, textoInstante } from '../tiempo';
import { listarCartera } from '../clientes/cartera';
import { listarPorPagar } from '../proveedores/por-pagar';

// Midnight UTC: 19:00 of the day before in Bogotá.
const AHORA = new Date('2025-03-10T00:00:00Z');

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  e = await escenario();
});
afterEach(() => vi.useRealTimers());

async function resolucion(h: DbHandle, empresaId: number, campos: { fecha?: string; desde?: number; hasta?: number; actual?: number; meses?: number } = {}) {
  await h.execute(
    `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, vigencia_meses)
     VALUES ($1, 'FE', '187', $2, $3, $4, $5, $6)`,
    [empresaId, campos.fecha ?? '2025-01-01', campos.desde ?? 1, campos.hasta ?? 1000, campos.actual ?? 0, campos.meses ?? 24],
  );
}

async function factura(
  h: DbHandle,
  empresaId: number,
  f: { numero: string; fecha?: string; total?: number; estado?: string; forma?: string; vence?: string | null; subtotal?: number; iva?: number; ret?: number },
): Promise<number> {
  const r = await h.execute(
    `INSERT INTO factura (numero, consecutivo, fecha, fecha_vencimiento, forma_pago, subtotal, impuestos_total, retenciones_total, total, estado_dian, empresa_id)
     VALUES ($1, 1, COALESCE($2, datetime('now')), $3, $4, $5, $6, $7, $8, $9, $10)`,
    [f.numero, f.fecha ?? null, f.vence ?? null, f.forma ?? 'contado', f.subtotal ?? 0, f.iva ?? 0, f.ret ?? 0, f.total ?? 0, f.estado ?? 'aceptada', empresaId],
  );
  return Number(r.lastInsertId);
}

const ids = async () => (await calcularAlertas(e.h, e.empresaId)).map((a) => a.id);
const alerta = async (id: string) => (await calcularAlertas(e.h, e.empresaId)).find((a) => a.id === id);

describe('calcularAlertas', () => {
  it('without an active range starts with res-missing and nothing else of the range', async () => {
    expect(await calcularAlertas(e.h, e.empresaId)).toEqual([
      {
        id: 'res-missing',
        nivel: 'error',
        titulo: 'No hay resolución DIAN activa',
        mensaje: 'No podés emitir facturas electrónicas hasta cargar una resolución.',
        accion: { label: 'Cargar resolución', to: '/resoluciones' },
      },
    ]);
  });

  it.each([
    [99, ['res-near-end'], 'Ya usaste 99% del rango autorizado. Solicitá una nueva antes de que se agote.'],
    [9, [], undefined],
  ])('range 10-100 at %i', async (actual, esperadas, mensaje) => {
    await resolucion(e.h, e.empresaId, { desde: 10, hasta: 100, actual });
    expect(await ids()).toEqual(esperadas);
    expect((await alerta('res-near-end'))?.mensaje).toBe(mensaje);
  });

  // A range of 11 March 2025 for 24 months is valid until 10 March 2027 and expired from the 11th.
  it.each([
    ['2027-01-09T23:59:59-05:00', undefined],
    ['2027-01-10T00:00:00-05:00', 'Resolución vence en 60 días'],
    ['2027-01-10T18:59:00-05:00', 'Resolución vence en 60 días'],
    ['2027-01-10T19:00:00-05:00', 'Resolución vence en 60 días'],
    ['2027-01-10T23:59:59-05:00', 'Resolución vence en 60 días'],
    ['2027-03-09T20:00:00-05:00', 'Resolución vence en 2 días'],
    ['2027-03-10T07:00:00-05:00', 'Resolución vence en 1 días'],
    ['2027-03-10T23:59:59-05:00', 'Resolución vence en 1 días'],
    ['2027-03-11T00:00:00-05:00', 'Resolución DIAN vencida'],
    ['2028-06-01T12:00:00-05:00', 'Resolución DIAN vencida'],
  ])('the range\'s validity at %s, counted in shop days: %s', async (momento, titulo) => {
    await resolucion(e.h, e.empresaId, { fecha: '2025-03-11' });
    const lista = await calcularAlertas(e.h, e.empresaId, { ahora: new Date(momento) });
    const vigencia = lista.filter((a) => a.id === 'res-expiring' || a.id === 'res-expired');
    expect(vigencia.map((a) => a.titulo)).toEqual(titulo ? [titulo] : []);
    if (titulo === 'Resolución DIAN vencida') {
      expect(vigencia[0]).toEqual({
        id: 'res-expired',
        nivel: 'error',
        titulo,
        mensaje: 'Venció el 11/03/2027. La DIAN no valida facturas numeradas con una resolución vencida: cargá la nueva.',
        accion: { label: 'Ver resoluciones', to: '/resoluciones' },
      });
    }
  });

  it('a range without months of validity or without a readable date never warns of its expiry', async () => {
    await resolucion(e.h, e.empresaId, { fecha: '2020-01-01', meses: 0 });
    expect(await ids()).toEqual([]);
    await e.h.execute("UPDATE resolucion_dian SET fecha_resolucion = '', vigencia_meses = 24");
    expect(await ids()).toEqual([]);
  });

  it.each([
    ['simple', 4_706_500_001, 'simple-exceeded'],
    ['simple', 4_706_500_000, 'simple-near'],
    ['simple', 3_765_200_001, 'simple-near'],
    ['simple', 3_765_200_000, undefined],
    ['comun', 9_000_000_000, undefined],
  ])('regime %s with year sales of %i → %s', async (regimen, total, id) => {
    await e.h.execute('UPDATE empresa SET regimen = $1 WHERE id = $2', [regimen, e.empresaId]);
    await resolucion(e.h, e.empresaId);
    await factura(e.h, e.empresaId, { numero: 'A', total: total - 1 });
    await factura(e.h, e.empresaId, { numero: 'B', total: 1 });
    await factura(e.h, e.empresaId, { numero: 'C', total: 1e12, estado: 'anulada' });
    await e.h.execute("UPDATE configuracion SET valor = '1' WHERE clave = 'factus_enabled'");
    const lista = await ids();
    expect(lista.filter((i) => i.startsWith('simple'))).toEqual(id ? [id] : []);
  });

  it('factus-off needs an invoice of the shop\'s current month and e-invoicing off', async () => {
    await resolucion(e.h, e.empresaId);
    // Now is March 10 at 00:00 UTC (still March 9 in Bogotá). An invoice of 28 February at 19:00
    // local is stored on 1 March UTC, and is still last month's.
    await factura(e.h, e.empresaId, { numero: 'F', fecha: '2025-03-01 04:59:59', estado: 'anulada' });
    expect(await ids()).toEqual([]);
    await factura(e.h, e.empresaId, { numero: 'G', fecha: '2025-03-01T05:00:00.000Z', estado: 'anulada' });
    expect(await alerta('factus-off')).toEqual({
      id: 'factus-off',
      nivel: 'warn',
      titulo: 'Facturas en modo simulado',
      mensaje: 'Tus facturas no están siendo enviadas a la DIAN. Configurá Factus en Ajustes.',
      accion: { label: 'Configurar Factus', to: '/ajustes' },
    });
    await e.h.execute("UPDATE configuracion SET valor = '1' WHERE clave = 'factus_enabled'");
    expect(await ids()).toEqual([]);
    await e.h.execute("DELETE FROM configuracion WHERE clave = 'factus_enabled'");
    expect(await ids()).toEqual(['factus-off']);
  });

  it('counts rejected and pending invoices of all time as plain numbers', async () => {
    await resolucion(e.h, e.empresaId);
    await e.h.execute("UPDATE configuracion SET valor = '1' WHERE clave = 'factus_enabled'");
    await e.h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)
       INSERT INTO factura (numero, consecutivo, fecha, estado_dian, empresa_id)
       SELECT 'R' || i, i, '2020-01-01 10:00:00', 'rechazada', $1 FROM n`,
      [e.empresaId],
    );
    await factura(e.h, e.empresaId, { numero: 'P1', fecha: '2020-01-01 10:00:00', estado: 'pendiente' });
    const lista = await calcularAlertas(e.h, e.empresaId);
    expect(lista.map((a) => [a.id, a.titulo])).toEqual([
      ['rechazadas', '1200 factura(s) rechazada(s) por DIAN'],
      ['dian-pendientes', '1 factura(s) sin enviar a la DIAN'],
    ]);
  });

  const APAGADA_PENDIENTES =
    'La facturación electrónica está apagada: estas facturas no se envían a la DIAN. Activá Factus en Ajustes para enviarlas.';
  const APAGADA_RECHAZADAS =
    'Con la facturación electrónica apagada no se reenvían a la DIAN. Revisalas y activá Factus en Ajustes para reenviarlas.';
  const CONFIGURAR = { label: 'Configurar Factus', to: '/ajustes' };
  it.each([
    ['on', '1', 'pendiente', 'Quedaron pendientes por un fallo de conexión. Reintentá el envío.', { label: 'Reintentar envío', to: '/facturas' }],
    ['off', '0', 'pendiente', APAGADA_PENDIENTES, CONFIGURAR],
    ['never set', null, 'pendiente', APAGADA_PENDIENTES, CONFIGURAR],
    ['on', '1', 'rechazada', 'Revisá y reenviá las facturas rechazadas.', { label: 'Ver facturas', to: '/facturas' }],
    ['off', '0', 'rechazada', APAGADA_RECHAZADAS, CONFIGURAR],
  ])('with e-invoicing %s (%s), a %s invoice is told as such and leads where it can be sent', async (_, factus, estado, mensaje, accion) => {
    await resolucion(e.h, e.empresaId);
    if (factus === null) await e.h.execute("DELETE FROM configuracion WHERE clave = 'factus_enabled'");
    else await e.h.execute("UPDATE configuracion SET valor = $1 WHERE clave = 'factus_enabled'", [factus]);
    // Of another month, so that only this alert speaks of it.
    await factura(e.h, e.empresaId, { numero: 'P', fecha: '2020-01-01 10:00:00', estado });
    const [alerta] = await calcularAlertas(e.h, e.empresaId);
    expect(alerta).toMatchObject({ id: estado === 'pendiente' ? 'dian-pendientes' : 'rechazadas', mensaje, accion });
  });

  it('overdue receivables: more than 0.50 left and due in the past, balances summed', async () => {
    await resolucion(e.h, e.empresaId);
    const viejo = '2025-01-01 10:00:00';
    const casiPagada = await factura(e.h, e.empresaId, { numero: 'A', fecha: viejo, forma: 'credito', total: 500000, vence: '2025-02-01 00:00:00' });
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', 499999.6)", [casiPagada]);
    await factura(e.h, e.empresaId, { numero: 'B', fecha: viejo, forma: 'credito', total: 250000, vence: null });
    // Due at 23:59:59 of 8 March in Bogotá: overdue on the 9th. D falls due on the shop's today.
    const sesenta = await factura(e.h, e.empresaId, { numero: 'C', fecha: viejo, forma: 'credito', total: 100000.6, vence: '2025-03-09 04:59:59' });
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', 100000)", [sesenta]);
    await factura(e.h, e.empresaId, { numero: 'D', fecha: viejo, forma: 'credito', total: 70000, vence: '2025-03-09 05:00:00' });
    await factura(e.h, e.empresaId, { numero: 'E', fecha: viejo, forma: 'credito', total: 90000, estado: 'anulada' });
    await e.h.execute("UPDATE configuracion SET valor = '1' WHERE clave = 'factus_enabled'");
    expect(await calcularAlertas(e.h, e.empresaId)).toEqual([
      {
        id: 'cartera-vencida',
        nivel: 'warn',
        titulo: '2 factura(s) vencida(s) por cobrar',
        mensaje: 'Tenés $\u00a0250.001 en cartera vencida. Hacé seguimiento a los abonos.',
        accion: { label: 'Ver cartera', to: '/cartera' },
      },
    ]);
  });

  it.each([
    // A sale on credit stores its instant and that instant plus the credit days: at 18:59 and at
    // 19:00 of 10 March in Bogotá (the second is 11 March in UTC), one day of credit each.
    ['2027-03-11T18:59:00-05:00', 0],
    ['2027-03-11T19:00:30-05:00', 0],
    ['2027-03-11T20:00:00-05:00', 0],
    ['2027-03-11T23:59:59-05:00', 0],
    ['2027-03-12T00:00:00-05:00', 2],
  ])('credit sales of 10 March 18:59 and 19:00 with a day of credit, at %s: %i overdue, as the receivables page says', async (momento, vencidas) => {
    const ahora = new Date(momento);
    await resolucion(e.h, e.empresaId);
    await e.h.execute("UPDATE configuracion SET valor = '1' WHERE clave = 'factus_enabled'");
    for (const [numero, venta] of [['A', '2027-03-10T18:59:00-05:00'], ['B', '2027-03-10T19:00:00-05:00']]) {
      const instante = new Date(venta);
      await factura(e.h, e.empresaId, {
        numero,
        fecha: textoInstante(instante),
        vence: textoInstante(new Date(instante.getTime() + 86_400_000)),
        forma: 'credito',
        total: 6000,
      });
    }
    const lista = await calcularAlertas(e.h, e.empresaId, { ahora });
    const cartera = await listarCartera(e.h, e.empresaId, ahora);
    expect(cartera.filter((f) => f.bucket !== 'corriente')).toHaveLength(vencidas);
    expect(lista.find((a) => a.id === 'cartera-vencida')).toEqual(
      vencidas
        ? {
            id: 'cartera-vencida',
            nivel: 'warn',
            titulo: '2 factura(s) vencida(s) por cobrar',
            mensaje: 'Tenés $\u00a012.000 en cartera vencida. Hacé seguimiento a los abonos.',
            accion: { label: 'Ver cartera', to: '/cartera' },
          }
        : undefined,
    );
  });

  it('a recurring credit invoice without due date falls due on its own day, not a minute after it is made', async () => {
    const hecha = new Date('2027-03-10T20:00:00-05:00');
    await factura(e.h, e.empresaId, { numero: 'R', fecha: textoInstante(hecha), forma: 'credito', estado: 'pendiente', total: 9000 });
    for (const [ahora, vencida] of [
      [new Date('2027-03-10T20:01:00-05:00'), false],
      [new Date('2027-03-10T23:59:59-05:00'), false],
      [new Date('2027-03-11T00:00:00-05:00'), true],
    ] as const) {
      expect([ahora, (await calcularAlertas(e.h, e.empresaId, { ahora })).some((a) => a.id === 'cartera-vencida')]).toEqual([ahora, vencida]);
      expect((await listarCartera(e.h, e.empresaId, ahora))[0].dias_vencido).toBe(vencida ? 1 : 0);
    }
  });

  it.each([
    ['2025-03-10T00:01:00-05:00', null],
    ['2025-03-10T23:59:59-05:00', null],
    ['2025-03-11T00:00:00-05:00', 'Debés $\u00a0120.000 a proveedores con plazo vencido.'],
  ])('a credit purchase due on 10 March is overdue from the day after, as the payables page says (at %s)', async (momento, mensaje) => {
    const ahora = new Date(momento);
    const gasto = (fecha: string, vence: string | null, total: number) =>
      e.h.execute(
        "INSERT INTO gasto (fecha, fecha_vencimiento, forma_pago, total, empresa_id) VALUES ($1, $2, 'credito', $3, $4)",
        [fecha, vence, total, e.empresaId],
      );
    await gasto('2025-02-01', '2025-03-10', 80000);
    await gasto('2025-03-10', null, 40000);
    await gasto('2025-02-01', '2025-03-11', 5000);
    const { lastInsertId } = await gasto('2025-01-01', '2025-01-31', 50000);
    await e.h.execute("INSERT INTO pago_proveedor (gasto_id, medio, monto) VALUES ($1, 'transferencia', 50000)", [lastInsertId]);
    const alerta = (await calcularAlertas(e.h, e.empresaId, { ahora })).find((a) => a.id === 'cxp-vencida');
    const vencidas = (await listarPorPagar(e.h, e.empresaId, ahora)).filter((f) => f.bucket !== 'corriente');
    expect(alerta?.mensaje ?? null).toBe(mensaje);
    expect(alerta?.titulo ?? null).toBe(mensaje ? '2 cuenta(s) por pagar vencida(s)' : null);
    expect(vencidas.length).toBe(mensaje ? 2 : 0);
  });

  it('recurring invoices due today or earlier, and products out of stock, come last', async () => {
    await resolucion(e.h, e.empresaId);
    await e.h.execute(
      "INSERT INTO factura_recurrente (empresa_id, nombre, proximo) VALUES ($1, 'Arriendo', $2), ($1, 'Luego', $3)",
      [e.empresaId, hoy(), sumarDias(hoy(), 1)],
    );
    await e.h.execute(
      `INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, activo, empresa_id) VALUES
         ('a', 'Agotado', 'producto', 1, 0, 1, $1), ('b', 'Negativo', 'producto', 1, -2, 1, $1),
         ('c', 'Servicio', 'servicio', 0, 0, 1, $1), ('d', 'Inactivo', 'producto', 1, 0, 0, $1), ('e', 'Hay', 'producto', 1, 3, 1, $1)`,
      [e.empresaId],
    );
    const lista = await calcularAlertas(e.h, e.empresaId);
    expect(lista.map((a) => [a.id, a.nivel, a.titulo])).toEqual([
      ['recurrentes-vencidas', 'info', '1 factura(s) recurrente(s) por generar'],
      ['sin-stock', 'info', '2 producto(s) agotado(s)'],
    ]);
    const otraFuente = await calcularAlertas(e.h, e.empresaId, { fuentes: { contarRecurrentesVencidas: async () => 4 } });
    expect(otraFuente[0].titulo).toBe('4 factura(s) recurrente(s) por generar');
  });

  it('raises the rules in their fixed order', async () => {
    await e.h.execute("UPDATE empresa SET regimen = 'simple' WHERE id = $1", [e.empresaId]);
    await resolucion(e.h, e.empresaId, { fecha: '2023-04-10', desde: 1, hasta: 10, actual: 10 });
    await factura(e.h, e.empresaId, { numero: 'X', total: 5e9 });
    await factura(e.h, e.empresaId, { numero: 'Y', estado: 'rechazada' });
    await factura(e.h, e.empresaId, { numero: 'Z', estado: 'pendiente', forma: 'credito', total: 10, vence: '2025-01-01 00:00:00' });
    await e.h.execute("INSERT INTO gasto (fecha, forma_pago, total, empresa_id) VALUES ('2025-01-01', 'credito', 10, $1)", [e.empresaId]);
    await e.h.execute("INSERT INTO factura_recurrente (empresa_id, nombre, proximo) VALUES ($1, 'R', '2025-01-01')", [e.empresaId]);
    await e.h.execute("INSERT INTO producto (codigo, nombre, tipo, stock, empresa_id) VALUES ('z', 'Z', 'producto', 0, $1)", [e.empresaId]);
    expect(await ids()).toEqual([
      'res-near-end',
      'res-expiring',
      'simple-exceeded',
      'factus-off',
      'rechazadas',
      'dian-pendientes',
      'cartera-vencida',
      'cxp-vencida',
      'recurrentes-vencidas',
      'sin-stock',
    ]);
    expect((await alerta('simple-exceeded'))?.accion).toEqual({ label: 'Hablá con tu contador', to: '/reportes' });
  });
});

describe('bimestreDe', () => {
  it.each([
    ['2024-02', { bimestre: 1, inicio: '2024-01-01', fin: '2024-02-29', etiqueta: 'ene-feb 2024' }],
    ['2025-02', { bimestre: 1, inicio: '2025-01-01', fin: '2025-02-28', etiqueta: 'ene-feb 2025' }],
    ['2025-04', { bimestre: 2, inicio: '2025-03-01', fin: '2025-04-30', etiqueta: 'mar-abr 2025' }],
    ['2025-07', { bimestre: 4, inicio: '2025-07-01', fin: '2025-08-31', etiqueta: 'jul-ago 2025' }],
    ['2025-12', { bimestre: 6, inicio: '2025-11-01', fin: '2025-12-31', etiqueta: 'nov-dic 2025' }],
  ])('%s', (mes, esperado) => {
    expect(bimestreDe(mes)).toEqual(esperado);
  });
});

describe('ivaBimestral', () => {
  it('sums the shop\'s days of the period in either stored form, and deductible purchases only', async () => {
    await factura(e.h, e.empresaId, { numero: '1', fecha: '2024-01-01 05:00:00', subtotal: 1000, iva: 190, ret: 25, total: 1165 });
    // 23:59 on the leap day in Bogotá, already March in UTC.
    await factura(e.h, e.empresaId, { numero: '2', fecha: '2024-03-01 04:59:59', subtotal: 500, iva: 95, total: 595 });
    await factura(e.h, e.empresaId, { numero: '3', fecha: '2024-02-29T12:00:00Z', subtotal: 9000, iva: 900, total: 9900 });
    await factura(e.h, e.empresaId, { numero: '4', fecha: '2024-02-10 10:00:00', subtotal: 7000, iva: 700, estado: 'anulada' });
    // 23:59 on New Year's Eve in Bogotá, already January in UTC.
    await factura(e.h, e.empresaId, { numero: '5', fecha: '2024-01-01 04:59:59', subtotal: 7000, iva: 700 });
    await factura(e.h, e.empresaId, { numero: '6', fecha: '2024-03-01 05:00:00', subtotal: 7000, iva: 700 });
    const gasto = (fecha: string, tipo: string, iva: number) =>
      e.h.execute('INSERT INTO gasto (fecha, tipo_documento, iva_valor, empresa_id) VALUES ($1, $2, $3, $4)', [fecha, tipo, iva, e.empresaId]);
    await gasto('2024-01-15', 'factura_compra', 100);
    await gasto('2024-02-29', 'documento_soporte', 50);
    await gasto('2024-02-20', 'gasto', 999);
    await gasto('2024-03-01', 'factura_compra', 999);
    expect(await ivaBimestral(e.h, '2024-02', e.empresaId)).toEqual({
      bimestre: 1,
      etiqueta: 'ene-feb 2024',
      iva_generado: 1185,
      iva_descontable: 150,
      iva_a_pagar: 1035,
      saldo_favor: 0,
      ventas_gravadas: 10500,
      retenciones_practicadas: 25,
      ventas_excluidas: 0,
    });
  });

  it('gives a balance in favour when purchases carry more VAT than sales', async () => {
    await factura(e.h, e.empresaId, { numero: '1', fecha: '2025-03-05 10:00:00', subtotal: 100, iva: 19, total: 119 });
    await e.h.execute("INSERT INTO gasto (fecha, tipo_documento, iva_valor, empresa_id) VALUES ('2025-04-30', 'factura_compra', 50, $1)", [e.empresaId]);
    expect(await ivaBimestral(e.h, '2025-03', e.empresaId)).toMatchObject({ iva_a_pagar: 0, saldo_favor: 31 });
    expect(await ivaBimestral(e.h, '2025-05', e.empresaId)).toMatchObject({ iva_generado: 0, iva_descontable: 0, etiqueta: 'may-jun 2025' });
  });
});
