import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { setConfig } from '../ajustes/configuracion';
import { SIN_PERMISO } from '../contexto';
import { registrarAbono, resumenCartera } from '../clientes/cartera';
import type { Contexto } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { cobrarOrden, type CobroOrden } from '../restaurante/facturar-orden';
import { abrirOrden, agregarItem, setPropinaPct } from '../restaurante/restaurante';
import { sembrarResolucion } from '../restaurante/testing/semillas';
import { convertirCotizacionEnFactura, crearCotizacion, type OpcionesConversion } from '../ventas/cotizaciones';
import { crearRecurrente, generarFacturaRecurrente } from '../ventas/recurrentes';
import { CLIENTE_POS_DEFECTO, registrarVenta, type VentaPos } from '../ventas/venta';
import {
  abrirTurno,
  cerrarTurno,
  consultasCaja,
  estadoTurno,
  historialTurnos,
  mediosDelDia,
  movimientosCaja,
  numeroComprobante,
  registrarComprobante,
  resumenCajaHoy,
  serieUltimosSieteDias,
  turnoAbierto,
  ventaBloqueadaPorCaja,
  type TurnoCaja,
} from './caja';

// Every clock here is set in UTC; the process runs in Bogotá (UTC−5), so 15:00Z is 10:00 local.
const a = (iso: string) => vi.setSystemTime(new Date(iso));

let e: Escenario;
let consecutivo = 0;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  a('2025-03-10T13:00:00Z');
  e = await escenario();
});

afterEach(() => {
  vi.useRealTimers();
});

