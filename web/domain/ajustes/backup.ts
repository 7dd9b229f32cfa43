// The backup file: the rows of 21 tables in one JSON text with a checksum, and the restore that
// puts them back, all of them or none, after checking the whole file. The device's credentials (secretos.ts) are
// neither written to the file nor replaced by a restore.
import type { DbCell } from '../../lib/db/types';
import { consulta, exigirEscritura, type Contexto } from '../contexto';
import { FilaRechazada, TablaSinLimpiar, columnasDe, mensajeDe, reemplazarTodas, type TablaAReemplazar } from './reemplazo';
import { CLAVES_SECRETAS, esClaveSecreta } from './secretos';
import { sigueSiendoElMismo } from '../identidad/usuarios';
import { sha256Hex } from '../sha256';
import { diaLocal } from '../tiempo';

export const BACKUP_TABLAS = [
  'empresa',
  'resolucion_dian',
  'configuracion',
  'impuesto',
  'cliente',
  'proveedor',
  'producto',
  'factura',
  'factura_item',
  'pago',
  'gasto',
  'movimiento_inventario',
  'factus_log',
  'nota_fiscal',
  'nota_fiscal_item',
  'nota_motivo',
  'empleado',
  'nomina_periodo',
  'nomina_item',
  'usuario',
  'audit_log',
] as const;

export const BACKUP_APP = 'QELO App';
/** The product's former name, still found in files made before it changed. */
export const BACKUP_APP_ANTERIOR = 'Zundar';

export const NO_ES_BACKUP = 'El archivo no es un backup de QELO App';
export const CHECKSUM_NO_COINCIDE = 'Checksum no coincide — los datos pueden estar corruptos';

export type FilaBackup = Record<string, DbCell>;

export interface BackupArchivo {
  version: number;
  app: string;
  app_version: string;
  exported_at: string;
  schema_version: number;
  data: Record<string, FilaBackup[]>;
  checksum: string;
}

export interface ResultadoRestauracion {
  tablas_restauradas: number;
  filas_totales: number;
  advertencias: string[];
  checksum_ok: boolean;
  /**
   * False when the file replaced the users and the signed-in user is no longer the same person
   * (gone, renamed, deactivated): the page ends the session.
   */
  sesion_vigente: boolean;
}

/** A file read and checked, ready to restore once the user agrees. */
export interface BackupLeido {
  data: Record<string, unknown>;
  checksumOk: boolean;
  /** The checksum warning when it applies: it comes first in the restore's warnings. */
  advertencias: string[];
}

/** "qelo-backup-" and the shop's date of the moment. */
export function nombreBackup(ahora: Date): string {
  return `qelo-backup-${diaLocal(ahora)}.json`;
}

/** The checksum of a file: over the compact JSON text of its `data`. */
export function checksumDe(data: unknown): string {
  return sha256Hex(JSON.stringify(data));
}

/** The file text: every readable table of the list, the device's credentials left out. */
export async function exportarBackup(ctx: Contexto, ahora: Date = new Date()): Promise<string> {
  return consulta(ctx, 'ajustes', async (h) => {
    const data: Record<string, FilaBackup[]> = {};
    for (const tabla of BACKUP_TABLAS) {
      try {
        const columnas = await columnasDe(h, tabla);
        // Members in the table's column order, whatever order the runtime hands them in.
        const filas = (await h.select<FilaBackup>(`SELECT * FROM ${tabla}`)).map((f) =>
          Object.fromEntries(columnas.map((c) => [c, f[c] ?? null])),
        );
        data[tabla] = tabla === 'configuracion' ? filas.filter((f) => !esClaveSecreta(f.clave)) : filas;
      } catch {
        // A table this database cannot read is simply not in the file.
      }
    }
    const archivo: BackupArchivo = {
      version: 1,
      app: BACKUP_APP,
      app_version: '0.1.0',
      exported_at: ahora.toISOString(),
      schema_version: 4,
      data,
      checksum: checksumDe(data),
    };
    return JSON.stringify(archivo, null, 2);
  });
}

/** Why a file cannot be restored; the whole sentence a page shows, ending in what it left alone. */
const rechazo = (motivo: string) => `${motivo} No se cambió nada.`;

