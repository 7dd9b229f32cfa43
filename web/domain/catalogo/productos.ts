// The products page's reading of the catalogue: each product's state and kind, the tabs, filters
// and counters over the list, and the effective cost and margin of the side panel. The products
// themselves are written by the menu administration (menu-admin.ts).
import type { DbHandle } from '../../lib/db/types';
import type { ParteSql } from '../marcas';
import type { ProductoMenu } from './menu-admin';

export type EstadoProducto = 'inactivo' | 'sin_stock' | 'stock_bajo' | 'en_venta';

export const ESTADOS_PRODUCTO: Readonly<
  Record<EstadoProducto, { label: string; tono: 'neutral' | 'danger' | 'warn' | 'success' }>
> = {
  inactivo: { label: 'No en venta', tono: 'neutral' },
  sin_stock: { label: 'Sin stock', tono: 'danger' },
  stock_bajo: { label: 'Stock bajo', tono: 'warn' },
  en_venta: { label: 'En venta', tono: 'success' },
};

export const SIN_CATEGORIA = 'Sin categoría';

type Fila = Pick<
  ProductoMenu,
  'activo' | 'inventariable' | 'stock' | 'stock_minimo' | 'es_insumo' | 'tipo' | 'categoria_menu' | 'nombre' | 'codigo'
>;

/** First match wins; a product without stock control is never short of stock. */
export function estadoProducto(p: Pick<Fila, 'activo' | 'inventariable' | 'stock' | 'stock_minimo'>): EstadoProducto {
  if (Number(p.activo) === 0) return 'inactivo';
  if (Number(p.inventariable) === 1 && p.stock <= 0) return 'sin_stock';
  if (Number(p.inventariable) === 1 && p.stock <= p.stock_minimo && p.stock_minimo > 0) return 'stock_bajo';
  return 'en_venta';
}

/**
 * Whether a product is offered where a sale or an order is composed (point of sale, order screen,
 * public menu, quotes, recurring invoices): active and with a sale price. Ingredients and stock
 * items are kept at price 0 (the inventory's "Nuevo insumo" creates them so): offering them would
 * sell them at $ 0. The ingredient mark (`es_insumo`) is not the rule: "Nuevo insumo" leaves it
 * unset, and a priced product also used in a recipe (a soda sold alone and in a combo) carries it.
 */
export function esVendible(p: { activo: number; precio_venta: number }): boolean {
  return Number(p.activo) === 1 && Number(p.precio_venta) > 0;
}

/** The same rule in SQL, on the product table under `alias`. */
export const sqlVendible = (alias: string) => `${alias}.activo = 1 AND ${alias}.precio_venta > 0`;

/**
 * 1 when one of the given product ids is not for sale in the company (or no longer exists), else
 * 0: a part of a statement (the number's reservation of a sale carries it).
 */
export function algunoNoVendible(empresaId: number, ids: readonly number[]): ParteSql {
  const unicos = [...new Set(ids)];
  return (marca) => {
    if (unicos.length === 0) return '0';
    const empresa = marca(empresaId);
    const filas = unicos.map((id) => `(${marca(id)})`).join(', ');
    return `EXISTS (SELECT 1 FROM (VALUES ${filas}) v WHERE NOT EXISTS (
              SELECT 1 FROM producto p WHERE p.id = v.column1 AND p.empresa_id = ${empresa} AND ${sqlVendible('p')}))`;
  };
}

/** Of the given product ids, those that are not for sale in the company (or no longer exist). */
export async function productosNoVendibles(h: DbHandle, empresaId: number, ids: readonly number[]): Promise<number[]> {
  const unicos = [...new Set(ids)];
  if (unicos.length === 0) return [];
  const marcas = unicos.map((_, i) => `$${i + 2}`).join(', ');
  const vendibles = await h.select<{ id: number }>(
    `SELECT p.id FROM producto p WHERE p.empresa_id = $1 AND p.id IN (${marcas}) AND ${sqlVendible('p')}`,
    [empresaId, ...unicos],
  );
  const si = new Set(vendibles.map((f) => Number(f.id)));
  return unicos.filter((id) => !si.has(id));
}

