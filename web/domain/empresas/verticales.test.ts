import { describe, expect, it } from 'vitest';
import {
  MODULOS,
  MODULOS_GENERALES,
  SUBTIPOS,
  VERTICALES,
  modulosActivos,
  modulosJSON,
  resolverSubtipo,
  subtipoToTipo,
  terminologia,
} from './verticales';

describe('catálogo', () => {
  it('holds 18 modules and 16 general ones without the restaurant pair', () => {
    expect(MODULOS).toHaveLength(18);
    expect(MODULOS_GENERALES).toEqual([
      'pos', 'facturas', 'cotizaciones', 'recurrentes', 'cartera', 'gastos', 'por_pagar', 'clientes',
      'productos', 'inventario', 'caja', 'banco', 'nomina', 'reportes', 'certificados', 'resoluciones',
    ]);
    expect(MODULOS.filter((m) => m.soloRestaurante).map((m) => m.key)).toEqual(['mesas', 'cocina']);
  });

  it('gives every vertical a preset made of catalogue keys, with the documented sizes', () => {
    const claves = new Set(MODULOS.map((m) => m.key));
    const tamanos = Object.fromEntries(SUBTIPOS.map((s) => [s, VERTICALES[s].modulos.length]));
    expect(tamanos).toEqual({ restaurante: 17, tienda_barrio: 13, retail: 16, servicios: 15, general: 16 });
    for (const s of SUBTIPOS) {
      expect(VERTICALES[s].tipo).toBe(s);
      expect(new Set(VERTICALES[s].modulos).size).toBe(VERTICALES[s].modulos.length);
      for (const k of VERTICALES[s].modulos) expect(claves.has(k)).toBe(true);
    }
    expect(VERTICALES.restaurante.modulos).not.toContain('cotizaciones');
    expect(VERTICALES.servicios.modulos).not.toContain('inventario');
  });
});

describe('modulosActivos', () => {
  it.each([
    ['NULL', null],
    ['empty text', ''],
    ['empty array', '[]'],
    ['JSON null', 'null'],
    ['not JSON', 'pos,caja'],
    ['an object', '{"pos":true}'],
    ['only unknown keys', '["nada", 3]'],
  ])('falls back to the retail preset for %s', (_caso, guardado) => {
    expect([...modulosActivos('retail', guardado)]).toEqual([...MODULOS_GENERALES]);
  });

  it('keeps catalogue keys in stored order and collapses repeats', () => {
    expect([...modulosActivos('servicios', '["facturas","inventado","facturas","caja"]')]).toEqual([
      'facturas',
      'caja',
    ]);
  });

  it('does not apply the restaurant-only flag to a stored list', () => {
    expect([...modulosActivos('retail', '["mesas","cocina"]')]).toEqual(['mesas', 'cocina']);
  });

  it('treats an unknown or missing vertical as general', () => {
    expect([...modulosActivos('restorante', null)]).toEqual([...VERTICALES.general.modulos]);
    expect([...modulosActivos(null, null)]).toEqual([...VERTICALES.general.modulos]);
    expect([...modulosActivos('restaurante', null)]).toEqual([...VERTICALES.restaurante.modulos]);
  });
});

describe('resolverSubtipo y subtipoToTipo', () => {
  it.each([
    ['retail', 'tienda_barrio', 'tienda_barrio'],
    ['retail', null, 'retail'],
    ['restaurante', 'bogus', 'restaurante'],
    ['xx', 'yy', 'general'],
    [null, null, 'general'],
  ])('resolverSubtipo(%s, %s) = %s', (tipo, subtipo, esperado) => {
    expect(resolverSubtipo(tipo, subtipo)).toBe(esperado);
  });

  it.each([
    ['restaurante', 'restaurante'],
    ['tienda_barrio', 'retail'],
    ['retail', 'retail'],
    ['servicios', 'servicios'],
    ['general', 'general'],
    ['', 'general'],
    [undefined, 'general'],
    ['Restaurante', 'general'],
  ])('subtipoToTipo(%s) = %s', (subtipo, esperado) => {
    expect(subtipoToTipo(subtipo)).toBe(esperado);
  });
});

describe('terminologia', () => {
  it.each([
    ['tienda_barrio', 'cartera', 'Fiado'],
    ['restaurante', 'inventario', 'Insumos'],
    ['servicios', 'productos', 'Servicios'],
    ['general', 'pos', undefined],
    ['retail', 'caja', undefined],
    ['tienda barrio', 'cartera', undefined],
    [null, 'pos', undefined],
    ['retail', 'toString', undefined],
  ])('terminologia(%s, %s) = %s', (subtipo, clave, esperado) => {
    expect(terminologia(subtipo, clave)).toBe(esperado);
  });
});

describe('modulosJSON', () => {
  it('writes distinct keys in first-seen order without spaces', () => {
    expect(modulosJSON(['pos', 'caja', 'pos'])).toBe('["pos","caja"]');
    expect(modulosJSON(new Set(['mesas']))).toBe('["mesas"]');
    expect(modulosJSON([])).toBe('[]');
  });
});
