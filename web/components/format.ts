// Money and date texts for every list, ticket and report (locale es-CO).
import { diaDeTexto, diaLocal, prepararReloj } from '../domain/tiempo';
import { alPrimerUso, prepararFormatos } from '../domain/valores';

// Pesos have one formatter, shared with the domain.
export { formatCOP, formatCOPConMenos, formatCOPConSigno, pesosEnteros } from '../domain/valores';

// Calendar days are formatted as that day in UTC, so no device zone can move them.
const dateFormatter = alPrimerUso(
  () => new Intl.DateTimeFormat('es-CO', { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' }),
);

/**
 * Makes the page's formatters of money, days and clock times ahead, in a task of its own while the
 * page waits (the app calls it once the first screen is drawn): the first of them loads the locale's
 * data, the clock's the zone's rules, and a list's first rows would otherwise carry it all.
 */
export function prepararFormatosDePantalla(): void {
  prepararFormatos();
  dateFormatter();
  prepararReloj();
}

/** The shop's calendar day of a value: a calendar date as it is, a stored time or a Date by its local day. */
function diaDe(value: Date | string): string | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : diaLocal(value);
  return diaDeTexto(value);
}

/**
 * Day, abbreviated month and year in es-CO. Plain "YYYY-MM-DD" texts are that calendar date;
 * stored times (the database's "YYYY-MM-DD HH:MM:SS" UTC text, or ISO text) and Dates show the
 * shop's day (a sale at 20:00 in Bogotá is stored as the next day's 01:00 UTC and must still show
 * its own day). An empty value gives ""; a text that is no date is shown as it is rather than
 * breaking the page.
 */
export function formatDate(value: Date | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const dia = diaDe(value);
  if (!dia) return typeof value === 'string' ? value : '';
  const [y, m, d] = dia.split('-').map(Number);
  return dateFormatter().format(new Date(Date.UTC(y, m - 1, d)));
}
