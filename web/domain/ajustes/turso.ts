// The remote database sync (Turso) as the settings page drives it: its settings, the local table
// snapshots sent by a push, and the application of the tables a pull brings back. The remote side
// is reached only through the desktop window's `sync_turso_` commands, handed in as `invocar`.
import type { DbCell, DbHandle } from '../../lib/db/types';
import { comando, consulta, exigirEscritura, type Contexto } from '../contexto';
import { detalleDeError, mensajeDeError } from '../errores';
import { sigueSiendoElMismo } from '../identidad/usuarios';
import type { Invocar } from '../ventas/factus';
import { getConfig, getConfigs, guardarAjustesCambiados, setConfig } from './configuracion';
import type { Edicion } from '../edicion';
import { columnasDe, reemplazarTablas, type TablaAReemplazar } from './reemplazo';
import { cerrarSesionesTrasReemplazo } from '../identidad/sesiones';
import { darPorConfigurada } from '../empresas/onboarding';
import { ajusteConDireccion, clavesDelEquipo, esClaveSecreta } from './secretos';
import { direccionAGuardar, exigirDireccion } from '../direcciones';

/** The remote database's address as the card's sentences name it, with its schemes. */
const URL_TURSO = ajusteConDireccion('turso_url');

/** The tables a push sends and a pull brings back, in the order of the desktop commands. */
export const TURSO_TABLAS = [
  'configuracion',
  'empresa',
  'resolucion_dian',
  'impuesto',
  'cliente',
  'proveedor',
  'producto',
  'factura',
  'factura_item',
  'pago',
  'pago_entrante',
  'gasto',
  'factus_log',
  'movimiento_inventario',
  'nota_motivo',
  'nota_fiscal',
  'nota_fiscal_item',
  'empleado',
  'nomina_periodo',
  'nomina_item',
  'usuario',
  'audit_log',
  'mesa',
  'modificador_grupo',
  'modificador',
  'producto_modificador_grupo',
  'orden',
  'orden_item',
] as const;

export interface TursoConfig {
  url: string;
  token: string;
}

export interface SnapshotTabla {
  nombre: string;
  columnas: string[];
  filas: DbCell[][];
}

export interface TablaResultado {
  nombre: string;
  filas: number;
  ok: boolean;
  /** Why the table did not go through, as a sentence. */
  error: string | null;
  /** The text behind `error` (the database's, the remote client's) when the sentence is not it. */
  detalle?: string | null;
}

export interface SyncResumen {
  direccion: 'push' | 'pull';
  tablas: TablaResultado[];
  total_filas: number;
  timestamp: string;
  /** Pull only: false when the users came down and the signed-in user is no longer the same person. */
  sesion_vigente?: boolean;
  /** Pull only: what the pull left as this device had it, and why, one sentence each. */
  avisos?: string[];
}

export const SOLO_ESCRITORIO_SYNC = 'El sync cloud solo funciona en la app de escritorio (no en el navegador).';
export const TABLA_NO_PERMITIDA = 'tabla no permitida';

const esTablaSync = (nombre: unknown): boolean => (TURSO_TABLAS as readonly unknown[]).includes(nombre);

/** The desktop window's command bridge, or the refusal every sync operation gives elsewhere. */
export function exigirEscritorio(invocar: Invocar | undefined): Invocar {
  if (!invocar) throw new Error(SOLO_ESCRITORIO_SYNC);
  return invocar;
}

export async function leerConfigTurso(h: DbHandle): Promise<TursoConfig> {
  const v = await getConfigs(h, ['turso_url', 'turso_token']);
  return { url: v.turso_url ?? '', token: v.turso_token ?? '' };
}

/** The settings as stored: the token as typed, the address as the rule reads it. */
const ajustesDeTurso = (config: TursoConfig) => ({ turso_url: direccionAGuardar(config.url, URL_TURSO.esquemas), turso_token: config.token });

/**
 * Stores the texts changed on the card since it read them (`edicion`): an untouched token is never
 * written back, and with nothing changed nothing is written. An address in another form than the
 * rule's is refused with its sentence, nothing written; an empty one leaves the sync off.
 */
export async function guardarConfigTurso(ctx: Contexto, edicion: Edicion<TursoConfig>): Promise<void> {
  await comando(ctx, 'ajustes', async (tx) => {
    exigirDireccion(edicion.ahora.url, URL_TURSO);
    await guardarAjustesCambiados(tx, edicion, ajustesDeTurso);
  });
}

/**
 * The config a sync command is sent: its address as the rule reads it. Any other form, empty
 * included, is refused with its sentence before anything leaves.
 */
function aEnviar(config: TursoConfig): TursoConfig {
  return { ...config, url: exigirDireccion(config.url, URL_TURSO, false) };
}

export function leerUltimoSyncTurso(h: DbHandle): Promise<string | null> {
  return getConfig(h, 'turso_last_sync');
}

