// The one CSV writer of every download (the accountant's package, the reports, the bank's list of
// left-out lines): commas, lines joined by a line feed alone, no final line feed. A cell is quoted
// when it holds a double quote, a comma or a line break of any kind: spreadsheets end a row at a
// bare carriage return too, so an unquoted one would split the cell and let what follows it open
// as a cell of its own (a formula, even).

export type ValorCsv = string | number | null | undefined;

/** A text a spreadsheet would read as a formula: it begins with =, +, -, @, a tab or a CR. */
const INICIO_FORMULA = /^[=+\-@\t\r]/;
const NUMERO_SIMPLE = /^[+-]?\d+(\.\d+)?$/;
const PIDE_COMILLAS = /[",\n\r]/;

/**
 * One cell: empty for nothing, numbers in their shortest decimal form, quoted when needed. A text
 * that a spreadsheet would run as a formula (a customer named "=HYPERLINK(…)") gets a leading
 * apostrophe so it opens as the text it is; numbers, and texts that are plain numbers, stay as
 * they are, so amounts remain numeric.
 */
export function celdaCsv(valor: ValorCsv): string {
  if (valor === null || valor === undefined) return '';
  let texto = typeof valor === 'number' ? String(valor) : valor;
  if (typeof valor === 'string' && INICIO_FORMULA.test(texto) && !NUMERO_SIMPLE.test(texto)) texto = `'${texto}`;
  return PIDE_COMILLAS.test(texto) ? `"${texto.replace(/"/g, '""')}"` : texto;
}

/** One line of cells. */
export function lineaCsv(celdas: readonly ValorCsv[]): string {
  return celdas.map(celdaCsv).join(',');
}

/** A header line and one line per row, each cell written by `celdaCsv`. */
export function csvDeTabla(encabezados: readonly string[], filas: readonly (readonly ValorCsv[])[]): string {
  return [encabezados, ...filas].map(lineaCsv).join('\n');
}

/** The rows as CSV with a header of the first row's field names; no rows give an empty text. */
export function csvDeFilas<T extends object>(filas: readonly T[]): string {
  if (filas.length === 0) return '';
  const columnas = Object.keys(filas[0]);
  return csvDeTabla(
    columnas,
    filas.map((fila) => columnas.map((c) => (fila as Record<string, ValorCsv>)[c])),
  );
}
