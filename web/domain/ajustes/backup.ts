// The backup file: every table that holds the shop's data in one JSON text with a checksum, and
// the restore that puts them back, all of them or none, after checking the whole file. The
// device's credentials (secretos.ts) are neither written to the file nor replaced by a restore,
// and neither are the addresses they are sent to. A shop's years make a file several times the
// size of its database: it is written, checked and restored in parts (a page of rows, a piece of
// the file's text at a time), never held whole.
import type { DbCell, DbHandle } from '../../lib/db/types';
import { consulta, exigirEscritura, type Actor, type Contexto } from '../contexto';
import { ArchivoIlegible, type ArchivoElegido } from '../archivos';
import { FalloExplicado, falloExplicado, mensajeDeError } from '../errores';
import { FilaDuplicada, FilaRechazada, TablaSinLimpiar, columnasDe, reemplazarTodas, type TablaAReemplazar } from './reemplazo';
import { clavesDelEquipo, esClaveSecreta, type ClavesDelEquipo } from './secretos';
import { CorteDeTexto, JsonInvalido, LectorJson, TextoDeArchivo, leerTextoPorPartes, type OyenteJson } from './jsonPorPartes';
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
import { Sha256, sha256Hex } from '../sha256';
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

/**
 * A file read through and checked, ready to restore once the user agrees. Its rows are not kept:
 * the restore reads the file again and writes only if it still holds the very rows checked here.
 */
export interface BackupLeido {
  archivo: ArchivoElegido;
  checksumOk: boolean;
  /** The checksum warning when it applies: it comes first in the restore's warnings. */
  advertencias: string[];
  /** The tables of its `data`, in the file's order, with how many rows each brings. */
  tablas: ReadonlyArray<{ tabla: string; filas: number }>;
  /** Why this database cannot take the file, as the refusal says it; null when it can. */
  motivo: string | null;
  /** The rows of the file's `usuario` and `configuracion` (few), or null when it lacks the table. */
  usuarios: readonly unknown[] | null;
  configuracion: readonly unknown[] | null;
  /** SHA-256 of the compact JSON text of the file's `data`, as read. */
  huella: string;
}

/** "qelo-backup-" and the shop's date of the moment. */
export function nombreBackup(ahora: Date): string {
  return `qelo-backup-${diaLocal(ahora)}.json`;
}

/** The checksum of a file: over the compact JSON text of its `data`. */
export function checksumDe(data: unknown): string {
  return sha256Hex(JSON.stringify(data));
}

/** Rows of a table read from the database at a time, and rows of a file written at a time. */
export const FILAS_POR_PAGINA = 2_000;

/** Characters of text gathered before they go on (into the file, into the checksum). */
const CARACTERES_POR_PARTE = 1 << 20;

/** Pieces of text handed on in parts of about `CARACTERES_POR_PARTE` characters, none cut in two. */
class TextoEnPartes {
  private piezas: string[] = [];
  private largo = 0;

  constructor(private readonly entregar: (texto: string) => void) {}

  escribir(pieza: string): void {
    this.piezas.push(pieza);
    this.largo += pieza.length;
    if (this.largo >= CARACTERES_POR_PARTE) this.vaciar();
  }

  vaciar(): void {
    if (this.piezas.length === 0) return;
    this.entregar(this.piezas.join(''));
    this.piezas = [];
    this.largo = 0;
  }
}

/**
 * The checksum of a `data` that comes table by table and row by row: the SHA-256 of the same
 * compact JSON text `checksumDe` hashes whole.
 */
class ChecksumPorPartes {
  private readonly sha = new Sha256();
  private readonly texto = new TextoEnPartes((t) => this.sha.actualizarTexto(t));
  private tablas = 0;
  private filas = 0;

  constructor() {
    this.texto.escribir('{');
  }

  /** A table whose value is a list: its rows follow. */
  tabla(nombre: string): void {
    this.texto.escribir(`${this.tablas++ > 0 ? ',' : ''}${JSON.stringify(nombre)}:[`);
    this.filas = 0;
  }

  fila(fila: unknown): void {
    this.texto.escribir(`${this.filas++ > 0 ? ',' : ''}${JSON.stringify(fila)}`);
  }

  finTabla(): void {
    this.texto.escribir(']');
  }

