// The shop's calendar: every day, month and age the app shows or counts is taken in the shop's own
// time zone, whatever zone the device or the server runs in. Rules only, no I/O.
//
// Two kinds of text live in the database:
// - instants, written as UTC text. The form new rows get is the database's own `datetime('now')`
//   ("YYYY-MM-DD HH:MM:SS"); older rows may carry an ISO text ("YYYY-MM-DDTHH:MM:SS.sssZ").
//   Both read as the same instant here, and SQL compares them through `datetime(col)`, never as
//   raw text (" " sorts before "T", so the two forms of one instant compare unequal).
// - calendar dates ("YYYY-MM-DD"): an expense date, a due date someone typed, a payroll period.
//   They name a day, not an instant, and no time zone ever moves them.

import { alPrimerUso } from './valores';

/** The shop's time zone. Colombia keeps UTC−5 all year round (no daylight saving). */
export const ZONA_TIENDA = 'America/Bogota';
const DESFASE_MS = -5 * 60 * 60 * 1000;
const DIA_MS = 86_400_000;

/** Where "now" comes from; tests hand in a fixed one. */
export type Reloj = () => Date;
export const relojSistema: Reloj = () => new Date();

const dos = (n: number) => String(n).padStart(2, '0');

const FECHA = /^(\d{4})-(\d{2})-(\d{2})$/;
// The stored forms: a blank or a "T" between date and time, optional seconds and fraction, and an
// optional zone ("Z" or ±HH:MM). Without a zone the text is UTC, as the database writes it.
const INSTANTE = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3})\d*)?)?(Z|[+-]\d{2}:?\d{2})?$/i;

function fechaValida(y: number, m: number, d: number): boolean {
  const t = new Date(Date.UTC(y, m - 1, d));
  return t.getUTCFullYear() === y && t.getUTCMonth() === m - 1 && t.getUTCDate() === d;
}

/**
 * The instant of a stored time text (either stored form, with or without a zone), or null when the
 * text is empty, a bare calendar date or not a time at all.
 */
export function leerInstante(texto: string | null | undefined): Date | null {
  const m = texto ? INSTANTE.exec(texto.trim()) : null;
  if (!m) return null;
  const [, y, mo, d, h, mi, s = '0', ms = '0', zona] = m;
  if (!fechaValida(Number(y), Number(mo), Number(d)) || Number(h) > 23 || Number(mi) > 59 || Number(s) > 59) return null;
  let t = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), Number(ms.padEnd(3, '0')));
  if (zona && zona.toUpperCase() !== 'Z') {
    const signo = zona.startsWith('-') ? -1 : 1;
    const cifras = zona.slice(1).replace(':', '');
    t -= signo * (Number(cifras.slice(0, 2)) * 60 + Number(cifras.slice(2))) * 60_000;
  }
  return new Date(t);
}

/** A calendar date "YYYY-MM-DD" as it is (trimmed), or null when the text is not a real date. */
export function leerFecha(texto: string | null | undefined): string | null {
  const t = texto ? texto.trim() : '';
  const m = FECHA.exec(t);
  return m && fechaValida(Number(m[1]), Number(m[2]), Number(m[3])) ? t : null;
}

/**
 * The instant a stored text stands for: a stored time is itself; a calendar date starts at the
 * shop's midnight of that day (as `instanteDeTextoSql` in SQL); anything else is null.
 */
export function instanteDeTexto(texto: string | null | undefined): Date | null {
  const fecha = leerFecha(texto);
  return fecha ? inicioDia(fecha) : leerInstante(texto);
}

/** An instant in the stored form of new rows: UTC "YYYY-MM-DD HH:MM:SS", as `datetime('now')`. */
export function textoInstante(instante: Date): string {
  return instante.toISOString().slice(0, 19).replace('T', ' ');
}

/** The shop's wall clock of an instant, as a date whose UTC fields read that wall time. */
function pared(instante: Date): Date {
  return new Date(instante.getTime() + DESFASE_MS);
}

/**
 * The shop's wall clock of an instant as a date whose UTC fields read it, for a format that keeps a
 * wall time without a zone (a ZIP entry's time is written from the UTC fields).
 */
export function paredLocal(instante: Date): Date {
  return pared(instante);
}

/** How a file that people read names the shop's time beside a date and time. */
export const NOMBRE_HORA_TIENDA = 'hora de Colombia (UTC-5)';

