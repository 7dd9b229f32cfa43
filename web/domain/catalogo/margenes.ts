// Costs and margins: for every active priced product, its price against its effective cost (the
// recipe's when it has one, else its own) and the estimated profit of the last 30 days. Revenue is
// taken before VAT, as price and cost are: the VAT collected is owed, never profit.
import type { DbHandle } from '../../lib/db/types';
import { consulta, exigirEmpresa, type Contexto } from '../contexto';
import { inicioVentana30 } from './menu-admin';
import { costoEfectivo as elegirCosto, margenPct as pctSobrePrecio } from './productos';

export interface FilaMargen {
  id: number;
  nombre: string;
  categoria: string | null;
  precio: number;
  costo_directo: number;
  /** Σ recipe quantity × the ingredient's current cost; 0 without recipe. */
  costo_receta: number;
  vendidos30: number;
  /** Revenue of those units before VAT (the lines' subtotals). */
  ingresos30: number;
}

export interface MargenCalculado extends FilaMargen {
  costoEfectivo: number;
  margenPct: number;
  ganancia30: number;
  conCosto: boolean;
}

/** Below this percent a margin is low. */
export const MARGEN_BAJO = 20;

export type OrdenMargenes = 'ganancia' | 'margen' | 'vendidos';

// ---------------------------------------------------------------------------------------------
// Rules

export function calcularMargen(f: FilaMargen): MargenCalculado {
  const costo = elegirCosto(f.costo_directo, f.costo_receta);
  return {
    ...f,
    costoEfectivo: costo,
    margenPct: pctSobrePrecio(f.precio, costo),
    ganancia30: Math.round(f.ingresos30 - costo * f.vendidos30) + 0,
    conCosto: costo > 0,
  };
}

export interface ContadoresMargenes {
  margenPromedio: number;
  ganancia: number;
  margenBajo: number;
  sinCosto: number;
}

export function contadoresMargenes(filas: readonly MargenCalculado[]): ContadoresMargenes {
  const conCosto = filas.filter((f) => f.conCosto);
  return {
    margenPromedio: conCosto.length === 0 ? 0 : Math.round(conCosto.reduce((s, f) => s + f.margenPct, 0) / conCosto.length),
    ganancia: filas.reduce((s, f) => s + f.ganancia30, 0),
    margenBajo: conCosto.filter((f) => f.margenPct < MARGEN_BAJO).length,
    sinCosto: filas.length - conCosto.length,
  };
}

export function categoriaMargen(f: Pick<FilaMargen, 'categoria'>): string {
  return f.categoria ? f.categoria : 'Sin categoría';
}

/** A stable sort: equal keys keep the list's order (category, name). */
export function ordenarMargenes(filas: readonly MargenCalculado[], orden: OrdenMargenes): MargenCalculado[] {
  const clave = (f: MargenCalculado) => (orden === 'ganancia' ? f.ganancia30 : orden === 'margen' ? f.margenPct : f.vendidos30);
  return [...filas].sort((a, b) => clave(b) - clave(a));
}

export type TonoMargen = 'gris' | 'verde' | 'ambar' | 'rojo';

export function tonoMargen(f: Pick<MargenCalculado, 'conCosto' | 'margenPct'>): TonoMargen {
  if (!f.conCosto) return 'gris';
  if (f.margenPct >= 40) return 'verde';
  if (f.margenPct >= MARGEN_BAJO) return 'ambar';
  return 'rojo';
}

// ---------------------------------------------------------------------------------------------
// Repository and query

export async function listarMargenes(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<FilaMargen[]> {
  const filas = await h.select<FilaMargen>(
    `SELECT p.id, p.nombre, p.categoria_menu AS categoria, p.precio_venta AS precio, p.costo AS costo_directo,
            COALESCE(r.costo_receta, 0) AS costo_receta,
            COALESCE(v.vendidos30, 0) AS vendidos30, COALESCE(v.ingresos30, 0) AS ingresos30
       FROM producto p
       LEFT JOIN (SELECT ri.producto_id, SUM(ri.cantidad * ins.costo) AS costo_receta
                    FROM receta_item ri JOIN producto ins ON ins.id = ri.insumo_id
                   GROUP BY ri.producto_id) r ON r.producto_id = p.id
       LEFT JOIN (SELECT fi.producto_id, SUM(fi.cantidad) AS vendidos30, SUM(fi.subtotal) AS ingresos30
                    FROM factura_item fi JOIN factura f ON f.id = fi.factura_id
                   WHERE f.empresa_id = $1 AND f.estado_dian != 'anulada' AND datetime(f.fecha) >= $2
                   GROUP BY fi.producto_id) v ON v.producto_id = p.id
      WHERE p.empresa_id = $1 AND p.activo = 1 AND p.precio_venta > 0
      ORDER BY p.categoria_menu, p.nombre, p.id`,
    [empresaId, inicioVentana30(ahora)],
  );
  return filas.map((f) => ({
    ...f,
    precio: Number(f.precio),
    costo_directo: Number(f.costo_directo),
    costo_receta: Number(f.costo_receta),
    vendidos30: Number(f.vendidos30),
    ingresos30: Number(f.ingresos30),
  }));
}

export async function consultarMargenes(ctx: Contexto, ahora: Date = new Date()): Promise<FilaMargen[]> {
  return consulta(ctx, 'reportes', (h) => listarMargenes(h, exigirEmpresa(ctx), ahora));
}