/** An invoice stored now, with its payment rows as the sales screens write them. */
async function venta(
  h: DbHandle,
  empresaId: number,
  medioPago: string,
  total: number,
  pagos: [string, number][] = [[medioPago, total]],
  estado = 'aceptada',
): Promise<string> {
  consecutivo += 1;
  const numero = `FE${consecutivo}`;
  const { lastInsertId } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, medio_pago, total, estado_dian, empresa_id)
     VALUES ($1, 'FE', $2, datetime('now'), $3, $4, $5, $6)`,
    [numero, consecutivo, medioPago, total, estado, empresaId],
  );
  for (const [medio, monto] of pagos) {
    await h.execute("INSERT INTO pago (factura_id, fecha, medio, monto) VALUES ($1, datetime('now'), $2, $3)", [
      Number(lastInsertId),
      medio,
      monto,
    ]);
  }
  return numero;
}

async function otraEmpresa(h: DbHandle): Promise<number> {
  const { lastInsertId } = await h.execute(
    "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('800111222', 'Otra SAS', 'simple', 'general')",
  );
  return Number(lastInsertId);
}

const turno = async () => (await turnoAbierto(e.h, e.empresaId)) as TurnoCaja;
const ingreso = (concepto: string, monto: number, medio = 'efectivo') =>
  registrarComprobante(e.ctx(), { turno_id: null, tipo: 'ingreso', concepto, monto, medio });
const egreso = (concepto: string, monto: number, medio = 'efectivo') =>
  registrarComprobante(e.ctx(), { turno_id: null, tipo: 'egreso', concepto, monto, medio });

describe('rules', () => {
  it.each([
    ['ingreso', 0, 'RC-0001'],
    ['egreso', 3, 'CE-0004'],
    ['ingreso', 9998, 'RC-9999'],
    ['egreso', 9999, 'CE-10000'],
  ] as const)('%s after %i vouchers is %s', (tipo, n, esperado) => {
    expect(numeroComprobante(tipo, n)).toBe(esperado);
  });

  it('gives every method of payment its own entry, in a fixed order, and gathers only unknown words in "otros"', () => {
    expect(mediosDelDia([{ medio: 'nequi', total: 30_000 }])).toEqual([{ medio: 'nequi', total: 30_000, pct: 100 }]);
    expect(
      mediosDelDia([
        { medio: 'tarjeta', total: 50_000 },
        { medio: 'efectivo', total: 20_000 },
        { medio: 'cheque', total: 5_000 },
        { medio: 'trueque', total: 5_000 },
        { medio: 'daviplata', total: 10_000 },
      ]),
    ).toEqual([
      { medio: 'efectivo', total: 20_000, pct: 22.2 },
      { medio: 'tarjeta', total: 50_000, pct: 55.6 },
      { medio: 'daviplata', total: 10_000, pct: 11.1 },
      { medio: 'cheque', total: 5_000, pct: 5.6 },
      { medio: 'otros', total: 5_000, pct: 5.5 },
    ]);
    expect(mediosDelDia([])).toEqual([]);
  });

  it('shares out the ring the donut draws: a method below zero has no share, the others add up to 100', () => {
    expect(
      mediosDelDia([
        { medio: 'efectivo', total: -5_000 },
        { medio: 'tarjeta', total: 10_000 },
      ]),
    ).toEqual([
      { medio: 'efectivo', total: -5_000, pct: null },
      { medio: 'tarjeta', total: 10_000, pct: 100 },
    ]);
  });

  it('lays seven local days oldest first, across a month end', () => {
    const hoy = '2025-03-02';
    expect(
      serieUltimosSieteDias(
        [
          { dia: '2025-02-24', total: 1 },
          { dia: '2025-02-28', total: 5 },
          { dia: '2025-03-02', total: 7 },
          { dia: '2025-02-23', total: 99 },
        ],
        hoy,
      ),
    ).toEqual([1, 0, 0, 0, 5, 0, 7]);
  });
});

describe('ventaBloqueadaPorCaja', () => {
  it.each([
    ['1', 'ninguno', true],
    ['1', 'propio', false],
    ['1', 'de otra empresa', true],
    ['0', 'ninguno', false],
    ['', 'ninguno', false],
    [null, 'ninguno', false],
  ] as const)('restricciones_caja %j with %s shift open → %s', async (valor, abierto, bloquea) => {
    if (valor !== null) await setConfig(e.h, 'restricciones_caja', valor);
    if (abierto === 'propio') await abrirTurno(e.ctx(), 0);
    if (abierto === 'de otra empresa') await abrirTurno(e.ctx('admin', { empresaId: await otraEmpresa(e.h) }), 0);
    expect(await ventaBloqueadaPorCaja(e.h, e.empresaId)).toBe(bloquea);
  });

  it('answers inside a caller’s transaction', async () => {
    await setConfig(e.h, 'restricciones_caja', '1');
    await expect(e.datos.transaction((tx) => ventaBloqueadaPorCaja(tx, e.empresaId))).resolves.toBe(true);
  });
});

describe('shifts', () => {
  it('computes the day’s expected cash and summary from cash only', async () => {
    await abrirTurno(e.ctx(), 100_000, 'Mañana');
    a('2025-03-10T14:00:00Z');
    await venta(e.h, e.empresaId, 'tarjeta', 50_000);
    await venta(e.h, e.empresaId, 'efectivo', 20_000);
    await ingreso('Aporte', 5_000);
    await egreso('Pago proveedor', 8_000, 'transferencia');

    const estado = await estadoTurno(e.h, e.empresaId, await turno());
    expect(estado).toMatchObject({ ventas_efectivo: 20_000, ingresos: 5_000, egresos: 0, esperado: 125_000 });
    expect(estado.turno.notas).toBe('Mañana');

    const resumen = await resumenCajaHoy(e.h, e.empresaId);
    expect(resumen).toMatchObject({ ventasTotal: 70_000, ventasCount: 2, ingresosExtra: 5_000, egresosTotal: 8_000 });
    expect(resumen.medios).toEqual([
      { medio: 'efectivo', total: 20_000, pct: 28.6 },
      { medio: 'tarjeta', total: 50_000, pct: 71.4 },
    ]);
    expect(resumen.sparkVentas).toEqual([0, 0, 0, 0, 0, 0, 70_000]);
    expect(resumen.sparkEgresos).toEqual([0, 0, 0, 0, 0, 0, 8_000]);
  });

  it('refuses a second open with the exact text and writes nothing', async () => {
    await abrirTurno(e.ctx(), 0);
    await expect(abrirTurno(e.ctx(), 50_000)).rejects.toThrow('Ya hay un turno de caja abierto. Cerralo primero.');
    const filas = await e.h.select<{ base_inicial: number }>('SELECT base_inicial FROM turno_caja');
    expect(filas).toEqual([{ base_inicial: 0 }]);
  });

  it('gives one shift to two opens issued at the same moment', async () => {
    const resultados = await Promise.allSettled([abrirTurno(e.ctx(), 1_000), abrirTurno(e.ctx(), 2_000)]);
    expect(resultados.filter((r) => r.status === 'fulfilled')).toHaveLength(1);
    expect(resultados.find((r) => r.status === 'rejected')).toMatchObject({
      reason: new Error('Ya hay un turno de caja abierto. Cerralo primero.'),
    });
    const [{ n }] = await e.h.select<{ n: number }>('SELECT COUNT(*) AS n FROM turno_caja');
    expect(Number(n)).toBe(1);
  });

  it('closes at the expected cash with difference 0, audits it, and refuses a second close', async () => {
    const id = await abrirTurno(e.ctx(), 100_000);
    a('2025-03-10T15:00:00Z');
    await venta(e.h, e.empresaId, 'efectivo', 20_000);
    a('2025-03-10T22:00:00Z');
    const cierre = await cerrarTurno(e.ctx(), id, 120_000);
    expect(cierre).toMatchObject({ esperado: 120_000, diferencia: 0, ventas_efectivo: 20_000 });
    const [fila] = await e.h.select('SELECT * FROM turno_caja WHERE id = $1', [id]);
    expect(fila).toMatchObject({
      estado: 'cerrado',
      cierre: '2025-03-10 22:00:00',
      efectivo_contado: 120_000,
      ventas_efectivo: 20_000,
      esperado: 120_000,
      diferencia: 0,
    });
    const audit = await e.h.select('SELECT accion, entidad, entidad_id, datos_json FROM audit_log');
    expect(audit).toEqual([{ accion: 'caja.cerrar', entidad: 'turno_caja', entidad_id: id, datos_json: '{"diferencia":0}' }]);
    await expect(cerrarTurno(e.ctx(), id, 120_000)).rejects.toThrow('El turno ya está cerrado');
    expect(await turnoAbierto(e.h, e.empresaId)).toBeNull();
    expect((await historialTurnos(e.h, e.empresaId)).map((t) => t.id)).toEqual([id]);
  });

  it.each([
    [121_000, 1_000],
    [119_000, -1_000],
  ])('records counted %i as a difference of %i', async (contado, diferencia) => {
    const id = await abrirTurno(e.ctx(), 100_000);
    await venta(e.h, e.empresaId, 'efectivo', 20_000);
    expect((await cerrarTurno(e.ctx(), id, contado)).diferencia).toBe(diferencia);
  });

  it('does not find an unknown shift nor another company’s', async () => {
    const ajena = await abrirTurno(e.ctx('admin', { empresaId: await otraEmpresa(e.h) }), 0);
    await expect(cerrarTurno(e.ctx(), 999, 0)).rejects.toThrow('Turno no encontrado');
    await expect(cerrarTurno(e.ctx(), ajena, 0)).rejects.toThrow('Turno no encontrado');
  });

  it('expects, for a second shift of the same day, only the cash of its own span', async () => {
    const primero = await abrirTurno(e.ctx(), 100_000);
    a('2025-03-10T14:00:00Z');
    await venta(e.h, e.empresaId, 'efectivo', 20_000);
    await ingreso('Aporte', 3_000);
    a('2025-03-10T17:00:00Z');
    expect((await cerrarTurno(e.ctx(), primero, 123_000)).diferencia).toBe(0);

    a('2025-03-10T18:00:00Z');
    const segundo = await abrirTurno(e.ctx(), 50_000);
    a('2025-03-10T19:00:00Z');
    await venta(e.h, e.empresaId, 'efectivo', 10_000);
    await egreso('Domicilio', 2_000);
    expect(await estadoTurno(e.h, e.empresaId, await turno())).toMatchObject({
      ventas_efectivo: 10_000,
      ingresos: 0,
      egresos: 2_000,
      esperado: 58_000,
    });
    expect((await cerrarTurno(e.ctx(), segundo, 58_000)).diferencia).toBe(0);
    // The first shift's stored figures stay as they were closed.
    const [fila] = await e.h.select('SELECT esperado, ventas_efectivo FROM turno_caja WHERE id = $1', [primero]);
    expect(fila).toEqual({ esperado: 123_000, ventas_efectivo: 20_000 });
  });

  it('keeps the evening sales of a shift that runs past local midnight', async () => {
    a('2025-03-11T03:00:00Z'); // 22:00 on the 10th in Bogotá
    const id = await abrirTurno(e.ctx(), 40_000);
    const { apertura } = await turno();
    a('2025-03-11T04:30:00Z'); // 23:30
    await venta(e.h, e.empresaId, 'efectivo', 15_000);
    a('2025-03-11T06:00:00Z'); // 01:00 on the 11th
    await venta(e.h, e.empresaId, 'efectivo', 5_000);
    await egreso('Hielo', 1_000);
    expect((await movimientosCaja(e.h, e.empresaId, apertura)).map((m) => m.monto)).toEqual([5_000, 1_000, 15_000]);
    a('2025-03-11T07:00:00Z');
    expect(await cerrarTurno(e.ctx(), id, 59_000)).toMatchObject({ ventas_efectivo: 20_000, esperado: 59_000, diferencia: 0 });
  });

  // A 10 % tip on an account of 28 322 is 2 832,2: the guest pays 31 154,2 in cash, which no drawer
  // holds. The close is compared and stored in the whole pesos the drawer is counted in, so the
  // record says what the page said.
  it.each([
    ['the pesos shown', 233_754, 0],
    ['a peso more', 233_755, 1],
    ['a peso less', 233_753, -1],
    ['a count with cents, taken to its pesos', 233_754.4, 0],
  ])('closes a shift whose cash tip carries cents against %s in whole pesos', async (_caso, contado, diferencia) => {
    await sembrarResolucion(e.h, e.empresaId);
    const id = await abrirTurno(e.ctx(), 202_600);
    const orden = await abrirOrden(e.ctx());
    await agregarItem(e.ctx(), orden, { producto_id: null, descripcion: 'Bandeja', cantidad: 2, precio_unitario: 11_900, iva_tarifa: 19 });
    await setPropinaPct(e.ctx(), orden, 10);
    const cobro = { medioPago: 'efectivo' as const, dividir: false, pagos: [], diasCredito: 30, clienteId: null, total: 31_154.2 };
    expect(await cobrarOrden(e.ctx(), orden, cobro, { invocar: null })).toMatchObject({ tipo: 'cobrada' });
    const [pago] = await e.h.select<{ monto: number }>('SELECT monto FROM pago');
    expect(pago.monto).toBeCloseTo(31_154.2, 6);

    expect(await estadoTurno(e.h, e.empresaId, await turno())).toMatchObject({ ventas_efectivo: 31_154, esperado: 233_754 });
    expect(await cerrarTurno(e.ctx(), id, contado)).toMatchObject({ ventas_efectivo: 31_154, esperado: 233_754, diferencia });
    const [fila] = await e.h.select('SELECT efectivo_contado, ventas_efectivo, esperado, diferencia FROM turno_caja WHERE id = $1', [id]);
    expect(fila).toEqual({ efectivo_contado: 233_754 + diferencia, ventas_efectivo: 31_154, esperado: 233_754, diferencia });
    expect(await historialTurnos(e.h, e.empresaId)).toMatchObject([{ id, diferencia }]);
  });

  it('counts the cash share of a split payment and a cash tip, never an annulled invoice', async () => {
    const id = await abrirTurno(e.ctx(), 0);
    await venta(e.h, e.empresaId, 'mixto', 23_800, [
      ['efectivo', 15_000],
      ['tarjeta', 11_180],
    ]);
    await venta(e.h, e.empresaId, 'efectivo', 23_800, [['efectivo', 26_180]]);
    await venta(e.h, e.empresaId, 'efectivo', 9_000, [['efectivo', 9_000]], 'anulada');
    await ingreso('Cambio', 500, 'nequi');
    const cierre = await cerrarTurno(e.ctx(), id, 41_180);
    expect(cierre).toMatchObject({ ventas_efectivo: 41_180, ingresos: 0, diferencia: 0 });
    const resumen = await resumenCajaHoy(e.h, e.empresaId);
    expect(resumen).toMatchObject({ ventasTotal: 47_600, ventasCount: 2, ingresosExtra: 500 });
    expect((await movimientosCaja(e.h, e.empresaId)).some((m) => m.monto === 9_000)).toBe(false);
  });

  it('leaves out an invoice stored in the ISO form before the shift opened, and counts it today', async () => {
    a('2025-03-10T14:00:00Z');
    await abrirTurno(e.ctx(), 0);
    const { apertura } = await turno();
    // Half an hour before the opening, written by another writer as ISO text ("T" sorts after " ").
    const { lastInsertId } = await e.h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, medio_pago, total, estado_dian, empresa_id)
       VALUES ('FE900', 'FE', 900, '2025-03-10T13:30:00.000Z', 'efectivo', 4000, 'aceptada', $1)`,
      [e.empresaId],
    );
    await e.h.execute("INSERT INTO pago (factura_id, fecha, medio, monto) VALUES ($1, '2025-03-10T13:30:00.000Z', 'efectivo', 4000)", [
      Number(lastInsertId),
    ]);
    await venta(e.h, e.empresaId, 'efectivo', 6_000);
    expect((await movimientosCaja(e.h, e.empresaId, apertura)).map((m) => m.monto)).toEqual([6_000]);
    expect((await movimientosCaja(e.h, e.empresaId)).map((m) => [m.fecha, m.monto])).toEqual([
      ['2025-03-10 14:00:00', 6_000],
      ['2025-03-10 13:30:00', 4_000],
    ]);
    expect(await resumenCajaHoy(e.h, e.empresaId)).toMatchObject({ ventasTotal: 10_000, ventasCount: 2 });
  });

  it('refuses a negative base without writing', async () => {
    await expect(abrirTurno(e.ctx(), -1)).rejects.toThrow('El monto no puede ser negativo');
    expect(await turnoAbierto(e.h, e.empresaId)).toBeNull();
  });
});

