// Local users of this database and their PIN. The PIN hash never leaves this
// module: screens only learn whether a user has a PIN.
import { db } from './db';
import type { Rol } from './permisos';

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

/** Lowercase hexadecimal SHA-256 of the PIN's UTF-8 bytes. */
export async function hashPin(pin: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(pin));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

export async function listarUsuarios(): Promise<Usuario[]> {
  const handle = await db();
  const filas = await handle.select<FilaUsuario>(
    'SELECT id, email, nombre, rol, activo, color, pin_hash, last_login_at FROM usuario ORDER BY id',
  );
  return filas.map(({ pin_hash, ...resto }) => ({ ...resto, tiene_pin: pin_hash != null && pin_hash !== '' }));
}

export async function crearUsuario(datos: NuevoUsuario): Promise<number> {
  const nombre = (datos.nombre ?? '').trim();
  if (!nombre) throw new Error('Falta el nombre');
  const email = (datos.email ?? '').trim().toLowerCase();
  if (!email) throw new Error('Falta el email');
  const pinHash = datos.pin ? await hashPin(datos.pin) : null;
  const handle = await db();
  const res = await handle.execute(
    'INSERT INTO usuario (email, nombre, rol, pin_hash, color, activo) VALUES ($1, $2, $3, $4, $5, 1)',
    [email, nombre, datos.rol, pinHash, datos.color ?? 'brand'],
  );
  return Number(res.lastInsertId ?? 0);
}

export async function setRol(id: number, rol: Rol): Promise<void> {
  const handle = await db();
  await handle.execute('UPDATE usuario SET rol = $1 WHERE id = $2', [rol, id]);
}

/** An empty or null PIN removes it: the user then signs in with one tap. */
export async function setPin(id: number, pin: string | null): Promise<void> {
  const pinHash = pin ? await hashPin(pin) : null;
  const handle = await db();
  await handle.execute('UPDATE usuario SET pin_hash = $1 WHERE id = $2', [pinHash, id]);
}

export async function setActivo(id: number, activo: boolean): Promise<void> {
  const handle = await db();
  await handle.execute('UPDATE usuario SET activo = $1 WHERE id = $2', [activo ? 1 : 0, id]);
}

/** False for an unknown or inactive user; true for an active user without a PIN. */
export async function verificarPin(id: number, pin: string): Promise<boolean> {
  const handle = await db();
  const filas = await handle.select<{ pin_hash: string | null }>(
    'SELECT pin_hash FROM usuario WHERE id = $1 AND activo = 1',
    [id],
  );
  if (filas.length === 0) return false;
  const guardado = filas[0].pin_hash;
  if (guardado == null || guardado === '') return true;
  return (await hashPin(pin ?? '')) === guardado;
}
