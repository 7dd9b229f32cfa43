import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  CATEGORIAS_PRESUPUESTO,
  estadoResultados,
  filasPresupuesto,
  flujoCaja,
  guardarPresupuesto,
  PRESUPUESTO_NEGATIVO,
  leerPresupuesto,
  resumenFinanciero,
  resumenMesReporte,
  topClientesMes,
  topProductosMes,
  ventasDiarias,
  type ResumenFinanciero,
} from './cierre';
import { etiquetaMes } from './periodos';
import { mesActual } from '../tiempo';

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-05-20T12:00:00Z'));
  e = await escenario();
});
afterEach(() => vi.useRealTimers());

async function factura(
  h: DbHandle,
  empresaId: number,
  f: { numero: string; fecha: string; total: number; subtotal?: number; iva?: number; ret?: number; forma?: string; estado?: string; cliente?: number | null },
): Promise<number> {
  const r = await h.execute(
    `INSERT INTO factura (numero, consecutivo, fecha, cliente_id, forma_pago, subtotal, impuestos_total, retenciones_total, total, estado_dian, empresa_id)
     VALUES ($1, 1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
    [f.numero, f.fecha, f.cliente ?? null, f.forma ?? 'contado', f.subtotal ?? f.total, f.iva ?? 0, f.ret ?? 0, f.total, f.estado ?? 'aceptada', empresaId],
  );
  return Number(r.lastInsertId);
}

async function gasto(h: DbHandle, empresaId: number, fecha: string, categoria: string | null, subtotal: number, total = subtotal, iva = 0) {
  await h.execute('INSERT INTO gasto (fecha, categoria, subtotal, iva_valor, total, empresa_id) VALUES ($1, $2, $3, $4, $5, $6)', [
    fecha,
    categoria,
    subtotal,
    iva,
    total,
    empresaId,
  ]);
}

async function linea(h: DbHandle, facturaId: number, productoId: number | null, descripcion: string, cantidad: number, total: number) {
  await h.execute(
    'INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, $3, $4, 0, $5, $5)',
    [facturaId, productoId, descripcion, cantidad, total],
  );
}

describe('month reads', () => {
  it('a month with expenses only has a summary with zero sales', async () => {
    await gasto(e.h, e.empresaId, '2025-05-31', 'arriendo', 1000, 1190, 190);
    await gasto(e.h, e.empresaId, '2025-06-01', 'arriendo', 5000);
    expect(await resumenMesReporte(e.h, '2025-05', e.empresaId)).toEqual({
      ventas_bruto: 0,
      ventas_iva: 0,
      ventas_total: 0,
      facturas: 0,
      anuladas_antes: 0,
      gastos_subtotal: 1000,
      gastos_iva: 190,
      gastos_total: 1190,
      gastos_count: 1,
      notas: 0,
    });
  });

  it('takes invoices by the shop\'s days of the month, in either stored form', async () => {
    await factura(e.h, e.empresaId, { numero: '1', fecha: '2025-05-01 05:00:00', total: 100 }); // 1 May 00:00 local
    await factura(e.h, e.empresaId, { numero: '2', fecha: '2025-06-01 04:59:59', total: 200 }); // 31 May 23:59 local
    await factura(e.h, e.empresaId, { numero: '3', fecha: '2025-05-31T10:00:00.000Z', total: 400 });
    await factura(e.h, e.empresaId, { numero: '4', fecha: '2025-06-01 05:00:00', total: 800 }); // 1 June local
    await factura(e.h, e.empresaId, { numero: '5', fecha: '2025-05-02 00:00:00', total: 1600, estado: 'anulada' });
    await factura(e.h, e.empresaId, { numero: '6', fecha: '2025-05-01 04:59:59', total: 3200 }); // 30 April local
    expect(await resumenMesReporte(e.h, '2025-05', e.empresaId)).toMatchObject({ ventas_total: 700, facturas: 3 });
    expect(await ventasDiarias(e.h, '2025-05', e.empresaId)).toEqual([
      { dia: '2025-05-01', ventas: 100, facturas: 1 },
      { dia: '2025-05-31', ventas: 600, facturas: 2 },
    ]);
  });

  it('ranks products by amount and customers by name, without a customer as "Consumidor Final"', async () => {
    const { lastInsertId: ana1 } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana', $1)",
      [e.empresaId],
    );
    const { lastInsertId: ana2 } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '2', 'Ana', $1)",
      [e.empresaId],
    );
    const a = await factura(e.h, e.empresaId, { numero: '1', fecha: '2025-05-03 10:00:00', total: 300, cliente: Number(ana1) });
    const b = await factura(e.h, e.empresaId, { numero: '2', fecha: '2025-05-04 10:00:00', total: 200, cliente: Number(ana2) });
    const c = await factura(e.h, e.empresaId, { numero: '3', fecha: '2025-05-05 10:00:00', total: 450 });
    await linea(e.h, a, null, 'Café', 3, 300);
    await linea(e.h, b, null, 'Café', 2, 200);
    await linea(e.h, c, null, 'Torta', 1, 450);
    expect(await topProductosMes(e.h, '2025-05', e.empresaId)).toEqual([
      { nombre: 'Café', cantidad: 5, total: 500 },
      { nombre: 'Torta', cantidad: 1, total: 450 },
    ]);
    expect(await topClientesMes(e.h, '2025-05', e.empresaId)).toEqual([
      { nombre: 'Ana', total: 500, facturas: 2 },
      { nombre: 'Consumidor Final', total: 450, facturas: 1 },
    ]);
  });
});

describe('resumenFinanciero, estadoResultados and flujoCaja', () => {
  it('a cash sale of 100 000 and an instalment of 30 000 on a credit sale enter once each; merchandise is no operating expense', async () => {
    const { lastInsertId: prod } = await e.h.execute(
      "INSERT INTO producto (codigo, nombre, tipo, costo, empresa_id) VALUES ('p', 'P', 'producto', 20000, $1)",
      [e.empresaId],
    );
    const contado = await factura(e.h, e.empresaId, { numero: '1', fecha: '2025-05-05 10:00:00', total: 100000, subtotal: 84033.61, ret: 1000 });
    const credito = await factura(e.h, e.empresaId, { numero: '2', fecha: '2025-05-06 10:00:00', total: 50000, subtotal: 50000, forma: 'credito' });
    const viejaCredito = await factura(e.h, e.empresaId, { numero: '3', fecha: '2025-03-06 10:00:00', total: 80000, forma: 'credito' });
    await linea(e.h, contado, Number(prod), 'P', 2, 100000);
    await linea(e.h, credito, null, 'Servicio', 1, 50000);
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto, fecha) VALUES ($1, 'efectivo', 100000, '2025-05-05 10:00:00')", [contado]);
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto, fecha) VALUES ($1, 'efectivo', 10000, '2025-05-20 10:00:00')", [credito]);
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto, fecha) VALUES ($1, 'efectivo', 20000, '2025-05-21 10:00:00')", [viejaCredito]);
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto, fecha) VALUES ($1, 'efectivo', 5000, '2025-04-30 10:00:00')", [viejaCredito]);
    // Its cost changed after the sale: the current cost counts.
    await e.h.execute('UPDATE producto SET costo = 25000 WHERE id = $1', [prod]);
    await gasto(e.h, e.empresaId, '2025-05-10', 'Mercancía', 40000);
    await gasto(e.h, e.empresaId, '2025-05-11', 'arriendo', 30000, 30000);
    await gasto(e.h, e.empresaId, '2025-05-12', null, 5000, 5950);

    const datos = await resumenFinanciero(e.h, '2025-05', e.empresaId);
    expect(datos).toEqual({
      ventas_netas: 134033.61,
      costo_ventas: 50000,
      retenciones: 1000,
      gastos_por_categoria: [
        { categoria: 'Mercancía', total: 40000 },
        { categoria: 'arriendo', total: 30000 },
        { categoria: 'otros', total: 5000 },
      ],
      ventas_contado: 100000,
      abonos_recibidos: 30000,
      egresos: 75950,
    });
    expect(flujoCaja(datos)).toEqual({ entradas: 130000, salidas: 75950, flujo_neto: 54050 });
    expect(estadoResultados(datos)).toEqual({
      ventas_netas: 134033.61,
      costo_ventas: 50000,
      utilidad_bruta: 84033.61,
      margen_bruto: 62.7,
      gastos_operativos: 35000,
      gastos_por_categoria: [
        { categoria: 'arriendo', total: 30000 },
        { categoria: 'otros', total: 5000 },
      ],
      utilidad_operativa: 49033.61,
      retenciones: 1000,
      utilidad_neta: 48033.61,
      margen_neto: 35.84,
    });
  });

  it.each(['inventario', 'INVENTARIO', 'mercancia', 'Compras'])('"%s" is not an operating expense', (categoria) => {
    const base: ResumenFinanciero = {
      ventas_netas: 0,
      costo_ventas: 0,
      retenciones: 0,
      gastos_por_categoria: [
        { categoria, total: 10 },
        { categoria: '', total: 3 },
      ],
      ventas_contado: 0,
      abonos_recibidos: 0,
      egresos: 13,
    };
    expect(estadoResultados(base)).toMatchObject({ gastos_operativos: 3, margen_bruto: 0, margen_neto: 0, utilidad_neta: -3 });
  });
});

describe('budget', () => {
  it('lists the fixed categories first, then other caps, then other spending; sorted by spending, ties kept', async () => {
    await guardarPresupuesto(e.ctx(), 'publicidad', 50000);
    await guardarPresupuesto(e.ctx(), 'arriendo', 1000000);
    await guardarPresupuesto(e.ctx(), 'servicios', 100000);
    await guardarPresupuesto(e.ctx(), 'transporte', 100000);
    await gasto(e.h, e.empresaId, '2025-05-02', 'arriendo', 0, 1000000);
    await gasto(e.h, e.empresaId, '2025-05-03', 'servicios', 0, 80000);
    await gasto(e.h, e.empresaId, '2025-05-04', 'viajes', 0, 80000);
    await gasto(e.h, e.empresaId, '2025-05-05', null, 0, 1000);
    await gasto(e.h, e.empresaId, '2025-04-05', 'nomina', 0, 999999);
    expect(await filasPresupuesto(e.h, e.empresaId, '2025-05')).toEqual([
      { categoria: 'arriendo', presupuesto: 1000000, real: 1000000, pct: 100 },
      { categoria: 'servicios', presupuesto: 100000, real: 80000, pct: 80 },
      { categoria: 'viajes', presupuesto: 0, real: 80000, pct: 999 },
      { categoria: 'otros', presupuesto: 0, real: 1000, pct: 999 },
      { categoria: 'transporte', presupuesto: 100000, real: 0, pct: 0 },
      { categoria: 'publicidad', presupuesto: 50000, real: 0, pct: 0 },
    ]);
    expect(CATEGORIAS_PRESUPUESTO).toEqual(['inventario', 'arriendo', 'servicios', 'nomina', 'transporte', 'impuestos', 'otros']);
  });

  it('refuses a negative cap and keeps the stored one', async () => {
    await guardarPresupuesto(e.ctx(), 'arriendo', 1000);
    await expect(guardarPresupuesto(e.ctx(), 'arriendo', -500)).rejects.toThrow(PRESUPUESTO_NEGATIVO);
    expect(await leerPresupuesto(e.h, e.empresaId)).toEqual(new Map([['arriendo', 1000]]));
  });

  it('saving again replaces the cap; a cleared cap drops the row unless it has spending', async () => {
    await guardarPresupuesto(e.ctx(), 'arriendo', 1000);
    await guardarPresupuesto(e.ctx(), 'arriendo', 2500);
    expect(await leerPresupuesto(e.h, e.empresaId)).toEqual(new Map([['arriendo', 2500]]));
    const [{ n }] = await e.h.select<{ n: number }>('SELECT COUNT(*) AS n FROM presupuesto');
    expect(n).toBe(1);
    await guardarPresupuesto(e.ctx(), 'arriendo', 0);
    expect(await filasPresupuesto(e.h, e.empresaId, '2025-05')).toEqual([]);
  });

  it('is refused to a cashier', async () => {
    await expect(guardarPresupuesto(e.ctx('cajero'), 'arriendo', 1)).rejects.toThrow(SIN_PERMISO);
  });
});

describe('month label', () => {
  it.each(['Pacific/Kiritimati', 'America/Bogota'])('May 2025 reads "mayo de 2025" and the month is the shop\'s in %s', (zona) => {
    const antes = process.env.TZ;
    process.env.TZ = zona;
    try {
      // 23:30 on 31 May in the shop is already June in UTC and in Kiritimati.
      expect(mesActual(() => new Date('2025-05-31T23:30:00-05:00'))).toBe('2025-05');
      expect(etiquetaMes('2025-05')).toBe('mayo de 2025');
    } finally {
      process.env.TZ = antes;
    }
  });
});
