// The backup file: every table that holds the shop's data in one JSON text with a checksum, and
// the restore that puts them back, all of them or none, after checking the whole file. The
// device's credentials (secretos.ts) are neither written to the file nor replaced by a restore,
// and neither are the addresses they are sent to.
import type { DbCell, DbHandle } from '../../lib/db/types';
import { consulta, exigirEscritura, type Actor, type Contexto } from '../contexto';
import { falloExplicado, mensajeDeError } from '../errores';
import { FilaDuplicada, FilaRechazada, TablaSinLimpiar, columnasDe, reemplazarTodas, type TablaAReemplazar } from './reemplazo';
import { clavesDelEquipo, esClaveSecreta, type ClavesDelEquipo } from './secretos';
import { cerrarSesionesTrasReemplazo } from '../identidad/sesiones';
import { darPorConfigurada } from '../empresas/onboarding';
import {
  DOMINIO_USUARIO,
  administradorActivoSql,
  esAdministradorActivo,
  hashPin,
  pideElPin,
  sigueSiendoElMismo,
} from '../identidad/usuarios';
import { sha256Hex } from '../sha256';
import { diaLocal } from '../tiempo';

/**
 * The tables of a backup: every table the shop's data lives in, each after the tables it refers
 * to. Files written before the restaurant, cash, quotes and the rest were added hold the first 21
 * of them (in another order); such a file still restores, and the tables it lacks keep their rows.
 */
export const BACKUP_TABLAS = [
  'empresa',
  'resolucion_dian',
  'configuracion',
  'impuesto',
  'cliente',
  'proveedor',
  'producto',
  'bodega',
  'factura',
  'factura_item',
  'pago',
  'pago_entrante',
  'gasto',
  'pago_proveedor',
  'movimiento_inventario',
  'factus_log',
  'nota_fiscal',
  'nota_fiscal_item',
  'nota_motivo',
  'cotizacion',
  'cotizacion_item',
  'factura_recurrente',
  'factura_recurrente_item',
  'presupuesto',
  'turno_caja',
  'comprobante_caja',
  'empleado',
  'nomina_periodo',
  'nomina_item',
  'receta_item',
  'usuario',
  'usuario_empresa',
  'audit_log',
  'mesa',
  'modificador_grupo',
  'modificador',
  'producto_modificador_grupo',
  'orden',
  'orden_item',
] as const;

export type TablaBackup = (typeof BACKUP_TABLAS)[number];

/** The tables of the database that hold none of the shop's data, and why a backup leaves them out. */
export const FUERA_DEL_BACKUP: Readonly<Record<string, string>> = {
  _schema_migrations: "the desktop's record of the migrations this database ran: it describes the program, not the shop",
  _schema_version: "the browser database's record of the same",
  sqlite_sequence: "the engine's own id counters: writing the rows with their ids moves them on",
  usuario_sesion: "this device's remembered sign-ins; a token from another device means nothing here, and a restore ends them",
  producto_vendido: "units sold per product, kept by the database itself from the invoice lines as they are written",
  nube_base:
    "this device's copy of each customer, product and expense as it and the cloud last held it, kept by the database itself while the row waits to go up; a restore leaves its rows waiting, with the copy they had",
  nube_base_valor: 'the values of those copies, one row each',
};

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
export const SIN_EMPRESA = rechazo(
  'El backup no trae ninguna empresa: después de restaurarlo no quedaría ninguna empresa con la que trabajar.',
);
export const PIDE_PIN_ADMINISTRADOR = rechazo(
  'Para restaurar este backup escribí el PIN de uno de sus administradores: tu usuario no queda como administrador con tu PIN de ahora, y sin ese PIN nadie podría administrar después.',
);
export const PIN_ADMINISTRADOR_INCORRECTO = rechazo(
  'Ese PIN no es el de ningún administrador activo del backup: después de restaurarlo nadie podría administrar con él.',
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

/**
 * Columns whose values a file must keep within their domain, though the engine would store others:
 * who is active, who administers and who has a PIN decide who can sign in after the restore.
 */
const DOMINIOS: Partial<Record<TablaBackup, Readonly<Record<string, (valor: unknown) => string | null>>>> = {
  usuario: DOMINIO_USUARIO,
  usuario_empresa: { rol: DOMINIO_USUARIO.rol },
};

/** A value of the file as a sentence shows it: texts in quotes (short), numbers as they are. */
function valorCitado(valor: unknown): string {
  if (valor === null) return 'vacío';
  if (typeof valor === 'string') return `«${nombreDelArchivo(valor)}»`;
  return String(valor);
}

/** A `usuario` row of a file, read as the database will hold it: a member it lacks takes the column's default. */
const usuarioDelArchivo = (fila: Record<string, unknown>) => ({
  rol: 'rol' in fila ? fila.rol : 'admin',
  activo: 'activo' in fila ? fila.activo : 1,
  pin_hash: fila.pin_hash ?? null,
});

/**
 * Checks every table of the file against this database's columns before anything is written:
 * a list of rows, each a record whose names are columns of the local table and whose values are
 * numbers, texts or null (within their domain where `DOMINIOS` names one), and, when the file
 * brings users, at least one active administrator. Returns why the file cannot be restored, or null.
 */
export function revisarBackup(data: Record<string, unknown>, columnas: ReadonlyMap<string, ReadonlySet<string>>): string | null {
  // Data this version would leave behind is not restored half: the whole file waits for an update.
  const ajena = Object.keys(data).find((tabla) => !(BACKUP_TABLAS as readonly string[]).includes(tabla));
  if (ajena !== undefined) {
    return rechazo(
      `El backup trae datos que esta versión de QELO App no sabe restaurar (la tabla «${nombreDelArchivo(ajena)}»): puede ser de una versión más nueva. Actualizá la app en este equipo y restauralo de nuevo.`,
    );
  }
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
        const fueraDeDominio = DOMINIOS[tabla]?.[nombre]?.(valor);
        if (fueraDeDominio) return rechazo(`El backup está dañado: ${donde}, columna ${nombre}, tiene ${valorCitado(valor)} y ${fueraDeDominio}.`);
      }
    }
  }
  const usuarios = data.usuario;
  if (Array.isArray(usuarios) && !usuarios.some((f) => esAdministradorActivo(usuarioDelArchivo(f as Record<string, unknown>)))) {
    return SIN_ADMINISTRADOR;
  }
  if (Array.isArray(data.empresa) && data.empresa.length === 0) return SIN_EMPRESA;
  return null;
}

