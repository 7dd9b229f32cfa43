import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import { agruparCategorias, cambioVsAyer, datosTableroResto, haceCuanto } from './tableroResto';

let e: Escenario;

// 23:45 on March 10 in Bogotá: March 11 at 04:45 in UTC.
const AHORA = new Date('2025-03-10T23:45:00-05:00');

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  e = await escenario({ tipoNegocio: 'restaurante' });
});
afterEach(() => vi.useRealTimers());

async function producto(h: DbHandle, empresaId: number, codigo: string, categoria: string | null): Promise<number> {
  const r = await h.execute(
    "INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, categoria_menu, empresa_id) VALUES ($1, $1, 'producto', 0, 0, $2, $3)",
    [codigo, categoria, empresaId],
  );
  return Number(r.lastInsertId);
}

async function venta(
  h: DbHandle,
  empresaId: number,
  consecutivo: number,
  fecha: string,
  lineas: [productoId: number | null, descripcion: string, cantidad: number, total: number][],
  extra: { forma?: string; estado?: string } = {},
) {
  const total = lineas.reduce((s, l) => s + l[3], 0);
  const r = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, total, estado_dian, empresa_id)
     VALUES ($1, 'FE', $2, $3, $4, $5, $6, $7)`,
    // Stored as the app writes it: the number carries the resolution's prefix.
    [`FE${consecutivo}`, consecutivo, fecha, extra.forma ?? 'contado', total, extra.estado ?? 'aceptada', empresaId],
  );
  for (const [productoId, descripcion, cantidad, t] of lineas) {
    await h.execute(
      'INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, $3, $4, 0, $5, $5)',
      [r.lastInsertId, productoId, descripcion, cantidad, t],
    );
  }
}

describe('datosTableroResto', () => {
  it('counts a sale at 23:30 local time as today and in hour 23, whatever its UTC date', async () => {
    const plato = await producto(e.h, e.empresaId, 'P1', 'Platos');
    await venta(e.h, e.empresaId, 1, '2025-03-11 04:30:00', [[plato, 'Bandeja', 2, 60000]]);
    await venta(e.h, e.empresaId, 2, '2025-03-10 04:00:00', [[plato, 'Bandeja', 1, 30000]]); // 23:00 of the 9th
    await venta(e.h, e.empresaId, 3, '2025-03-10 15:00:00', [[plato, 'Bandeja', 1, 15000]], { estado: 'anulada' });
    const d = await datosTableroResto(e.h, e.empresaId);
    expect(d.ventas).toEqual({ hoy: 60000, ayer: 30000, spark: [0, 0, 0, 0, 0, 30000, 60000] });
    expect(d.pedidos).toEqual({ hoy: 1, ayer: 1, spark: [0, 0, 0, 0, 0, 1, 1] });
    expect(d.ticket.hoy).toBe(60000);
    expect(d.totalVentasHoy).toBe(60000);
    expect(d.horas).toHaveLength(24);
    expect(d.horas[23]).toEqual({ hora: 23, total: 60000 });
    expect(d.horas.filter((x) => x.total > 0)).toHaveLength(1);
    expect(d.categorias).toEqual([{ categoria: 'Platos', total: 60000, pct: 100 }]);
    expect(d.topProductos).toEqual([{ nombre: 'Bandeja', categoria: 'Platos', unidades: 3, total: 90000 }]);
  });

  it('rounds the average ticket half up and counts new customers by local day', async () => {
    await venta(e.h, e.empresaId, 1, '2025-03-10 15:00:00', [[null, 'A', 1, 10001]]);
    await venta(e.h, e.empresaId, 2, '2025-03-10 16:00:00', [[null, 'B', 1, 10000]]);
    await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, created_at, empresa_id) VALUES ('CC', '1', 'Hoy', '2025-03-11 04:00:00', $1), ('CC', '2', 'Ayer', '2025-03-10 04:59:59', $1)",
      [e.empresaId],
    );
    const d = await datosTableroResto(e.h, e.empresaId);
    expect(d.ticket).toEqual({ hoy: 10001, ayer: 0, spark: [0, 0, 0, 0, 0, 0, 10001] });
    expect(d.clientes).toEqual({ hoy: 1, ayer: 1, spark: [0, 0, 0, 0, 0, 1, 1] });
    expect(d.categorias).toEqual([{ categoria: 'Sin categoría', total: 20001, pct: 100 }]);
  });

  it('lists the six latest events newest first, orders of any state, ISO times in their place', async () => {
    await venta(e.h, e.empresaId, 1, '2025-03-11 04:00:00', [[null, 'A', 1, 100]]);
    await venta(e.h, e.empresaId, 2, '2025-03-11T04:40:00.000Z', [[null, 'A', 1, 100]]);
    const { lastInsertId: mesa } = await e.h.execute("INSERT INTO mesa (empresa_id, nombre) VALUES ($1, 'Mesa 4')", [e.empresaId]);
    await e.h.execute(
      `INSERT INTO orden (empresa_id, mesa_id, tipo, estado, abierta_at) VALUES
        ($1, $2, 'mesa', 'cerrada', '2025-03-11 04:10:00'),
        ($1, NULL, 'llevar', 'anulada', '2025-03-11 04:20:00'),
        ($1, NULL, 'domicilio', 'abierta', '2025-03-11 04:44:30')`,
      [e.empresaId, mesa],
    );
    await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, created_at, empresa_id) VALUES ('CC', '1', 'Rosa', '2025-03-11 04:00:00', $1), ('CC', '2', 'Vieja', '2025-01-01 00:00:00', $1)",
      [e.empresaId],
    );
    const d = await datosTableroResto(e.h, e.empresaId);
    expect(d.actividad.map((a) => [a.tipo, a.titulo, a.detalle])).toEqual([
      ['mesa', 'Domicilio abierto', 'Domicilio'],
      ['venta', 'Venta realizada', 'FE2'],
      ['mesa', 'Mesa abierta', 'Para llevar'],
      ['mesa', 'Mesa abierta', 'Mesa 4'],
      ['venta', 'Venta realizada', 'FE1'],
      ['cliente', 'Nuevo cliente', 'Rosa'],
    ]);
    expect(d.actividad[0].ts).toBe(Date.parse('2025-03-11T04:44:30Z'));
  });

  it('reminds of low stock and of every credit sale, paid or not', async () => {
    await e.h.execute(
      `INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, activo, empresa_id) VALUES
        ('a', 'A', 'producto', 1, 5, 1, $1), ('b', 'B', 'producto', 1, 6, 1, $1), ('c', 'C', 'producto', 0, 0, 1, $1)`,
      [e.empresaId],
    );
    await venta(e.h, e.empresaId, 1, '2024-01-01 10:00:00', [[null, 'A', 1, 40000]], { forma: 'credito' });
    await venta(e.h, e.empresaId, 2, '2024-01-02 10:00:00', [[null, 'A', 1, 60000]], { forma: 'credito' });
    await venta(e.h, e.empresaId, 3, '2024-01-03 10:00:00', [[null, 'A', 1, 60000]], { forma: 'credito', estado: 'anulada' });
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) SELECT id, 'efectivo', total FROM factura WHERE numero = 'FE1'");
    const d = await datosTableroResto(e.h, e.empresaId);
    expect(d.recordatorios).toEqual({ stockBajo: 1, porCobrarCount: 2, porCobrarTotal: 100000 });
  });
});

describe('agruparCategorias', () => {
  it('keeps five categories, folds the other two into "Otros" and rounds each share of the total', () => {
    const filas = [
      ['Platos', 300],
      ['Bebidas', 200],
      [null, 150],
      ['Postres', 100],
      ['Entradas', 90],
      ['Sopas', 80],
      ['Otros platos', 80],
    ].map(([categoria, total]) => ({ categoria: categoria as string | null, total: total as number }));
    expect(agruparCategorias(filas)).toEqual([
      { categoria: 'Platos', total: 300, pct: 30 },
      { categoria: 'Bebidas', total: 200, pct: 20 },
      { categoria: 'Sin categoría', total: 150, pct: 15 },
      { categoria: 'Postres', total: 100, pct: 10 },
      { categoria: 'Entradas', total: 90, pct: 9 },
      { categoria: 'Otros', total: 160, pct: 16 },
    ]);
  });

  it('gives no "Otros" when the rest sums to nothing, and no share of an empty day', () => {
    expect(agruparCategorias([{ categoria: 'A', total: 0 }])).toEqual([{ categoria: 'A', total: 0, pct: null }]);
  });

  it.each([
    [
      'a day below zero: what sold makes the whole ring, what the notes took back has no share',
      [
        ['Bebidas', 5_000],
        ['Platos', -46_912],
      ],
      [
        { categoria: 'Bebidas', total: 5_000, pct: 100 },
        { categoria: 'Platos', total: -46_912, pct: null },
      ],
    ],
    [
      'shares of the categories that sold, rounded to add up to 100',
      [
        ['Platos', 100],
        ['Bebidas', 100],
        ['Postres', 100],
        ['Sopas', -50],
      ],
      [
        { categoria: 'Platos', total: 100, pct: 34 },
        { categoria: 'Bebidas', total: 100, pct: 33 },
        { categoria: 'Postres', total: 100, pct: 33 },
        { categoria: 'Sopas', total: -50, pct: null },
      ],
    ],
    [
      'a day of notes alone: no share at all',
      [
        ['Platos', 0],
        ['Bebidas', -5_000],
      ],
      [
        { categoria: 'Platos', total: 0, pct: null },
        { categoria: 'Bebidas', total: -5_000, pct: null },
      ],
    ],
  ] as [string, [string, number][], unknown[]][])('%s', (_caso, filas, esperado) => {
    expect(agruparCategorias(filas.map(([categoria, total]) => ({ categoria, total })))).toEqual(esperado);
  });
});

describe('cambioVsAyer and haceCuanto', () => {
  it.each([
    [0, 50000, -100],
    [50000, 0, 100],
    [0, 0, null],
    [150, 100, 50],
    [1005, 1000, 1],
  ])('today %i, yesterday %i → %s', (hoy, ayer, cambio) => {
    expect(cambioVsAyer(hoy, ayer)).toBe(cambio);
  });

  it.each([
    [20_000, 'ahora'],
    [30_000, 'hace 1 min'],
    [59 * 60_000, 'hace 59 min'],
    [89 * 60_000, 'hace 1 h'],
    [90 * 60_000, 'hace 2 h'],
    [23 * 3_600_000, 'hace 23 h'],
    [36 * 3_600_000, 'hace 2 d'],
    [-60_000, 'ahora'],
  ])('%i ms ago → %s', (hace, texto) => {
    expect(haceCuanto(1_000_000_000_000 - hace, 1_000_000_000_000)).toBe(texto);
  });
});
