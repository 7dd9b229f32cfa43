// Replacing whole tables with rows that come from outside (a backup file, a remote pull). Each table
// is replaced whole or keeps exactly the rows it had: its clearing and its rows share one
// savepoint, and foreign keys are unchecked meanwhile, so clearing a table deletes nothing in
// another table and changes no reference to it. A failed table does not stop the next ones.
import type { DbGroupHandle, DbHandle, DbStatement, DbValue } from '../../lib/db/types';
import type { Datos } from '../contexto';
import { esDuplicado, mensajeDeError, textoDeError } from '../errores';
import { esTablaNube, vuelveALaNube } from '../empresas/nube';
import { citado } from '../valores';

export interface TablaAReemplazar {
  tabla: string;
  /**
   * Each row with its own columns: a column a row lacks takes the column's default. Given whole,
   * or in pages as they are read (then `cuantas` says how many come in all).
   */
  filas: readonly unknown[] | AsyncIterable<readonly unknown[]>;
  cuantas?: number;
  /** Rows whose `columna` holds one of `valores` stay as they are: not cleared, not written. */
  conservar?: { columna: string; valores: readonly string[] };
  /** A row pointing to a row that does not exist here (foreign keys are unchecked meanwhile) fails the table. */
  verificarReferencias?: boolean;
}

export interface TablaReemplazada {
  tabla: string;
  ok: boolean;
  /** Rows written; 0 when the table failed. */
  filas: number;
  /** Why the table kept its old rows, as a sentence; null when it went in. */
  error: string | null;
  /** The database's own text behind `error`, when the sentence is not it. */
  detalle: string | null;
  /** Why the table could not be cleared before its rows went in; null when it was. */
  errorLimpieza: string | null;
}

export const SIN_REEMPLAZO = 'Esta base de datos no permite reemplazar tablas enteras.';

export const mensajeDe = textoDeError;

const comillas = (nombre: string) => `"${nombre.replace(/"/g, '""')}"`;

/** The columns of a local table, in declaration order; none when the table does not exist. */
export async function columnasDe(h: DbHandle, tabla: string): Promise<string[]> {
  const filas = await h.select<{ name: string }>('SELECT name FROM pragma_table_info($1) ORDER BY cid', [tabla]);
  return filas.map((f) => f.name);
}

/** What a value from outside is bound as: JSON texts for what a column cannot hold. */
function valorSql(valor: unknown): DbValue {
  if (valor === null || valor === undefined) return null;
  if (typeof valor === 'number' || typeof valor === 'string') return valor;
  if (typeof valor === 'boolean') return valor ? 1 : 0;
  return JSON.stringify(valor);
}

/** A row that could not go in: its table, its position in the list (from 1) and the database's reason. */
export class FilaRechazada extends Error {
  constructor(
    readonly tabla: string,
    readonly fila: number,
    causa: string,
  ) {
    super(causa);
    this.name = 'FilaRechazada';
  }
}

/**
 * A row whose unique key (or primary key) another row of the same list already holds: every
 * row is written with a plain INSERT, so a clash is refused instead of deleting the earlier row.
 * `anterior` is the earlier row's position (from 1) when the database could say which it is.
 */
export class FilaDuplicada extends FilaRechazada {
  constructor(
    tabla: string,
    fila: number,
    causa: string,
    readonly anterior: number | null,
    /** The key's columns with this row's values, in the key's order. */
    readonly clave: ReadonlyArray<readonly [columna: string, valor: DbValue]>,
  ) {
    super(tabla, fila, causa);
    this.name = 'FilaDuplicada';
  }
}

