// The stock ledger of the inventory page: entries, exits and count adjustments with the weighted
// average cost, the company's main warehouse that tags every movement, the newest movements of any
// origin, and the figures of the page (states, counters, value by category, filters).
import type { DbHandle } from '../../lib/db/types';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { participaciones, redondearCentavos } from '../valores';
import { productoVuelveALaNube } from '../empresas/nube';

export type TipoMovimiento = 'entrada' | 'salida' | 'ajuste';

export interface MovimientoInventario {
  producto_id: number;
  tipo: TipoMovimiento;
  /** For an adjustment, the stock counted. */
  cantidad: number;
  costo_unit?: number | null;
  bodega_id?: number | null;
  motivo?: string | null;
}

export interface MovimientoReciente {
  id: number;
  fecha: string;
  tipo: TipoMovimiento;
  cantidad: number;
  costo_unit: number;
  producto: string;
  unidad: string;
}

export const CANTIDAD_NEGATIVA = 'La cantidad no puede ser negativa';
export const PRODUCTO_NO_ENCONTRADO = 'Producto no encontrado';

/** The rows an inventory page works with (a subset of the catalogue's product list). */
export interface ItemInventario {
  id: number;
  codigo: string | null;
  nombre: string;
  categoria_menu: string | null;
  unidad_medida: string;
  stock: number;
  stock_minimo: number;
  costo: number;
  inventariable: number;
  es_insumo: number;
}

export type EstadoStock = 'sin_stock' | 'stock_bajo' | 'en_stock';

export const ESTADOS_STOCK: Readonly<Record<EstadoStock, { label: string; tono: 'danger' | 'warn' | 'success' }>> = {
  sin_stock: { label: 'Sin stock', tono: 'danger' },
  stock_bajo: { label: 'Stock bajo', tono: 'warn' },
  en_stock: { label: 'En stock', tono: 'success' },
};

export const SIN_CATEGORIA = 'Sin categoría';

/** Colours of the donut's slices, by rank of value. */
export const COLORES_RESUMEN = ['#ef4444', '#10b981', '#f59e0b', '#0ea5e9', '#8b5cf6', '#ec4899'] as const;

// ---------------------------------------------------------------------------------------------
// Rules

/**
 * What a movement does to a product: the stock change, the quantity stored on the movement
 * (signed for an adjustment) and the cost afterwards. Only an entry with a unit cost moves the
 * cost, as the weighted average of what was there (with its sign, also below zero) and what came
 * in, in cents; when the stock after it is not above 0 the cost stays.
 */
export function calcularMovimiento(
  actual: { stock: number; costo: number },
  mov: Pick<MovimientoInventario, 'tipo' | 'cantidad' | 'costo_unit'>,
): { cambio: number; cantidadGuardada: number; stockNuevo: number; costoNuevo: number } {
  if (!(mov.cantidad >= 0)) throw new Error(CANTIDAD_NEGATIVA);
  const stock = Number(actual.stock);
  const costo = Number(actual.costo);
  const cambio = mov.tipo === 'entrada' ? mov.cantidad : mov.tipo === 'salida' ? -mov.cantidad : mov.cantidad - stock;
  const cantidadGuardada = mov.tipo === 'ajuste' ? cambio : mov.cantidad;
  const stockNuevo = stock + cambio;
  const costoUnit = Number(mov.costo_unit ?? 0);
  const costoNuevo =
    mov.tipo === 'entrada' && costoUnit > 0 && stockNuevo > 0
      ? redondearCentavos((stock * costo + mov.cantidad * costoUnit) / stockNuevo)
      : costo;
  return { cambio, cantidadGuardada, stockNuevo, costoNuevo };
}

export function estadoStock(item: Pick<ItemInventario, 'stock' | 'stock_minimo'>): EstadoStock {
  if (item.stock <= 0) return 'sin_stock';
  if (item.stock <= item.stock_minimo && item.stock_minimo > 0) return 'stock_bajo';
  return 'en_stock';
}

/** The products that are inventory-controlled or marked as ingredients. */
export function itemsDeInventario<T extends Pick<ItemInventario, 'inventariable' | 'es_insumo'>>(productos: readonly T[]): T[] {
  return productos.filter((p) => Number(p.inventariable) === 1 || Number(p.es_insumo) === 1);
}

export function categoriaDe(item: Pick<ItemInventario, 'categoria_menu'>): string {
  return item.categoria_menu ? item.categoria_menu : SIN_CATEGORIA;
}

/** The distinct categories in order of first appearance. */
export function categoriasDe(items: readonly Pick<ItemInventario, 'categoria_menu'>[]): string[] {
  return [...new Set(items.map(categoriaDe))];
}

export interface ContadoresInventario {
  total: number;
  valor: number;
  stockBajo: number;
  sinStock: number;
}

export function contadoresInventario(items: readonly ItemInventario[]): ContadoresInventario {
  return {
    total: items.length,
    valor: items.reduce((s, i) => s + i.stock * i.costo, 0),
    stockBajo: items.filter((i) => estadoStock(i) === 'stock_bajo').length,
    sinStock: items.filter((i) => estadoStock(i) === 'sin_stock').length,
  };
}

export interface ValorCategoria {
  categoria: string;
  valor: number;
  /** Whole percent of what the ring draws of the six (`participaciones`); null at or below zero. */
  pct: number | null;
  color: string;
}

