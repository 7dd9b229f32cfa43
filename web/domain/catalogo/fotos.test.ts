import { describe, expect, it } from 'vitest';
import { fotoDeProducto, GRADIENTES_PRODUCTO, gradienteProducto, PLATOS_CON_FOTO, slugFoto } from './fotos';

describe('slugFoto', () => {
  it.each([
    ['Ñandú Picante', 'nandu-picante'],
    ['  Café & Té  ', 'cafe-te'],
    ['Piña Colada!!', 'pina-colada'],
    ['--Menú  Infantil--', 'menu-infantil'],
    ['¡¿!', ''],
  ])('%j → %j', (texto, slug) => {
    expect(slugFoto(texto)).toBe(slug);
  });
});

describe('fotoDeProducto', () => {
  it.each([
    ['Hamburguesa', 'Bebidas', '/platos/dish/hamburguesa.jpg'],
    ['Piña colada', null, '/platos/dish/pina-colada.jpg'],
    ['Plato del día', 'Platos fuertes', '/platos/platos-fuertes.jpg'],
    ['Plato del día', '¡!', null],
    ['Detergente en polvo', 'Aseo', null],
    ['Plato del día', '', null],
    ['Plato del día', null, null],
  ])('%s in %s', (nombre, categoria, ruta) => {
    expect(fotoDeProducto(nombre, categoria)).toBe(ruta);
  });

  it('lists 28 dishes and eight gradients taken by position modulo 8', () => {
    expect(PLATOS_CON_FOTO.size).toBe(28);
    expect(GRADIENTES_PRODUCTO).toHaveLength(8);
    expect(gradienteProducto(9)).toBe(GRADIENTES_PRODUCTO[1]);
    expect(GRADIENTES_PRODUCTO[3]).toContain('from-orange-300 to-red-400');
  });
});
