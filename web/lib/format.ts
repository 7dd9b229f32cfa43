// Money and date texts for every list, ticket and report (locale es-CO).

const copFormatter = new Intl.NumberFormat('es-CO', {
  style: 'currency',
  currency: 'COP',
  maximumFractionDigits: 0,
});

const dateFormatter = new Intl.DateTimeFormat('es-CO', {
  day: '2-digit',
  month: 'short',
  year: 'numeric',
});

/** Whole pesos, halves rounded upwards (2.5 → 3, −2.5 → −2); a missing amount shows as 0. */
export function formatCOP(amount: number | null | undefined): string {
  const value = typeof amount === 'number' && !Number.isNaN(amount) ? amount : 0;
  // Math.round rounds halves towards +∞; adding 0 turns −0 (from −0.4) into 0, so no "-$ 0".
  return copFormatter.format(Math.round(value) + 0);
}

const PLAIN_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
// The form SQLite writes for CURRENT_TIMESTAMP and datetime('now'): UTC without a zone mark.
const SQLITE_UTC = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3})\d*)?)?$/;

function toDate(value: Date | string): Date {
  if (value instanceof Date) return value;
  const text = value.trim();
  const plain = PLAIN_DATE.exec(text);
  if (plain) {
    // A calendar date names a day, not an instant: it must not move with the time zone.
    return new Date(Number(plain[1]), Number(plain[2]) - 1, Number(plain[3]));
  }
  const stored = SQLITE_UTC.exec(text);
  if (stored) {
    const [, y, mo, d, h, mi, s = '0', ms = '0'] = stored;
    return new Date(
      Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), Number(ms.padEnd(3, '0'))),
    );
  }
  return new Date(text);
}

/**
 * Day, abbreviated month and year in es-CO. Plain "YYYY-MM-DD" texts are that calendar date;
 * stored "YYYY-MM-DD HH:MM:SS" texts are UTC instants shown as the local date (a sale at
 * 20:00 in Bogotá is stored as the next day's 01:00 UTC and must still show its own day);
 * other texts are read as the platform reads them. An empty value gives ""; a text that is no
 * date is shown as it is rather than breaking the page.
 */
export function formatDate(value: Date | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const date = toDate(value);
  if (Number.isNaN(date.getTime())) return typeof value === 'string' ? value : '';
  return dateFormatter.format(date);
}
