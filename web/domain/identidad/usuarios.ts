// Local users of this database and their PIN. The PIN hash never leaves this module: screens only
// learn whether a user has a PIN. Users are shared by every company of the database.
import type { DbHandle } from '../../lib/db/types';
import { getConfig, setConfig } from '../ajustes/configuracion';
import { comando, type Contexto } from '../contexto';
import { sha256Hex } from '../sha256';
import { ROLES, esRol, type Rol } from './permisos';

export type ColorUsuario = 'brand' | 'coral' | 'violet' | 'sky' | 'amber';

export interface Usuario {
  id: number;
  email: string;
  nombre: string;
  rol: Rol;
  activo: number;
  color: string;
  last_login_at: string | null;
  tiene_pin: boolean;
}

export interface NuevoUsuario {
  nombre: string;
  email: string;
  rol: Rol;
  pin?: string | null;
  color?: string;
}

/** A user as stored: the PIN hash in place of whether there is a PIN. */
interface FilaUsuario extends Omit<Usuario, 'tiene_pin'> {
  pin_hash: string | null;
}

// ---- Rules ----

/**
 * Who is an enabled user, the one rule that sign-in, the PIN check, the sign-in list, remembered
 * sessions and the restore all follow: `activo` holds exactly 1. The column holds 1 or 0 and
 * nothing else (the restore refuses a file with any other value); a value that got in some other
 * way enables nobody.
 */
export function esUsuarioActivo(usuario: { activo: unknown }): boolean {
  return usuario.activo === 1;
}

/** An enabled administrator: `esUsuarioActivo` with the role `admin`. */
export function esAdministradorActivo(usuario: { activo: unknown; rol: unknown }): boolean {
  return esUsuarioActivo(usuario) && usuario.rol === ('admin' satisfies Rol);
}

/**
 * The same two rules as SQL conditions over a `usuario` row (`u` names its alias when there is
 * one). In an INTEGER column, `activo = 1` holds for the integer 1 alone, as `esUsuarioActivo` does.
 */
export const usuarioActivoSql = (u = '') => `${u ? `${u}.` : ''}activo = 1`;
export const administradorActivoSql = (u = '') => `${u ? `${u}.` : ''}rol = 'admin' AND ${usuarioActivoSql(u)}`;

/** A PIN hash as `hashPin` writes it: 64 lowercase hexadecimal digits. */
const HASH_DE_PIN = /^[0-9a-f]{64}$/;

/** Whether a stored PIN hash asks for a PIN: empty (null or '') means the user signs in with one tap. */
export function pideElPin(pinHash: unknown): boolean {
  return pinHash != null && pinHash !== '';
}

/**
 * What each user column may hold, for rows that come from outside (a backup file): for a value
 * outside the column's domain, the phrase that says what it may be; null when the value is in it.
 * A row that leaves a column out gets its default (1, 'admin', no PIN), which is in the domain.
 */
export const DOMINIO_USUARIO: Readonly<Record<'activo' | 'rol' | 'pin_hash', (valor: unknown) => string | null>> = {
  activo: (v) => (v === 0 || v === 1 ? null : 'solo puede ser 1 (activo) o 0 (inactivo)'),
  rol: (v) => (esRol(v) ? null : `solo puede ser uno de los roles ${ROLES.join(', ')}`),
  pin_hash: (v) =>
    v === null || v === '' || (typeof v === 'string' && HASH_DE_PIN.test(v))
      ? null
      : 'solo puede estar vacío (sin PIN) o ser el hash SHA-256 de un PIN: 64 dígitos hexadecimales en minúscula',
};

/**
 * Lowercase hexadecimal SHA-256 of the PIN's UTF-8 bytes, by the app's own SHA-256: the browser's
 * digest is missing outside secure contexts (the LAN address), where a PIN must check all the same.
 */
export async function hashPin(pin: string): Promise<string> {
  return sha256Hex(pin);
}