export async function pingTurso(ctx: Contexto, config: TursoConfig, invocar: Invocar | undefined): Promise<unknown> {
  exigirEscritura(ctx, 'ajustes');
  const bridge = exigirEscritorio(invocar);
  return bridge('sync_turso_ping', { config: aEnviar(config) });
}

/** The tables of the list that the remote database lacks. */
export async function verificarSchemaTurso(
  ctx: Contexto,
  config: TursoConfig,
  invocar: Invocar | undefined,
): Promise<string[]> {
  exigirEscritura(ctx, 'ajustes');
  const bridge = exigirEscritorio(invocar);
  const faltan = await bridge('sync_turso_verificar_schema', { config: aEnviar(config) });
  return Array.isArray(faltan) ? faltan.map(String) : [];
}

/** Runs the text of every migration on the remote database. */
export async function prepararTurso(ctx: Contexto, config: TursoConfig, invocar: Invocar | undefined): Promise<void> {
  exigirEscritura(ctx, 'ajustes');
  const bridge = exigirEscritorio(invocar);
  const enviada = aEnviar(config);
  const sql = await bridge('sync_migrations_sql', {});
  await bridge('sync_turso_aplicar_schema', { config: enviada, sql });
}

/** One local table whole; a table this database lacks gives no columns and no rows. */
export async function snapshotTabla(h: DbHandle, nombre: string): Promise<SnapshotTabla> {
  const columnas = await columnasDe(h, nombre);
  if (columnas.length === 0) return { nombre, columnas: [], filas: [] };
  let filas = await h.select<Record<string, DbCell>>(`SELECT * FROM "${nombre}"`);
  if (nombre === 'configuracion') filas = filas.filter((f) => !esClaveSecreta(f.clave));
  return { nombre, columnas, filas: filas.map((f) => columnas.map((c) => f[c] ?? null)) };
}

/** Every table of the list; one that cannot be read is left out with a warning. */
export async function snapshotsLocales(h: DbHandle): Promise<SnapshotTabla[]> {
  const snapshots: SnapshotTabla[] = [];
  for (const tabla of TURSO_TABLAS) {
    try {
      snapshots.push(await snapshotTabla(h, tabla));
    } catch (error) {
      console.warn(`snapshot ${tabla} falló, se omite:`, error);
    }
  }
  return snapshots;
}

/** Whether something of a transfer went through: a report of only failed tables did nothing. */
export const algoSincronizado = (resumen: SyncResumen): boolean => resumen.tablas.some((t) => t.ok);

/**
 * Sends every local table to the remote database. The time of the last sync is stored only when
 * at least one table went through.
 */
export async function pushTurso(
  ctx: Contexto,
  config: TursoConfig,
  invocar: Invocar | undefined,
  ahora: () => Date = () => new Date(),
): Promise<SyncResumen> {
  exigirEscritura(ctx, 'ajustes');
  const bridge = exigirEscritorio(invocar);
  const enviada = aEnviar(config);
  const snapshots = await consulta(ctx, 'ajustes', snapshotsLocales);
  const recibido = (await bridge('sync_turso_push', { config: enviada, snapshots })) as SyncResumen;
  // The program answers each failed table with the remote's or the engine's own text.
  const resumen: SyncResumen = {
    ...recibido,
    tablas: (recibido.tablas ?? []).map((t) =>
      t.error ? { ...t, error: mensajeDeError(t.error), detalle: detalleDeError(t.error) } : t,
    ),
  };
  if (algoSincronizado(resumen)) {
    await comando(ctx, 'ajustes', (tx) => setConfig(tx, 'turso_last_sync', ahora().toISOString()));
  }
  return resumen;
}

/** Reads every remote table and replaces the local ones with them. */
export async function pullTurso(
  ctx: Contexto,
  config: TursoConfig,
  invocar: Invocar | undefined,
  ahora: () => Date = () => new Date(),
): Promise<SyncResumen> {
  exigirEscritura(ctx, 'ajustes');
  const bridge = exigirEscritorio(invocar);
  const snapshots = await bridge('sync_turso_pull', { config: aEnviar(config) });
  return aplicarSnapshots(ctx, Array.isArray(snapshots) ? snapshots : [], ahora);
}

interface SnapshotLeido {
  nombre: string;
  columnas: string[];
  filas: unknown[][];
  /** Why the remote read could not give the table, when the program says. */
  error: string | null;
}

/** A snapshot as it came over the bridge; anything malformed counts as one without columns. */
function leerSnapshot(valor: unknown): SnapshotLeido {
  const s = (typeof valor === 'object' && valor !== null ? valor : {}) as Partial<Record<keyof SnapshotTabla | 'error', unknown>>;
  const nombre = typeof s.nombre === 'string' ? s.nombre : String(s.nombre);
  const columnas = Array.isArray(s.columnas) && s.columnas.every((c) => typeof c === 'string') ? s.columnas : [];
  const filas = Array.isArray(s.filas) && s.filas.every(Array.isArray) ? (s.filas as unknown[][]) : [];
  const error = typeof s.error === 'string' && s.error.trim() !== '' ? s.error.trim() : null;
  return { nombre, columnas, filas: columnas.length > 0 ? filas : [], error };
}

