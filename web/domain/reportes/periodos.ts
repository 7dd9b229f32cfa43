// Calendar days and months. Each figure says which it uses: stored times are UTC texts
// ("YYYY-MM-DD HH:MM:SS"), expense dates are bare calendar dates, and some bounds follow the
// local calendar of the device. These helpers never let a time zone move a calendar date.

const dos = (n: number) => String(n).padStart(2, '0');

export const MESES_LARGOS = [
  'enero',
  'febrero',
  'marzo',
  'abril',
  'mayo',
  'junio',
  'julio',
  'agosto',
  'septiembre',
  'octubre',
  'noviembre',
  'diciembre',
] as const;

export const MESES_CORTOS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'] as const;

/** The local calendar date of a moment, YYYY-MM-DD. */
export function fechaLocal(d: Date): string {
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}

/** The UTC calendar date of a moment, YYYY-MM-DD. */
export function fechaUTC(d: Date): string {
  return d.toISOString().slice(0, 10);
}

/** The local calendar month of a moment, YYYY-MM. */
export function mesLocal(d: Date): string {
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}`;
}

/** Number of days of a month (1..12) of a year. */
export function diasDelMes(anio: number, mes: number): number {
  return new Date(Date.UTC(anio, mes, 0)).getUTCDate();
}

/** A month YYYY-MM split into year and month number. */
export function partesMes(mes: string): { anio: number; mes: number } {
  const [a, m] = mes.split('-');
  return { anio: Number(a), mes: Number(m) };
}

/** First and last calendar day of a month YYYY-MM. */
export function limitesMes(mes: string): { inicio: string; fin: string } {
  const p = partesMes(mes);
  return {
    inicio: `${p.anio}-${dos(p.mes)}-01`,
    fin: `${p.anio}-${dos(p.mes)}-${dos(diasDelMes(p.anio, p.mes))}`,
  };
}

/** The month k months before `mes` (negative k: after), YYYY-MM. */
export function mesDesplazado(mes: string, k: number): string {
  const p = partesMes(mes);
  const indice = p.anio * 12 + (p.mes - 1) - k;
  return `${Math.floor(indice / 12)}-${dos((indice % 12) + 1)}`;
}

/** "mayo de 2025" for 2025-05, from the text alone (no time zone can shift it). */
export function etiquetaMes(mes: string): string {
  const p = partesMes(mes);
  return `${MESES_LARGOS[p.mes - 1] ?? ''} de ${p.anio}`;
}

/** The text with its first letter in upper case. */
export function capitalizar(texto: string): string {
  return texto.charAt(0).toUpperCase() + texto.slice(1);
}

/** The same local time of day, `dias` local calendar days earlier. */
export function diasAntes(d: Date, dias: number): Date {
  const r = new Date(d.getTime());
  r.setDate(r.getDate() - dias);
  return r;
}

/**
 * A stored time as milliseconds: the database's UTC text "YYYY-MM-DD HH:MM:SS" read as UTC; an
 * empty value or a text that does not read that way (an ISO text already ending in "Z") counts as 0.
 */
export function msDeTextoUTC(texto: string | null | undefined): number {
  if (!texto) return 0;
  const ms = Date.parse(`${texto.replace(' ', 'T')}Z`);
  return Number.isNaN(ms) ? 0 : ms;
}