/** The shop's date and time of an instant, "YYYY-MM-DD HH:MM:SS", as files for people write it. */
export function fechaHoraLocal(instante: Date): string {
  return textoInstante(pared(instante));
}

/**
 * A stored text as a file for people shows it: a stored time as the shop's date and time
 * (`fechaHoraLocal`), anything else (a calendar date, an unreadable text) as it is.
 */
export function fechaHoraLocalDeTexto<T extends string | null | undefined>(texto: T): T | string {
  const instante = leerInstante(texto);
  return instante ? fechaHoraLocal(instante) : texto;
}

/** The shop's calendar day of an instant, "YYYY-MM-DD". */
export function diaLocal(instante: Date): string {
  return pared(instante).toISOString().slice(0, 10);
}

/** The shop's calendar month of an instant, "YYYY-MM". */
export function mesLocal(instante: Date): string {
  return diaLocal(instante).slice(0, 7);
}

const relojTexto = alPrimerUso(() => new Intl.DateTimeFormat('es-CO', { hour: 'numeric', minute: '2-digit', hour12: true, timeZone: ZONA_TIENDA }));

/** Makes the clock's formatter ahead, as `prepararFormatos` does the money's (it loads the zone's rules). */
export function prepararReloj(): void {
  relojTexto();
}

/**
 * The shop's clock time of an instant the Colombian way, "7:22 p. m." (12 hours, the day half in
 * lower case with its points), as the platform writes it for es-CO.
 */
export function formatHora(instante: Date): string {
  return relojTexto().format(instante);
}

/** A calendar day "YYYY-MM-DD" written dd/mm/yyyy. */
export function formatFechaNumerica(dia: string): string {
  const [a, m, d] = dia.split('-');
  return `${d}/${m}/${a}`;
}

/**
 * A stored time (either stored form) as the shop's date (13/12/2026) and 12-hour time (3:05 p. m.).
 * A text that is no stored time is shown whole as the date, with no time.
 */
export function formatFechaHora(texto: string): { fecha: string; hora: string } {
  const instante = leerInstante(texto);
  if (!instante) return { fecha: texto, hora: '' };
  return { fecha: formatFechaNumerica(diaLocal(instante)), hora: formatHora(instante) };
}

/** The shop's hour of the day (0..23) of an instant. */
export function horaLocal(instante: Date): number {
  return pared(instante).getUTCHours();
}

/** The shop's two-month tax period of an instant: "YYYY-1" (Jan–Feb) to "YYYY-6" (Nov–Dec). */
export function bimestreLocal(instante: Date): { anio: number; bimestre: number } {
  const p = pared(instante);
  return { anio: p.getUTCFullYear(), bimestre: Math.floor(p.getUTCMonth() / 2) + 1 };
}

/**
 * The shop's calendar day of a stored text: a calendar date is that date; an instant is its local
 * day; anything else is null.
 */
export function diaDeTexto(texto: string | null | undefined): string | null {
  const fecha = leerFecha(texto);
  if (fecha) return fecha;
  const instante = leerInstante(texto);
  return instante ? diaLocal(instante) : null;
}

/** Today in the shop, "YYYY-MM-DD". */
export function hoy(reloj: Reloj = relojSistema): string {
  return diaLocal(reloj());
}

/** This month in the shop, "YYYY-MM". */
export function mesActual(reloj: Reloj = relojSistema): string {
  return mesLocal(reloj());
}

function diaUtc(dia: string): number {
  const [y, m, d] = dia.split('-').map(Number);
  return Date.UTC(y, m - 1, d);
}

/** Calendar days from `desde` to `hasta` (both "YYYY-MM-DD"); negative when `hasta` is earlier. */
export function diasEntre(desde: string, hasta: string): number {
  return Math.round((diaUtc(hasta) - diaUtc(desde)) / DIA_MS);
}

/** The calendar day `n` days after `dia` (negative n: before). */
export function sumarDias(dia: string, n: number): string {
  return new Date(diaUtc(dia) + n * DIA_MS).toISOString().slice(0, 10);
}

/** Day of the week of a calendar day: 0 Sunday … 6 Saturday. */
export function diaDeLaSemana(dia: string): number {
  return new Date(diaUtc(dia)).getUTCDay();
}

/** The same time of day `n` calendar days earlier (the shop keeps no daylight saving). */
export function instanteDiasAntes(instante: Date, n: number): Date {
  return new Date(instante.getTime() - n * DIA_MS);
}

