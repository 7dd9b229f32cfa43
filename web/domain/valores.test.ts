import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  citado,
  formatCOP,
  formatCOPConMenos,
  formatCOPConSigno,
  participaciones,
  partesDelTodo,
  pesosEnteros,
  redondearCentavos,
  SIGNO_MENOS,
  textoONulo,
} from './valores';

describe('redondearCentavos', () => {
  it.each([
    [1.005, 1.01],
    [2.675, 2.68],
    [0.125, 0.13],
    [-1.005, -1],
    [-0.025, -0.02],
    [267.5 / 100, 2.68],
    [-100.5 / 100, -1],
    [0.1 + 0.2, 0.3],
    [875.85175, 875.85],
    [0, 0],
    [-0.001, 0],
  ])('%d → %d', (x, esperado) => {
    expect(Object.is(redondearCentavos(x), esperado)).toBe(true);
  });
});

// The LAN server trims what guests type by the same table (tests/unit/utf8_test.cpp).
const { cases: recortes } = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../tests/fixtures/trimmed-texts.json', import.meta.url)), 'utf8'),
) as { cases: [string, string | null][] };

describe('textoONulo', () => {
  it.each([...recortes, [null, null], [undefined, null]] as [string | null | undefined, string | null][])(
    '%j → %j',
    (texto, esperado) => {
      expect(textoONulo(texto)).toBe(esperado);
    },
  );
});

describe('formatCOP', () => {
  it('rounds halves upwards and never shows "-$ 0"', () => {
    expect(formatCOP(1234.5)).toBe(formatCOP(1235));
    expect(formatCOP(-0.4)).toBe(formatCOP(0));
    expect(formatCOP(Number.NaN)).toBe(formatCOP(0));
    expect(formatCOP(1234567)).toMatch(/^\$\s1\.234\.567$/u);
  });

  it.each([
    [-1, '−$ 1'],
    [-60_000, '−$ 60.000'],
    // Halves still round upwards: −1 234,5 is −1 234.
    [-1234.5, '−$ 1.234'],
    [-0.5, '$ 0'],
  ])('%s shows %s: a negative amount with the minus sign, never the hyphen', (valor, texto) => {
    expect(formatCOP(valor).replace(/\s/gu, ' ')).toBe(texto);
    expect(formatCOP(valor)).not.toContain('-');
  });
});

describe('pesosEnteros and formatCOPConSigno', () => {
  it.each([
    [161_000.5, 161_001, '+$ 161.001'],
    [-161_000.5, -161_001, '−$ 161.001'],
    [0.4, 0, '$ 0'],
    [-0.4, 0, '$ 0'],
    [-0.5, -1, '−$ 1'],
    [Number.NaN, 0, '$ 0'],
    [null, 0, '$ 0'],
  ])('%s is %s pesos, shown %s', (valor, pesos, texto) => {
    expect(pesosEnteros(valor)).toBe(pesos);
    expect(formatCOPConSigno(valor, { positivo: '+' }).replace(/\s/gu, ' ')).toBe(texto);
  });

  it('shows an amount and its negative with the same pesos, the negative after the minus sign whatever the screen asks', () => {
    const esperado = formatCOP(161_000.5);
    expect(formatCOPConSigno(-161_000.5)).toBe(`${SIGNO_MENOS}${esperado}`);
    expect(formatCOPConSigno(-1, { positivo: '+' }).replace(/\s/gu, ' ')).toBe('−$ 1');
    expect(formatCOPConSigno(-60_000)).not.toContain('-');
  });
});

describe('formatCOPConMenos: a figure of a period, which may be less than nothing', () => {
  it.each([
    [-10_000, '−$ 10.000'],
    [-161_000.5, '−$ 161.001'],
    [10_000, '$ 10.000'],
    [-0.4, '$ 0'],
    [null, '$ 0'],
  ])('%s shows %s: the minus sign, never the hyphen', (valor, texto) => {
    expect(formatCOPConMenos(valor).replace(/\s/gu, ' ')).toBe(texto);
    expect(formatCOPConMenos(valor)).not.toContain('-');
  });

  it('is the sign the close wrote its negative amounts with', () => {
    expect(SIGNO_MENOS).toBe('\u2212');
    expect(formatCOPConMenos(-2500)).toBe(`\u2212${formatCOP(2500)}`);
  });
});

describe("participaciones: each figure's share of what a ring draws", () => {
  it.each([
    ['all above zero', [300, 200, 150, 100, 90, 160], [30, 20, 15, 10, 9, 16]],
    ['one below zero has no share, the others make the whole', [5_000, -46_912], [100, null]],
    ['one at zero has no share either', [10, 0, 30], [25, null, 75]],
    ['none above zero: no share at all', [-5_000, 0, -1], [null, null, null]],
    ['an empty list', [], []],
    ['thirds add up to 100, the extra point to the first', [1, 1, 1], [34, 33, 33]],
    ['a sliver rounds to 0 and the rest to 100', [1_000_005, 777, 1], [100, 0, 0]],
    ['the largest remainder gets the point', [1, 2, -3], [33, 67, null]],
    ['an unreadable figure has no share', [Number.NaN, 3, 1], [null, 75, 25]],
  ] as [string, number[], (number | null)[]][])('%s: %j → %j', (_caso, valores, esperado) => {
    const partes = participaciones(valores);
    expect(partes).toEqual(esperado);
    const suma = partes.reduce<number>((s, p) => s + (p ?? 0), 0);
    expect(suma).toBe(esperado.some((p) => p !== null) ? 100 : 0);
  });

  it('with one decimal the tenths add up to 100 too', () => {
    expect(participaciones([20_000, 50_000, 10_000, 5_000, 5_000], 1)).toEqual([22.2, 55.6, 11.1, 5.6, 5.5]);
    expect(participaciones([1, 1, 1], 1)).toEqual([33.4, 33.3, 33.3]);
  });

  it('rounds the exact parts of the whole, which are what a ring draws', () => {
    expect(partesDelTodo([3, -2, 1])).toEqual([0.75, null, 0.25]);
    expect(partesDelTodo([0, -1])).toEqual([null, null]);
  });
});

describe('citado: a plain value from outside', () => {
  it('is cut at its end', () => {
    const largo = `api.${'x'.repeat(80)}.example`;
    expect(citado(largo)).toBe(`«${largo.slice(0, 60)}…»`);
    expect(citado('corto')).toBe('«corto»');
  });
});
