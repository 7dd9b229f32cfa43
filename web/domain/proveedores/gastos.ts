// Expenses: what the business pays out. One write (a cash expense) and the figures of the
// expenses page: month, day average, year, pending payables, categories and the days of the month.
import type { DbHandle } from '../../lib/db/types';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { resumenPorPagar } from './por-pagar';
import { clavesProveedores } from './proveedores';
import { diaLocal, diasDelMes, formatFechaNumerica, leerFecha } from '../tiempo';
import { participaciones, textoONulo } from '../valores';

export const clavesGastos = {
  panel: (empresaId: number | null) => clavesProveedores(empresaId, 'gastos-panel'),
};

/** The newest expenses the page lists (and its categories are counted over). */
export const LIMITE_LISTA_GASTOS = 300;

/** Categories offered in the expense dialog after the ones already used. */
export const CATEGORIAS_SUGERIDAS = ['Operativos', 'Servicios', 'Mantenimiento', 'Administrativos', 'Otros'] as const;

export const CATEGORIA_POR_DEFECTO = 'Otros';

export interface FilaGasto {
  id: number;
  fecha: string;
  descripcion: string | null;
  categoria: string | null;
  numero_factura: string | null;
  total: number;
  proveedor: string | null;
}

export interface CategoriaGasto {
  categoria: string;
  total: number;
  /** Share of all categories, whole percent (`participaciones`); null at or below zero. */
  pct: number | null;
}

export interface PanelGastos {
  lista: FilaGasto[];
  totalMes: number;
  totalAno: number;
  promedioDiario: number;
  pendientesTotal: number;
  pendientesCount: number;
  porCategoria: CategoriaGasto[];
  /** One sum per day of the current month, day 1 first. */
  serieDia: number[];
}

export interface NuevoGasto {
  fecha: string;
  descripcion: string;
  categoria: string | null;
  total: number;
}

export const FALTA_FECHA_GASTO = 'El gasto necesita una fecha.';
export const FECHA_GASTO_INVALIDA = 'La fecha del gasto no es válida: usá el formato AAAA-MM-DD.';
export const MONTO_GASTO_INVALIDO = 'El monto del gasto debe ser mayor a cero.';

// ---------------------------------------------------------------------------------------------
// Rules


/** The label an expense is grouped and shown under. */
export function etiquetaCategoria(categoria: string | null | undefined): string {
  return categoria == null || categoria.trim() === '' ? CATEGORIA_POR_DEFECTO : categoria;
}

/** Whether a text names a real calendar day in the form YYYY-MM-DD. */
export function esFechaCalendario(texto: string): boolean {
  return leerFecha(texto) === texto;
}

/** A stored expense date as dd/mm/yyyy; a text that is not a date is shown unchanged. */
export function fechaGasto(texto: string): string {
  const dia = leerFecha(texto.slice(0, 10));
  return dia ? formatFechaNumerica(dia) : texto;
}

/** Sums per category label, largest first, with each one's whole-percent share (`participaciones`). */
export function agruparPorCategoria(lista: readonly FilaGasto[]): CategoriaGasto[] {
  const sumas = new Map<string, number>();
  for (const g of lista) {
    const etiqueta = etiquetaCategoria(g.categoria);
    sumas.set(etiqueta, (sumas.get(etiqueta) ?? 0) + Number(g.total));
  }
  const categorias = [...sumas.entries()].map(([categoria, total]) => ({ categoria, total })).sort((a, b) => b.total - a.total);
  const partes = participaciones(categorias.map((c) => c.total));
  return categorias.map((c, i) => ({ ...c, pct: partes[i] }));
}

/** The category labels in the order they first appear (newest expense first), with their row counts. */
export function categoriasEnLista(lista: readonly FilaGasto[]): { categoria: string; cantidad: number }[] {
  const cuentas = new Map<string, number>();
  for (const g of lista) {
    const etiqueta = etiquetaCategoria(g.categoria);
    cuentas.set(etiqueta, (cuentas.get(etiqueta) ?? 0) + 1);
  }
  return [...cuentas.entries()].map(([categoria, cantidad]) => ({ categoria, cantidad }));
}

