import { describe, expect, it } from 'vitest';
import type { GrupoConOpciones } from '../../domain/catalogo/modificadores';
import type { MenuItem } from '../../domain/restaurante/restaurante';
import { agregarAlCarrito, cambiarCantidad, idsDeOpciones } from './carrito';

const plato: MenuItem = {
  id: 4,
  nombre: 'Hamburguesa',
  descripcion: null,
  precio_venta: 18000,
  iva_tarifa: 0,
  categoria_menu: null,
  inventariable: 0,
  stock: 0,
};
const grupos: GrupoConOpciones[] = [
  { id: 1, nombre: 'Término', min_seleccion: 0, max_seleccion: 1, opciones: [{ id: 10, nombre: 'Medio', precio_extra: 0 }] },
  {
    id: 2,
    nombre: 'Extras',
    min_seleccion: 0,
    max_seleccion: 2,
    opciones: [
      { id: 20, nombre: 'Queso', precio_extra: 2000 },
      { id: 21, nombre: 'Queso', precio_extra: 2500 },
    ],
  },
];

describe('the guest cart', () => {
  it('two taps without options make one line of two; two choices with options make two lines', () => {
    let c = agregarAlCarrito([], plato, null);
    c = agregarAlCarrito(c, plato, { mods: [], opciones: [] });
    expect(c.map((l) => [l.qty, l.mods])).toEqual([[2, null]]);
    const mods = [{ grupo: 'Extras', nombre: 'Queso', precio: 2000 }];
    c = agregarAlCarrito(c, plato, { mods, opciones: [20] });
    c = agregarAlCarrito(c, plato, { mods, opciones: [20] });
    expect(c.map((l) => [l.qty, l.precio, l.opciones])).toEqual([
      [2, 18000, null],
      [1, 20000, [20]],
      [1, 20000, [20]],
    ]);
    c = cambiarCantidad(c, c[1].uid, -1);
    expect(c).toHaveLength(2);
  });

  it('finds the option ids by group and name, each option once', () => {
    expect(
      idsDeOpciones(grupos, [
        { grupo: 'Término', nombre: 'Medio', precio: 0 },
        { grupo: 'Extras', nombre: 'Queso', precio: 2000 },
        { grupo: 'Extras', nombre: 'Queso', precio: 2500 },
        { grupo: 'Otro', nombre: 'Nada', precio: 0 },
      ]),
    ).toEqual([10, 20, 21]);
  });
});
