// Rounding and number texts of the dashboards and reports. Cents and pesos on screen come from
// the shared value rules.

import { alPrimerUso } from '../valores';

const numeroCOFormato = alPrimerUso(() => new Intl.NumberFormat('es-CO', { maximumFractionDigits: 3 }));

/** To a whole number, halves upwards (2.5 → 3). */
export function redondear(x: number): number {
  return Math.round(x) + 0;
}

/** A number in the es-CO form: "." between thousands, "," before at most three decimals. */
export function numeroCO(valor: number | null | undefined): string {
  return numeroCOFormato().format(typeof valor === 'number' && !Number.isNaN(valor) ? valor : 0);
}
