// The guest's cart: lines of the menu with their options, as the page holds them.
import type { GrupoConOpciones, ModificadorElegido } from '../../domain/catalogo/modificadores';
import { precioConModificadores } from '../../domain/catalogo/modificadores';
import type { ProductoCarta } from '../../domain/restaurante/pedido-publico';

/** What the cart keeps of a product. */
export type ProductoEnCarrito = Pick<ProductoCarta, 'id' | 'nombre' | 'precio_venta' | 'iva_tarifa' | 'categoria_menu'>;

export interface LineaCarrito {
  uid: string;
  item: ProductoEnCarrito;
  qty: number;
  /** The chosen options; null when no option sheet was shown, empty when it was confirmed bare. */
  mods: ModificadorElegido[] | null;
  /** The chosen options' ids, as the order sends them. */
  opciones: number[] | null;
  /** The unit price with the options' surcharges, VAT excluded. */
  precio: number;
}

function nuevoUid(productoId: number): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${productoId}-${Math.random().toString(36).slice(2)}`;
}

/** The ids of the chosen options, found in the product's groups by group and option name. */
export function idsDeOpciones(grupos: readonly GrupoConOpciones[], elegidos: readonly ModificadorElegido[]): number[] {
  const usados = new Set<number>();
  const ids: number[] = [];
  for (const e of elegidos) {
    const grupo = grupos.find((g) => g.nombre === e.grupo && g.opciones.some((o) => o.nombre === e.nombre && !usados.has(o.id)));
    const opcion = grupo?.opciones.find((o) => o.nombre === e.nombre && !usados.has(o.id));
    if (opcion) {
      usados.add(opcion.id);
      ids.push(opcion.id);
    }
  }
  return ids;
}

/**
 * Adds one of a product. Without options chosen (none offered, or the sheet confirmed bare) it
 * raises an existing option-less line of the product; with options it is always a new line.
 */
export function agregarAlCarrito(
  carrito: readonly LineaCarrito[],
  item: ProductoEnCarrito,
  elegidos: { mods: ModificadorElegido[]; opciones: number[] } | null,
): LineaCarrito[] {
  const conOpciones = (elegidos?.mods.length ?? 0) > 0;
  if (!conOpciones) {
    const i = carrito.findIndex((l) => l.item.id === item.id && (l.mods?.length ?? 0) === 0);
    if (i >= 0) return carrito.map((l, j) => (j === i ? { ...l, qty: l.qty + 1 } : l));
  }
  return [
    ...carrito,
    {
      uid: nuevoUid(item.id),
      item,
      qty: 1,
      mods: elegidos ? elegidos.mods : null,
      opciones: elegidos ? elegidos.opciones : null,
      precio: precioConModificadores(Number(item.precio_venta), elegidos?.mods ?? []),
    },
  ];
}

/** One more or one less; a line at 0 leaves the cart. */
export function cambiarCantidad(carrito: readonly LineaCarrito[], uid: string, paso: 1 | -1): LineaCarrito[] {
  return carrito.map((l) => (l.uid === uid ? { ...l, qty: l.qty + paso } : l)).filter((l) => l.qty > 0);
}