/** Value per category, highest first, the first six with their colour and share of the ring they make. */
export function resumenPorCategoria(items: readonly ItemInventario[]): { total: number; categorias: ValorCategoria[] } {
  const valores = new Map<string, number>();
  for (const i of items) valores.set(categoriaDe(i), (valores.get(categoriaDe(i)) ?? 0) + i.stock * i.costo);
  const suma = [...valores.values()].reduce((s, v) => s + v, 0);
  const seis = [...valores.entries()].sort((a, b) => b[1] - a[1]).slice(0, COLORES_RESUMEN.length);
  const partes = participaciones(seis.map(([, valor]) => valor));
  const categorias = seis.map(([categoria, valor], i) => ({ categoria, valor, pct: partes[i], color: COLORES_RESUMEN[i] }));
  return { total: suma, categorias };
}

export interface FiltroInventario {
  categoria: string | null;
  busqueda: string;
  estado: EstadoStock | 'todos';
}

export function filtrarInventario<T extends ItemInventario>(items: readonly T[], f: FiltroInventario): T[] {
  const texto = f.busqueda.trim().toLowerCase();
  return items.filter(
    (i) =>
      (f.categoria === null || categoriaDe(i) === f.categoria) &&
      (texto === '' || i.nombre.toLowerCase().includes(texto) || (i.codigo ?? '').toLowerCase().includes(texto)) &&
      (f.estado === 'todos' || estadoStock(i) === f.estado),
  );
}

/** A movement reads as incoming when it is an entry or an adjustment upwards. */
export function esEntrada(m: Pick<MovimientoReciente, 'tipo' | 'cantidad'>): boolean {
  return m.tipo === 'entrada' || (m.tipo === 'ajuste' && m.cantidad >= 0);
}

/** One decimal, halves upwards. */
export function unDecimal(n: number): number {
  return Math.round(n * 10) / 10 + 0;
}

// ---------------------------------------------------------------------------------------------
// Repository

/** The company's main warehouse, created the first time a movement needs it. */
export async function bodegaPrincipal(h: DbHandle, empresaId: number): Promise<number> {
  const [fila] = await h.select<{ id: number }>(
    'SELECT id FROM bodega WHERE empresa_id = $1 ORDER BY es_principal DESC, id LIMIT 1',
    [empresaId],
  );
  if (fila) return Number(fila.id);
  const { lastInsertId } = await h.execute(
    "INSERT INTO bodega (empresa_id, nombre, es_principal) VALUES ($1, 'Principal', 1)",
    [empresaId],
  );
  return Number(lastInsertId);
}

/**
 * Records one movement on the handle it is given: reads the product within the company, moves its
 * stock relative to what is stored (so a sale recorded meanwhile is kept), sets the cost and writes
 * the movement row. Callers run it inside their transaction.
 */
export async function aplicarMovimientoInventario(h: DbHandle, empresaId: number, mov: MovimientoInventario): Promise<void> {
  if (!(Number(mov.cantidad) >= 0)) throw new Error(CANTIDAD_NEGATIVA);
  const [producto] = await h.select<{ stock: number; costo: number }>(
    'SELECT stock, costo FROM producto WHERE id = $1 AND empresa_id = $2',
    [mov.producto_id, empresaId],
  );
  if (!producto) throw new Error(PRODUCTO_NO_ENCONTRADO);
  const r = calcularMovimiento(producto, mov);
  await h.execute(
    `UPDATE producto SET stock = stock + $1, costo = $2, updated_at = CURRENT_TIMESTAMP, ${productoVuelveALaNube()} WHERE id = $3`,
    [r.cambio, r.costoNuevo, mov.producto_id],
  );
  const bodega = mov.bodega_id ?? (await bodegaPrincipal(h, empresaId));
  const motivo = mov.motivo?.trim() ? mov.motivo.trim() : null;
  await h.execute(
    `INSERT INTO movimiento_inventario (producto_id, fecha, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas,
                                        bodega_id, motivo)
     VALUES ($1, datetime('now'), $2, $3, $4, 'ajuste', NULL, NULL, $5, $6)`,
    [mov.producto_id, mov.tipo, r.cantidadGuardada, Number(mov.costo_unit ?? 0) || 0, bodega, motivo],
  );
}

/** The newest movements of the company's products, of every origin. */
export async function movimientosRecientes(h: DbHandle, empresaId: number, limite = 6): Promise<MovimientoReciente[]> {
  return h.select<MovimientoReciente>(
    `SELECT m.id, m.fecha, m.tipo, m.cantidad, m.costo_unit, p.nombre AS producto, p.unidad_medida AS unidad
       FROM movimiento_inventario m JOIN producto p ON p.id = m.producto_id
      WHERE p.empresa_id = $1
      ORDER BY m.fecha DESC, m.id DESC
      LIMIT $2`,
    [empresaId, limite],
  );
}

// ---------------------------------------------------------------------------------------------
// Commands and queries

/** An entry, an exit or a count adjustment of one product of the active company, in one step. */
export async function registrarMovimientoInventario(ctx: Contexto, mov: MovimientoInventario): Promise<void> {
  await comando(ctx, 'inventario', (tx) => aplicarMovimientoInventario(tx, exigirEmpresa(ctx), mov));
}

export async function consultarMovimientosRecientes(ctx: Contexto, limite = 6): Promise<MovimientoReciente[]> {
  return consulta(ctx, 'inventario', (h) => movimientosRecientes(h, exigirEmpresa(ctx), limite));
}