export function tipoProducto(p: Pick<Fila, 'es_insumo' | 'tipo'>): 'Insumo' | 'Servicio' | 'Producto' {
  if (Number(p.es_insumo) === 1) return 'Insumo';
  return p.tipo === 'servicio' ? 'Servicio' : 'Producto';
}

export function categoriaProducto(p: Pick<Fila, 'categoria_menu'>): string {
  return p.categoria_menu ? p.categoria_menu : SIN_CATEGORIA;
}

/** Distinct category labels in order of first appearance. */
export function categoriasProductos(filas: readonly Pick<Fila, 'categoria_menu'>[]): string[] {
  return [...new Set(filas.map(categoriaProducto))];
}

export type PestanaProductos = 'todos' | 'en_venta' | 'insumos' | 'no_venta' | 'servicios';

export const PESTANAS_PRODUCTOS: readonly { clave: PestanaProductos; label: string; incluye: (p: Fila) => boolean }[] = [
  { clave: 'todos', label: 'Todos', incluye: () => true },
  { clave: 'en_venta', label: 'En venta', incluye: (p) => Number(p.activo) === 1 },
  { clave: 'insumos', label: 'Ingredientes / Insumos', incluye: (p) => Number(p.es_insumo) === 1 },
  { clave: 'no_venta', label: 'No en venta', incluye: (p) => Number(p.activo) === 0 },
  { clave: 'servicios', label: 'Servicios', incluye: (p) => p.tipo === 'servicio' },
];

export type TipoFiltro = 'todos' | 'producto' | 'servicio' | 'insumo';

export interface FiltroProductos {
  pestana: PestanaProductos;
  busqueda: string;
  categoria: string | null;
  tipo: TipoFiltro;
  estado: EstadoProducto | 'todos';
}

export const FILTRO_PRODUCTOS_INICIAL: FiltroProductos = {
  pestana: 'todos',
  busqueda: '',
  categoria: null,
  tipo: 'todos',
  estado: 'todos',
};

function coincideTipo(p: Fila, tipo: TipoFiltro): boolean {
  if (tipo === 'todos') return true;
  if (tipo === 'insumo') return Number(p.es_insumo) === 1;
  return p.tipo === tipo;
}

/** Tab, category, type, state and search, all at once. */
export function filtrarProductos<T extends Fila>(filas: readonly T[], f: FiltroProductos): T[] {
  const pestana = PESTANAS_PRODUCTOS.find((t) => t.clave === f.pestana) ?? PESTANAS_PRODUCTOS[0];
  const texto = f.busqueda.trim().toLowerCase();
  return filas.filter(
    (p) =>
      pestana.incluye(p) &&
      (f.categoria === null || categoriaProducto(p) === f.categoria) &&
      coincideTipo(p, f.tipo) &&
      (f.estado === 'todos' || estadoProducto(p) === f.estado) &&
      (texto === '' || p.nombre.toLowerCase().includes(texto) || (p.codigo ?? '').toLowerCase().includes(texto)),
  );
}

export interface ContadoresProductos {
  total: number;
  enVenta: number;
  stockBajo: number;
  sinStock: number;
}

export function contadoresProductos(filas: readonly Fila[]): ContadoresProductos {
  return {
    total: filas.length,
    enVenta: filas.filter((p) => Number(p.activo) === 1).length,
    stockBajo: filas.filter((p) => estadoProducto(p) === 'stock_bajo').length,
    sinStock: filas.filter((p) => estadoProducto(p) === 'sin_stock').length,
  };
}

/** The recipe's cost when it has one above 0, else the product's own cost. */
export function costoEfectivo(costoPropio: number, costoDeReceta: number): number {
  return costoDeReceta > 0 ? costoDeReceta : costoPropio;
}

/** Whole percent of the price left after the cost; 0 without a price. */
export function margenPct(precio: number, costo: number): number {
  return precio > 0 ? Math.round(((precio - costo) * 100) / precio) : 0;
}
