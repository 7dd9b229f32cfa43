// The backup file: the rows of 21 tables in one JSON text with a checksum, and the restore that
// puts them back, each table whole or not at all. The device's credentials (secretos.ts) are
// neither written to the file nor replaced by a restore.
import type { DbCell } from '../../lib/db/types';
import { consulta, exigirPermiso, type Contexto } from '../contexto';
import { columnasDe, reemplazarTablas, type TablaAReemplazar } from './reemplazo';
import { CLAVES_SECRETAS, esClaveSecreta } from './secretos';
import { sha256Hex } from './sha256';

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
}

/** A file read and checked, ready to restore once the user agrees. */
export interface BackupLeido {
  data: Record<string, unknown>;
  checksumOk: boolean;
  /** The checksum warning when it applies: it comes first in the restore's warnings. */
  advertencias: string[];
}

/** "qelo-backup-" and the UTC date of the moment. */
export function nombreBackup(ahora: Date): string {
  return `qelo-backup-${ahora.toISOString().slice(0, 10)}.json`;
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

/** Parses and checks a file; nothing is written. Fails with the parser's error or `NO_ES_BACKUP`. */
export function leerBackup(texto: string): BackupLeido {
  const archivo = JSON.parse(texto) as unknown;
  if (typeof archivo !== 'object' || archivo === null || Array.isArray(archivo)) throw new Error(NO_ES_BACKUP);
  const { app, data, checksum } = archivo as Record<string, unknown>;
  if (app !== BACKUP_APP && app !== BACKUP_APP_ANTERIOR) throw new Error(NO_ES_BACKUP);
  if (typeof data !== 'object' || data === null || Array.isArray(data)) throw new Error(NO_ES_BACKUP);
  const conChecksum = typeof checksum === 'string' && checksum !== '';
  const checksumOk = conChecksum && checksum === checksumDe(data);
  return {
    data: data as Record<string, unknown>,
    checksumOk,
    advertencias: conChecksum && !checksumOk ? [CHECKSUM_NO_COINCIDE] : [],
  };
}

/** Replaces the tables the file holds; a table missing from it keeps its rows. */
export async function restaurarBackup(ctx: Contexto, leido: BackupLeido): Promise<ResultadoRestauracion> {
  exigirPermiso(ctx, 'ajustes');
  const tablas: TablaAReemplazar[] = BACKUP_TABLAS.filter((t) => Array.isArray(leido.data[t])).map((tabla) => ({
    tabla,
    filas: leido.data[tabla] as unknown[],
    insercion: 'INSERT OR REPLACE',
    conservar: tabla === 'configuracion' ? { columna: 'clave', valores: CLAVES_SECRETAS } : undefined,
  }));
  const resultados = await reemplazarTablas(ctx.datos, tablas);
  const advertencias = [...leido.advertencias];
  let tablasRestauradas = 0;
  let filasTotales = 0;
  for (const r of resultados) {
    if (r.errorLimpieza !== null) advertencias.push(`No se pudo limpiar ${r.tabla}: ${r.errorLimpieza}`);
    if (!r.ok) {
      advertencias.push(`Fallo al restaurar ${r.tabla}: ${r.error}`);
    } else if ((leido.data[r.tabla] as unknown[]).length > 0) {
      tablasRestauradas += 1;
      filasTotales += r.filas;
    }
  }
  return { tablas_restauradas: tablasRestauradas, filas_totales: filasTotales, advertencias, checksum_ok: leido.checksumOk };
}
