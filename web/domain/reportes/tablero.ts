// The general dashboard's figures: this month's summary and the six-month trend, both by the shop's
// calendar months (a sale's local month; an expense's own calendar date). A month's sales are those
// of its close (`ventasDelPeriodo`): its invoices as they stood when it ended, less the earlier ones
// its credit notes annulled, so a past month's bar matches its close.
import type { DbHandle } from '../../lib/db/types';
import { limitesMes, mesLocal, sumarMeses } from '../tiempo';
import { MESES_CORTOS } from './periodos';
import { CUENTA_DE_VENTAS } from './vigencia';
import { num } from '../valores';

export interface ResumenTablero {
  ventasMes: number;
  /** Counted as the month's close counts them: less the earlier invoices annulled this month. */
  facturasMes: number;
  /** Invoices of earlier months annulled by credit notes of this month. */
  anuladasMes: number;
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

/** The params of a month's sales (`CUENTA_DE_VENTAS`): the company and the month's instants. */
const delMes = (empresaId: number, mes: string) => {
  const { desde, hasta } = limitesMes(mes);
  return [empresaId, desde, hasta];
};
const GASTOS_DEL_MES = "SELECT COALESCE(SUM(total), 0) AS total FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2";

export async function resumenTablero(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ResumenTablero> {
  const mes = mesLocal(ahora);
  const [facturas, gastos, clientes, productos] = await Promise.all([
    h.select(CUENTA_DE_VENTAS, delMes(empresaId, mes)),
    h.select(GASTOS_DEL_MES, [empresaId, mes]),
    h.select('SELECT COUNT(*) as cnt FROM cliente WHERE empresa_id = $1', [empresaId]),
    h.select('SELECT COUNT(*) as cnt FROM producto WHERE empresa_id = $1 AND activo = 1', [empresaId]),
  ]);
  return {
    ventasMes: num(facturas[0]?.total),
    facturasMes: num(facturas[0]?.n),
    anuladasMes: num(facturas[0]?.anuladas),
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
    const [ventas, gastos] = await Promise.all([h.select(CUENTA_DE_VENTAS, delMes(empresaId, mes)), h.select(GASTOS_DEL_MES, [empresaId, mes])]);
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
