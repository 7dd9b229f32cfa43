// Bank statements: a CSV export read into movements, and each movement matched against the
// company's invoices (money in) or expenses (money out). Matching is a view: nothing is written.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { consulta, exigirEmpresa, type Contexto } from '../contexto';
import { csvDeFilas } from '../reportes/csv';
import { instanteDeTexto } from '../tiempo';
import { pausaDelNavegador } from '../pausa';

export const clavesBanco = claves('banco');

export interface MovimientoBanco {
  fecha: string;
  descripcion: string;
  monto: number;
  tipo: 'credito' | 'debito';
  ref?: string;
}

export interface ColumnasExtracto {
  fecha: number;
  descripcion: number;
  monto: number;
  debito: number | null;
  credito: number | null;
}

export interface CandidatoFactura {
  id: number;
  numero: string;
  fecha: string;
  cliente: string | null;
  total: number;
  saldo: number;
}

export interface CandidatoGasto {
  id: number;
  fecha: string;
  proveedor: string | null;
  descripcion: string | null;
  total: number;
}

export type CoincidenciaBanco =
  | { movimiento: MovimientoBanco; tipo_match: 'factura'; candidato: CandidatoFactura; confianza: number }
  | { movimiento: MovimientoBanco; tipo_match: 'gasto'; candidato: CandidatoGasto; confianza: number }
  | { movimiento: MovimientoBanco; tipo_match: 'sin_match'; candidato?: undefined; confianza: 0 };

/** One record of the statement: its line (from 1) and its trimmed fields. */
export interface FilaExtracto {
  linea: number;
  campos: string[];
  /** A quoted field of the line was still open when the line ended. */
  sinCerrar?: boolean;
}

/**
 * A line ends at a line feed, a CRLF or a bare carriage return: older spreadsheet programs end
 * every line of their CSV with a CR alone.
 */
const FIN_DE_LINEA = /\r\n|\r|\n/;

/** The commonest of comma, semicolon and tab in the first non-blank line; the comma on a tie or with none. */
function separadorDe(lineas: readonly string[]): string {
  const primera = lineas.find((l) => l.trim() !== '') ?? '';
  const cuenta = (c: string) => primera.split(c).length - 1;
  let separador = ',';
  let mejor = cuenta(',');
  for (const c of [';', '\t']) {
    if (cuenta(c) > mejor) {
      separador = c;
      mejor = cuenta(c);
    }
  }
  return separador;
}

/**
 * The trimmed fields of one line. As standard CSV readers take it, a double quote opens a quoted
 * field only where the field begins (blanks before it aside): there the field may hold separators
 * and doubled quotes, and after its closing quote the rest of the field is plain text. Anywhere
 * else a quote is a character of the field — `TV 5" pulgadas`, `Pago "uno"`. A quoted field ends
 * with its line at the latest, so a quote left open never swallows the bank lines after it.
 */
function leerLinea(linea: string, separador: string): { campos: string[]; sinCerrar: boolean } {
  const campos: string[] = [];
  let actual = '';
  let comillas = false;
  // The field has had its quoted part: a quote after it is a character again.
  let citado = false;
  let enBlanco = true;
  for (let i = 0; i < linea.length; i++) {
    const ch = linea[i];
    if (ch === '"' && comillas) {
      if (linea[i + 1] === '"') {
        actual += '"';
        i += 1;
      } else {
        comillas = false;
        citado = true;
      }
    } else if (ch === '"' && !citado && enBlanco) {
      comillas = true;
    } else if (ch === separador && !comillas) {
      campos.push(actual.trim());
      actual = '';
      citado = false;
      enBlanco = true;
    } else {
      if (ch.trim() !== '') enBlanco = false;
      actual += ch;
    }
  }
  campos.push(actual.trim());
  return { campos, sinCerrar: comillas };
}

