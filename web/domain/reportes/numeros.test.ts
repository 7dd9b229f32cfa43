import { describe, expect, it } from 'vitest';
import { cantidad, conteoConAnuladas, numeroCO, textoParticipacion } from './numeros';

describe('numeroCO', () => {
  it.each([
    [1234.5, '1.234,5'],
    [-6386.56, '\u22126.386,56'],
    [-28_500, '\u221228.500'],
    [0, '0'],
    // What rounds to nothing has no sign.
    [-0.0001, '0'],
    [Number.NaN, '0'],
    [null, '0'],
  ])('writes %s as %s', (valor, texto) => {
    expect(numeroCO(valor)).toBe(texto);
  });
});

describe('cantidad', () => {
  it.each([
    [1, '1 factura'],
    [-1, '\u22121 factura'],
    [0, '0 facturas'],
    [2, '2 facturas'],
    [-2, '\u22122 facturas'],
    [1234, '1.234 facturas'],
    [1.5, '1,5 facturas'],
    // What rounds to nothing has no sign, and is not one.
    [-0.0001, '0 facturas'],
  ])('writes %s invoices as %s', (n, texto) => {
    expect(cantidad(n, 'factura', 'facturas')).toBe(texto);
  });
});

describe('conteoConAnuladas', () => {
  it.each([
    [2, 0, '2 facturas'],
    [1, 0, '1 factura'],
    [0, 1, '1 factura \u2212 1 anulada de un mes anterior'],
    [-1, 1, '0 facturas \u2212 1 anulada de un mes anterior'],
    [-1, 2, '1 factura \u2212 2 anuladas de meses anteriores'],
    [3, 2, '5 facturas \u2212 2 anuladas de meses anteriores'],
  ])('writes %s counting with %s taken off as %s', (cuentan, anuladas, texto) => {
    expect(conteoConAnuladas(cuentan, anuladas, 'factura', 'facturas')).toBe(texto);
  });
});

describe('textoParticipacion', () => {
  it.each([
    [100, '100%'],
    [0, '0%'],
    [22.2, '22,2%'],
    // No share: a figure at or below zero, which the ring gives no room.
    [null, '—'],
  ])('writes the share %s as %s', (parte, texto) => {
    expect(textoParticipacion(parte)).toBe(texto);
  });
});