describe('every writer of invoices against the shift and the receivables', () => {
  /** A cash-register path that records one invoice; answers nothing, the rows tell. */
  type Camino = (ctx: Contexto, cliente: number) => Promise<unknown>;
  const cafe = (productoId: number) => ({
    uid: 'c',
    producto_id: productoId,
    nombre: 'Café',
    cantidad: 2,
    precio_unitario: 20000,
    iva_tarifa: 0,
    stock: 0,
    inventariable: 0,
    descuento_pct: 0,
    categoria: null,
  });
  const pos = (cambios: Partial<VentaPos>): Camino => async (ctx, cliente) => {
    const [p] = await e.h.select<{ id: number }>('SELECT id FROM producto LIMIT 1');
    await registrarVenta(ctx, {
      carrito: [cafe(p.id)],
      ivaIncluido: true,
      cliente: { ...CLIENTE_POS_DEFECTO, id: cliente },
      medioPago: 'efectivo',
      dividir: false,
      pagos: [],
      diasCredito: 30,
      nota: '',
      ...cambios,
    });
  };
  const cuenta = (cobro: Partial<CobroOrden>): Camino => async (ctx, cliente) => {
    const [p] = await e.h.select<{ id: number }>('SELECT id FROM producto LIMIT 1');
    const orden = await abrirOrden(ctx);
    await agregarItem(ctx, orden, { producto_id: p.id, descripcion: 'Café', cantidad: 2, precio_unitario: 20000, iva_tarifa: 0 });
    await setPropinaPct(ctx, orden, 10);
    await cobrarOrden(
      ctx,
      orden,
      { medioPago: 'efectivo', dividir: false, pagos: [], diasCredito: 30, clienteId: cliente, total: 44000, ...cobro },
      { invocar: null },
    );
  };
  const cotizacion = (opciones: OpcionesConversion): Camino => async (ctx, cliente) => {
    const id = await crearCotizacion(ctx, {
      cliente_id: cliente,
      lineas: [{ producto_id: null, descripcion: 'Asesoría', cantidad: 2, precio_unitario: 20000, iva_tarifa: 0 }],
    });
    await convertirCotizacionEnFactura(ctx, id, null, opciones);
  };
  const recurrente = (cambios: { forma_pago: 'contado' | 'credito'; medio_pago: string }): Camino => async (ctx, cliente) => {
    const id = await crearRecurrente(ctx, {
      nombre: 'Soporte',
      cliente_id: cliente,
      frecuencia: 'mensual',
      proximo: '2025-03-10',
      items: [{ producto_id: null, descripcion: 'Soporte', cantidad: 2, precio_unitario: 20000, iva_tarifa: 0 }],
      ...cambios,
    });
    await generarFacturaRecurrente(ctx, id, null);
  };

  // Every case sells 40 000 (an account adds a 4 000 tip that the guest pays, not the invoice).
  it.each<[string, Camino, number, number]>([
    ['point of sale, cash', pos({}), 40000, 0],
    ['point of sale, cash and card', pos({ dividir: true, pagos: [{ medio: 'efectivo', monto: 50000 }, { medio: 'tarjeta', monto: 15000 }] }), 25000, 0],
    ['point of sale, card', pos({ medioPago: 'tarjeta' }), 0, 0],
    ['point of sale, on credit', pos({ medioPago: 'credito' }), 0, 40000],
    ['account, cash with tip', cuenta({}), 44000, 0],
    ['account, overpaid in cash', cuenta({ dividir: true, pagos: [{ medio: 'efectivo', monto: 100000 }] }), 44000, 0],
    ['account, on credit', cuenta({ medioPago: 'credito' }), 0, 40000],
    ['quote converted, cash', cotizacion({}), 40000, 0],
    ['quote converted, transfer', cotizacion({ medio_pago: 'transferencia' }), 0, 0],
    ['quote converted, on credit', cotizacion({ forma_pago: 'credito', medio_pago: 'credito' }), 0, 40000],
    ['recurring, cash', recurrente({ forma_pago: 'contado', medio_pago: 'efectivo' }), 40000, 0],
    ['recurring, on credit', recurrente({ forma_pago: 'credito', medio_pago: 'transferencia' }), 0, 40000],
  ])('%s', async (_caso, camino, efectivo, cartera) => {
    await sembrarResolucion(e.h, e.empresaId);
    await e.h.execute("INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id) VALUES ($1, 'Café', 'producto', 20000, NULL)", [
      e.empresaId,
    ]);
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '10', 'Ana')",
      [e.empresaId],
    );
    await abrirTurno(e.ctx(), 100000);
    await camino(e.ctx(), Number(lastInsertId));

    const estado = await estadoTurno(e.h, e.empresaId, await turno());
    expect(estado.ventas_efectivo).toBe(efectivo);
    expect(estado.esperado).toBe(100000 + efectivo);
    expect((await resumenCartera(e.h, e.empresaId)).total).toBe(cartera);
    // The cash page lists the very money the drawer expects, and a sale on credit as no money at all.
    const mov = await movimientosCaja(e.h, e.empresaId, (await turno()).apertura);
    const listado = mov.filter((m) => m.tipo === 'ingreso' && m.metodo === 'efectivo').reduce((s, m) => s + m.monto, 0);
    expect(listado).toBe(efectivo);
    expect(mov.filter((m) => m.tipo === 'credito').map((m) => m.monto)).toEqual(cartera > 0 ? [40000] : []);
    expect(mov.some((m) => m.tipo === 'ingreso' && m.metodo === 'credito')).toBe(false);
    // What was received and what is owed make up the sale, never more.
    const [f] = await e.h.select<{ total: number; pagado: number }>(
      'SELECT f.total, COALESCE((SELECT SUM(monto) FROM pago WHERE factura_id = f.id), 0) AS pagado FROM factura f',
    );
    expect(f.total).toBe(40000);
    expect(f.pagado + cartera).toBe(efectivo === 44000 ? 44000 : 40000);
  });
});

