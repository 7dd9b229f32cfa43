import { describe, expect, it } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario } from '../testing';
import {
  CANTIDAD_NEGATIVA,
  PRODUCTO_NO_ENCONTRADO,
  bodegaPrincipal,
  calcularMovimiento,
  contadoresInventario,
  esEntrada,
  estadoStock,
  filtrarInventario,
  itemsDeInventario,
  movimientosRecientes,
  registrarMovimientoInventario,
  resumenPorCategoria,
  type ItemInventario,
  type MovimientoInventario,
} from './inventario';
import { otraEmpresa, sembrarProducto } from './testing/semillas';

describe('calcularMovimiento', () => {
  it.each<[string, { stock: number; costo: number }, Omit<MovimientoInventario, 'producto_id'>, { stockNuevo: number; costoNuevo: number; cantidadGuardada: number }]>([
    ['an entry at a new cost averages', { stock: 10, costo: 1000 }, { tipo: 'entrada', cantidad: 5, costo_unit: 1600 }, { stockNuevo: 15, costoNuevo: 1200, cantidadGuardada: 5 }],
    ['an entry without cost keeps it', { stock: 10, costo: 1000 }, { tipo: 'entrada', cantidad: 5 }, { stockNuevo: 15, costoNuevo: 1000, cantidadGuardada: 5 }],
    ['a negative stock weighs in', { stock: -4, costo: 1000 }, { tipo: 'entrada', cantidad: 6, costo_unit: 2000 }, { stockNuevo: 2, costoNuevo: 4000, cantidadGuardada: 6 }],
    ['an entry reaching 0 keeps the cost', { stock: -4, costo: 1000 }, { tipo: 'entrada', cantidad: 4, costo_unit: 2000 }, { stockNuevo: 0, costoNuevo: 1000, cantidadGuardada: 4 }],
    ['an exit below zero is taken', { stock: 3, costo: 500 }, { tipo: 'salida', cantidad: 5, costo_unit: 900 }, { stockNuevo: -2, costoNuevo: 500, cantidadGuardada: 5 }],
    ['a count of 9 over 12 stores −3', { stock: 12, costo: 700 }, { tipo: 'ajuste', cantidad: 9 }, { stockNuevo: 9, costoNuevo: 700, cantidadGuardada: -3 }],
    ['a count of 15 over 12 stores +3', { stock: 12, costo: 700 }, { tipo: 'ajuste', cantidad: 15 }, { stockNuevo: 15, costoNuevo: 700, cantidadGuardada: 3 }],
  ])('%s', (_, actual, mov, esperado) => {
    expect(calcularMovimiento(actual, mov)).toMatchObject(esperado);
  });

  it('rounds a weighted cost of a third to cents', () => {
    expect(calcularMovimiento({ stock: 2, costo: 1000 }, { tipo: 'entrada', cantidad: 1, costo_unit: 1001 }).costoNuevo).toBe(1000.33);
  });
});

describe('registrarMovimientoInventario', () => {
  it('moves stock and cost, writes the movement in the main warehouse, created once', async () => {
    const e = await escenario();
    const carne = await sembrarProducto(e.h, { nombre: 'Carne', empresaId: e.empresaId, stock: 10, costo: 1000, unidad: 'Kg' });
    await registrarMovimientoInventario(e.ctx(), { producto_id: carne, tipo: 'entrada', cantidad: 5, costo_unit: 1600, motivo: '  Compra ' });
    await registrarMovimientoInventario(e.ctx(), { producto_id: carne, tipo: 'ajuste', cantidad: 12, motivo: '' });
    expect(await e.h.select('SELECT stock, costo FROM producto WHERE id = $1', [carne])).toEqual([{ stock: 12, costo: 1200 }]);
    const bodegas = await e.h.select<{ id: number; nombre: string; es_principal: number }>('SELECT id, nombre, es_principal FROM bodega');
    expect(bodegas).toEqual([{ id: bodegas[0].id, nombre: 'Principal', es_principal: 1 }]);
    expect(
      await e.h.select('SELECT tipo, cantidad, costo_unit, origen_tipo, origen_id, notas, bodega_id, motivo FROM movimiento_inventario ORDER BY id'),
    ).toEqual([
      { tipo: 'entrada', cantidad: 5, costo_unit: 1600, origen_tipo: 'ajuste', origen_id: null, notas: null, bodega_id: bodegas[0].id, motivo: 'Compra' },
      { tipo: 'ajuste', cantidad: -3, costo_unit: 0, origen_tipo: 'ajuste', origen_id: null, notas: null, bodega_id: bodegas[0].id, motivo: null },
    ]);
    const [fecha] = await e.h.select<{ fecha: string }>('SELECT fecha FROM movimiento_inventario LIMIT 1');
    expect(fecha.fecha).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(await bodegaPrincipal(e.h, e.empresaId)).toBe(bodegas[0].id);
  });

  it('refuses a negative quantity, another company’s product and a role without inventory, writing nothing', async () => {
    const e = await escenario();
    const propio = await sembrarProducto(e.h, { nombre: 'Sal', empresaId: e.empresaId, stock: 1 });
    const ajeno = await sembrarProducto(e.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(e.h), stock: 1 });
    await expect(registrarMovimientoInventario(e.ctx(), { producto_id: propio, tipo: 'salida', cantidad: -1 })).rejects.toThrow(CANTIDAD_NEGATIVA);
    await expect(registrarMovimientoInventario(e.ctx(), { producto_id: ajeno, tipo: 'entrada', cantidad: 1 })).rejects.toThrow(PRODUCTO_NO_ENCONTRADO);
    await expect(registrarMovimientoInventario(e.ctx('cajero'), { producto_id: propio, tipo: 'entrada', cantidad: 1 })).rejects.toThrow(SIN_PERMISO);
    expect(await e.h.select('SELECT stock FROM producto ORDER BY id')).toEqual([{ stock: 1 }, { stock: 1 }]);
    expect(await e.h.select('SELECT * FROM movimiento_inventario')).toEqual([]);
    expect(await e.h.select('SELECT * FROM bodega')).toEqual([]);
  });

  it('lists the six newest movements of the company, of every origin', async () => {
    const e = await escenario();
    const sal = await sembrarProducto(e.h, { nombre: 'Sal', empresaId: e.empresaId, unidad: 'g' });
    const ajeno = await sembrarProducto(e.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(e.h) });
    for (let i = 1; i <= 7; i++) {
      await e.h.execute(
        "INSERT INTO movimiento_inventario (producto_id, fecha, tipo, cantidad, origen_tipo) VALUES ($1, $2, 'salida', $3, 'factura')",
        [sal, `2024-01-0${i} 10:00:00`, i],
      );
    }
    await e.h.execute("INSERT INTO movimiento_inventario (producto_id, fecha, tipo, cantidad) VALUES ($1, '2024-02-01 00:00:00', 'entrada', 1)", [ajeno]);
    const movs = await movimientosRecientes(e.h, e.empresaId);
    expect(movs.map((m) => m.cantidad)).toEqual([7, 6, 5, 4, 3, 2]);
    expect(movs[0]).toMatchObject({ producto: 'Sal', unidad: 'g', tipo: 'salida', costo_unit: 0 });
  });
});

