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

  it('puts a lone point at the left edge and keeps empty series on the base line', () => {
    expect(trazarTendencia([{ etiqueta: 'ene', ventas: 0, gastos: 0 }]).lineaVentas).toBe('8.0,164.0');
    // Values below 1 stay small: the scale is at least 1.
    expect(trazarTendencia([{ etiqueta: 'ene', ventas: 0.5, gastos: 0 }]).lineaVentas).toBe('8.0,90.0');
  });
});