describe('vouchers', () => {
  it('numbers CE-0004 after three expenses, income separately, per company', async () => {
    for (const concepto of ['Uno', 'Dos', 'Tres']) await egreso(concepto, 1_000);
    await ingreso('  Préstamo  ', 2_000);
    await registrarComprobante(e.ctx('admin', { empresaId: await otraEmpresa(e.h) }), {
      turno_id: null,
      tipo: 'egreso',
      concepto: 'Ajena',
      monto: 1,
    });
    const id = await egreso('Cuatro', 1_000);
    const [fila] = await e.h.select('SELECT numero, concepto, medio, referencia FROM comprobante_caja WHERE id = $1', [id]);
    expect(fila).toEqual({ numero: 'CE-0004', concepto: 'Cuatro', medio: 'efectivo', referencia: null });
    const rc = await e.h.select("SELECT numero, concepto FROM comprobante_caja WHERE tipo = 'ingreso'");
    expect(rc).toEqual([{ numero: 'RC-0001', concepto: 'Préstamo' }]);
  });

  it.each([
    [0, 'Algo', 'El monto debe ser mayor a cero'],
    [-5, '   ', 'El monto debe ser mayor a cero'],
    [Number.NaN, 'Algo', 'El monto debe ser mayor a cero'],
    [100, '   ', 'Falta el concepto'],
  ])('refuses amount %d with concept %j: %s', async (monto, concepto, mensaje) => {
    await expect(egreso(concepto, monto)).rejects.toThrow(mensaje);
    const [{ n }] = await e.h.select<{ n: number }>('SELECT COUNT(*) AS n FROM comprobante_caja');
    expect(Number(n)).toBe(0);
  });

  it('gives two vouchers recorded at the same moment two numbers', async () => {
    await Promise.all([ingreso('A', 1), ingreso('B', 2), ingreso('C', 3)]);
    const filas = await e.h.select<{ numero: string }>('SELECT numero FROM comprobante_caja ORDER BY numero');
    expect(filas.map((f) => f.numero)).toEqual(['RC-0001', 'RC-0002', 'RC-0003']);
  });
});

