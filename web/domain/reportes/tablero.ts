// The general dashboard's figures: this month's summary and the six-month trend, both by the shop's
// calendar months (an invoice's local month; an expense's own calendar date). A month's sales are
// those that stood when it ended (`cuentaEnPeriodo`), so a past month's bar matches its close.
import type { DbHandle } from '../../lib/db/types';
import { limitesMes, mesLocal, mesLocalSql, sumarMeses } from '../tiempo';
import { MESES_CORTOS } from './periodos';
import { cuentaEnPeriodo } from './vigencia';
import { num } from '../valores';

export interface ResumenTablero {
  ventasMes: number;
  facturasMes: number;
  gastosMes: number;
  clientes: number;
  productosCount: number;
}

export interface PuntoTendencia {
  etiqueta: string;
  ventas: number;
  gastos: number;
}

export interface TendenciaSeisMeses {
  serie: PuntoTendencia[];
  ventasMesAnterior: number;
  gastosMesAnterior: number;
}

/** Sales of the month $2, as they stood at $3, the instant it ends: take the params of `delMes`. */
const FACTURAS_DEL_MES = `SELECT COALESCE(SUM(total), 0) AS total, COUNT(*) AS n FROM factura
  WHERE empresa_id = $1 AND ${mesLocalSql('fecha')} = $2 AND ${cuentaEnPeriodo('factura', '$3')}`;
const delMes = (empresaId: number, mes: string) => [empresaId, mes, limitesMes(mes).hasta];
const GASTOS_DEL_MES = "SELECT COALESCE(SUM(total), 0) AS total FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2";

export async function resumenTablero(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ResumenTablero> {
  const mes = mesLocal(ahora);
  const [facturas, gastos, clientes, productos] = await Promise.all([
    h.select(FACTURAS_DEL_MES, delMes(empresaId, mes)),
    h.select(GASTOS_DEL_MES, [empresaId, mes]),
    h.select('SELECT COUNT(*) as cnt FROM cliente WHERE empresa_id = $1', [empresaId]),
    h.select('SELECT COUNT(*) as cnt FROM producto WHERE empresa_id = $1 AND activo = 1', [empresaId]),
  ]);
  return {
    ventasMes: num(facturas[0]?.total),
    facturasMes: num(facturas[0]?.n),
    gastosMes: num(gastos[0]?.total),
    clientes: num(clientes[0]?.cnt),
    productosCount: num(productos[0]?.cnt),
  };
}

export async function tendenciaSeisMeses(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<TendenciaSeisMeses> {
  const actual = mesLocal(ahora);
  const serie: PuntoTendencia[] = [];
  for (let k = 5; k >= 0; k -= 1) {
    const mes = sumarMeses(actual, -k);
    const [ventas, gastos] = await Promise.all([h.select(FACTURAS_DEL_MES, delMes(empresaId, mes)), h.select(GASTOS_DEL_MES, [empresaId, mes])]);
    serie.push({ etiqueta: MESES_CORTOS[Number(mes.slice(5, 7)) - 1], ventas: num(ventas[0]?.total), gastos: num(gastos[0]?.total) });
  }
  return { serie, ventasMesAnterior: serie[4].ventas, gastosMesAnterior: serie[4].gastos };
}

/**
 * Change against the previous month in percent: from nothing to something counts as +100 %,
 * nothing to nothing as 0 %.
 */
export function cambioMensual(actual: number, anterior: number): number {
  if (anterior > 0) return ((actual - anterior) / anterior) * 100;
  return actual > 0 ? 100 : 0;
}