/** The row a new user is stored as: trimmed name, trimmed lower-case e-mail, the PIN's hash. */
async function filaNueva(datos: NuevoUsuario): Promise<Omit<FilaUsuario, 'id' | 'activo' | 'last_login_at'>> {
  const nombre = (datos.nombre ?? '').trim();
  if (!nombre) throw new Error('Falta el nombre');
  const email = (datos.email ?? '').trim().toLowerCase();
  if (!email) throw new Error('Falta el email');
  return {
    nombre,
    email,
    rol: datos.rol,
    pin_hash: datos.pin ? await hashPin(datos.pin) : null,
    color: datos.color ?? 'brand',
  };
}

// ---- Repository ----

export async function listarUsuarios(h: DbHandle): Promise<Usuario[]> {
  const filas = await h.select<FilaUsuario>(
    'SELECT id, email, nombre, rol, activo, color, pin_hash, last_login_at FROM usuario ORDER BY id',
  );
  return filas.map(({ pin_hash, ...resto }) => ({ ...resto, tiene_pin: pideElPin(pin_hash) }));
}

/**
 * Whether the signed-in user is still the same person with the same role after the users were
 * replaced (a restore): the same id with the same name and role, still active. Otherwise the
 * session may now name someone else, or grant what the role no longer does, so it must end and
 * whoever uses the device signs in again.
 */
export async function sigueSiendoElMismo(h: DbHandle, usuario: { id: number; nombre: string; rol?: Rol }): Promise<boolean> {
  const [fila] = await h.select<{ nombre: string; rol: string; activo: number }>(
    'SELECT nombre, rol, activo FROM usuario WHERE id = $1',
    [usuario.id],
  );
  return fila != null && fila.nombre === usuario.nombre && (usuario.rol === undefined || fila.rol === usuario.rol) && esUsuarioActivo(fila);
}

/** Checks and inserts one active user; resolves to its id. */
export async function insertarUsuario(h: DbHandle, datos: NuevoUsuario): Promise<number> {
  const fila = await filaNueva(datos);
  const res = await h.execute(
    'INSERT INTO usuario (email, nombre, rol, pin_hash, color, activo) VALUES ($1, $2, $3, $4, $5, 1)',
    [fila.email, fila.nombre, fila.rol, fila.pin_hash, fila.color],
  );
  return Number(res.lastInsertId ?? 0);
}

/** False for an unknown or inactive user; true for an active user without a PIN. */
export async function verificarPin(h: DbHandle, id: number, pin: string): Promise<boolean> {
  const filas = await h.select<{ pin_hash: string | null }>(`SELECT pin_hash FROM usuario WHERE id = $1 AND ${usuarioActivoSql()}`, [
    id,
  ]);
  if (filas.length === 0) return false;
  const guardado = filas[0].pin_hash;
  if (!pideElPin(guardado)) return true;
  return (await hashPin(pin ?? '')) === guardado;
}

// ---- Wrong PINs: after a few, a growing wait per user, kept in the database ----

/** Wrong PINs in a row a user may type before having to wait. */
export const INTENTOS_SIN_ESPERA = 3;
const ESPERA_INICIAL_MS = 30_000;
const ESPERA_MAXIMA_MS = 15 * 60_000;

/**
 * The setting that holds, per user id, the wrong PINs in a row and until when the next try waits.
 * In the database, so neither a reload nor another device on the same server starts it over.
 */
export const CLAVE_INTENTOS_PIN = 'pin_intentos';

interface IntentosPin {
  fallidos: number;
  /** Epoch milliseconds before which no PIN of this user is checked. */
  hasta: number;
}

/** The wait after `fallidos` wrong PINs in a row: none for the first few, then 30 s doubling up to 15 min. */
export function esperaTrasFallos(fallidos: number): number {
  if (fallidos < INTENTOS_SIN_ESPERA) return 0;
  return Math.min(ESPERA_INICIAL_MS * 2 ** (fallidos - INTENTOS_SIN_ESPERA), ESPERA_MAXIMA_MS);
}

/** A sign-in refused without looking at the PIN: the user must wait `segundos` more. */
export class PinEnEspera extends Error {
  constructor(readonly segundos: number) {
    const cuanto = segundos < 60 ? `${segundos} s` : `${Math.ceil(segundos / 60)} min`;
    super(`Demasiados intentos con PIN incorrecto. Esperá ${cuanto} para volver a intentar.`);
    this.name = 'PinEnEspera';
  }
}

