import { describe, expect, it } from 'vitest';
import { asignaciones, columnasCambiadas, type Columnas } from './edicion';
import { valoresDeSentencia } from './marcas';

describe('columnasCambiadas', () => {
  it.each([
    ['nothing changed', { nombre: 'Café', precio: 1000, nota: null }, { nombre: 'Café', precio: 1000, nota: null }, {}],
    ['none read as null or undefined alike', { nota: null }, { nota: undefined }, {}],
    ['a text and a number changed', { nombre: 'Café', precio: 1000, nota: null }, { nombre: 'Café B', precio: 3000, nota: null }, { nombre: 'Café B', precio: 3000 }],
    ['a value taken away', { nombre: 'Café', nota: 'x' }, { nombre: 'Café', nota: null }, { nota: null }],
    ['0 is a value, not none', { precio: null }, { precio: 0 }, { precio: 0 }],
    ['a text is not the number it reads as', { codigo: '007' }, { codigo: 7 }, { codigo: 7 }],
  ] satisfies [string, Columnas, Columnas, Columnas][])('%s', (_caso, antes, ahora, cambios) => {
    expect(columnasCambiadas<Columnas>({ antes, ahora })).toEqual(cambios);
  });
});

describe('asignaciones', () => {
  it('binds each changed column in turn, after what the statement bound before', () => {
    const { valores, marca } = valoresDeSentencia();
    const id = marca(9);
    expect(`${asignaciones({ nombre: 'Café B', precio_venta: 3000 }, marca)} WHERE id = ${id}`).toBe('nombre = $2, precio_venta = $3 WHERE id = $1');
    expect(valores).toEqual([9, 'Café B', 3000]);
  });
});
