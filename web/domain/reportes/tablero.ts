// The general dashboard's figures: this month's summary and the six-month trend. The summary takes
// the month of the stored UTC time; the trend walks back over local calendar months.
import type { DbHandle } from '../../lib/db/types';
import { num } from './numeros';
import { MESES_CORTOS, mesDesplazado, mesLocal, partesMes } from './periodos';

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

export async function resumenTablero(h: DbHandle, empresaId: number): Promise<ResumenTablero> {
  const [facturas, gastos, clientes, productos] = await Promise.all([
    h.select(
      `SELECT COALESCE(SUM(total), 0) AS total, COUNT(*) AS n FROM factura
        WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = strftime('%Y-%m', 'now') AND estado_dian != 'anulada'`,
      [empresaId],
    ),
    h.select(
      "SELECT COALESCE(SUM(total), 0) AS total FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = strftime('%Y-%m', 'now')",
      [empresaId],
    ),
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

export async function tendenciaSeisMeses(h: DbHandle, empresaId: number): Promise<TendenciaSeisMeses> {
  const actual = mesLocal(new Date());
  const serie: PuntoTendencia[] = [];
  for (let k = 5; k >= 0; k -= 1) {
    const mes = mesDesplazado(actual, k);
    const [ventas, gastos] = await Promise.all([
      h.select(
        `SELECT COALESCE(SUM(total), 0) AS total FROM factura
          WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2 AND estado_dian != 'anulada'`,
        [empresaId, mes],
      ),
      h.select("SELECT COALESCE(SUM(total), 0) AS total FROM gasto WHERE empresa_id = $1 AND strftime('%Y-%m', fecha) = $2", [
        empresaId,
        mes,
      ]),
    ]);
    serie.push({ etiqueta: MESES_CORTOS[partesMes(mes).mes - 1], ventas: num(ventas[0]?.total), gastos: num(gastos[0]?.total) });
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