async function leerIntentos(h: DbHandle): Promise<Record<string, IntentosPin>> {
  try {
    const valor = JSON.parse((await getConfig(h, CLAVE_INTENTOS_PIN)) ?? '{}') as unknown;
    return typeof valor === 'object' && valor !== null && !Array.isArray(valor) ? (valor as Record<string, IntentosPin>) : {};
  } catch {
    return {};
  }
}

/** Clears the user's wrong PINs in a row and any wait they started. */
async function olvidarIntentos(h: DbHandle, intentos: Record<string, IntentosPin>, id: number): Promise<void> {
  delete intentos[String(id)];
  await setConfig(h, CLAVE_INTENTOS_PIN, JSON.stringify(intentos));
}

/**
 * `verificarPin` behind the attempt limit: while the user's wait runs the PIN is not even checked
 * (`PinEnEspera`); a wrong PIN counts and may start or lengthen the wait; the right one clears it.
 */
export async function ingresarConPin(h: DbHandle, id: number, pin: string, ahora: number = Date.now()): Promise<boolean> {
  const intentos = await leerIntentos(h);
  const propio = intentos[String(id)];
  if (propio && Number(propio.hasta) > ahora) throw new PinEnEspera(Math.ceil((Number(propio.hasta) - ahora) / 1000));
  if (await verificarPin(h, id, pin)) {
    if (propio) await olvidarIntentos(h, intentos, id);
    return true;
  }
  const [existe] = await h.select(`SELECT id FROM usuario WHERE id = $1 AND ${usuarioActivoSql()}`, [id]);
  if (existe) {
    const fallidos = Number(propio?.fallidos ?? 0) + 1;
    intentos[String(id)] = { fallidos, hasta: ahora + esperaTrasFallos(fallidos) };
    await setConfig(h, CLAVE_INTENTOS_PIN, JSON.stringify(intentos));
  }
  return false;
}

/** Stamps a sign-in from the login list (automatic and cloud sign-ins leave it alone). */
export async function marcarIngreso(h: DbHandle, id: number): Promise<void> {
  await h.execute("UPDATE usuario SET last_login_at = datetime('now') WHERE id = $1", [id]);
}

// ---- Commands (who may manage users: the `usuarios` permission) ----

export async function crearUsuario(ctx: Contexto, datos: NuevoUsuario): Promise<number> {
  return comando(ctx, 'usuarios', (tx) => insertarUsuario(tx, datos));
}

export async function setRol(ctx: Contexto, id: number, rol: Rol): Promise<void> {
  await comando(ctx, 'usuarios', (tx) => tx.execute('UPDATE usuario SET rol = $1 WHERE id = $2', [rol, id]));
}

/**
 * An empty or null PIN removes it: the user then signs in with one tap. A new or removed PIN also
 * ends the user's wait after wrong PINs: the attempts were against the old one.
 */
export async function setPin(ctx: Contexto, id: number, pin: string | null): Promise<void> {
  await comando(ctx, 'usuarios', async (tx) => {
    const pinHash = pin ? await hashPin(pin) : null;
    await tx.execute('UPDATE usuario SET pin_hash = $1 WHERE id = $2', [pinHash, id]);
    const intentos = await leerIntentos(tx);
    if (String(id) in intentos) await olvidarIntentos(tx, intentos, id);
  });
}

/**
 * Deactivating a user also ends their remembered sessions: turning them back on later must ask
 * for their PIN again, not reopen a device that stayed signed in as them.
 */
export async function setActivo(ctx: Contexto, id: number, activo: boolean): Promise<void> {
  await comando(ctx, 'usuarios', async (tx) => {
    await tx.execute('UPDATE usuario SET activo = $1 WHERE id = $2', [activo ? 1 : 0, id]);
    if (!activo) await tx.execute('DELETE FROM usuario_sesion WHERE usuario_id = $1', [id]);
  });
}
