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

/**
 * A share of a ring's whole (`participaciones`) as a legend writes it: "22,2%", and "—" for a figure
 * that has none, at or below zero, which the ring gives no room (a 0% would read as a sliver of it).
 */
export function textoParticipacion(parte: number | null): string {
  return parte === null ? '—' : `${numeroCO(parte)}%`;
}

/**
 * A count with its noun agreeing in number with the figure written: the singular for 1 and for −1
 * ("1 factura", "−1 factura": a day whose note took one invoice off), the plural for any other
 * figure ("0 facturas", "2 facturas", "1,5 kilos").
 */
export function cantidad(n: number | null | undefined, uno: string, varios: string): string {
  const cifra = numeroCO(n);
  return `${cifra} ${cifra === '1' || cifra === `${SIGNO_MENOS}1` ? uno : varios}`;
}

/**
 * A period's count of invoices as a close tells it: when its credit notes annulled invoices of
 * earlier periods, those of the period and, after the minus sign, those taken off ("3 facturas − 1
 * anulada de un mes anterior"). `cuentan` is the period's count, already net of them.
 */
export function conteoConAnuladas(cuentan: number, anuladas: number, uno: string, varios: string): string {
  if (anuladas === 0) return cantidad(cuentan, uno, varios);
  const menos = cantidad(anuladas, 'anulada de un mes anterior', 'anuladas de meses anteriores');
  return `${cantidad(cuentan + anuladas, uno, varios)} ${SIGNO_MENOS} ${menos}`;
}
