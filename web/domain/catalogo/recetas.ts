// Recipes: the ingredients a dish consumes when it is sold. Shared by every routine that records a
// sale (the point of sale, the restaurant charge): each passes the handle of its own transaction.
import type { DbExecuteResult, DbHandle } from '../../lib/db/types';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { productoVuelveALaNube } from '../empresas/nube';

/** The note of an ingredient's exit movement. */
export const notaConsumoReceta = (numero: string) => `Consumo receta · venta ${numero}`;

/** One sold line, as the stock sees it. */
export interface LineaVendida {
  producto_id: number;
  cantidad: number;
  /** The product itself leaves the stock (it is inventoried); its recipe is consumed either way. */
  propia: boolean;
}

/** Where the exits of a sale come from: its invoice, and the notes of its movements. */
export interface OrigenSalidas {
  /** SQL giving the invoice's id. */
  factura: ParteSql;
  /** The note of a line's own exit. */
  notaPropia: string;
  /** The note of an ingredient's exit. */
  notaReceta: string;
}

/**
 * The stock exits of sold lines, in two statements issued together (inside a transaction they
 * travel with its other statements, without a round trip of their own): each line's own exit when
 * `propia`, then what its recipe consumes, each ingredient's recipe quantity times the quantity
 * sold, one level deep (an ingredient's own recipe is not expanded), nothing at 0 or less. Every
 * exit is a `salida` movement of the invoice, in that order (the lines', each followed by its
 * ingredients' in the recipe's stored order), and lowers its product's stock, which may go below
 * zero: a sale is never refused for it.
 */
export function registrarSalidasDeVenta(
  h: DbHandle,
  lineas: readonly LineaVendida[],
  origen: OrigenSalidas,
): Promise<DbExecuteResult>[] {
  if (lineas.length === 0) return [];
  // Each statement names the exits (`salida`: line order, step in the line, product, quantity).
  const sentencia = (cuerpo: ParteSql) => {
    const { valores, marca } = valoresDeSentencia();
    const filas = lineas.map(
      (l, i) => `(${marca(i)}, ${marca(l.producto_id)}, ${marca(l.cantidad)}, ${marca(l.propia ? 1 : 0)})`,
    );
    const sql = `WITH linea (orden, producto_id, cantidad, propia) AS (VALUES ${filas.join(', ')}),
      salida (orden, paso, producto_id, cantidad) AS (
        SELECT orden, 0, producto_id, cantidad FROM linea WHERE propia = 1
        UNION ALL
        SELECT l.orden, r.id, r.insumo_id, r.cantidad * l.cantidad
          FROM linea l JOIN receta_item r ON r.producto_id = l.producto_id
         WHERE r.cantidad * l.cantidad > 0
      )
      ${cuerpo(marca)}`;
    return h.execute(sql, valores);
  };
  return [
    sentencia(
      () => `UPDATE producto
                SET stock = stock - (SELECT SUM(s.cantidad) FROM salida s WHERE s.producto_id = producto.id),
                    updated_at = CURRENT_TIMESTAMP, ${productoVuelveALaNube()}
              WHERE id IN (SELECT producto_id FROM salida)`,
    ),
    sentencia(
      (marca) => `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas)
             SELECT producto_id, 'salida', cantidad, 0, 'factura', ${origen.factura(marca)},
                    CASE paso WHEN 0 THEN ${marca(origen.notaPropia)} ELSE ${marca(origen.notaReceta)} END
               FROM salida
              ORDER BY orden, paso`,
    ),
  ];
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
  const nota = notaConsumoReceta(numero);
  await Promise.all(
    registrarSalidasDeVenta(h, [{ producto_id: productoId, cantidad, propia: false }], {
      factura: (marca) => marca(facturaId),
      notaPropia: nota,
      notaReceta: nota,
    }),
  );
}
