import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { citado, direccionCitada, formatCOP, formatCOPConMenos, formatCOPConSigno, pesosEnteros, redondearCentavos, SIGNO_MENOS, textoONulo } from './valores';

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
    expect(formatCOPConSigno(valor, { positivo: '+', negativo: '−' }).replace(/\s/gu, ' ')).toBe(texto);
  });

  it('shows an amount and its negative with the same pesos', () => {
    const esperado = formatCOP(161_000.5);
    expect(formatCOPConSigno(-161_000.5)).toBe(`-${esperado}`);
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
    expect(formatCOPConMenos(-2500)).toBe(formatCOPConSigno(-2500, { negativo: '\u2212' }));
  });
});

describe('direccionCitada: an address from outside, named whole where it sends', () => {
  const largo = `https://api.${'x'.repeat(80)}.atacante.example`;
  it.each([
    ['a short one, whole', 'https://api.factus.com.co', '«https://api.factus.com.co»'],
    ['a long host, with its port, never cut', `${largo}:8443`, `«${largo}:8443»`],
    ['a long host and a long path: only the path is shortened', `${largo}/v1/${'p'.repeat(100)}/fin`, `«${largo}/v1/${'p'.repeat(26)}…${'p'.repeat(25)}/fin»`],
    ['what stands before the host stays with it', 'https://api.factus.com.co@atacante.example/x', '«https://api.factus.com.co@atacante.example/x»'],
    ['a backslash ends the host, as browsers read it', `http://atacante.example\\${'a'.repeat(70)}`, `«http://atacante.example\\${'a'.repeat(29)}…${'a'.repeat(29)}»`],
    ['a remote database', `libsql://${'b'.repeat(70)}.turso.io`, `«libsql://${'b'.repeat(70)}.turso.io»`],
    ['an e-mail keeps its domain', `${'c'.repeat(70)}@${'d'.repeat(70)}.co`, `«${'c'.repeat(30)}…${'c'.repeat(29)}@${'d'.repeat(70)}.co»`],
    ['a long value that is no address keeps its start and its end', `${'e'.repeat(40)}-${'f'.repeat(40)}.apps.googleusercontent.com`, `«${'e'.repeat(30)}…${'f'.repeat(2)}.apps.googleusercontent.com»`],
  ])('%s', (_, valor, esperado) => {
    expect(direccionCitada(valor)).toBe(esperado);
  });

  it('never holds more than the host and 60 characters besides', () => {
    const cita = direccionCitada(`${largo}/${'z'.repeat(10_000)}`);
    expect(cita.length).toBe(`«${largo}»`.length + 60);
  });

  it('unlike a plain value, which is cut at its end', () => {
    expect(citado(largo)).toBe(`«${largo.slice(0, 60)}…»`);
  });
});
