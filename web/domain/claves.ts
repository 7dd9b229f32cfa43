// Query keys. Every key of company data starts with the company id, so switching companies never
// shows another company's cached rows, and one area's keys share a prefix so they can be
// invalidated together.

export type Area =
  | 'ventas'
  | 'restaurante'
  | 'catalogo'
  | 'clientes'
  | 'proveedores'
  | 'caja'
  | 'banco'
  | 'nomina'
  | 'reportes'
  | 'ajustes'
  | 'identidad'
  | 'empresas';

export type ClaveConsulta = readonly [number | null, Area, ...(string | number | boolean | null | undefined)[]];

/** The key factory of one area: `claves('caja')(empresaId, 'turno')` → `[empresaId, 'caja', 'turno']`. */
export function claves(area: Area) {
  return (empresaId: number | null, ...partes: (string | number | boolean | null | undefined)[]): ClaveConsulta =>
    [empresaId, area, ...partes] as const;
}

/** The prefix of every key of one company, or of one area of it. */
export function prefijo(empresaId: number | null, area?: Area): readonly unknown[] {
  return area === undefined ? [empresaId] : [empresaId, area];
}