/** The columns of the key a UNIQUE refusal names ("t.a, t.b", or the index "index 'x'"), in its order. */
async function columnasDelChoque(h: DbHandle, tabla: string, causa: string): Promise<string[]> {
  const m = /UNIQUE constraint failed:\s*([^\n]+)/i.exec(causa);
  if (!m) return [];
  const indice = /^index '([^']+)'/.exec(m[1].trim());
  if (indice) {
    const filas = await h.select<{ name: string | null }>('SELECT name FROM pragma_index_info($1) ORDER BY seqno', [indice[1]]);
    return filas.every((f) => f.name != null) ? filas.map((f) => String(f.name)) : [];
  }
  const prefijo = `${tabla}.`;
  const columnas = m[1].split(',').map((c) => c.trim().replace(/\s*\(\d+\)$/, ''));
  return columnas.every((c) => c.startsWith(prefijo)) ? columnas.map((c) => c.slice(prefijo.length)) : [];
}

/**
 * The refusal of a row that clashes with an earlier one on a unique key: which key, with what
 * values, and which earlier row of the list holds it (found by the key's values among the rows
 * already written, each remembered by its rowid).
 */
async function choque(
  h: DbHandle,
  tabla: string,
  fila: number,
  causa: string,
  valores: Record<string, unknown>,
  escritas: ReadonlyMap<number, number>,
): Promise<FilaDuplicada> {
  const columnas = await columnasDelChoque(h, tabla, causa);
  const clave = columnas.map((c) => [c, valorSql(valores[c])] as const);
  let anterior: number | null = null;
  if (columnas.length > 0) {
    const donde = columnas.map((c, i) => `${comillas(c)} IS $${i + 1}`).join(' AND ');
    const [existente] = await h
      .select<{ r: number }>(`SELECT rowid AS r FROM ${comillas(tabla)} WHERE ${donde} LIMIT 1`, clave.map(([, v]) => v))
      .catch(() => []);
    if (existente) anterior = escritas.get(Number(existente.r)) ?? null;
  }
  return new FilaDuplicada(tabla, fila, causa, anterior, clave);
}

/** Rows sent to the database in one call. */
const FILAS_POR_LLAMADA = 2_000;

/** The rows of a table in pages, whether they came whole or in pages. */
async function* paginas(filas: TablaAReemplazar['filas']): AsyncGenerator<readonly unknown[]> {
  if (!Array.isArray(filas)) {
    yield* filas as AsyncIterable<readonly unknown[]>;
    return;
  }
  for (let desde = 0; desde < filas.length; desde += FILAS_POR_LLAMADA) yield filas.slice(desde, desde + FILAS_POR_LLAMADA);
}

/** How many rows a table brings. */
const cuantasFilas = (t: TablaAReemplazar) => (Array.isArray(t.filas) ? t.filas.length : (t.cuantas ?? 0));