describe('the inventory page figures', () => {
  const item = (p: Partial<ItemInventario> & { id: number }): ItemInventario => ({
    codigo: null,
    nombre: `Insumo ${p.id}`,
    categoria_menu: null,
    unidad_medida: 'UND',
    stock: 0,
    stock_minimo: 0,
    costo: 0,
    inventariable: 1,
    es_insumo: 0,
    ...p,
  });

  it.each([
    [{ stock: 0, stock_minimo: 0 }, 'sin_stock'],
    [{ stock: -2, stock_minimo: 5 }, 'sin_stock'],
    [{ stock: 5, stock_minimo: 5 }, 'stock_bajo'],
    [{ stock: 3, stock_minimo: 0 }, 'en_stock'],
    [{ stock: 6, stock_minimo: 5 }, 'en_stock'],
  ] as const)('%j is %s', (valores, estado) => {
    expect(estadoStock(valores)).toBe(estado);
  });

  it('counts items, values them by category and filters them', () => {
    const items = [
      item({ id: 1, nombre: 'Carne', codigo: 'INS-1', categoria_menu: 'Carnes', stock: 10, costo: 1000 }),
      item({ id: 2, nombre: 'Pollo', categoria_menu: 'Carnes', stock: 2, stock_minimo: 5, costo: 500 }),
      item({ id: 3, nombre: 'Sal', stock: -1, costo: 1000 }),
      item({ id: 4, nombre: 'Cebolla', categoria_menu: 'Verduras', stock: 0, inventariable: 0, es_insumo: 1 }),
    ];
    const todos = [...items, item({ id: 5, inventariable: 0, es_insumo: 0 })];
    expect(itemsDeInventario(todos).map((i) => i.id)).toEqual([1, 2, 3, 4]);
    expect(contadoresInventario(items)).toEqual({ total: 4, valor: 10000, stockBajo: 1, sinStock: 2 });
    expect(resumenPorCategoria(items)).toEqual({
      total: 10000,
      categorias: [
        // Shares of what the ring draws: a category worth nothing or less takes none of it.
        { categoria: 'Carnes', valor: 11000, pct: 100, color: '#ef4444' },
        { categoria: 'Verduras', valor: 0, pct: null, color: '#10b981' },
        { categoria: 'Sin categoría', valor: -1000, pct: null, color: '#f59e0b' },
      ],
    });
    expect(resumenPorCategoria([]).total).toBe(0);
    const ids = (f: Partial<Parameters<typeof filtrarInventario>[1]>) =>
      filtrarInventario(items, { categoria: null, busqueda: '', estado: 'todos', ...f }).map((i) => i.id);
    expect(ids({ busqueda: ' ins-' })).toEqual([1]);
    expect(ids({ categoria: 'Sin categoría' })).toEqual([3]);
    expect(ids({ categoria: 'Carnes', estado: 'stock_bajo' })).toEqual([2]);
    expect(ids({ estado: 'sin_stock' })).toEqual([3, 4]);
  });

  it.each([
    ['entrada', 2, true],
    ['ajuste', 3, true],
    ['ajuste', 0, true],
    ['ajuste', -3, false],
    ['salida', 2, false],
  ] as const)('a movement %s of %i reads as incoming: %s', (tipo, cantidad, entrada) => {
    expect(esEntrada({ tipo, cantidad })).toBe(entrada);
  });
});
