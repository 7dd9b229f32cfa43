// CSV text for the accountant: commas, lines joined by a line feed alone, no final line feed.
// A cell is quoted only when it holds a double quote, a comma or a line feed.

export type ValorCsv = string | number | null | undefined;

/** A text a spreadsheet would read as a formula: it begins with =, +, -, @, a tab or a CR. */
const INICIO_FORMULA = /^[=+\-@\t\r]/;
const NUMERO_SIMPLE = /^[+-]?\d+(\.\d+)?$/;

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
  return /[",\n]/.test(texto) ? `"${texto.replace(/"/g, '""')}"` : texto;
}

/** The rows as CSV with a header of the first row's field names; no rows give an empty text. */
export function csvDeFilas<T extends object>(filas: readonly T[]): string {
  if (filas.length === 0) return '';
  const columnas = Object.keys(filas[0]);
  const lineas = [columnas.join(',')];
  for (const fila of filas) {
    const celdas = fila as Record<string, ValorCsv>;
    lineas.push(columnas.map((c) => celdaCsv(celdas[c])).join(','));
  }
  return lineas.join('\n');
}
