import { describe, expect, it } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario } from '../testing';
import {
  calcularMargen,
  consultarMargenes,
  contadoresMargenes,
  listarMargenes,
  ordenarMargenes,
  tonoMargen,
  type FilaMargen,
} from './margenes';
import { otraEmpresa, sembrarProducto, sembrarVenta } from './testing/semillas';

const fila = (p: Partial<FilaMargen> & { id: number }): FilaMargen => ({
  nombre: `P${p.id}`,
  categoria: null,
  precio: 10000,
  costo_directo: 0,
  costo_receta: 0,
  vendidos30: 0,
  ingresos30: 0,
  ...p,
});

describe('margin rules', () => {
  it.each([
    ['cost 8 050 rounds 19.5 to 20: not low', { costo_directo: 8050 }, 20, 'ambar'],
    ['cost 8 051 gives 19: low', { costo_directo: 8051 }, 19, 'rojo'],
    ['cost 6 500 gives 35', { costo_directo: 6500 }, 35, 'ambar'],
    ['cost 6 000 gives 40', { costo_directo: 6000 }, 40, 'verde'],
    ['a recipe of 5 000 overrides a direct cost of 7 000', { costo_directo: 7000, costo_receta: 5000 }, 50, 'verde'],
    ['no cost at all', {}, 100, 'gris'],
  ] as const)('%s', (_, valores, pct, tono) => {
    const m = calcularMargen(fila({ id: 1, ...valores }));
    expect(m.margenPct).toBe(pct);
    expect(tonoMargen(m)).toBe(tono);
  });

  it('estimates the profit, counts and sorts keeping the list order on ties', () => {
    const filas = [
      fila({ id: 1, costo_directo: 12000, vendidos30: 3, ingresos30: 30000 }),
      fila({ id: 2, vendidos30: 2, ingresos30: 20000 }),
      fila({ id: 3, costo_directo: 8051, vendidos30: 2, ingresos30: 20000 }),
      fila({ id: 4, costo_directo: 5000, costo_receta: 2000 }),
    ].map(calcularMargen);
    expect(filas.map((f) => f.ganancia30)).toEqual([-6000, 20000, 3898, 0]);
    expect(contadoresMargenes(filas)).toEqual({ margenPromedio: Math.round((-20 + 19 + 80) / 3), ganancia: 17898, margenBajo: 2, sinCosto: 1 });
    expect(contadoresMargenes([])).toEqual({ margenPromedio: 0, ganancia: 0, margenBajo: 0, sinCosto: 0 });
    expect(ordenarMargenes(filas, 'ganancia').map((f) => f.id)).toEqual([2, 3, 4, 1]);
    expect(ordenarMargenes(filas, 'margen').map((f) => f.id)).toEqual([2, 4, 3, 1]);
    expect(ordenarMargenes(filas, 'vendidos').map((f) => f.id)).toEqual([1, 2, 3, 4]);
  });
});

describe('listarMargenes', () => {
  it('reads active priced products with their recipe cost and the revenue before VAT of the last 30 days', async () => {
    const e = await escenario();
    const ahora = new Date('2024-06-30T17:00:00Z');
    const carne = await sembrarProducto(e.h, { nombre: 'Carne', empresaId: e.empresaId, costo: 1500 });
    const queso = await sembrarProducto(e.h, { nombre: 'Queso', empresaId: e.empresaId, costo: 4000 });
    const burger = await sembrarProducto(e.h, { nombre: 'Burger', empresaId: e.empresaId, precio: 20000, costo: 7000, categoria: 'Platos' });
    await sembrarProducto(e.h, { nombre: 'Apagado', empresaId: e.empresaId, precio: 5000, activo: 0 });
    await sembrarProducto(e.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(e.h), precio: 5000 });
    await e.h.execute('INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, 2), ($1, $3, 0.5)', [burger, carne, queso]);
    const linea = [{ productoId: burger, cantidad: 2, subtotal: 40000, total: 47600 }];
    await sembrarVenta(e.h, { empresaId: e.empresaId, fecha: '2024-06-01 12:00:00', lineas: linea });
    await sembrarVenta(e.h, { empresaId: e.empresaId, fecha: '2024-06-02 12:00:00', estado: 'anulada', lineas: linea });
    await sembrarVenta(e.h, { empresaId: e.empresaId, fecha: '2024-05-01 12:00:00', lineas: linea });

    const filas = await listarMargenes(e.h, e.empresaId, ahora);
    expect(filas).toEqual([
      { id: burger, nombre: 'Burger', categoria: 'Platos', precio: 20000, costo_directo: 7000, costo_receta: 5000, vendidos30: 2, ingresos30: 40000 },
    ]);
    expect(calcularMargen(filas[0])).toMatchObject({ costoEfectivo: 5000, margenPct: 75, ganancia30: 30000 });
    await expect(consultarMargenes(e.ctx('cajero'), ahora)).rejects.toThrow(SIN_PERMISO);
    await expect(consultarMargenes(e.ctx('admin', { empresaId: null }), ahora)).rejects.toThrow('Sin empresa activa');
  });
});