export const ARCHIVO_VACIO = rechazo('El archivo está vacío: no es un backup de QELO App.');
export const ARCHIVO_INCOMPLETO = rechazo(
  'El archivo está incompleto: se cortó antes de terminar. Descargá el backup de nuevo.',
);
export const ARCHIVO_NO_JSON = rechazo(
  'El archivo no es un backup de QELO App: su contenido no se puede leer (puede estar dañado).',
);
export const SIN_ADMINISTRADOR = rechazo(
  'El backup no tiene ningún administrador activo: después de restaurarlo nadie podría entrar a administrar la empresa.',
);

/** A name that came from the file, shortened so that a crafted one cannot flood the message. */
const nombreDelArchivo = (nombre: string) => (nombre.length > 60 ? `${nombre.slice(0, 60)}…` : nombre);

/**
 * Whether a JSON text that does not parse was cut short: it ends inside a text or with an object
 * or list still open. Told from the text itself, since every engine words its parse error its own way.
 */
function pareceCortado(texto: string): boolean {
  let abiertos = 0;
  let enTexto = false;
  for (let i = 0; i < texto.length; i++) {
    const c = texto[i];
    if (enTexto) {
      if (c === '\\') i += 1;
      else if (c === '"') enTexto = false;
    } else if (c === '"') enTexto = true;
    else if (c === '{' || c === '[') abiertos += 1;
    else if (c === '}' || c === ']') abiertos -= 1;
  }
  return enTexto || abiertos > 0;
}

/** Parses and checks a file; nothing is written. Fails with a Spanish sentence saying what is wrong. */
export function leerBackup(texto: string): BackupLeido {
  if (texto.replace(/^\uFEFF/, '').trim() === '') throw new Error(ARCHIVO_VACIO);
  let archivo: unknown;
  try {
    archivo = JSON.parse(texto.replace(/^\uFEFF/, '')) as unknown;
  } catch (error) {
    throw new Error(pareceCortado(texto) ? ARCHIVO_INCOMPLETO : ARCHIVO_NO_JSON, { cause: error });
  }
  if (typeof archivo !== 'object' || archivo === null || Array.isArray(archivo)) throw new Error(rechazo(NO_ES_BACKUP + '.'));
  const { app, data, checksum } = archivo as Record<string, unknown>;
  if (app !== BACKUP_APP && app !== BACKUP_APP_ANTERIOR) throw new Error(rechazo(NO_ES_BACKUP + '.'));
  if (typeof data !== 'object' || data === null || Array.isArray(data)) throw new Error(rechazo(NO_ES_BACKUP + '.'));
  const conChecksum = typeof checksum === 'string' && checksum !== '';
  const checksumOk = conChecksum && checksum === checksumDe(data);
  return {
    data: data as Record<string, unknown>,
    checksumOk,
    advertencias: conChecksum && !checksumOk ? [CHECKSUM_NO_COINCIDE] : [],
  };
}

const esValorGuardable = (v: unknown) => v === null || typeof v === 'string' || typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v));

/** Whether a `usuario` row of a file is an active administrator (a missing member takes the column's default). */
function esAdministradorActivo(fila: Record<string, unknown>): boolean {
  return (fila.rol ?? 'admin') === 'admin' && Number(fila.activo ?? 1) !== 0;
}

/**
 * Checks every table of the file against this database's columns before anything is written:
 * a list of rows, each a record whose names are columns of the local table and whose values are
 * numbers, texts or null, and, when the file brings users, at least one active administrator.
 * Returns why the file cannot be restored, or null.
 */
export function revisarBackup(data: Record<string, unknown>, columnas: ReadonlyMap<string, ReadonlySet<string>>): string | null {
  for (const tabla of BACKUP_TABLAS) {
    if (!(tabla in data)) continue;
    const filas = data[tabla];
    if (!Array.isArray(filas)) return rechazo(`El backup está dañado: la tabla ${tabla} no trae una lista de filas.`);
    const propias = columnas.get(tabla);
    if (!propias || propias.size === 0) return rechazo(`Esta base de datos no tiene la tabla ${tabla} del backup.`);
    for (const [i, fila] of filas.entries()) {
      const donde = `${tabla}, fila ${i + 1}`;
      if (typeof fila !== 'object' || fila === null || Array.isArray(fila)) return rechazo(`El backup está dañado: ${donde} no es un registro.`);
      for (const [nombre, valor] of Object.entries(fila as Record<string, unknown>)) {
        if (!propias.has(nombre)) {
          return rechazo(`El backup no corresponde a esta base de datos: ${donde} trae la columna «${nombreDelArchivo(nombre)}», que la tabla no tiene.`);
        }
        if (!esValorGuardable(valor)) return rechazo(`El backup está dañado: ${donde}, columna ${nombre}, tiene un valor que no es un número, un texto ni vacío.`);
      }
    }
  }
  const usuarios = data.usuario;
  if (Array.isArray(usuarios) && !usuarios.some((f) => esAdministradorActivo(f as Record<string, unknown>))) return SIN_ADMINISTRADOR;
  return null;
}