  /** A member of `data` whose value is not a list. */
  valor(nombre: string, valor: unknown): void {
    this.texto.escribir(`${this.tablas++ > 0 ? ',' : ''}${JSON.stringify(nombre)}:${JSON.stringify(valor)}`);
  }

  hex(): string {
    this.texto.escribir('}');
    this.texto.vaciar();
    return this.sha.hex();
  }
}

export interface ProgresoBackup {
  /** Rows put in the file so far, of `total`. */
  hechas: number;
  total: number;
}

export interface OpcionesBackup {
  ahora?: Date;
  alAvanzar?: (progreso: ProgresoBackup) => void;
  filasPorPagina?: number;
}

interface TablaLegible {
  tabla: TablaBackup;
  columnas: string[];
  filas: number;
}

/**
 * A page of a table's rows in rowid order (the order a plain read of the table gives), after the
 * row `despues` (from the first when null): each row with the table's columns, in the table's order.
 * `ultimo` is the rowid to read the next page after; null when this page was the last.
 */
async function paginaDe(h: DbHandle, t: TablaLegible, despues: number | null, filasPorPagina: number) {
  let clave = 'rowid_de_la_fila';
  while (t.columnas.includes(clave)) clave += '_';
  const filas = await h.select<FilaBackup>(
    `SELECT rowid AS ${clave}, * FROM ${t.tabla}${despues === null ? '' : ' WHERE rowid > $1'} ORDER BY rowid LIMIT ${filasPorPagina}`,
    despues === null ? [] : [despues],
  );
  const ultimo = filas.length < filasPorPagina ? null : Number(filas[filas.length - 1][clave]);
  // Members in the table's column order, whatever order the runtime hands them in.
  const miembros = filas.map((f) => {
    const fila: FilaBackup = {};
    for (const c of t.columnas) fila[c] = f[c] ?? null;
    return fila;
  });
  return { filas: t.tabla === 'configuracion' ? miembros.filter((f) => !esClaveSecreta(f.clave)) : miembros, leidas: filas.length, ultimo };
}

/**
 * The file: every readable table of the list, the device's credentials left out, as a JSON blob
 * written in parts (the same text, byte for byte, as the whole file serialised with two-space
 * indentation), the tables read a page at a time.
 */
