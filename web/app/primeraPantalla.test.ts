import { describe, expect, it } from 'vitest';
import { primeraPantalla } from './primeraPantalla';

describe('primeraPantalla', () => {
  it.each([
    ['/', false, 'onboarding'],
    ['/facturas', false, 'onboarding'],
    ['/', true, 'ruta'],
    ['/facturas/12', true, 'ruta'],
    ['/una-que-no-existe', true, 'ruta'],
    ['/carta', false, null],
    ['/carta/Mesa%205', true, null],
  ] as const)('a start at %s with a remembered user: %s → %s', (ruta, recordado, esperado) => {
    expect(primeraPantalla(ruta, recordado)).toBe(esperado);
  });
});