/**
 * Whether someone will be able to administer once the file's users replace these: an active
 * administrator of the file that signs in with one tap (no PIN), or whose PIN hash is
 * `pinProbado` (the hash of a PIN the person restoring typed), or that is the restoring
 * administrator's own row (same id, still an active administrator) keeping the PIN they have now.
 * A file without users keeps this database's users, so it always passes.
 */
export function quedaQuienAdministre(
  data: Record<string, unknown>,
  propio: { id: number; pin_hash: string | null } | null,
  pinProbado: string | null,
): boolean {
  const usuarios = data.usuario;
  if (!Array.isArray(usuarios)) return true;
  return usuarios.some((u) => {
    const fila = u as Record<string, unknown>;
    const usuario = usuarioDelArchivo(fila);
    if (!esAdministradorActivo(usuario)) return false;
    if (!pideElPin(usuario.pin_hash)) return true;
    if (pinProbado !== null && usuario.pin_hash === pinProbado) return true;
    return propio !== null && Number(fila.id) === propio.id && pideElPin(propio.pin_hash) && usuario.pin_hash === propio.pin_hash;
  });
}

/** The restoring user's row as it stands now (id and PIN hash), or null when they have none. */
async function filaPropia(h: DbHandle, actor: Actor | null): Promise<{ id: number; pin_hash: string | null } | null> {
  if (!actor) return null;
  const [fila] = await h.select<{ pin_hash: string | null }>(
    `SELECT pin_hash FROM usuario WHERE id = $1 AND ${administradorActivoSql()}`,
    [actor.id],
  );
  return fila ? { id: actor.id, pin_hash: fila.pin_hash } : null;
}

/**
 * The file's tables checked against this database (`revisarBackup`), the restoring user's own row,
 * and the settings of this device that the file's `configuracion` must leave as they are.
 */
async function revisarContraLaBase(ctx: Contexto, data: Record<string, unknown>) {
  return consulta(ctx, 'ajustes', async (h) => {
    const columnas = new Map<string, Set<string>>();
    for (const tabla of BACKUP_TABLAS) if (tabla in data) columnas.set(tabla, new Set(await columnasDe(h, tabla)));
    const delEquipo: ClavesDelEquipo = Array.isArray(data.configuracion)
      ? await clavesDelEquipo(h, data.configuracion, 'el backup')
      : { claves: [], avisos: [] };
    return { motivo: revisarBackup(data, columnas), propio: await filaPropia(h, ctx.actor), delEquipo };
  });
}

/**
 * Whether restoring the file asks the person for the PIN of one of its administrators: its users
 * would otherwise leave nobody this person knows to be able to administer. The page asks before
 * restoring; `restaurarBackup` checks it again. A file refused for another reason asks nothing:
 * the restore says that reason.
 */
export async function pidePinDeAdministrador(ctx: Contexto, leido: BackupLeido): Promise<boolean> {
  const { motivo, propio } = await revisarContraLaBase(ctx, leido.data);
  return motivo === null && !quedaQuienAdministre(leido.data, propio, null);
}

export interface ProgresoRestauracion {
  /** `escribiendo`: rows going in; `guardando`: written, waiting until a reload keeps them. */
  fase: 'escribiendo' | 'guardando';
  hechas: number;
  total: number;
}

/** How many rows go in between two progress reports. */
const FILAS_POR_AVISO = 500;

export interface OpcionesRestauracion {
  /** The PIN of one of the file's administrators, when `pidePinDeAdministrador` asked for it. */
  pinAdministrador?: string | null;
  alAvanzar?: (progreso: ProgresoRestauracion) => void;
}

