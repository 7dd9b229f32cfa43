// Geometry of the sales-and-expenses chart: a 520 × 180 drawing, points spread across it and
// heights on the charts' shared scale over both series (at least 1 at the top; a month below zero
// takes the bottom, with the zero line between).
import { verticalScale } from '../../components/charts';
import type { PuntoTendencia } from '../../domain/reportes/tablero';

export const ANCHO = 520;
export const ALTO = 180;
/** Room above the top value and below the bottom one. */
const MARGEN = 16;

export interface TrazadoTendencia {
  ventas: { x: string; y: string }[];
  /** "x,y" pairs of the sales line. */
  lineaVentas: string;
  /** The sales line closed down to the zero line. */
  areaVentas: string;
  lineaGastos: string;
  /** The height of the zero line when a month is below zero (it then stands above the bottom), else null. */
  cero: string | null;
}

const uno = (n: number) => n.toFixed(1);

export function trazarTendencia(serie: readonly PuntoTendencia[]): TrazadoTendencia {
  const n = serie.length;
  const escala = verticalScale([...serie.map((p) => p.ventas), ...serie.map((p) => p.gastos)], { height: ALTO, margin: MARGEN });
  const x = (i: number) => (n === 1 ? 8 : 8 + (i * (ANCHO - 16)) / (n - 1));
  const y = (v: number) => uno(escala.y(v));
  const cero = escala.negative ? uno(escala.zero) : null;
  const base = cero ?? String(ALTO - MARGEN);
  const ventas = serie.map((p, i) => ({ x: uno(x(i)), y: y(p.ventas) }));
  const lineaVentas = ventas.map((p) => `${p.x},${p.y}`).join(' ');
  const areaVentas = n === 0 ? '' : `${uno(x(0))},${base} ${lineaVentas} ${uno(x(n - 1))},${base}`;
  const lineaGastos = serie.map((p, i) => `${uno(x(i))},${y(p.gastos)}`).join(' ');
  return { ventas, lineaVentas, areaVentas, lineaGastos, cero };
}
