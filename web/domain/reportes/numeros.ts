// Rounding and number texts of the dashboards and reports. Cents and pesos on screen come from
// the shared value rules.

import { alPrimerUso, SIGNO_MENOS } from '../valores';

const numeroCOFormato = alPrimerUso(() => new Intl.NumberFormat('es-CO', { maximumFractionDigits: 3 }));

/** To a whole number, halves upwards (2.5 → 3). */
export function redondear(x: number): number {
  return Math.round(x) + 0;
}

/**
 * A number in the es-CO form: "." between thousands, "," before at most three decimals, and a
 * negative one with the minus sign in front, as amounts are shown everywhere (`SIGNO_MENOS`).
 */
export function numeroCO(valor: number | null | undefined): string {
  const n = typeof valor === 'number' && !Number.isNaN(valor) ? valor : 0;
  const texto = numeroCOFormato().format(Math.abs(n));
  // What rounds to nothing has no sign.
  return n < 0 && /[1-9]/.test(texto) ? `${SIGNO_MENOS}${texto}` : texto;
}