export const TABLA_NO_LEIDA = 'No se pudo leer la tabla remota: quedó como estaba en este equipo.';
export const TABLA_NO_VINO = 'La tabla no vino del servidor: quedó como estaba en este equipo.';
/** Said after why a table that came down could not be applied. */
export const TABLA_QUEDO = 'La tabla quedó como estaba en este equipo.';

/** Whether a transfer took every table: only then is it complete. */
export const syncCompleto = (resumen: SyncResumen): boolean => resumen.tablas.length > 0 && resumen.tablas.every((t) => t.ok);

/**
 * Replaces the local tables of the list for which a snapshot with columns came back; a snapshot
 * without columns (a table the remote read could not give: refused credentials, a missing table)
 * and a table of the list that did not come at all leave their tables as they were and are
 * reported as failed. Each table goes in whole or keeps its rows. The device's credentials stay
 * as they are. The time of the last sync is stored only when every table came down.
 */
export async function aplicarSnapshots(
  ctx: Contexto,
  snapshots: readonly unknown[],
  ahora: () => Date = () => new Date(),
): Promise<SyncResumen> {
  exigirEscritura(ctx, 'ajustes');
  const leidos = snapshots.map(leerSnapshot);
  const usables = leidos.filter((s) => esTablaSync(s.nombre) && s.columnas.length > 0);
  const avisos: string[] = [];
  const tablasAReemplazar: TablaAReemplazar[] = [];
  for (const s of usables) {
    // A row shorter than the column list leaves the last columns to their defaults.
    const filas = s.filas.map((fila) => Object.fromEntries(s.columnas.slice(0, fila.length).map((c, i) => [c, fila[i]])));
    let conservar: TablaAReemplazar['conservar'];
    if (s.nombre === 'configuracion') {
      const delEquipo = await consulta(ctx, 'ajustes', (h) => clavesDelEquipo(h, filas, 'la base remota'));
      conservar = { columna: 'clave', valores: delEquipo.claves };
      avisos.push(...delEquipo.avisos);
    }
    tablasAReemplazar.push({ tabla: s.nombre, filas, conservar, verificarReferencias: true });
  }
  const resultados = await reemplazarTablas(ctx.datos, tablasAReemplazar);
  const porSnapshot = new Map(usables.map((s, i) => [s, resultados[i]]));
  const tablas: TablaResultado[] = leidos.map((s) => {
    if (!esTablaSync(s.nombre)) return { nombre: s.nombre, filas: 0, ok: false, error: TABLA_NO_PERMITIDA };
    const r = porSnapshot.get(s);
    if (!r) return { nombre: s.nombre, filas: 0, ok: false, error: TABLA_NO_LEIDA, ...(s.error ? { detalle: s.error } : {}) };
    if (r.errorLimpieza !== null) console.warn(`DELETE ${s.nombre} falló:`, r.errorLimpieza);
    if (r.ok) return { nombre: s.nombre, filas: r.filas, ok: true, error: null };
    return { nombre: s.nombre, filas: 0, ok: false, error: `${r.error ?? ''} ${TABLA_QUEDO}`.trim(), detalle: r.detalle };
  });
  const llegadas = new Set(leidos.map((s) => s.nombre));
  for (const nombre of TURSO_TABLAS) {
    if (!llegadas.has(nombre)) tablas.push({ nombre, filas: 0, ok: false, error: TABLA_NO_VINO });
  }
  // A shop brought down with its companies is set up: never the wizard again.
  if (tablas.some((t) => t.ok && (t.nombre === 'empresa' || t.nombre === 'usuario' || t.nombre === 'configuracion'))) {
    await comando(ctx, 'ajustes', darPorConfigurada);
  }
  const timestamp = ahora().toISOString();
  if (tablas.every((t) => t.ok)) await comando(ctx, 'ajustes', (tx) => setConfig(tx, 'turso_last_sync', timestamp));
  const usuarios = tablas.find((t) => t.nombre === 'usuario');
  let sesionVigente = true;
  if (usuarios?.ok) {
    // The users came down: a session of this device may now name someone else.
    sesionVigente = await ctx.datos.transaction(async (tx) => {
      const sigue = ctx.actor != null && (await sigueSiendoElMismo(tx, ctx.actor));
      await cerrarSesionesTrasReemplazo(tx, sigue && ctx.actor ? ctx.actor.id : null);
      return sigue || ctx.actor == null;
    });
  }
  // A notice stands only where its table went in.
  const configuracion = tablas.find((t) => t.nombre === 'configuracion');
  return {
    direccion: 'pull',
    sesion_vigente: sesionVigente,
    avisos: configuracion?.ok ? avisos : [],
    tablas,
    total_filas: tablas.reduce((suma, t) => suma + (t.ok ? t.filas : 0), 0),
    timestamp,
  };
}
