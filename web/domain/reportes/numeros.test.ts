import { describe, expect, it } from 'vitest';
import { numeroCO } from './numeros';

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