/** "la fila 2 (id 9)": a row of the file's table by its position and, when it has one, its id. */
function filaDelArchivo(data: Record<string, unknown>, tabla: string, n: number): string {
  const fila = (data[tabla] as unknown[])[n - 1] as Record<string, unknown> | undefined;
  const id = fila?.id;
  return typeof id === 'number' || typeof id === 'string' ? `la fila ${n} (id ${valorCitado(id)})` : `la fila ${n}`;
}

/** Why a row of the file could not go in, as the refusal the page shows (the engine's text as its detail). */
function rechazoDeFila(data: Record<string, unknown>, error: FilaRechazada): Error {
  if (error instanceof FilaDuplicada) {
    const clave = error.clave.map(([c, v]) => `${c} ${valorCitado(v)}`).join(', ');
    const filas =
      error.anterior !== null
        ? `${filaDelArchivo(data, error.tabla, error.anterior)} y ${filaDelArchivo(data, error.tabla, error.fila)}`
        : `${filaDelArchivo(data, error.tabla, error.fila)} y otra anterior`;
    return falloExplicado(
      rechazo(
        `El backup tiene dos filas de ${error.tabla} con la misma clave${clave ? ` (${clave})` : ''}: ${filas}. Restaurarlo borraría una de las dos; corregí el archivo o usá otro backup.`,
      ),
      error,
    );
  }
  return falloExplicado(rechazo(`No se pudo restaurar ${error.tabla}, fila ${error.fila}. ${mensajeDeError(error)}`), error);
}

/**
 * Replaces the tables the file holds, all of them or none; a table missing from the file keeps
 * its rows. The whole file is checked first; a row the database refuses undoes everything and
 * the error names its table and row. Resolves only once the restored data survives a reload.
 */
export async function restaurarBackup(
  ctx: Contexto,
  leido: BackupLeido,
  { pinAdministrador = null, alAvanzar }: OpcionesRestauracion = {},
): Promise<ResultadoRestauracion> {
  exigirEscritura(ctx, 'ajustes');
  const presentes = BACKUP_TABLAS.filter((t) => t in leido.data);
  const { motivo, propio, delEquipo } = await revisarContraLaBase(ctx, leido.data);
  if (motivo !== null) throw new Error(motivo);
  // Before anything is replaced: someone must be able to administer afterwards.
  const pinProbado = pinAdministrador ? await hashPin(pinAdministrador) : null;
  if (!quedaQuienAdministre(leido.data, propio, pinProbado)) {
    throw new Error(pinProbado === null ? PIDE_PIN_ADMINISTRADOR : PIN_ADMINISTRADOR_INCORRECTO);
  }

  const tablas: TablaAReemplazar[] = presentes.map((tabla) => ({
    tabla,
    filas: leido.data[tabla] as unknown[],
    conservar: tabla === 'configuracion' ? { columna: 'clave', valores: delEquipo.claves } : undefined,
  }));
  let resultados;
  try {
    resultados = await reemplazarTodas(ctx.datos, tablas, {
      alAvanzar: (hechas, total) => {
        if (hechas % FILAS_POR_AVISO === 0 || hechas === total) alAvanzar?.({ fase: 'escribiendo', hechas, total });
      },
      verificar: async (h) => {
        const [empresa] = await h.select('SELECT id FROM empresa LIMIT 1');
        if (!empresa) throw new Error(SIN_EMPRESA);
        // A shop brought back with its companies is set up: never the wizard again.
        if (presentes.includes('empresa')) await darPorConfigurada(h);
        if (!presentes.includes('usuario')) return;
        const [admin] = await h.select(`SELECT id FROM usuario WHERE ${administradorActivoSql()} LIMIT 1`);
        if (!admin) throw new Error(SIN_ADMINISTRADOR);
        const sigue = ctx.actor != null && (await sigueSiendoElMismo(h, ctx.actor));
        await cerrarSesionesTrasReemplazo(h, sigue && ctx.actor ? ctx.actor.id : null);
      },
    });
  } catch (error) {
    if (error instanceof FilaRechazada) throw rechazoDeFila(leido.data, error);
    if (error instanceof TablaSinLimpiar) {
      throw falloExplicado(rechazo(`No se pudo limpiar la tabla ${error.tabla}. ${mensajeDeError(error)}`), error);
    }
    throw error;
  }
  const filasTotales = resultados.reduce((n, r) => n + r.filas, 0);
  alAvanzar?.({ fase: 'guardando', hechas: filasTotales, total: filasTotales });
  try {
    await ctx.datos.whenDurable?.();
  } catch (error) {
    throw falloExplicado(
      `Los datos se restauraron pero este equipo no pudo guardarlos: si recargás la página se pierden. ${mensajeDeError(error)}`,
      error,
    );
  }
  const sesionVigente =
    !presentes.includes('usuario') || ctx.actor == null || (await sigueSiendoElMismo(await ctx.datos.db(), ctx.actor));
  return {
    sesion_vigente: sesionVigente,
    tablas_restauradas: resultados.filter((r) => (leido.data[r.tabla] as unknown[]).length > 0).length,
    filas_totales: filasTotales,
    advertencias: [...leido.advertencias, ...delEquipo.avisos],
    checksum_ok: leido.checksumOk,
  };
}
