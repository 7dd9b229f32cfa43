import { describe, expect, it } from 'vitest';
import { precioConModificadores } from '../../domain/catalogo/modificadores';
import { totalesCarta } from '../../domain/restaurante/pedido-publico';
import { precioEnHoja } from './ModificadorSheet';

describe('precioEnHoja', () => {
  it.each([
    // base, surcharges, VAT rate: the sheet's total equals the public order's line of one unit.
    [10000, [2000], 19],
    [18000, [0, 1500], 5],
    [12345.67, [333.33, 0.01], 19],
    [8000, [2500], 0],
  ])('with VAT: %d plus %j at %d %% shows what the order charges', (base, extras, tarifa) => {
    const elegidos = extras.map((precio, i) => ({ grupo: 'G', nombre: `O${i}`, precio }));
    const neto = precioConModificadores(base, elegidos);
    const cobrado = totalesCarta([{ precio: neto, qty: 1, iva_tarifa: tarifa }], 'mesa', null).total;
    expect(precioEnHoja(neto, tarifa)).toBe(cobrado);
  });

  it('shows a surcharge with its VAT where the order adds VAT, and as stored where it does not', () => {
    expect(precioEnHoja(2000, 19)).toBe(2380);
    expect(precioEnHoja(2000, 0)).toBe(2000);
    expect(precioEnHoja(2000)).toBe(2000);
  });
});
