// Rounding and number texts of the dashboards and reports. Pesos are shown whole; sums that are
// stored or compared are kept in cents.

const pesosCO = new Intl.NumberFormat('es-CO', { style: 'currency', currency: 'COP', maximumFractionDigits: 0 });
const numeroCOFormato = new Intl.NumberFormat('es-CO', { maximumFractionDigits: 3 });

/** To a whole number, halves upwards (2.5 → 3). */
export function redondear(x: number): number {
  return Math.round(x) + 0;
}

/**
 * To cents, halves upwards. The machine epsilon lifts an amount that means an exact half cent but
 * is held a hair below it (1.005 is 1.00499999…).
 */
export function centavos(x: number): number {
  return Math.round((x + Number.EPSILON) * 100) / 100 + 0;
}

/** Whole pesos in the es-CO currency form ("$ 1.234"); a missing amount shows as 0. */
export function pesos(monto: number | null | undefined): string {
  const valor = typeof monto === 'number' && !Number.isNaN(monto) ? monto : 0;
  return pesosCO.format(redondear(valor));
}

/** A number in the es-CO form: "." between thousands, "," before at most three decimals. */
export function numeroCO(valor: number | null | undefined): string {
  return numeroCOFormato.format(typeof valor === 'number' && !Number.isNaN(valor) ? valor : 0);
}

/** A database cell read as a number: NULL, missing or text that is no number count as 0. */
export function num(valor: unknown): number {
  const n = typeof valor === 'number' ? valor : Number(valor ?? 0);
  return Number.isFinite(n) ? n : 0;
}