export interface ProgresoRestauracion {
  /** `escribiendo`: rows going in; `guardando`: written, waiting until a reload keeps them. */
  fase: 'escribiendo' | 'guardando';
  hechas: number;
  total: number;
}

/** How many rows go in between two progress reports. */
const FILAS_POR_AVISO = 500;

/**
 * Replaces the tables the file holds, all of them or none; a table missing from the file keeps
 * its rows. The whole file is checked first; a row the database refuses undoes everything and
 * the error names its table and row. Resolves only once the restored data survives a reload.
 */
export async function restaurarBackup(
  ctx: Contexto,
  leido: BackupLeido,
  alAvanzar?: (progreso: ProgresoRestauracion) => void,
): Promise<ResultadoRestauracion> {
  exigirEscritura(ctx, 'ajustes');
  const presentes = BACKUP_TABLAS.filter((t) => t in leido.data);
  const columnas = await consulta(ctx, 'ajustes', async (h) => {
    const mapa = new Map<string, Set<string>>();
    for (const tabla of presentes) mapa.set(tabla, new Set(await columnasDe(h, tabla)));
    return mapa;
  });
  const motivo = revisarBackup(leido.data, columnas);
  if (motivo !== null) throw new Error(motivo);

  const tablas: TablaAReemplazar[] = presentes.map((tabla) => ({
    tabla,
    filas: leido.data[tabla] as unknown[],
    insercion: 'INSERT OR REPLACE',
    conservar: tabla === 'configuracion' ? { columna: 'clave', valores: CLAVES_SECRETAS } : undefined,
  }));
  let resultados;
  try {
    resultados = await reemplazarTodas(ctx.datos, tablas, {
      alAvanzar: (hechas, total) => {
        if (hechas % FILAS_POR_AVISO === 0 || hechas === total) alAvanzar?.({ fase: 'escribiendo', hechas, total });
      },
      verificar: async (h) => {
        if (!presentes.includes('usuario')) return;
        const [admin] = await h.select("SELECT id FROM usuario WHERE rol = 'admin' AND activo = 1 LIMIT 1");
        if (!admin) throw new Error(SIN_ADMINISTRADOR);
      },
    });
  } catch (error) {
    if (error instanceof FilaRechazada) {
      throw new Error(rechazo(`No se pudo restaurar ${error.tabla}, fila ${error.fila}: ${error.message}.`), { cause: error });
    }
    if (error instanceof TablaSinLimpiar) {
      throw new Error(rechazo(`No se pudo limpiar ${error.tabla}: ${error.message}.`), { cause: error });
    }
    throw error;
  }
  const filasTotales = resultados.reduce((n, r) => n + r.filas, 0);
  alAvanzar?.({ fase: 'guardando', hechas: filasTotales, total: filasTotales });
  try {
    await ctx.datos.whenDurable?.();
  } catch (error) {
    throw new Error(
      `Los datos se restauraron pero este equipo no pudo guardarlos: ${mensajeDe(error)}. Si recargás la página se pierden; liberá espacio y restaurá de nuevo.`,
      { cause: error },
    );
  }
  const sesionVigente =
    !presentes.includes('usuario') || ctx.actor == null || (await sigueSiendoElMismo(await ctx.datos.db(), ctx.actor));
  return {
    sesion_vigente: sesionVigente,
    tablas_restauradas: resultados.filter((r) => (leido.data[r.tabla] as unknown[]).length > 0).length,
    filas_totales: filasTotales,
    advertencias: [...leido.advertencias],
    checksum_ok: leido.checksumOk,
  };
}
