// The month's close: what was sold and spent, the income statement, the cash flow and the budget.
// Invoices and payments are in the month by their stored UTC time text; expenses by their date.
// A month's sales are its invoices as they stood when it ended, less the invoices of earlier months
// that credit notes of the month annulled (`ventasDelPeriodo`).
import type { DbHandle } from '../../lib/db/types';
import { comando, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { redondear } from './numeros';
import { diaLocalSql, diasDelMes, instanteSql, limitesMes } from '../tiempo';
import { lineasDelPeriodo, PERIODO_EN_PARAMETROS, ventasDelPeriodo } from './vigencia';
import { num, redondearCentavos } from '../valores';

export interface ResumenMesReporte {
  ventas_bruto: number;
  ventas_iva: number;
  ventas_total: number;
  /**
   * The month's count of invoices: those of the month that stand in its sales, less the invoices of
   * earlier months annulled by its credit notes (`anuladas_antes`), so months add up to what stands.
   */
  facturas: number;
  /** Invoices of earlier months annulled by credit notes of this month: taken off its figures. */
  anuladas_antes: number;
  gastos_subtotal: number;
  gastos_iva: number;
  gastos_total: number;
  gastos_count: number;
  /** Credit and debit notes dated in the month, of any state: they make the month worth a close. */
  notas: number;
}

export interface FilaTopProducto {
  nombre: string;
  cantidad: number;
  total: number;
}

export interface FilaTopCliente {
  nombre: string;
  total: number;
  facturas: number;
}

/** A day's sales: its invoices less the earlier invoices its credit notes annulled, each day a period. */
export interface VentaDiaria {
  dia: string;
  ventas: number;
  facturas: number;
}

export interface GastoCategoria {
  categoria: string;
  total: number;
}

export interface ResumenFinanciero {
  ventas_netas: number;
  costo_ventas: number;
  retenciones: number;
  gastos_por_categoria: GastoCategoria[];
  ventas_contado: number;
  abonos_recibidos: number;
  egresos: number;
}

export interface EstadoResultados {
  ventas_netas: number;
  costo_ventas: number;
  utilidad_bruta: number;
  margen_bruto: number;
  gastos_operativos: number;
  gastos_por_categoria: GastoCategoria[];
  utilidad_operativa: number;
  retenciones: number;
  utilidad_neta: number;
  margen_neto: number;
}

export interface FlujoCaja {
  entradas: number;
  salidas: number;
  flujo_neto: number;
}

export interface FilaPresupuesto {
  categoria: string;
  presupuesto: number;
  real: number;
  pct: number;
}

export const CATEGORIAS_PRESUPUESTO = ['inventario', 'arriendo', 'servicios', 'nomina', 'transporte', 'impuestos', 'otros'] as const;

/** Purchases of goods become cost when sold; they are no operating expense. */
const NO_OPERATIVAS = new Set(['inventario', 'mercancia', 'mercancía', 'compras']);

/**
 * The bounds of a month: its first and last calendar day for dates (expenses), and the instants of
 * the shop's month for stored times (`desde` inclusive, `hasta` exclusive), compared as instants.
 */
function rango(mes: string) {
  const { inicio, fin } = diasDelMes(mes);
  const { desde, hasta } = limitesMes(mes);
  return { inicio, fin, desde, hasta };
}

/** `col` lies in the month's instants $2..$3. */
const enMes = (col: string) => `${instanteSql(col)} >= $2 AND ${instanteSql(col)} < $3`;

/** The month's sales documents and their lines, for the params [empresaId, desde, hasta]. */
const VENTAS_DEL_MES = ventasDelPeriodo(PERIODO_EN_PARAMETROS);
const LINEAS_DEL_MES = lineasDelPeriodo(PERIODO_EN_PARAMETROS);
const VENTAS_POR_DIA_DEL_MES = ventasDelPeriodo({ ...PERIODO_EN_PARAMETROS, porDia: true });

export async function resumenMesReporte(h: DbHandle, mes: string, empresaId: number): Promise<ResumenMesReporte> {
  const r = rango(mes);
  const [v] = await h.select(
    `SELECT COALESCE(SUM(subtotal), 0) AS bruto, COALESCE(SUM(impuestos_total), 0) AS iva,
            COALESCE(SUM(total), 0) AS total, COALESCE(SUM(signo), 0) AS n,
            COALESCE(SUM(nota_id IS NOT NULL), 0) AS anuladas
       FROM ${VENTAS_DEL_MES} v`,
    [empresaId, r.desde, r.hasta],
  );
  const [g] = await h.select(
    `SELECT COALESCE(SUM(subtotal), 0) AS sub, COALESCE(SUM(iva_valor), 0) AS iva,
            COALESCE(SUM(total), 0) AS total, COUNT(*) AS n
       FROM gasto WHERE empresa_id = $1 AND fecha >= $2 AND fecha <= $3`,
    [empresaId, r.inicio, r.fin],
  );
  const [n] = await h.select(
    `SELECT COUNT(*) AS n FROM nota_fiscal nf JOIN factura f ON f.id = nf.factura_id
      WHERE f.empresa_id = $1 AND ${enMes('nf.fecha')}`,
    [empresaId, r.desde, r.hasta],
  );
  return {
    ventas_bruto: num(v?.bruto),
    ventas_iva: num(v?.iva),
    ventas_total: num(v?.total),
    facturas: num(v?.n),
    anuladas_antes: num(v?.anuladas),
    gastos_subtotal: num(g?.sub),
    gastos_iva: num(g?.iva),
    gastos_total: num(g?.total),
    gastos_count: num(g?.n),
    notas: num(n?.n),
  };
}

export async function topProductosMes(h: DbHandle, mes: string, empresaId: number): Promise<FilaTopProducto[]> {
  const r = rango(mes);
  const filas = await h.select(
    `SELECT l.descripcion AS nombre, SUM(l.cantidad) AS cantidad, SUM(l.total) AS total
       FROM ${LINEAS_DEL_MES} l
      GROUP BY l.descripcion ORDER BY total DESC LIMIT 5`,
    [empresaId, r.desde, r.hasta],
  );
  return filas.map((f) => ({ nombre: String(f.nombre), cantidad: num(f.cantidad), total: num(f.total) }));
}

export async function topClientesMes(h: DbHandle, mes: string, empresaId: number): Promise<FilaTopCliente[]> {
  const r = rango(mes);
  const filas = await h.select(
    `SELECT COALESCE(c.nombre, 'Consumidor Final') AS nombre, SUM(v.total) AS total, SUM(v.signo) AS facturas
       FROM ${VENTAS_DEL_MES} v LEFT JOIN cliente c ON c.id = v.cliente_id
      GROUP BY COALESCE(c.nombre, 'Consumidor Final') ORDER BY total DESC LIMIT 5`,
    [empresaId, r.desde, r.hasta],
  );
  return filas.map((f) => ({ nombre: String(f.nombre), total: num(f.total), facturas: num(f.facturas) }));
}

export async function ventasDiarias(h: DbHandle, mes: string, empresaId: number): Promise<VentaDiaria[]> {
  const r = rango(mes);
  const filas = await h.select(
    `SELECT ${diaLocalSql('v.fecha')} AS dia, SUM(v.total) AS ventas, SUM(v.signo) AS facturas
       FROM ${VENTAS_POR_DIA_DEL_MES} v
      GROUP BY dia ORDER BY dia`,
    [empresaId, r.desde, r.hasta],
  );
  return filas.map((f) => ({ dia: String(f.dia), ventas: num(f.ventas), facturas: num(f.facturas) }));
}

/**
 * The month's results and cash. A credit note of the month takes its earlier invoice off as every
 * figure does: its net sales, its withholdings, the cost of its goods (they came back), and, for a
 * cash sale, its money, as a cash sale annulled within its own month never counted as cashed.
 */
export async function resumenFinanciero(h: DbHandle, mes: string, empresaId: number): Promise<ResumenFinanciero> {
  const r = rango(mes);
  const [v] = await h.select(
    `SELECT COALESCE(SUM(subtotal), 0) AS netas, COALESCE(SUM(retenciones_total), 0) AS ret,
            COALESCE(SUM(CASE WHEN forma_pago = 'contado' THEN total ELSE 0 END), 0) AS contado
       FROM ${VENTAS_DEL_MES} v`,
    [empresaId, r.desde, r.hasta],
  );
  const [c] = await h.select(
    `SELECT COALESCE(SUM(l.cantidad * COALESCE(p.costo, 0)), 0) AS costo
       FROM ${LINEAS_DEL_MES} l LEFT JOIN producto p ON p.id = l.producto_id`,
    [empresaId, r.desde, r.hasta],
  );
  const categorias = await h.select(
    `SELECT COALESCE(categoria, 'otros') AS categoria, SUM(subtotal) AS total
       FROM gasto WHERE empresa_id = $1 AND fecha >= $2 AND fecha <= $3
      GROUP BY COALESCE(categoria, 'otros') ORDER BY total DESC`,
    [empresaId, r.inicio, r.fin],
  );
  const [g] = await h.select(
    'SELECT COALESCE(SUM(total), 0) AS total FROM gasto WHERE empresa_id = $1 AND fecha >= $2 AND fecha <= $3',
    [empresaId, r.inicio, r.fin],
  );
  // Payments of cash sales are already in the cash sales; only credit instalments add here.
  const [a] = await h.select(
    `SELECT COALESCE(SUM(p.monto), 0) AS abonos
       FROM pago p JOIN factura f ON f.id = p.factura_id
      WHERE f.empresa_id = $1 AND f.forma_pago = 'credito' AND ${enMes('p.fecha')}`,
    [empresaId, r.desde, r.hasta],
  );
  return {
    ventas_netas: num(v?.netas),
    costo_ventas: num(c?.costo),
    retenciones: num(v?.ret),
    gastos_por_categoria: categorias.map((f) => ({ categoria: String(f.categoria), total: num(f.total) })),
    ventas_contado: num(v?.contado),
    abonos_recibidos: num(a?.abonos),
    egresos: num(g?.total),
  };
}

export function estadoResultados(d: ResumenFinanciero): EstadoResultados {
  const ventas_netas = redondearCentavos(d.ventas_netas);
  const costo_ventas = redondearCentavos(d.costo_ventas);
  const utilidad_bruta = redondearCentavos(ventas_netas - costo_ventas);
  const operativas = d.gastos_por_categoria.filter((g) => !NO_OPERATIVAS.has((g.categoria ?? '').toLowerCase()));
  const gastos_operativos = redondearCentavos(operativas.reduce((s, g) => s + g.total, 0));
  const utilidad_operativa = redondearCentavos(utilidad_bruta - gastos_operativos);
  const retenciones = redondearCentavos(d.retenciones ?? 0);
  const utilidad_neta = redondearCentavos(utilidad_operativa - retenciones);
  return {
    ventas_netas,
    costo_ventas,
    utilidad_bruta,
    margen_bruto: ventas_netas > 0 ? redondearCentavos((utilidad_bruta / ventas_netas) * 100) : 0,
    gastos_operativos,
    gastos_por_categoria: operativas,
    utilidad_operativa,
    retenciones,
    utilidad_neta,
    margen_neto: ventas_netas > 0 ? redondearCentavos((utilidad_neta / ventas_netas) * 100) : 0,
  };
}

export function flujoCaja(d: Pick<ResumenFinanciero, 'ventas_contado' | 'abonos_recibidos' | 'egresos'>): FlujoCaja {
  const entradas = redondearCentavos(d.ventas_contado + d.abonos_recibidos);
  const salidas = redondearCentavos(d.egresos);
  return { entradas, salidas, flujo_neto: redondearCentavos(entradas - salidas) };
}

/** The spending caps of the company by category; a cap holds for every month. */
export async function leerPresupuesto(h: DbHandle, empresaId: number): Promise<Map<string, number>> {
  const filas = await h.select<{ categoria: string; monto: number }>(
    'SELECT categoria, monto FROM presupuesto WHERE empresa_id = $1',
    [empresaId],
  );
  return new Map(filas.map((f) => [f.categoria, num(f.monto)]));
}

export const PRESUPUESTO_NEGATIVO = 'El presupuesto no puede ser negativo.';

/** Stores the cap of one category of the active company (0 clears it); a negative cap is refused. */
export async function guardarPresupuesto(ctx: Contexto, categoria: string, monto: number): Promise<void> {
  exigirEscritura(ctx, 'reportes');
  const empresaId = exigirEmpresa(ctx);
  const valor = Number.isFinite(monto) ? monto : 0;
  if (valor < 0) throw new Error(PRESUPUESTO_NEGATIVO);
  await comando(ctx, 'reportes', async (tx) => {
    await tx.execute(
      `INSERT INTO presupuesto (empresa_id, categoria, monto, updated_at)
       VALUES ($1,$2,$3, CURRENT_TIMESTAMP)
       ON CONFLICT(empresa_id, categoria) DO UPDATE SET monto = excluded.monto, updated_at = CURRENT_TIMESTAMP`,
      [empresaId, categoria, valor],
    );
  });
}

export async function filasPresupuesto(h: DbHandle, empresaId: number, mes: string): Promise<FilaPresupuesto[]> {
  const topes = await h.select<{ categoria: string; monto: number }>(
    'SELECT categoria, monto FROM presupuesto WHERE empresa_id = $1',
    [empresaId],
  );
  const gasto = await h.select<{ categoria: string; total: number }>(
    `SELECT COALESCE(categoria, 'otros') AS categoria, SUM(total) AS total
       FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2
      GROUP BY COALESCE(categoria, 'otros')`,
    [empresaId, mes],
  );
  const tope = new Map(topes.map((t) => [t.categoria, num(t.monto)]));
  const real = new Map(gasto.map((g) => [g.categoria, num(g.total)]));
  const orden: string[] = [];
  for (const c of [...CATEGORIAS_PRESUPUESTO, ...topes.map((t) => t.categoria), ...gasto.map((g) => g.categoria)]) {
    if (!orden.includes(c)) orden.push(c);
  }
  const filas = orden
    .map((categoria) => {
      const presupuesto = tope.get(categoria) ?? 0;
      const gastado = real.get(categoria) ?? 0;
      const pct = presupuesto > 0 ? redondear((gastado / presupuesto) * 100) : gastado > 0 ? 999 : 0;
      return { categoria, presupuesto, real: gastado, pct };
    })
    .filter((f) => f.presupuesto > 0 || f.real > 0);
  // Array.prototype.sort is stable: equal amounts keep the order above.
  return filas.sort((a, b) => b.real - a.real);
}
