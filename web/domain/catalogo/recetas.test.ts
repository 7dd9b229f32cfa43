import { describe, expect, it } from 'vitest';
import { escenario } from '../testing';
import { descontarInsumosDeReceta } from './recetas';

describe('descontarInsumosDeReceta', () => {
  it('takes recipe quantity × sold quantity from each ingredient, skipping zero, with one movement each', async () => {
    const e = await escenario();
    const nuevo = async (nombre: string, stock: number, inventariable = 1) =>
      Number(
        (
          await e.h.execute(
            "INSERT INTO producto (nombre, tipo, stock, inventariable, empresa_id) VALUES ($1, 'producto', $2, $3, $4)",
            [nombre, stock, inventariable, e.empresaId],
          )
        ).lastInsertId,
      );
    const carne = await nuevo('Carne', 1, 0);
    const pan = await nuevo('Pan', 10);
    const sal = await nuevo('Sal', 10);
    const plato = await nuevo('Hamburguesa', 0);
    const sinReceta = await nuevo('Gaseosa', 5);
    await e.h.execute(
      'INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, 0.5), ($1, $3, 1), ($1, $4, 0)',
      [plato, carne, pan, sal],
    );
    await e.h.execute(
      "INSERT INTO factura (numero, consecutivo, fecha, empresa_id) VALUES ('SETP7', 7, '2024-01-01', $1)",
      [e.empresaId],
    );
    await descontarInsumosDeReceta(e.h, plato, 3, 1, 'SETP7');
    await descontarInsumosDeReceta(e.h, sinReceta, 3, 1, 'SETP7');
    expect(await e.h.select('SELECT nombre, stock FROM producto ORDER BY id')).toEqual([
      { nombre: 'Carne', stock: -0.5 },
      { nombre: 'Pan', stock: 7 },
      { nombre: 'Sal', stock: 10 },
      { nombre: 'Hamburguesa', stock: 0 },
      { nombre: 'Gaseosa', stock: 5 },
    ]);
    expect(
      await e.h.select('SELECT producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas FROM movimiento_inventario ORDER BY id'),
    ).toEqual([
      { producto_id: carne, tipo: 'salida', cantidad: 1.5, costo_unit: 0, origen_tipo: 'factura', origen_id: 1, notas: 'Consumo receta · venta SETP7' },
      { producto_id: pan, tipo: 'salida', cantidad: 3, costo_unit: 0, origen_tipo: 'factura', origen_id: 1, notas: 'Consumo receta · venta SETP7' },
    ]);
  });
});
