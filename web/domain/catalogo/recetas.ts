// Recipes: the ingredients a dish consumes when it is sold. Shared by every routine that records a
// sale (the point of sale, the restaurant charge): each passes the handle of its own transaction.
import type { DbHandle } from '../../lib/db/types';

/**
 * Takes the recipe of one sold product from its ingredients' stock, one level deep (an
 * ingredient's own recipe is not expanded), with one exit movement per ingredient. Stock may go
 * below zero: a sale is never refused for it. A product without recipe changes nothing.
 */
export async function descontarInsumosDeReceta(
  h: DbHandle,
  productoId: number,
  cantidad: number,
  facturaId: number,
  numero: string,
): Promise<void> {
  const receta = await h.select<{ insumo_id: number; cantidad: number }>(
    'SELECT insumo_id, cantidad FROM receta_item WHERE producto_id = $1 ORDER BY id',
    [productoId],
  );
  for (const item of receta) {
    const consumo = Number(item.cantidad) * cantidad;
    if (!(consumo > 0)) continue;
    await h.execute('UPDATE producto SET stock = stock - $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2', [
      consumo,
      item.insumo_id,
    ]);
    await h.execute(
      `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas)
       VALUES ($1, 'salida', $2, 0, 'factura', $3, $4)`,
      [item.insumo_id, consumo, facturaId, `Consumo receta · venta ${numero}`],
    );
  }
}
