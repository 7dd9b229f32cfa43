// Geometry of the sales-and-expenses chart: a 520 × 180 drawing, points spread across it and
// heights against the largest value of both series (or 1).
import type { PuntoTendencia } from '../../domain/reportes/tablero';

export const ANCHO = 520;
export const ALTO = 180;
const BASE = 164;

export interface TrazadoTendencia {
  ventas: { x: string; y: string }[];
  /** "x,y" pairs of the sales line. */
  lineaVentas: string;
  /** The sales line closed down to the base line. */
  areaVentas: string;
  lineaGastos: string;
}

const uno = (n: number) => n.toFixed(1);

export function trazarTendencia(serie: readonly PuntoTendencia[]): TrazadoTendencia {
  const n = serie.length;
  const m = Math.max(1, ...serie.map((p) => p.ventas), ...serie.map((p) => p.gastos));
  const x = (i: number) => (n === 1 ? 8 : 8 + (i * (ANCHO - 16)) / (n - 1));
  const y = (v: number) => BASE - (v / m) * (ALTO - 32);
  const ventas = serie.map((p, i) => ({ x: uno(x(i)), y: uno(y(p.ventas)) }));
  const lineaVentas = ventas.map((p) => `${p.x},${p.y}`).join(' ');
  const areaVentas = n === 0 ? '' : `${uno(x(0))},${BASE} ${lineaVentas} ${uno(x(n - 1))},${BASE}`;
  const lineaGastos = serie.map((p, i) => `${uno(x(i))},${uno(y(p.gastos))}`).join(' ');
  return { ventas, lineaVentas, areaVentas, lineaGastos };
}
