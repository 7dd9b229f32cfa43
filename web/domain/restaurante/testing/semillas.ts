// Rows that restaurant tests seed directly.
import type { DbHandle } from '../../../lib/db/types';
import { diaTienda } from '../../tiempoDePrueba';

/** The VAT rows the migrations seed: 19 % and 0 %. */
export const IVA19 = 1;
export const IVA0 = 3;

export async function sembrarPlato(
  h: DbHandle,
  empresaId: number,
  nombre: string,
  precio: number,
  c: { iva?: number | null; stock?: number; inventariable?: number; categoria?: string | null; activo?: number; codigo?: string } = {},
): Promise<number> {
  const { lastInsertId } = await h.execute(
    `INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, activo, codigo, es_plato)
     VALUES ($1, $2, 'producto', $3, $4, $5, $6, $7, $8, $9, 1)`,
    [
      empresaId,
      nombre,
      precio,
      c.iva === undefined ? IVA19 : c.iva,
      c.stock ?? 0,
      c.inventariable ?? 0,
      c.categoria ?? null,
      c.activo ?? 1,
      c.codigo ?? null,
    ],
  );
  return Number(lastInsertId);
}

/** An active range authorised a month ago by the test's clock, valid for its default 24 months. */
export async function sembrarResolucion(h: DbHandle, empresaId: number): Promise<void> {
  await h.execute(
    `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
     VALUES ($1, 'SETP', '18760000001', $2, 1, 5000, 0)`,
    [empresaId, diaTienda(-30)],
  );
}

/** A modifier group linked to the product, with its options; returns the option ids. */
export async function sembrarGrupo(
  h: DbHandle,
  empresaId: number,
  productoId: number,
  nombre: string,
  opciones: readonly [string, number][],
  limites: { min?: number; max?: number } = {},
): Promise<number[]> {
  const { lastInsertId } = await h.execute(
    'INSERT INTO modificador_grupo (empresa_id, nombre, min_seleccion, max_seleccion) VALUES ($1, $2, $3, $4)',
    [empresaId, nombre, limites.min ?? 0, limites.max ?? 1],
  );
  const grupoId = Number(lastInsertId);
  await h.execute('INSERT INTO producto_modificador_grupo (producto_id, grupo_id) VALUES ($1, $2)', [productoId, grupoId]);
  const ids: number[] = [];
  for (const [opcion, precio] of opciones) {
    const r = await h.execute('INSERT INTO modificador (grupo_id, nombre, precio_extra) VALUES ($1, $2, $3)', [
      grupoId,
      opcion,
      precio,
    ]);
    ids.push(Number(r.lastInsertId));
  }
  return ids;
}