/** The statement's records one by one: every line that is not blank is one, numbered as the file's lines are. */
function* registros(texto: string): Generator<FilaExtracto> {
  const lineas = texto.split(FIN_DE_LINEA);
  const separador = separadorDe(lineas);
  for (const [i, linea] of lineas.entries()) {
    if (linea.trim() === '') continue;
    const { campos, sinCerrar } = leerLinea(linea, separador);
    yield sinCerrar ? { linea: i + 1, campos, sinCerrar } : { linea: i + 1, campos };
  }
}

/** Rows of trimmed fields, each record as a list. */
export function parsearCsvExtracto(texto: string): string[][] {
  return Array.from(registros(texto), (f) => f.campos);
}

/** How many records go by between two pauses of a long read. */
export const FILAS_POR_PAUSA = 5_000;

export interface OpcionesLectura {
  /** Told after each part with the records read so far. */
  alAvanzar?: (filas: number) => void;
  /** Gives the page's thread back between two parts of a long read (resolves at once in tests). */
  pausa?: () => Promise<void>;
}

/** The statement's records with their line numbers, read in parts that give the page's thread back between them. */
export async function leerFilasExtracto(texto: string, { alAvanzar, pausa = pausaDelNavegador }: OpcionesLectura = {}): Promise<FilaExtracto[]> {
  const filas: FilaExtracto[] = [];
  for (const fila of registros(texto)) {
    filas.push(fila);
    if (filas.length % FILAS_POR_PAUSA === 0) {
      alAvanzar?.(filas.length);
      await pausa();
    }
  }
  alAvanzar?.(filas.length);
  return filas;
}

const dos = (n: string) => n.padStart(2, '0');

/** "2024-3-15", "2024/03/15 10:22" or "15/03/2024" → "2024-03-15"; anything else null. */
export function fechaExtracto(texto: string): string | null {
  const t = texto.trim();
  const ymd = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})/.exec(t);
  if (ymd) return `${ymd[1]}-${dos(ymd[2])}-${dos(ymd[3])}`;
  const dmy = /^(\d{1,2})[-/](\d{1,2})[-/](\d{4})/.exec(t);
  if (dmy) return `${dmy[3]}-${dos(dmy[2])}-${dos(dmy[1])}`;
  return null;
}

/**
 * The number of an amount text once its decimal mark is decided: with both "." and ",", the later
 * one; with one of them, it separates thousands when exactly three characters follow its last
 * occurrence. Null when what is left is no finite number.
 */