/** The month `n` months after `mes` "YYYY-MM" (negative n: before). */
export function sumarMeses(mes: string, n: number): string {
  const [y, m] = mes.split('-').map(Number);
  const indice = y * 12 + (m - 1) + n;
  return `${Math.floor(indice / 12)}-${dos((indice % 12) + 1)}`;
}

/** First and last calendar day of a month "YYYY-MM". */
export function diasDelMes(mes: string): { inicio: string; fin: string } {
  const [y, m] = mes.split('-').map(Number);
  return { inicio: `${mes}-01`, fin: `${mes}-${dos(new Date(Date.UTC(y, m, 0)).getUTCDate())}` };
}

/** The instant the shop's calendar day starts. */
function inicioDia(dia: string): Date {
  return new Date(diaUtc(dia) - DESFASE_MS);
}

/**
 * The instants of the shop's local days from `desde` to `hasta` inclusive, as stored UTC text for
 * SQL: `datetime(col) >= desde AND datetime(col) < hasta`.
 */
export function limitesDias(desde: string, hasta: string): { desde: string; hasta: string } {
  return { desde: textoInstante(inicioDia(desde)), hasta: textoInstante(inicioDia(sumarDias(hasta, 1))) };
}

/** Bounds of one local day; see `limitesDias`. */
export function limitesDia(dia: string): { desde: string; hasta: string } {
  return limitesDias(dia, dia);
}

/** Bounds of one local month "YYYY-MM"; see `limitesDias`. */
export function limitesMes(mes: string): { desde: string; hasta: string } {
  const { inicio, fin } = diasDelMes(mes);
  return limitesDias(inicio, fin);
}

// SQL fragments for a column holding a stored instant (either form). They take a column name the
// code writes, never outside input.
const MODIFICADOR_SQL = "'-5 hours'";
const MODIFICADOR_INICIO_DIA = "'+5 hours'";

/** The instant of the column in the stored form, so both forms compare as instants. */
export function instanteSql(columna: string): string {
  return `datetime(${columna})`;
}

/**
 * `datetime(col) >= desde AND datetime(col) < hasta` (placeholders or SQL expressions), led by a
 * plain text range on the column so that an index on it narrows the rows first instead of every
 * row's text being read. Every stored form of an instant begins with a day at most one away from
 * its UTC day (a written zone moves it by less than a day), so two days either side lose nothing;
 * the exact test on the instant then decides.
 */
export function entreInstantesSql(columna: string, desde: string, hasta: string): string {
  return (
    `${columna} >= date(${desde}, '-2 days') AND ${columna} < date(${hasta}, '+2 days') ` +
    `AND ${instanteSql(columna)} >= ${desde} AND ${instanteSql(columna)} < ${hasta}`
  );
}

/** The shop's local day "YYYY-MM-DD" of the column. */
export function diaLocalSql(columna: string): string {
  return `date(${columna}, ${MODIFICADOR_SQL})`;
}

/**
 * The instant a column holding either a calendar date or a stored time stands for, in the stored
 * form: a calendar date (a typed due date, an expense date) starts at the shop's midnight of that
 * day; a stored time is itself.
 */
export function instanteDeTextoSql(expresion: string): string {
  return `(CASE WHEN length(trim(${expresion})) = 10 THEN datetime(trim(${expresion}), ${MODIFICADOR_INICIO_DIA}) ELSE datetime(${expresion}) END)`;
}

/**
 * The shop's calendar day "YYYY-MM-DD" of a column holding either a calendar date or a stored time,
 * as `diaDeTexto`: a calendar date is that day, a stored time its local day.
 */
export function diaDeTextoSql(expresion: string): string {
  return diaLocalSql(instanteDeTextoSql(expresion));
}

/**
 * The instant the shop's day of the column begins, `dias` days later (0: that day), in the stored
 * form, to compare with `instanteSql`.
 */
export function inicioDiaLocalSql(columna: string, dias = 0): string {
  const despues = dias === 0 ? '' : `, '${dias > 0 ? '+' : ''}${dias} days'`;
  return `datetime(${diaLocalSql(columna)}${despues}, ${MODIFICADOR_INICIO_DIA})`;
}

/** The shop's local month "YYYY-MM" of the column. */
export function mesLocalSql(columna: string): string {
  return `strftime('%Y-%m', ${columna}, ${MODIFICADOR_SQL})`;
}

/** The shop's local hour of the day (0..23) of the column, as an integer. */
export function horaLocalSql(columna: string): string {
  return `CAST(strftime('%H', ${columna}, ${MODIFICADOR_SQL}) AS INTEGER)`;
}