async function llenar(
  h: DbGroupHandle,
  t: TablaAReemplazar,
  columnas: ReadonlySet<string>,
  alEscribir?: (filas: number) => void,
): Promise<number> {
  let escritas = 0;
  let posicion = 0;
  // Each row written so far by its rowid, to name the earlier row of a unique clash.
  const porRowid = new Map<number, number>();
  // One statement text per list of columns: the rows of a table mostly share theirs.
  const textos = new Map<string, string>();
  for await (const pagina of paginas(t.filas)) {
    // The page's rows up to the first that cannot be written at all, each with where it stands.
    const sentencias: DbStatement[] = [];
    const filas: Array<{ posicion: number; valores: Record<string, unknown> }> = [];
    let invalida: FilaRechazada | null = null;
    for (const fila of pagina) {
      posicion += 1;
      if (typeof fila !== 'object' || fila === null || Array.isArray(fila)) {
        invalida = new FilaRechazada(t.tabla, posicion, `fila inválida en ${t.tabla}: se esperaba un objeto`);
        break;
      }
      const valores = fila as Record<string, unknown>;
      if (t.conservar && t.conservar.valores.includes(String(valores[t.conservar.columna]))) continue;
      const nombres = Object.keys(valores);
      // Names from outside never reach the SQL text unless the local table has that very column.
      const ajena = nombres.find((n) => !columnas.has(n));
      if (ajena !== undefined) {
        invalida = new FilaRechazada(t.tabla, posicion, `table ${t.tabla} has no column named ${ajena}`);
        break;
      }
      const lista = nombres.join(',');
      let sql = textos.get(lista);
      if (sql === undefined) {
        // A plain INSERT: a row that clashes with an earlier one is refused, never put in its place.
        sql =
          nombres.length === 0
            ? `INSERT INTO ${comillas(t.tabla)} DEFAULT VALUES`
            : `INSERT INTO ${comillas(t.tabla)} (${nombres.map(comillas).join(',')}) VALUES (${nombres.map((_, i) => `$${i + 1}`).join(',')})`;
        textos.set(lista, sql);
      }
      sentencias.push({ sql, params: nombres.map((n) => valorSql(valores[n])), rows: false });
      filas.push({ posicion, valores });
    }
    const { answers, failure } = sentencias.length > 0 ? await h.runGroup(sentencias) : { answers: [], failure: undefined };
    answers.forEach((respuesta, k) => {
      const { lastInsertId } = respuesta as { lastInsertId?: number };
      if (lastInsertId != null) porRowid.set(Number(lastInsertId), filas[k].posicion);
    });
    escritas += answers.length;
    if (answers.length > 0) alEscribir?.(answers.length);
    if (failure) {
      const { posicion: donde, valores } = filas[answers.length];
      const causa = mensajeDe(failure.error);
      if (esDuplicado(causa)) throw await choque(h, t.tabla, donde, causa, valores, porRowid);
      throw new FilaRechazada(t.tabla, donde, causa);
    }
    if (invalida) throw invalida;
  }
  // What comes from outside may differ from what the cloud copy holds: it goes up again.
  if (escritas > 0 && esTablaNube(t.tabla)) await h.execute(`UPDATE ${comillas(t.tabla)} SET ${vuelveALaNube(t.tabla)}`);
  return escritas;
}

/** A key with its values as a sentence shows it: "empresa_id 1, numero «F1»". */
export function claveEnPalabras(clave: FilaDuplicada['clave']): string {
  return clave
    .map(([c, v]) => `${c} ${v === null ? 'vacío' : typeof v === 'number' ? String(v) : citado(String(v))}`)
    .join(', ');
}

/** Why a table could not be replaced, as a Spanish sentence (the database's words go to the detail). */
function fraseDeRechazo(error: unknown): string {
  if (error instanceof FilaDuplicada) {
    const clave = claveEnPalabras(error.clave);
    const otra = error.anterior !== null ? `la fila ${error.anterior}` : 'otra anterior';
    return `La fila ${error.fila} tiene la misma clave${clave ? ` (${clave})` : ''} que ${otra}: ninguna se guardó.`;
  }
  if (error instanceof FilaRechazada) return `La fila ${error.fila} no se pudo guardar. ${mensajeDeError(error.message)}`;
  return mensajeDeError(error);
}

function detalleDeRechazo(error: unknown): string | null {
  const crudo = mensajeDe(error);
  return crudo === fraseDeRechazo(error) ? null : crudo;
}

async function limpiar(h: DbHandle, t: TablaAReemplazar): Promise<void> {
  if (t.conservar) {
    const marcas = t.conservar.valores.map((_, i) => `$${i + 1}`).join(',');
    await h.execute(
      `DELETE FROM ${comillas(t.tabla)} WHERE ${comillas(t.conservar.columna)} NOT IN (${marcas})`,
      t.conservar.valores,
    );
  } else {
    await h.execute(`DELETE FROM ${comillas(t.tabla)}`);
  }
}