export function numeroConMarcas(texto: string): number | null {
  let t = texto;
  const punto = t.lastIndexOf('.');
  const coma = t.lastIndexOf(',');
  if (punto >= 0 && coma >= 0) {
    const miles = punto > coma ? ',' : '.';
    const pos = Math.max(punto, coma);
    t = t.slice(0, pos).split(miles).join('') + '.' + t.slice(pos + 1);
  } else if (punto >= 0 || coma >= 0) {
    const marca = punto >= 0 ? '.' : ',';
    const pos = Math.max(punto, coma);
    if (t.length - pos - 1 === 3) t = t.split(marca).join('');
    else if (marca === ',') t = `${t.slice(0, pos)}.${t.slice(pos + 1)}`;
  }
  if (!/^[0-9]*\.?[0-9]+$|^[0-9]+\.$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** A signed amount: "$", blanks and thousands marks dropped; "-" or "(" in front is negative; 0 when unreadable. */
export function montoExtracto(texto: string): number {
  let t = texto.replace(/\$/g, '').replace(/\s/g, '');
  if (t === '') return 0;
  const negativo = t.startsWith('-') || t.startsWith('(');
  t = t.replace(/[-()]/g, '');
  const n = numeroConMarcas(t);
  if (n === null) return 0;
  return negativo ? -n : n;
}

const DIAS_DEL_MES = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function esFechaReal(anio: number, mes: number, dia: number): boolean {
  if (mes < 1 || mes > 12 || dia < 1) return false;
  const bisiesto = (anio % 4 === 0 && anio % 100 !== 0) || anio % 400 === 0;
  return dia <= (mes === 2 && bisiesto ? 29 : DIAS_DEL_MES[mes - 1]);
}

/** The years a statement line may be dated in. */
export const ANIO_MINIMO = 1900;
export const ANIO_MAXIMO = 2099;

/** Why a date text is no day of a statement, or null when it is one. */
export function motivoDeFecha(texto: string): string | null {
  const t = texto.trim();
  // The date's last digits must end it or be followed by something else (" 10:22", "T10:22"):
  // "2024-03-155" or "15/03/20245" is no date, not 15 March 2024 with a digit left over.
  const ymd = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?!\d)/.exec(t);
  const dmy = ymd ? null : /^(\d{1,2})[-/](\d{1,2})[-/](\d{4})(?!\d)/.exec(t);
  if (!ymd && !dmy) return `la fecha ${citar(t)} no es una fecha válida`;
  const [anio, mes, dia] = ymd ? [ymd[1], ymd[2], ymd[3]].map(Number) : [dmy![3], dmy![2], dmy![1]].map(Number);
  if (anio < ANIO_MINIMO || anio > ANIO_MAXIMO) {
    return `la fecha ${citar(t)} tiene un año fuera de rango (de ${ANIO_MINIMO} a ${ANIO_MAXIMO})`;
  }
  if (!esFechaReal(anio, mes, dia)) return `la fecha ${citar(t)} no es una fecha válida`;
  return null;
}

/**
 * `fechaExtracto`, but only for a day that exists, in a plausible year, whose digits end where the
 * date does: "2024-13-45", "31/02/2024", "2024-03-155" and "0000-01-01" read null, never another day.
 */
export function fechaEstricta(texto: string): string | null {
  return motivoDeFecha(texto) === null ? fechaExtracto(texto) : null;
}

/** Digits grouped by thousands marks with an optional decimal part, or plain digits with one. */
const FORMA_DE_MONTO = /^(\d{1,3}([.,]\d{3})+([.,]\d+)?|\d+([.,]\d+)?)$/;

/** The largest amount a statement line may carry: ten trillion pesos, cents still exact. */
export const MONTO_MAXIMO = 1e13;

/** A signed amount read strictly, or why the text is no amount. */
export function leerMontoEstricto(texto: string): { valor: number } | { motivo: string } {
  const valor = montoEstricto(texto);
  if (valor !== null) return { valor };
  const t = texto.replace(/\$/g, '').replace(/\s/g, '').replace(/^[-+(]+|[-)]+$/g, '');
  // "0,500": thousands never start with a zero group, and 0,5 is not what was written either.
  if (/^0+[.,]\d{3}(?:$|[.,])/.test(t)) return { motivo: `el monto ${citar(texto.trim())} es ambiguo: puede ser 0,5 o 500` };
  const n = FORMA_DE_MONTO.test(t) ? numeroConMarcas(t) : null;
  if (n !== null && n >= MONTO_MAXIMO) return { motivo: `el monto ${citar(texto.trim())} es demasiado grande` };
  return { motivo: `el monto ${citar(texto.trim())} no es un monto válido` };
}

/**
 * A signed amount read strictly, or null when the text is no amount ("1e5", "abc", "1.234.56"),
 * is ambiguous ("0,500": no thousands group starts with a zero) or is beyond `MONTO_MAXIMO`.
 * "$" and blanks are dropped; a leading "-", a trailing "-" (how banks mark a debit: "50.000-")
 * or parentheses make it negative.
 */
export function montoEstricto(texto: string): number | null {
  let t = texto.replace(/\$/g, '').replace(/\s/g, '');
  let negativo = false;
  if (t.startsWith('(') && t.endsWith(')')) {
    negativo = true;
    t = t.slice(1, -1);
  }
  if (t.startsWith('-') || t.startsWith('+')) {
    negativo = negativo !== t.startsWith('-');
    t = t.slice(1);
  } else if (t.endsWith('-')) {
    negativo = !negativo;
    t = t.slice(0, -1);
  }
  if (!FORMA_DE_MONTO.test(t)) return null;
  const n = numeroConMarcas(t);
  if (n === null || n >= MONTO_MAXIMO) return null;
  // A leading zero before a mark read as a thousands mark: "0,500" is neither 500 nor surely 0,5.
  if (/^0+[.,]/.test(t) && n >= 1) return null;
  return negativo ? -n : n;
}

/** A statement line read into a movement, or why it was left out. */
export type LineaExtracto =
  | { linea: number; movimiento: MovimientoBanco; motivo?: undefined }
  | { linea: number; motivo: string; movimiento?: undefined };

/**
 * A line whose quoted field is still open at its end: where the writer meant the field to end is
 * a guess, so the line is listed rather than imported with cells that may have shifted.
 */
export const MOTIVO_SIN_CERRAR = 'tiene comillas sin cerrar: un campo abre comillas y la línea termina sin cerrarlas';

/** What a cell from the file looks like inside a reason: quoted and short. */
const citar = (texto: string) => `«${texto.length > 40 ? `${texto.slice(0, 40)}…` : texto}»`;

/**
 * One statement record read with the column map. With separate debit and credit columns exactly
 * one of them must hold an amount (its written sign is not what decides: the column does); with
 * one amount column the sign decides. Every record gives a movement or the reason it has none.
 */
export function leerLineaExtracto(fila: FilaExtracto, columnas: ColumnasExtracto): LineaExtracto {
  const linea = fila.linea;
  if (fila.sinCerrar) return { linea, motivo: MOTIVO_SIN_CERRAR };
  const celda = (i: number | null) => (i == null ? '' : (fila.campos[i] ?? '').trim());
  const textoFecha = celda(columnas.fecha);
  if (textoFecha === '') return { linea, motivo: 'no tiene fecha' };
  const motivoFecha = motivoDeFecha(textoFecha);
  if (motivoFecha !== null) return { linea, motivo: motivoFecha };
  const fecha = fechaExtracto(textoFecha) as string;
  const descripcion = celda(columnas.descripcion);

  if (columnas.debito != null && columnas.credito != null) {
    const leer = (nombre: string, i: number) => {
      const t = celda(i);
      if (t === '') return { valor: 0 };
      const leido = leerMontoEstricto(t);
      return 'motivo' in leido ? { motivo: leido.motivo.replace(/^el monto /, `el ${nombre} `) } : leido;
    };
    const debito = leer('débito', columnas.debito);
    const credito = leer('crédito', columnas.credito);
    if ('motivo' in debito) return { linea, motivo: debito.motivo as string };
    if ('motivo' in credito) return { linea, motivo: credito.motivo as string };
    const d = Math.abs(debito.valor);
    const c = Math.abs(credito.valor);
    if (d !== 0 && c !== 0) return { linea, motivo: 'trae débito y crédito a la vez' };
    if (d === 0 && c === 0) return { linea, motivo: 'no tiene monto: débito y crédito vacíos o en cero' };
    return { linea, movimiento: { fecha, descripcion, monto: c !== 0 ? c : d, tipo: c !== 0 ? 'credito' : 'debito' } };
  }

  const textoMonto = celda(columnas.monto);
  if (textoMonto === '') return { linea, motivo: 'no tiene monto' };
  const leido = leerMontoEstricto(textoMonto);
  if ('motivo' in leido) return { linea, motivo: leido.motivo };
  const valor = leido.valor;
  if (valor === 0) return { linea, motivo: 'el monto es cero' };
  return { linea, movimiento: { fecha, descripcion, monto: Math.abs(valor), tipo: valor > 0 ? 'credito' : 'debito' } };
}

export interface ImportacionExtracto {
  /** The movements read, with the line each came from, in file order. */
  movimientos: Array<MovimientoBanco & { linea: number }>;
  /** Every record left out, with its line and reason, in file order. */
  omitidas: Array<{ linea: number; motivo: string }>;
}

/**
 * Every record of the statement (the header left out when asked) read into a movement or a
 * reason, in parts that give the page's thread back between them.
 */
export async function importarExtracto(
  filas: readonly FilaExtracto[],
  columnas: ColumnasExtracto,
  { saltarEncabezado = true, alAvanzar, pausa = pausaDelNavegador }: OpcionesLectura & { saltarEncabezado?: boolean } = {},
): Promise<ImportacionExtracto> {
  const resultado: ImportacionExtracto = { movimientos: [], omitidas: [] };
  const lista = saltarEncabezado ? filas.slice(1) : filas;
  for (const [i, fila] of lista.entries()) {
    const leida = leerLineaExtracto(fila, columnas);
    if (leida.movimiento) resultado.movimientos.push({ ...leida.movimiento, linea: leida.linea });
    else resultado.omitidas.push({ linea: leida.linea, motivo: leida.motivo });
    if ((i + 1) % FILAS_POR_PAUSA === 0) {
      alAvanzar?.(i + 1);
      await pausa();
    }
  }
  alAvanzar?.(lista.length);
  return resultado;
}

/**
 * Every line left out with its reason as CSV ("Línea,Motivo"), for a download: the screen lists
 * only the first ones of a long statement.
 */
export function csvLineasOmitidas(omitidas: ImportacionExtracto['omitidas']): string {
  return csvDeFilas(omitidas.map((o) => ({ Línea: o.linea, Motivo: o.motivo })));
}

export const EXTRACTO_VACIO = 'El archivo está vacío: no trae movimientos.';
export const EXTRACTO_SOLO_TITULOS = 'El archivo solo trae la fila de títulos: no tiene movimientos.';
const extractoSinCerrar = (linea: number) =>
  `El archivo tiene comillas sin cerrar en la fila de títulos (línea ${linea}): no se pueden separar sus columnas. Revisá esa línea en el archivo (o exportalo de nuevo) y subilo otra vez.`;

/**
 * Why the records of a statement give no lines to import, or null when lines follow titles that
 * read. Titles whose quotes stay open cannot be told apart into columns, so nothing after them can
 * be mapped.
 */
export function motivoSinMovimientos(filas: readonly FilaExtracto[]): string | null {
  if (filas.length === 0) return EXTRACTO_VACIO;
  if (filas[0].sinCerrar) return extractoSinCerrar(filas[0].linea);
  return filas.length > 1 ? null : EXTRACTO_SOLO_TITULOS;
}
export const EXTRACTO_EXCEL =
  'El archivo es de Excel, no un CSV. Abrilo en Excel, guardalo como «CSV (delimitado por comas)» y subí ese archivo.';
export const EXTRACTO_PDF = 'El archivo es un PDF. Descargá los movimientos como CSV desde el portal de tu banco.';
export const EXTRACTO_BINARIO = 'El archivo no es un texto CSV: no se puede leer como extracto.';

export interface TextoExtracto {
  texto: string;
  codificacion: 'UTF-8' | 'UTF-16' | 'Windows-1252';
}

const empiezaCon = (bytes: Uint8Array, firma: readonly number[]) => firma.every((b, i) => bytes[i] === b);

/**
 * The statement file's text, its encoding told from its bytes: a byte-order mark, else valid
 * UTF-8, else Windows-1252 (what Excel and most bank portals write in Spanish, a superset of
 * Latin-1). Fails, saying so, for an empty file, an Excel workbook, a PDF or other binary content.
 */
export function decodificarExtracto(bytes: Uint8Array): TextoExtracto {
  if (bytes.length === 0) throw new Error(EXTRACTO_VACIO);
  if (empiezaCon(bytes, [0x50, 0x4b, 0x03, 0x04]) || empiezaCon(bytes, [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1])) {
    throw new Error(EXTRACTO_EXCEL);
  }
  if (empiezaCon(bytes, [0x25, 0x50, 0x44, 0x46])) throw new Error(EXTRACTO_PDF);
  let leido: TextoExtracto;
  if (empiezaCon(bytes, [0xff, 0xfe]) || empiezaCon(bytes, [0xfe, 0xff])) {
    leido = { texto: new TextDecoder(bytes[0] === 0xff ? 'utf-16le' : 'utf-16be').decode(bytes), codificacion: 'UTF-16' };
  } else {
    if (bytes.subarray(0, 4096).includes(0)) throw new Error(EXTRACTO_BINARIO);
    try {
      leido = { texto: new TextDecoder('utf-8', { fatal: true }).decode(bytes), codificacion: 'UTF-8' };
    } catch {
      leido = { texto: new TextDecoder('windows-1252').decode(bytes), codificacion: 'Windows-1252' };
    }
  }
  const texto = leido.texto.replace(/^\uFEFF/, '');
  if (texto.trim() === '') throw new Error(EXTRACTO_VACIO);
  return { ...leido, texto };
}

const COLUMNAS: readonly [keyof ColumnasExtracto, readonly string[], number | null][] = [
  ['fecha', ['fecha', 'date'], 0],
  ['descripcion', ['descripcion', 'concepto', 'detalle', 'descripción'], 1],
  ['monto', ['monto', 'valor', 'importe', 'amount'], 2],
  ['debito', ['debito', 'débito', 'salida', 'cargo'], null],
  ['credito', ['credito', 'crédito', 'entrada', 'abono'], null],
];

export function detectarColumnas(encabezados: readonly string[]): ColumnasExtracto {
  const bajos = encabezados.map((e) => e.toLowerCase());
  const mapa = {} as Record<keyof ColumnasExtracto, number | null>;
  for (const [campo, palabras, defecto] of COLUMNAS) {
    const i = bajos.findIndex((e) => palabras.some((p) => e.includes(p)));
    mapa[campo] = i >= 0 ? i : defecto;
  }
  return mapa as ColumnasExtracto;
}

/**
 * Movements of the rows (the header skipped when asked), read as `leerLineaExtracto` reads them;
 * the rows it leaves out are not in the list (`importarExtracto` says why).
 */
export function movimientosDesdeCsv(filas: readonly string[][], columnas: ColumnasExtracto, saltarEncabezado = true): MovimientoBanco[] {
  const movimientos: MovimientoBanco[] = [];
  filas.forEach((campos, i) => {
    if (saltarEncabezado && i === 0) return;
    const leida = leerLineaExtracto({ linea: i + 1, campos }, columnas);
    if (leida.movimiento) movimientos.push(leida.movimiento);
  });
  return movimientos;
}

/** The instant of a stored text (a date starts at the shop's midnight); NaN when unreadable. */
function instante(texto: string): number {
  return instanteDeTexto(texto)?.getTime() ?? Number.NaN;
}

const DIA_MS = 86_400_000;

function confianza(distancia: number): number {
  if (distancia <= 3) return 0.95;
  if (distancia <= 10) return 0.7;
  return 0.4;
}

export async function facturasParaConciliar(h: DbHandle, empresaId: number): Promise<CandidatoFactura[]> {
  const filas = await h.select<CandidatoFactura>(
    `SELECT f.id, f.numero, f.fecha, c.nombre AS cliente, f.total,
            f.total - COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0) AS saldo
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.empresa_id = $1 AND f.estado_dian != 'anulada'
      ORDER BY f.id`,
    [empresaId],
  );
  return filas.map((f) => ({ ...f, total: Number(f.total), saldo: Number(f.saldo) }));
}

async function gastosParaConciliar(h: DbHandle, empresaId: number): Promise<CandidatoGasto[]> {
  const filas = await h.select<CandidatoGasto>(
    `SELECT g.id, g.fecha, p.nombre AS proveedor, g.descripcion, g.total
       FROM gasto g LEFT JOIN proveedor p ON p.id = g.proveedor_id
      WHERE g.empresa_id = $1
      ORDER BY g.id`,
    [empresaId],
  );
  return filas.map((g) => ({ ...g, total: Number(g.total) }));
}

/**
 * The nearest-dated invoice (money in) or expense (money out) of the same total, within 1 peso.
 * `porSaldo`: money in is matched against what each invoice still owes instead, so a payment that
 * is about to be recorded never lands on an invoice already paid.
 */
export async function conciliarMovimientos(
  h: DbHandle,
  movimientos: readonly MovimientoBanco[],
  empresaId: number,
  opciones: { porSaldo?: boolean } & OpcionesLectura = {},
): Promise<CoincidenciaBanco[]> {
  const { alAvanzar, pausa = pausaDelNavegador } = opciones;
  const [todas, gastos] = await Promise.all([facturasParaConciliar(h, empresaId), gastosParaConciliar(h, empresaId)]);
  const facturas = opciones.porSaldo ? todas.filter((f) => f.saldo >= 0.01) : todas;
  const importe = (c: { total: number; saldo?: number }) => (opciones.porSaldo && c.saldo !== undefined ? c.saldo : c.total);
  // Candidates bucketed by whole pesos: a movement looks only at its own amount and the two next
  // to it, so a long statement does not compare every line with every invoice.
  const porPesos = <T extends { total: number; saldo?: number; fecha: string }>(lista: readonly T[]) => {
    const mapa = new Map<number, Array<{ c: T; orden: number; dia: number }>>();
    lista.forEach((c, orden) => {
      const clave = Math.round(importe(c));
      const entrada = { c, orden, dia: instante(c.fecha) };
      const grupo = mapa.get(clave);
      if (grupo) grupo.push(entrada);
      else mapa.set(clave, [entrada]);
    });
    return mapa;
  };
  const facturasPorPesos = porPesos(facturas);
  const gastosPorPesos = porPesos(gastos);
  const coincidencias: CoincidenciaBanco[] = [];
  for (const [i, m] of movimientos.entries()) {
    const dia = instante(m.fecha);
    const cercanos = <T extends { total: number; saldo?: number; fecha: string }>(
      mapa: Map<number, Array<{ c: T; orden: number; dia: number }>>,
    ) => {
      const clave = Math.round(m.monto);
      return [...(mapa.get(clave - 1) ?? []), ...(mapa.get(clave) ?? []), ...(mapa.get(clave + 1) ?? [])]
        .filter(({ c }) => Math.abs(importe(c) - m.monto) < 1)
        .map(({ c, orden, dia: suyo }) => ({ c, orden, distancia: Math.abs(suyo - dia) / DIA_MS }))
        .sort((a, b) => {
          const da = Number.isNaN(a.distancia) ? Infinity : a.distancia;
          const db = Number.isNaN(b.distancia) ? Infinity : b.distancia;
          return da - db || a.orden - b.orden;
        });
    };
    const [factura] = m.tipo === 'credito' ? cercanos(facturasPorPesos) : [];
    const [gasto] = m.tipo === 'debito' ? cercanos(gastosPorPesos) : [];
    if (factura) coincidencias.push({ movimiento: m, tipo_match: 'factura', candidato: factura.c, confianza: confianza(factura.distancia) });
    else if (gasto) coincidencias.push({ movimiento: m, tipo_match: 'gasto', candidato: gasto.c, confianza: confianza(gasto.distancia) });
    else coincidencias.push({ movimiento: m, tipo_match: 'sin_match', confianza: 0 });
    if ((i + 1) % FILAS_POR_PAUSA === 0) {
      alAvanzar?.(i + 1);
      await pausa();
    }
  }
  return coincidencias;
}

/** The bank page's matching, behind its permission. */
export const consultarConciliacion = (
  ctx: Contexto,
  movimientos: readonly MovimientoBanco[],
  opciones: { porSaldo?: boolean } & OpcionesLectura = {},
) => consulta(ctx, 'reportes', (h) => conciliarMovimientos(h, movimientos, exigirEmpresa(ctx), opciones));