export function filtrarGastos(lista: readonly FilaGasto[], categoria: string | null, busqueda: string): FilaGasto[] {
  const q = busqueda.trim().toLowerCase();
  return lista.filter(
    (g) =>
      (categoria === null || etiquetaCategoria(g.categoria) === categoria) &&
      (q === '' || (g.descripcion ?? '').toLowerCase().includes(q) || (g.proveedor ?? '').toLowerCase().includes(q)),
  );
}

// ---------------------------------------------------------------------------------------------
// Repository

export async function insertarGasto(h: DbHandle, empresaId: number, g: NuevoGasto): Promise<number> {
  const { lastInsertId } = await h.execute(
    `INSERT INTO gasto (empresa_id, fecha, descripcion, categoria, subtotal, iva_valor, retencion, total)
     VALUES ($1, $2, $3, $4, $5, 0, 0, $5)`,
    [empresaId, g.fecha, textoONulo(g.descripcion), textoONulo(g.categoria), g.total],
  );
  return Number(lastInsertId);
}

/**
 * The page's figures. Expense dates are calendar dates, compared as stored with the shop's year
 * and month; an expense on the 1st counts in this month wherever the device is.
 */
export async function panelGastos(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<PanelGastos> {
  const hoy = diaLocal(ahora);
  const mes = hoy.slice(0, 7);
  const anio = hoy.slice(0, 4);
  const [lista, [mesFila], [anoFila], dias, pendientes] = await Promise.all([
    h.select<FilaGasto>(
      `SELECT g.id, g.fecha, g.descripcion, g.categoria, g.numero_factura, g.total, p.nombre AS proveedor
         FROM gasto g
         LEFT JOIN proveedor p ON p.id = g.proveedor_id
        WHERE g.empresa_id = $1
        ORDER BY g.fecha DESC, g.id DESC
        LIMIT ${LIMITE_LISTA_GASTOS}`,
      [empresaId],
    ),
    h.select<{ s: number }>(
      "SELECT COALESCE(SUM(total), 0) AS s FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2",
      [empresaId, mes],
    ),
    h.select<{ s: number }>(
      "SELECT COALESCE(SUM(total), 0) AS s FROM gasto WHERE empresa_id = $1 AND strftime('%Y', fecha) = $2",
      [empresaId, anio],
    ),
    h.select<{ dia: number; s: number }>(
      `SELECT CAST(strftime('%d', fecha) AS INTEGER) AS dia, SUM(total) AS s
         FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2
        GROUP BY dia`,
      [empresaId, mes],
    ),
    // The payables never make the panel fail.
    resumenPorPagar(h, empresaId, ahora).catch(() => ({ total: 0, proveedores: 0 })),
  ]);
  const totalMes = Number(mesFila?.s ?? 0);
  const diasMes = Number(diasDelMes(mes).fin.slice(8, 10));
  const porDia = new Map(dias.map((d) => [Number(d.dia), Number(d.s)]));
  const filas = lista.map((g) => ({ ...g, total: Number(g.total) }));
  return {
    lista: filas,
    totalMes,
    totalAno: Number(anoFila?.s ?? 0),
    promedioDiario: Math.round(totalMes / Math.max(1, Number(hoy.slice(8, 10)))),
    pendientesTotal: pendientes.total,
    pendientesCount: pendientes.proveedores,
    porCategoria: agruparPorCategoria(filas),
    serieDia: Array.from({ length: diasMes }, (_, i) => porDia.get(i + 1) ?? 0),
  };
}

// ---------------------------------------------------------------------------------------------
// Commands and queries

/**
 * Records a cash expense. A date is required: an expense stored without one would be left out of
 * every total.
 */
export async function registrarGasto(ctx: Contexto, g: NuevoGasto): Promise<number> {
  return comando(ctx, 'gastos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const fecha = (g.fecha ?? '').trim();
    if (fecha === '') throw new Error(FALTA_FECHA_GASTO);
    if (!esFechaCalendario(fecha)) throw new Error(FECHA_GASTO_INVALIDA);
    if (!(g.total > 0) || !Number.isFinite(g.total)) throw new Error(MONTO_GASTO_INVALIDO);
    return insertarGasto(tx, empresaId, { ...g, fecha });
  });
}

export const consultarPanelGastos = (ctx: Contexto, ahora?: Date) =>
  consulta(ctx, 'gastos', (h) => panelGastos(h, exigirEmpresa(ctx), ahora));