export async function exportarBackup(
  ctx: Contexto,
  { ahora = new Date(), alAvanzar, filasPorPagina = FILAS_POR_PAGINA }: OpcionesBackup = {},
): Promise<Blob> {
  return consulta(ctx, 'ajustes', async (h) => {
    const tablas: TablaLegible[] = [];
    for (const tabla of BACKUP_TABLAS) {
      try {
        const [{ n }] = await h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${tabla}`);
        tablas.push({ tabla, columnas: await columnasDe(h, tabla), filas: Number(n) });
      } catch {
        // A table this database cannot read is simply not in the file.
      }
    }
    const progreso: ProgresoBackup = { hechas: 0, total: tablas.reduce((n, t) => n + t.filas, 0) };
    alAvanzar?.({ ...progreso });
    const partes: Blob[] = [];
    const archivo = new TextoEnPartes((texto) => partes.push(new Blob([texto])));
    const checksum = new ChecksumPorPartes();
    archivo.escribir(
      `{\n  "version": 1,\n  "app": ${JSON.stringify(BACKUP_APP)},\n  "app_version": "0.1.0",\n` +
        `  "exported_at": ${JSON.stringify(ahora.toISOString())},\n  "schema_version": 4,\n  "data": `,
    );
    let escritas = 0;
    for (const t of tablas) {
      let pagina;
      try {
        pagina = await paginaDe(h, t, null, filasPorPagina);
      } catch {
        continue;
      }
      archivo.escribir(`${escritas++ > 0 ? ',' : '{'}\n    ${JSON.stringify(t.tabla)}: `);
      checksum.tabla(t.tabla);
      let filas = 0;
      for (;;) {
        for (const fila of pagina.filas) {
          archivo.escribir(`${filas++ > 0 ? ',' : '['}\n      ${JSON.stringify(fila, null, 2).replace(/\n/g, '\n      ')}`);
          checksum.fila(fila);
        }
        progreso.hechas += pagina.leidas;
        alAvanzar?.({ ...progreso });
        if (pagina.ultimo === null) break;
        // A page that fails after the table's first one fails the file: leaving the table out now
        // would leave out rows already written.
        pagina = await paginaDe(h, t, pagina.ultimo, filasPorPagina);
      }
      archivo.escribir(filas > 0 ? '\n    ]' : '[]');
      checksum.finTabla();
    }
    archivo.escribir(escritas > 0 ? '\n  }' : '{}');
    archivo.escribir(`,\n  "checksum": ${JSON.stringify(checksum.hex())}\n}`);
    archivo.vaciar();
    return new Blob(partes, { type: 'application/json' });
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
export const ARCHIVO_CAMBIADO = rechazo(
  'El archivo cambió mientras se restauraba: ya no es el que se revisó. Elegilo de nuevo para restaurarlo.',
);
/**
 * A file the browser could not read (changed, moved or deleted since it was chosen), refused as any
 * other file is, the browser's words kept as the detail.
 */
const rechazoDeLectura = (error: ArchivoIlegible) => new FalloExplicado(rechazo(error.message), error.detalle, { cause: error });
export const DATOS_REPETIDOS = rechazo('El backup está dañado: trae dos veces sus datos («data»).');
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

const esTablaBackup = (tabla: string): tabla is TablaBackup => (BACKUP_TABLAS as readonly string[]).includes(tabla);

/**
 * Why a row of the file cannot go into this database's table (whose columns are `propias`), or null:
 * it must be a record whose names are columns of the local table and whose values are numbers,
 * texts or null (within their domain where `DOMINIOS` names one). `i` counts from 0.
 */
function revisarFila(tabla: TablaBackup, i: number, fila: unknown, propias: ReadonlySet<string>): string | null {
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
  return null;
}

/**
 * The checks of a file's `data` against this database's columns, fed as the file is read: its
 * tables (each a list of rows that `revisarFila` accepts, of a table this version knows and this
 * database has, none twice) and, when the file brings users, at least one active administrator.
 * `motivo` says the first refusal, in the order of the list of tables whatever the file's order.
 */
class RevisionBackup {
  /** The first table of the file this version does not know, or that the file names twice. */
  private ajena: string | null = null;
  private repetida: string | null = null;
  private readonly vistas = new Set<string>();
  /** The first refusal of each table. */
  private readonly rechazos = new Map<TablaBackup, string>();
  private tabla: TablaBackup | null = null;
  private propias: ReadonlySet<string> | undefined;
  private filas = 0;
  usuarios: unknown[] | null = null;
  configuracion: unknown[] | null = null;
  private empresas: number | null = null;

  constructor(private readonly columnas: ReadonlyMap<string, ReadonlySet<string>>) {}

  /** A member of `data`: its name, and whether its value is a list of rows (they follow). */
  empezarTabla(nombre: string, esLista: boolean): void {
    this.tabla = null;
    if (this.vistas.has(nombre)) this.repetida ??= nombre;
    this.vistas.add(nombre);
    if (!esTablaBackup(nombre)) {
      this.ajena ??= nombre;
      return;
    }
    if (!esLista) {
      this.rechazar(nombre, rechazo(`El backup está dañado: la tabla ${nombre} no trae una lista de filas.`));
      return;
    }
    this.propias = this.columnas.get(nombre);
    if (!this.propias || this.propias.size === 0) {
      this.rechazar(nombre, rechazo(`Esta base de datos no tiene la tabla ${nombre} del backup.`));
      return;
    }
    this.tabla = nombre;
    this.filas = 0;
    if (nombre === 'usuario') this.usuarios = [];
    if (nombre === 'configuracion') this.configuracion = [];
    if (nombre === 'empresa') this.empresas = 0;
  }

  fila(fila: unknown): void {
    const tabla = this.tabla;
    if (tabla === null) return;
    const i = this.filas++;
    if (tabla === 'usuario') this.usuarios?.push(fila);
    else if (tabla === 'configuracion') this.configuracion?.push(fila);
    else if (tabla === 'empresa' && this.empresas !== null) this.empresas += 1;
    if (this.rechazos.has(tabla)) return;
    const motivo = revisarFila(tabla, i, fila, this.propias as ReadonlySet<string>);
    if (motivo !== null) this.rechazar(tabla, motivo);
  }

  private rechazar(tabla: TablaBackup, motivo: string): void {
    if (!this.rechazos.has(tabla)) this.rechazos.set(tabla, motivo);
  }

  get motivo(): string | null {
    // Data this version would leave behind is not restored half: the whole file waits for an update.
    if (this.ajena !== null) {
      return rechazo(
        `El backup trae datos que esta versión de QELO App no sabe restaurar (la tabla «${nombreDelArchivo(this.ajena)}»): puede ser de una versión más nueva. Actualizá la app en este equipo y restauralo de nuevo.`,
      );
    }
    if (this.repetida !== null) return rechazo(`El backup está dañado: trae dos veces la tabla ${this.repetida}.`);
    for (const tabla of BACKUP_TABLAS) {
      const motivo = this.rechazos.get(tabla);
      if (motivo !== undefined) return motivo;
    }
    if (this.usuarios !== null && !this.usuarios.some((f) => esAdministradorActivo(usuarioDelArchivo(f as Record<string, unknown>)))) {
      return SIN_ADMINISTRADOR;
    }
    if (this.empresas === 0) return SIN_EMPRESA;
    return null;
  }
}

/** The columns of each table of the list in this database (none for a table it lacks). */
async function columnasLocales(h: DbHandle): Promise<Map<string, Set<string>>> {
  const columnas = new Map<string, Set<string>>();
  for (const tabla of BACKUP_TABLAS) columnas.set(tabla, new Set(await columnasDe(h, tabla)));
  return columnas;
}

/** What a first reading of a file finds, as the reader hands it over. */
class LecturaDelArchivo implements OyenteJson {
  app: unknown = undefined;
  checksum: unknown = undefined;
  /** How many times the top object named `data`, and whether the last was an object. */
  datas = 0;
  dataEsObjeto = false;
  readonly tablas: Array<{ tabla: string; filas: number }> = [];
  private readonly suma = new ChecksumPorPartes();
  huella = '';

  constructor(readonly revision: RevisionBackup) {}

  miembro(nombre: string, texto: string): void {
    if (nombre === 'app') this.app = JSON.parse(texto) as unknown;
    else this.checksum = JSON.parse(texto) as unknown;
  }

  data(esObjeto: boolean): void {
    this.datas += 1;
    this.dataEsObjeto = esObjeto;
  }

  tabla(nombre: string, texto: string | null): void {
    if (this.datas > 1) return;
    if (texto === null) {
      this.suma.tabla(nombre);
      this.revision.empezarTabla(nombre, true);
      this.tablas.push({ tabla: nombre, filas: 0 });
      return;
    }
    this.suma.valor(nombre, JSON.parse(texto) as unknown);
    this.revision.empezarTabla(nombre, false);
  }

  fila(texto: string): void {
    if (this.datas > 1) return;
    const fila = JSON.parse(texto) as unknown;
    this.suma.fila(fila);
    this.revision.fila(fila);
    (this.tablas[this.tablas.length - 1] as { filas: number }).filas += 1;
  }

  finTabla(): void {
    if (this.datas === 1) this.suma.finTabla();
  }

  finData(): void {
    if (this.datas === 1) this.huella = this.suma.hex();
  }
}

/** Why a file that is not JSON was refused: empty, cut short, or anything else (read through again). */
async function porQueNoEsJson(archivo: ArchivoElegido, bytesPorLectura?: number): Promise<string> {
  const corte = new CorteDeTexto();
  await leerTextoPorPartes(archivo, (texto) => corte.escribir(texto), bytesPorLectura);
  if (corte.vacio) return ARCHIVO_VACIO;
  return corte.cortado ? ARCHIVO_INCOMPLETO : ARCHIVO_NO_JSON;
}

export interface ProgresoLectura {
  /** Bytes of the file read so far, of `total`. */
  leidos: number;
  total: number;
}

export interface OpcionesLectura {
  alAvanzar?: (progreso: ProgresoLectura) => void;
  bytesPorLectura?: number;
}

/**
 * Reads a file the user picked through, in parts, and checks it: JSON, a backup of this app, its
 * checksum, and whether this database can take its tables (`motivo`). Nothing is written. Fails
 * with a Spanish sentence saying what is wrong when it is no backup at all.
 */
export async function leerBackup(ctx: Contexto, archivo: ArchivoElegido, { alAvanzar, bytesPorLectura }: OpcionesLectura = {}): Promise<BackupLeido> {
  const columnas = await consulta(ctx, 'ajustes', columnasLocales);
  const lectura = new LecturaDelArchivo(new RevisionBackup(columnas));
  const lector = new LectorJson(lectura);
  try {
    alAvanzar?.({ leidos: 0, total: archivo.tamano });
    await leerTextoPorPartes(
      archivo,
      (texto, leidos) => {
        lector.escribir(texto);
        alAvanzar?.({ leidos, total: archivo.tamano });
      },
      bytesPorLectura,
    );
    lector.terminar();
  } catch (error) {
    if (error instanceof ArchivoIlegible) throw rechazoDeLectura(error);
    if (!(error instanceof JsonInvalido)) throw error;
    // Read through again to say why: a file gone or changed meanwhile is refused as unreadable.
    const motivo = await porQueNoEsJson(archivo, bytesPorLectura).catch((otro: unknown) => {
      throw otro instanceof ArchivoIlegible ? rechazoDeLectura(otro) : otro;
    });
    throw new Error(motivo, { cause: error });
  }
  const { app, checksum, revision } = lectura;
  if (!lector.esObjeto || (app !== BACKUP_APP && app !== BACKUP_APP_ANTERIOR) || lectura.datas === 0 || !lectura.dataEsObjeto) {
    throw new Error(rechazo(NO_ES_BACKUP + '.'));
  }
  if (lectura.datas > 1) throw new Error(DATOS_REPETIDOS);
  const conChecksum = typeof checksum === 'string' && checksum !== '';
  const checksumOk = conChecksum && checksum === lectura.huella;
  return {
    archivo,
    checksumOk,
    advertencias: conChecksum && !checksumOk ? [CHECKSUM_NO_COINCIDE] : [],
    tablas: lectura.tablas,
    motivo: revision.motivo,
    usuarios: revision.usuarios,
    configuracion: revision.configuracion,
    huella: lectura.huella,
  };
}

/**
 * Whether someone will be able to administer once the file's users replace these: an active
 * administrator of the file that signs in with one tap (no PIN), or whose PIN hash is
 * `pinProbado` (the hash of a PIN the person restoring typed), or that is the restoring
 * administrator's own row (same id, still an active administrator) keeping the PIN they have now.
 * A file without users (`usuarios` null) keeps this database's users, so it always passes.
 */
export function quedaQuienAdministre(
  usuarios: readonly unknown[] | null,
  propio: { id: number; pin_hash: string | null } | null,
  pinProbado: string | null,
): boolean {
  if (usuarios === null) return true;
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

/** The restoring user's own row, and the settings of this device that the file's `configuracion` must leave as they are. */
async function revisarContraLaBase(ctx: Contexto, leido: BackupLeido) {
  return consulta(ctx, 'ajustes', async (h) => {
    const delEquipo: ClavesDelEquipo = leido.configuracion
      ? await clavesDelEquipo(h, leido.configuracion, 'el backup')
      : { claves: [], avisos: [] };
    return { propio: await filaPropia(h, ctx.actor), delEquipo };
  });
}

/**
 * Whether restoring the file asks the person for the PIN of one of its administrators: its users
 * would otherwise leave nobody this person knows to be able to administer. The page asks before
 * restoring; `restaurarBackup` checks it again. A file refused for another reason asks nothing:
 * the restore says that reason.
 */
export async function pidePinDeAdministrador(ctx: Contexto, leido: BackupLeido): Promise<boolean> {
  const { propio } = await revisarContraLaBase(ctx, leido);
  return leido.motivo === null && !quedaQuienAdministre(leido.usuarios, propio, null);
}

export interface ProgresoRestauracion {
  /** `escribiendo`: rows going in; `guardando`: written, waiting until a reload keeps them. */
  fase: 'escribiendo' | 'guardando';
  hechas: number;
  total: number;
}

export interface OpcionesRestauracion {
  /** The PIN of one of the file's administrators, when `pidePinDeAdministrador` asked for it. */
  pinAdministrador?: string | null;
  alAvanzar?: (progreso: ProgresoRestauracion) => void;
  bytesPorLectura?: number;
  filasPorPagina?: number;
}

/**
 * The rows of a file read a second time, table by table in the file's order, a page at a time:
 * only a part of the file is ever held. `terminar` reads on to the end of `data` and fails with
 * `ARCHIVO_CAMBIADO` unless it held exactly the rows read the first time.
 */
class FilasDelArchivo implements OyenteJson {
  private readonly texto: TextoDeArchivo;
  private readonly lector = new LectorJson(this);
  private readonly suma = new ChecksumPorPartes();
  /** What the reader handed over, in order, and how much of it was taken. */
  private cola: Array<{ tabla: string } | { fila: unknown } | 'fin-tabla' | 'fin-data'> = [];
  private tomadas = 0;
  private datas = 0;

  constructor(
    private readonly leido: BackupLeido,
    bytesPorLectura: number | undefined,
    private readonly filasPorPagina: number,
  ) {
    this.texto = new TextoDeArchivo(leido.archivo, bytesPorLectura);
  }

  miembro(): void {}

  data(): void {
    this.datas += 1;
  }

  tabla(nombre: string, texto: string | null): void {
    if (this.datas !== 1) return;
    // A member that is not a list was refused when the file was checked.
    if (texto !== null) throw new Error(ARCHIVO_CAMBIADO);
    this.suma.tabla(nombre);
    this.cola.push({ tabla: nombre });
  }

  fila(texto: string): void {
    if (this.datas !== 1) return;
    const fila = JSON.parse(texto) as unknown;
    this.suma.fila(fila);
    this.cola.push({ fila });
  }

  finTabla(): void {
    if (this.datas !== 1) return;
    this.suma.finTabla();
    this.cola.push('fin-tabla');
  }

  finData(): void {
    if (this.datas === 1) this.cola.push('fin-data');
  }

  /** The next thing the file holds, reading on as far as needed. */
  private async siguiente() {
    while (this.tomadas === this.cola.length) {
      this.cola = [];
      this.tomadas = 0;
      const texto = await this.texto.siguiente();
      if (texto === null) throw new Error(ARCHIVO_CAMBIADO);
      try {
        this.lector.escribir(texto);
      } catch (error) {
        if (error instanceof JsonInvalido) throw new Error(ARCHIVO_CAMBIADO, { cause: error });
        throw error;
      }
    }
    return this.cola[this.tomadas++];
  }

  /** The rows of `tabla`, which must be the file's next table, in pages. */
  async *filas(tabla: string): AsyncGenerator<unknown[]> {
    const inicio = await this.siguiente();
    if (typeof inicio !== 'object' || !('tabla' in inicio) || inicio.tabla !== tabla) throw new Error(ARCHIVO_CAMBIADO);
    let pagina: unknown[] = [];
    for (let evento = await this.siguiente(); evento !== 'fin-tabla'; evento = await this.siguiente()) {
      if (typeof evento !== 'object' || !('fila' in evento)) throw new Error(ARCHIVO_CAMBIADO);
      pagina.push(evento.fila);
      if (pagina.length >= this.filasPorPagina) {
        yield pagina;
        pagina = [];
      }
    }
    if (pagina.length > 0) yield pagina;
  }

  async terminar(): Promise<void> {
    if ((await this.siguiente()) !== 'fin-data' || this.suma.hex() !== this.leido.huella) throw new Error(ARCHIVO_CAMBIADO);
  }
}

/** "la fila 2 (id 9)": a row of the file's table by its position and, when it has one, its id. */
function filaDelArchivo(n: number, fila: unknown): string {
  const id = (fila as Record<string, unknown> | undefined)?.id;
  return typeof id === 'number' || typeof id === 'string' ? `la fila ${n} (id ${valorCitado(id)})` : `la fila ${n}`;
}

/** The rows of `tabla` at positions `posiciones` (from 1) of the file, read through once more. */
async function filasEn(leido: BackupLeido, tabla: string, posiciones: readonly number[]): Promise<Map<number, unknown>> {
  const halladas = new Map<number, unknown>();
  let actual: string | null = null;
  let posicion = 0;
  let datas = 0;
  const lector = new LectorJson({
    miembro: () => undefined,
    data: () => void (datas += 1),
    tabla: (nombre) => {
      actual = datas === 1 ? nombre : null;
      posicion = 0;
    },
    fila: (texto) => {
      posicion += 1;
      if (actual === tabla && posiciones.includes(posicion)) halladas.set(posicion, JSON.parse(texto) as unknown);
    },
    finTabla: () => undefined,
    finData: () => undefined,
  });
  const texto = new TextoDeArchivo(leido.archivo);
  for (let pieza = await texto.siguiente(); pieza !== null && halladas.size < posiciones.length; pieza = await texto.siguiente()) {
    lector.escribir(pieza);
  }
  return halladas;
}

/** Why a row of the file could not go in, as the refusal the page shows (the engine's text as its detail). */
async function rechazoDeFila(leido: BackupLeido, error: FilaRechazada): Promise<Error> {
  if (error instanceof FilaDuplicada) {
    const clave = error.clave.map(([c, v]) => `${c} ${valorCitado(v)}`).join(', ');
    const filas = await filasEn(leido, error.tabla, error.anterior !== null ? [error.anterior, error.fila] : [error.fila]).catch(
      () => new Map<number, unknown>(),
    );
    const nombradas =
      error.anterior !== null
        ? `${filaDelArchivo(error.anterior, filas.get(error.anterior))} y ${filaDelArchivo(error.fila, filas.get(error.fila))}`
        : `${filaDelArchivo(error.fila, filas.get(error.fila))} y otra anterior`;
    return falloExplicado(
      rechazo(
        `El backup tiene dos filas de ${error.tabla} con la misma clave${clave ? ` (${clave})` : ''}: ${nombradas}. Restaurarlo borraría una de las dos; corregí el archivo o usá otro backup.`,
      ),
      error,
    );
  }
  return falloExplicado(rechazo(`No se pudo restaurar ${error.tabla}, fila ${error.fila}. ${mensajeDeError(error)}`), error);
}

/**
 * Replaces the tables the file holds, all of them or none; a table missing from the file keeps
 * its rows. The file was checked whole when it was read (`leerBackup`); its rows are read again
 * and written a page at a time, and they are kept only if they are the rows checked. A row the
 * database refuses undoes everything and the error names its table and row. Resolves only once
 * the restored data survives a reload.
 */
export async function restaurarBackup(
  ctx: Contexto,
  leido: BackupLeido,
  { pinAdministrador = null, alAvanzar, bytesPorLectura, filasPorPagina = FILAS_POR_PAGINA }: OpcionesRestauracion = {},
): Promise<ResultadoRestauracion> {
  exigirEscritura(ctx, 'ajustes');
  if (leido.motivo !== null) throw new Error(leido.motivo);
  const { propio, delEquipo } = await revisarContraLaBase(ctx, leido);
  // Before anything is replaced: someone must be able to administer afterwards.
  const pinProbado = pinAdministrador ? await hashPin(pinAdministrador) : null;
  if (!quedaQuienAdministre(leido.usuarios, propio, pinProbado)) {
    throw new Error(pinProbado === null ? PIDE_PIN_ADMINISTRADOR : PIN_ADMINISTRADOR_INCORRECTO);
  }

  const presentes = leido.tablas.map((t) => t.tabla);
  const archivo = new FilasDelArchivo(leido, bytesPorLectura, filasPorPagina);
  const tablas: TablaAReemplazar[] = leido.tablas.map(({ tabla, filas }) => ({
    tabla,
    filas: archivo.filas(tabla),
    cuantas: filas,
    conservar: tabla === 'configuracion' ? { columna: 'clave', valores: delEquipo.claves } : undefined,
  }));
  let resultados;
  try {
    resultados = await reemplazarTodas(ctx.datos, tablas, {
      alAvanzar: (hechas, total) => alAvanzar?.({ fase: 'escribiendo', hechas, total }),
      verificar: async (h) => {
        await archivo.terminar();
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
    if (error instanceof ArchivoIlegible) throw rechazoDeLectura(error);
    if (error instanceof FilaRechazada) throw await rechazoDeFila(leido, error);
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
    tablas_restauradas: leido.tablas.filter((t) => t.filas > 0).length,
    filas_totales: filasTotales,
    advertencias: [...leido.advertencias, ...delEquipo.avisos],
    checksum_ok: leido.checksumOk,
  };
}
