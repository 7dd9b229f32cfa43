// Recipes: the ingredients a dish consumes when it is sold. Shared by every routine that records a
// sale (the point of sale, the restaurant charge): each passes the handle of its own transaction.
import type { DbHandle } from '../../lib/db/types';

export interface ItemReceta {
  insumo_id: number;
  cantidad: number;
}

/** The note of an ingredient's exit movement. */
export const notaConsumoReceta = (numero: string) => `Consumo receta · venta ${numero}`;

/**
 * What selling `cantidad` of a dish takes: each ingredient's recipe quantity times the quantity
 * sold, one level deep (an ingredient's own recipe is not expanded); nothing at 0 or less.
 */
export function consumoDeReceta(receta: readonly ItemReceta[], cantidad: number): ItemReceta[] {
  return receta
    .map((r) => ({ insumo_id: Number(r.insumo_id), cantidad: Number(r.cantidad) * cantidad }))
    .filter((r) => r.cantidad > 0);
}

/** The recipes of several products in one read, by product id, each in its stored order. */
export async function recetasDe(h: DbHandle, productoIds: readonly number[]): Promise<Map<number, ItemReceta[]>> {
  const ids = [...new Set(productoIds)];
  const recetas = new Map<number, ItemReceta[]>();
  if (ids.length === 0) return recetas;
  const filas = await h.select<ItemReceta & { producto_id: number }>(
    `SELECT producto_id, insumo_id, cantidad FROM receta_item
      WHERE producto_id IN (${ids.map((_, i) => `$${i + 1}`).join(', ')})
      ORDER BY id`,
    ids,
  );
  for (const f of filas) {
    const lista = recetas.get(Number(f.producto_id)) ?? [];
    lista.push({ insumo_id: Number(f.insumo_id), cantidad: Number(f.cantidad) });
    recetas.set(Number(f.producto_id), lista);
  }
  return recetas;
}

/**
 * Takes the recipe of one sold product from its ingredients' stock, with one exit movement per
 * ingredient. Stock may go below zero: a sale is never refused for it. A product without recipe
 * changes nothing.
 */
export async function descontarInsumosDeReceta(
  h: DbHandle,
  productoId: number,
  cantidad: number,
  facturaId: number,
  numero: string,
): Promise<void> {
  const receta = (await recetasDe(h, [productoId])).get(productoId) ?? [];
  for (const consumo of consumoDeReceta(receta, cantidad)) {
    await h.execute('UPDATE producto SET stock = stock - $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2', [
      consumo.cantidad,
      consumo.insumo_id,
    ]);
    await h.execute(
      `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas)
       VALUES ($1, 'salida', $2, 0, 'factura', $3, $4)`,
      [consumo.insumo_id, consumo.cantidad, facturaId, notaConsumoReceta(numero)],
    );
  }
}