describe('movimientosCaja', () => {
  it('lists today’s sales and vouchers newest first, with references', async () => {
    a('2025-03-10T04:30:00Z'); // 23:30 on the 9th in Bogotá: yesterday
    await venta(e.h, e.empresaId, 'efectivo', 1_111);
    a('2025-03-10T14:00:00Z');
    const numero = await venta(e.h, e.empresaId, 'tarjeta', 50_000);
    a('2025-03-10T15:00:00Z');
    await egreso('Domicilio', 7_000, 'nequi');
    a('2025-03-10T16:00:00Z');
    const mov = await movimientosCaja(e.h, e.empresaId);
    expect(mov).toEqual([
      { fecha: '2025-03-10 15:00:00', tipo: 'egreso', descripcion: 'Domicilio', metodo: 'nequi', referencia: 'CE-0001', monto: 7_000 },
      {
        fecha: '2025-03-10 14:00:00',
        tipo: 'ingreso',
        descripcion: `Venta - Factura ${numero}`,
        metodo: 'tarjeta',
        referencia: numero,
        monto: 50_000,
      },
    ]);
    expect(await movimientosCaja(e.h, e.empresaId, '')).toEqual(mov);
  });

  it('lists the instalments the expected cash counts, so the cash rows listed add up to it', async () => {
    // A credit sale of yesterday, paid off today in two instalments.
    a('2025-03-09T15:00:00Z');
    const { lastInsertId } = await e.h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, total, estado_dian, empresa_id)
       VALUES ('FE77', 'FE', 77, datetime('now'), 'credito', 'credito', 50000, 'aceptada', $1)`,
      [e.empresaId],
    );
    a('2025-03-10T14:00:00Z');
    await abrirTurno(e.ctx(), 10_000);
    const { apertura } = await turno();
    a('2025-03-10T15:00:00Z');
    await registrarAbono(e.ctx(), Number(lastInsertId), { medio: 'efectivo', monto: 30_000 });
    a('2025-03-10T16:00:00Z');
    await registrarAbono(e.ctx(), Number(lastInsertId), { medio: 'nequi', monto: 20_000 });
    await venta(e.h, e.empresaId, 'efectivo', 4_000);
    await egreso('Hielo', 1_000);

    const mov = await movimientosCaja(e.h, e.empresaId, apertura);
    expect(mov.filter((m) => m.descripcion.startsWith('Abono'))).toEqual([
      { fecha: '2025-03-10 16:00:00', tipo: 'ingreso', descripcion: 'Abono - Factura FE77', metodo: 'nequi', referencia: 'FE77', monto: 20_000 },
      { fecha: '2025-03-10 15:00:00', tipo: 'ingreso', descripcion: 'Abono - Factura FE77', metodo: 'efectivo', referencia: 'FE77', monto: 30_000 },
    ]);
    const efectivo = mov.filter((m) => m.metodo === 'efectivo').reduce((s, m) => s + (m.tipo === 'ingreso' ? m.monto : -m.monto), 0);
    const estado = await estadoTurno(e.h, e.empresaId, await turno());
    expect(estado).toMatchObject({ ventas_efectivo: 34_000, esperado: 43_000 });
    expect(10_000 + efectivo).toBe(estado.esperado);
  });
});

describe('a day of credit and split sales', () => {
  const cafe = (productoId: number, precio: number) => ({
    uid: `c${precio}`,
    producto_id: productoId,
    nombre: 'Café',
    cantidad: 1,
    precio_unitario: precio,
    iva_tarifa: 0,
    stock: 0,
    inventariable: 0,
    descuento_pct: 0,
    categoria: null,
  });

  it('lists a sale on credit as credit and its instalments as the income, a split under its methods, and the cash rows add up to the expected cash', async () => {
    await sembrarResolucion(e.h, e.empresaId);
    const { lastInsertId: producto } = await e.h.execute(
      "INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id) VALUES ($1, 'Café', 'producto', 30000, NULL)",
      [e.empresaId],
    );
    const { lastInsertId: cliente } = await e.h.execute(
      "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '10', 'Ana')",
      [e.empresaId],
    );
    const vender = (precio: number, cambios: Partial<VentaPos>) =>
      registrarVenta(e.ctx(), {
        carrito: [cafe(Number(producto), precio)],
        ivaIncluido: true,
        cliente: { ...CLIENTE_POS_DEFECTO, id: Number(cliente) },
        medioPago: 'efectivo',
        dividir: false,
        pagos: [],
        diasCredito: 30,
        nota: '',
        ...cambios,
      });
    await abrirTurno(e.ctx(), 50_000);
    const { apertura } = await turno();
    const credito: number[] = [];
    for (const minuto of ['10', '20', '30']) {
      a(`2025-03-10T14:${minuto}:00Z`);
      credito.push((await vender(30_000, { medioPago: 'credito' })).facturaId);
    }
    a('2025-03-10T15:00:00Z');
    const mixta = await vender(40_000, {
      dividir: true,
      pagos: [
        { medio: 'efectivo', monto: 25_000 },
        { medio: 'nequi', monto: 15_000 },
      ],
    });
    a('2025-03-10T16:00:00Z');
    await registrarAbono(e.ctx(), credito[0], { medio: 'efectivo', monto: 30_000 });
    await registrarAbono(e.ctx(), credito[1], { medio: 'transferencia', monto: 10_000 });

    const mov = await movimientosCaja(e.h, e.empresaId, apertura);
    const numero = async (id: number) =>
      (await e.h.select<{ numero: string }>('SELECT numero FROM factura WHERE id = $1', [id]))[0].numero;
    const [c1, c2, c3] = await Promise.all(credito.map(numero));
    const m = await numero(mixta.facturaId);
    expect(mov.map(({ tipo, descripcion, metodo, monto }) => [tipo, descripcion, metodo, monto])).toEqual([
      ['ingreso', `Abono - Factura ${c2}`, 'transferencia', 10_000],
      ['ingreso', `Abono - Factura ${c1}`, 'efectivo', 30_000],
      ['ingreso', `Venta - Factura ${m}`, 'nequi', 15_000],
      ['ingreso', `Venta - Factura ${m}`, 'efectivo', 25_000],
      ['credito', `Venta a crédito - Factura ${c3}`, 'credito', 30_000],
      ['credito', `Venta a crédito - Factura ${c2}`, 'credito', 30_000],
      ['credito', `Venta a crédito - Factura ${c1}`, 'credito', 30_000],
    ]);

    // The same money, and only it, in the drawer's expected cash.
    const estado = await estadoTurno(e.h, e.empresaId, await turno());
    const efectivoListado = mov.filter((x) => x.tipo === 'ingreso' && x.metodo === 'efectivo').reduce((s, x) => s + x.monto, 0);
    expect(estado).toMatchObject({ ventas_efectivo: 55_000, esperado: 105_000 });
    expect(50_000 + efectivoListado).toBe(estado.esperado);

    // The day sold 130 000 and received 80 000: each share and instalment under its method, no "otros".
    const resumen = await resumenCajaHoy(e.h, e.empresaId);
    expect(resumen).toMatchObject({ ventasTotal: 130_000, ventasCount: 4, cobrosTotal: 80_000, creditoTotal: 90_000 });
    expect(resumen.medios).toEqual([
      { medio: 'efectivo', total: 55_000, pct: 68.8 },
      { medio: 'transferencia', total: 10_000, pct: 12.5 },
      { medio: 'nequi', total: 15_000, pct: 18.7 },
    ]);
  });

  it('lists an instalment of an annulled credit sale nowhere, and the sale neither', async () => {
    const { lastInsertId } = await e.h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, total, estado_dian, empresa_id)
       VALUES ('FE5', 'FE', 5, datetime('now'), 'credito', 'credito', 30000, 'anulada', $1)`,
      [e.empresaId],
    );
    await e.h.execute("INSERT INTO pago (factura_id, fecha, medio, monto) VALUES ($1, datetime('now'), 'efectivo', 10000)", [
      Number(lastInsertId),
    ]);
    expect(await movimientosCaja(e.h, e.empresaId)).toEqual([]);
    expect(await resumenCajaHoy(e.h, e.empresaId)).toMatchObject({ ventasTotal: 0, cobrosTotal: 0, creditoTotal: 0, medios: [] });
  });
});

describe('permissions', () => {
  it('lets a cashier work the drawer and refuses an accountant', async () => {
    await expect(abrirTurno(e.ctx('cajero'), 0)).resolves.toBeGreaterThan(0);
    await expect(consultasCaja.turno(e.ctx('cajero'))).resolves.toMatchObject({ estado: 'abierto' });
    await expect(abrirTurno(e.ctx('contador'), 0)).rejects.toThrow(SIN_PERMISO);
    await expect(
      registrarComprobante(e.ctx('contador'), { turno_id: null, tipo: 'egreso', concepto: 'x', monto: 1 }),
    ).rejects.toThrow(SIN_PERMISO);
    await expect(consultasCaja.resumen(e.ctx('contador'))).rejects.toThrow(SIN_PERMISO);
  });
});
