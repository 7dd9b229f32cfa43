import { describe, expect, it } from 'vitest';
import { calcularLinea, calcularLineaIvaIncluido, calcularTotales, excedeUVT, VALOR_UVT } from './lineas';

describe('calcularLinea', () => {
  it('worked example: three units of a VAT-inclusive 10 000 with 10 % off, and one at 12 345', () => {
    const a = calcularLinea({ cantidad: 3, precio_unitario: 10000 / 1.19, descuento_pct: 10, iva_tarifa: 19 });
    expect(a).toMatchObject({ descuento_valor: 2521.01, subtotal: 22689.07, iva_valor: 4310.92, total: 26999.99 });
    expect(a.precio_unitario).toBe(8403.361344537816);
    const b = calcularLinea({ cantidad: 1, precio_unitario: 12345, iva_tarifa: 19 });
    expect(b).toMatchObject({ descuento_valor: 0, subtotal: 12345, iva_valor: 2345.55, total: 14690.55 });

    expect(calcularTotales([a, b])).toEqual({
      subtotal: 35034.07,
      descuento_total: 2521.01,
      impuestos_total: 6656.47,
      retenciones_total: 0,
      total: 41690.54,
    });
    expect(calcularTotales([a, b], [{ base: 35034.07, tarifa: 2.5 }])).toMatchObject({
      retenciones_total: 875.85,
      total: 40814.69,
    });
  });

  it.each([
    ['negative quantity', { cantidad: -2, precio_unitario: 100, iva_tarifa: 19 }, { cantidad: 0, total: 0, subtotal: 0 }],
    ['negative price', { cantidad: 2, precio_unitario: -5, iva_tarifa: 19 }, { precio_unitario: 0, total: 0 }],
    [
      'discount above 100',
      { cantidad: 3, precio_unitario: 33.333, descuento_pct: 150, iva_tarifa: 19 },
      { descuento_pct: 100, descuento_valor: 100, subtotal: 0, iva_valor: 0, total: 0 },
    ],
    [
      'negative discount',
      { cantidad: 1, precio_unitario: 100, descuento_pct: -10, iva_tarifa: 0 },
      { descuento_pct: 0, subtotal: 100 },
    ],
    [
      'null discount',
      { cantidad: 1, precio_unitario: 100, descuento_pct: null, iva_tarifa: 19 },
      { descuento_pct: 0, total: 119 },
    ],
    [
      'negative rate',
      { cantidad: 1, precio_unitario: 100, iva_tarifa: -19 },
      { iva_tarifa: 0, iva_valor: 0, total: 100 },
    ],
    [
      'two units at 4201.68',
      { cantidad: 2, precio_unitario: 4201.68, iva_tarifa: 19 },
      { subtotal: 8403.36, iva_valor: 1596.64, total: 10000 },
    ],
  ])('%s', (_caso, entrada, esperado) => {
    expect(calcularLinea(entrada)).toMatchObject(esperado);
  });
});

describe('calcularLineaIvaIncluido', () => {
  it.each([
    // cantidad, price with VAT, discount, rate → base, VAT, total
    [1, 10000, 0, 19, 8403.36, 1596.64, 10000],
    [3, 10000, 0, 19, 25210.08, 4789.92, 30000],
    [2, 8500, 0, 19, 14285.71, 2714.29, 17000],
    [3, 10000, 10, 19, 22689.08, 4310.92, 27000],
    [1, 25000, 0, 19, 21008.4, 3991.6, 25000],
    [2, 4500, 0, 0, 9000, 0, 9000],
    [1, 9999, 100, 19, 0, 0, 0],
  ])('%d × %d with %d %% off at %d %%: what is paid is the total', (cantidad, precio, descuento_pct, iva_tarifa, subtotal, iva, total) => {
    const l = calcularLineaIvaIncluido({ cantidad, precio_unitario: precio, descuento_pct, iva_tarifa });
    expect(l).toMatchObject({ subtotal, iva_valor: iva, total });
    expect(l.precio_unitario).toBeCloseTo(precio / (1 + iva_tarifa / 100), 10);
  });

  it('a sale of 42 000 on the shelf is 42 000 on the invoice', () => {
    const lineas = [
      calcularLineaIvaIncluido({ cantidad: 1, precio_unitario: 25000, iva_tarifa: 19 }),
      calcularLineaIvaIncluido({ cantidad: 2, precio_unitario: 8500, iva_tarifa: 19 }),
    ];
    expect(calcularTotales(lineas)).toMatchObject({ subtotal: 35294.11, impuestos_total: 6705.89, total: 42000 });
  });
});

describe('calcularTotales', () => {
  it('gives zeros for no lines, and a negative total for withholdings alone', () => {
    expect(calcularTotales([])).toEqual({
      subtotal: 0,
      descuento_total: 0,
      impuestos_total: 0,
      retenciones_total: 0,
      total: 0,
    });
    expect(calcularTotales([], [{ base: 1000, tarifa: 4 }]).total).toBe(-40);
  });
});

describe('excedeUVT', () => {
  it('compares strictly with the limit in tax value units', () => {
    expect(VALOR_UVT).toBe(47065);
    expect(excedeUVT(4706500000)).toBe(false);
    expect(excedeUVT(4706500000.01)).toBe(true);
    expect(excedeUVT(3765200000, 80000)).toBe(false);
    expect(excedeUVT(3765200001, 80000)).toBe(true);
  });
});