async function reemplazarUna(h: DbGroupHandle, t: TablaAReemplazar, punto: string): Promise<TablaReemplazada> {
  let errorLimpieza: string | null = null;
  await h.execute(`SAVEPOINT ${punto}`);
  try {
    const columnas = await columnasDe(h, t.tabla);
    if (columnas.length === 0) throw new Error(`no such table: ${t.tabla}`);
    try {
      await limpiar(h, t);
    } catch (error) {
      errorLimpieza = mensajeDe(error);
    }
    const filas = await llenar(h, t, new Set(columnas));
    if (t.verificarReferencias) {
      const [rota] = await h.select('SELECT parent FROM pragma_foreign_key_check($1) LIMIT 1', [t.tabla]);
      if (rota) throw new Error('FOREIGN KEY constraint failed');
    }
    await h.execute(`RELEASE ${punto}`);
    return { tabla: t.tabla, ok: true, filas, error: null, detalle: null, errorLimpieza };
  } catch (error) {
    await h.execute(`ROLLBACK TO ${punto}`);
    await h.execute(`RELEASE ${punto}`);
    return { tabla: t.tabla, ok: false, filas: 0, error: fraseDeRechazo(error), detalle: detalleDeRechazo(error), errorLimpieza };
  }
}

/**
 * Replaces each table of the list with its rows, in list order, alone on the connection. Tables
 * outside the list are never touched. One result per table, in the same order.
 */
export async function reemplazarTablas(
  datos: Datos,
  tablas: readonly TablaAReemplazar[],
): Promise<TablaReemplazada[]> {
  if (!datos.withoutForeignKeys) throw new Error(SIN_REEMPLAZO);
  return datos.withoutForeignKeys(async (h) => {
    const resultados: TablaReemplazada[] = [];
    for (const [i, t] of tablas.entries()) resultados.push(await reemplazarUna(h, t, `reemplazo_${i}`));
    return resultados;
  });
}

/** A table that could not be cleared in an all-or-nothing replacement. */
export class TablaSinLimpiar extends Error {
  constructor(
    readonly tabla: string,
    causa: string,
  ) {
    super(causa);
    this.name = 'TablaSinLimpiar';
  }
}

export interface OpcionesTodoONada {
  /** Told as rows are written (a call's worth at a time) with the rows written so far and how many there are in all. */
  alAvanzar?: (escritas: number, total: number) => void;
  /** Runs once every table went in, before anything is kept; what it throws undoes everything. */
  verificar?: (h: DbHandle) => Promise<void>;
}

/**
 * Replaces every table of the list, in list order, as one whole: all of them go in or none
 * changes. The first row that fails (a `FilaRechazada`), a table that cannot be cleared (a
 * `TablaSinLimpiar`) or a failed `verificar` undoes every table and reaches the caller.
 */
export async function reemplazarTodas(
  datos: Datos,
  tablas: readonly TablaAReemplazar[],
  { alAvanzar, verificar }: OpcionesTodoONada = {},
): Promise<TablaReemplazada[]> {
  if (!datos.withoutForeignKeys) throw new Error(SIN_REEMPLAZO);
  const total = tablas.reduce((n, t) => n + cuantasFilas(t), 0);
  let escritas = 0;
  const avanzar = (filas: number) => alAvanzar?.((escritas += filas), total);
  return datos.withoutForeignKeys(async (h) => {
    await h.execute('SAVEPOINT reemplazo_entero');
    try {
      const resultados: TablaReemplazada[] = [];
      for (const t of tablas) {
        const columnas = await columnasDe(h, t.tabla);
        if (columnas.length === 0) throw new TablaSinLimpiar(t.tabla, `no such table: ${t.tabla}`);
        try {
          await limpiar(h, t);
        } catch (error) {
          throw new TablaSinLimpiar(t.tabla, mensajeDe(error));
        }
        const filas = await llenar(h, t, new Set(columnas), avanzar);
        resultados.push({ tabla: t.tabla, ok: true, filas, error: null, detalle: null, errorLimpieza: null });
      }
      await verificar?.(h);
      await h.execute('RELEASE reemplazo_entero');
      return resultados;
    } catch (error) {
      await h.execute('ROLLBACK TO reemplazo_entero');
      await h.execute('RELEASE reemplazo_entero');
      throw error;
    }
  });
}
