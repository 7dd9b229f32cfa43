// Small rules on values that every area shares, so each has one meaning: cents, numbers read from
// the database, optional texts and pesos on screen. Rules only, no I/O; the domain and the pages
// import them alike.

/**
 * A formatter made on its first use. The platform's first es-CO formatter of a page loads the
 * locale's data (some 150 ms on a slow computer): made at a module's start it lengthened the app's
 * start by that much, in one task with everything else the start runs.
 */
export function alPrimerUso<T>(crear: () => T): () => T {
  let hecho: T | undefined;
  return () => (hecho ??= crear());
}

const pesosCO = alPrimerUso(() => new Intl.NumberFormat('es-CO', { style: 'currency', currency: 'COP', maximumFractionDigits: 0 }));

/**
 * Loads the locale's data in a task of its own (the app calls it while the database opens), so
 * neither the start nor the first screen's render carries it.
 */
export function prepararFormatos(): void {
  pesosCO();
}

/**
 * To cents, halves upwards. The machine epsilon lifts an amount that means an exact half cent but
 * is held a hair below it; adding 0 turns −0 into 0.
 */
export function redondearCentavos(x: number): number {
  return Math.round((x + Number.EPSILON) * 100) / 100 + 0;
}

/** A database cell read as a number: NULL, missing or text that is no number count as 0. */
export function num(valor: unknown): number {
  const n = typeof valor === 'number' ? valor : Number(valor ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/** A text as stored: trimmed, and null when nothing is left. */
export function textoONulo(texto: string | null | undefined): string | null {
  const t = (texto ?? '').trim();
  return t === '' ? null : t;
}

/** The text with its first letter in upper case. */
export function capitalizar(texto: string): string {
  return texto.charAt(0).toUpperCase() + texto.slice(1);
}

/** Names as a sentence lists them: "a", "a y b", "a, b y c". */
export function enLista(partes: readonly string[]): string {
  return partes.length <= 1 ? (partes[0] ?? '') : `${partes.slice(0, -1).join(', ')} y ${partes[partes.length - 1]}`;
}

/**
 * The sign before a negative amount wherever people read one, on screen and in the files they
 * open: the minus sign, never the hyphen a number format puts there.
 */
export const SIGNO_MENOS = '−';

/**
 * Whole pesos in es-CO ("$ 1.234"), halves rounded upwards (2.5 → 3, −2.5 → −2); a missing amount
 * shows as 0, a negative one after the minus sign (`SIGNO_MENOS`: "−$ 1.234").
 */
export function formatCOP(amount: number | null | undefined): string {
  const value = typeof amount === 'number' && !Number.isNaN(amount) ? amount : 0;
  // Math.round rounds halves towards +∞; adding 0 turns −0 (from −0.4) into 0, so no "−$ 0".
  const pesos = Math.round(value) + 0;
  // The platform's format puts a hyphen there; every amount people read has the minus sign.
  return pesos < 0 ? `${SIGNO_MENOS}${pesosCO().format(-pesos)}` : pesosCO().format(pesos);
}

/**
 * An amount in whole pesos as a screen shows it, rounded the same way whatever its sign (halves away
 * from zero): a shortage of 161 000,5 shows as much as an expected 161 000,5, so the figures of one
 * screen agree. Decides the sign a screen shows too: what rounds to 0 pesos is 0.
 */
export function pesosEnteros(amount: number | null | undefined): number {
  const value = typeof amount === 'number' && Number.isFinite(amount) ? amount : 0;
  const magnitud = Math.round(Math.abs(value));
  return value < 0 ? -magnitud || 0 : magnitud;
}

/**
 * Pesos with a sign in front of the pesos of the magnitude ("+$ 1.000", "−$ 161.001"), rounded as
 * `pesosEnteros`; nothing in front of 0. The screen picks the sign of a positive amount; a negative
 * one has the minus sign, as every amount people read.
 */
export function formatCOPConSigno(amount: number | null | undefined, signos: { positivo?: string } = {}): string {
  const pesos = pesosEnteros(amount);
  const signo = pesos > 0 ? (signos.positivo ?? '') : pesos < 0 ? SIGNO_MENOS : '';
  return `${signo}${formatCOP(Math.abs(pesos))}`;
}

/**
 * An amount of money that may be less than nothing, as every figure of a period shows it (the
 * month close, the dashboards, the questions): a period's sales net of the credit notes of
 * earlier periods, a loss, a deduction. The minus sign before the pesos of its magnitude
 * ("−$ 10.000"), rounded as `pesosEnteros`.
 */
export function formatCOPConMenos(amount: number | null | undefined): string {
  return formatCOPConSigno(amount);
}

/**
 * Each figure's part of a whole made of the figures above zero, as a ring draws a period's
 * categories: a figure at or below zero (a day whose credit notes took more of a category than it
 * sold) has no part (null) and takes no room; none above zero, no part at all.
 */
export function partesDelTodo(valores: readonly number[]): (number | null)[] {
  const cuenta = (v: number) => Number.isFinite(v) && v > 0;
  const todo = valores.reduce((suma, v) => (cuenta(v) ? suma + v : suma), 0);
  return valores.map((v) => (cuenta(v) && todo > 0 ? v / todo : null));
}

/**
 * The shares in percent, with `decimales` decimals, of the figures a ring draws (`partesDelTodo`):
 * null for a figure that has no part, and those of the others rounded so that they add up to 100
 * as the ring does (the largest remainders take the points rounding left over; between equal
 * ones, the earlier figure).
 */
export function participaciones(valores: readonly number[], decimales = 0): (number | null)[] {
  const escala = 10 ** decimales;
  const partes = partesDelTodo(valores);
  const exactas = partes.map((p) => (p === null ? null : p * 100 * escala));
  const enteras = exactas.map((x) => (x === null ? null : Math.floor(x)));
  let faltan = 100 * escala - enteras.reduce<number>((suma, x) => suma + (x ?? 0), 0);
  const porResto = exactas
    .map((x, i) => ({ i, resto: x === null ? -1 : x - (enteras[i] as number) }))
    .filter((r) => r.resto >= 0)
    // A difference below a millionth of a point is the floating point's, not the figures'.
    .sort((a, b) => (Math.abs(b.resto - a.resto) > 1e-9 ? b.resto - a.resto : a.i - b.i));
  for (const { i } of porResto) {
    if (faltan <= 0) break;
    enteras[i] = (enteras[i] as number) + 1;
    faltan -= 1;
  }
  return enteras.map((x) => (x === null ? null : x / escala));
}

/** A value from outside as a sentence quotes it: short, so that a crafted one cannot flood the message. */
export function citado(valor: string, largo = 60): string {
  return `«${valor.length > largo ? `${valor.slice(0, largo)}…` : valor}»`;
}
