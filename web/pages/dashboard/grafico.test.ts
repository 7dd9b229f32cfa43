import { describe, expect, it } from 'vitest';
import { trazarTendencia } from './grafico';

describe('trazarTendencia', () => {
  it('spreads six months across the drawing against the largest value of both series', () => {
    const t = trazarTendencia([
      { etiqueta: 'ene', ventas: 0, gastos: 0 },
      { etiqueta: 'feb', ventas: 100, gastos: 50 },
      { etiqueta: 'mar', ventas: 200, gastos: 400 },
      { etiqueta: 'abr', ventas: 300, gastos: 0 },
      { etiqueta: 'may', ventas: 0, gastos: 0 },
      { etiqueta: 'jun', ventas: 400, gastos: 100 },
    ]);
    expect(t.lineaVentas).toBe('8.0,164.0 108.8,127.0 209.6,90.0 310.4,53.0 411.2,164.0 512.0,16.0');
    expect(t.lineaGastos).toBe('8.0,164.0 108.8,145.5 209.6,16.0 310.4,164.0 411.2,164.0 512.0,127.0');
    expect(t.areaVentas).toBe(`8.0,164 ${t.lineaVentas} 512.0,164`);
  });

  it('keeps a month below zero inside the drawing, above its bottom, with the zero line between', () => {
    // January's credit note took back a December sale: January sold less than nothing.
    const t = trazarTendencia([
      { etiqueta: 'ago', ventas: 0, gastos: 0 },
      { etiqueta: 'sep', ventas: 0, gastos: 0 },
      { etiqueta: 'oct', ventas: 50_000, gastos: 10_000 },
      { etiqueta: 'nov', ventas: 80_000, gastos: 0 },
      { etiqueta: 'dic', ventas: 142_017, gastos: 20_000 },
      { etiqueta: 'ene', ventas: -142_017, gastos: 0 },
    ]);
    const alturas = [...t.lineaVentas.split(' '), ...t.lineaGastos.split(' '), ...t.areaVentas.split(' ')].map((p) => Number(p.split(',')[1]));
    for (const y of alturas) {
      expect(y).toBeGreaterThanOrEqual(16);
      expect(y).toBeLessThanOrEqual(164);
    }
    expect(t.ventas[5].y).toBe('164.0');
    expect(t.ventas[4].y).toBe('16.0');
    expect(t.cero).toBe('90.0');
    expect(t.areaVentas).toBe(`8.0,90.0 ${t.lineaVentas} 512.0,90.0`);
    // Without a month below zero there is no line of its own: the base is the bottom.
    expect(trazarTendencia([{ etiqueta: 'ene', ventas: 5, gastos: 0 }]).cero).toBeNull();
  });

  it('puts a lone point at the left edge and keeps empty series on the base line', () => {
    expect(trazarTendencia([{ etiqueta: 'ene', ventas: 0, gastos: 0 }]).lineaVentas).toBe('8.0,164.0');
    // Values below 1 stay small: the scale is at least 1.
    expect(trazarTendencia([{ etiqueta: 'ene', ventas: 0.5, gastos: 0 }]).lineaVentas).toBe('8.0,90.0');
  });
});
