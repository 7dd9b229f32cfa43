// Remembered sign-ins. The device keeps a random token of whoever signed in; the database keeps
// only the token's SHA-256 beside that user. Naming a user's id on the device opens nothing: a
// session exists only where a sign-in (a PIN, a tap on a user without PIN, a cloud sign-in) made
// one, and it ends when that user signs out.
import type { DbHandle } from '../../lib/db/types';
import { sha256Hex } from '../sha256';
import { usuarioActivoSql } from './usuarios';

/** Random bytes of a token: 32, far beyond guessing. */
const BYTES_DEL_TOKEN = 32;

/**
 * A new random token as 64 lowercase hexadecimal digits. `getRandomValues` exists on every
 * address the app runs on, the LAN's plain http included (unlike `randomUUID`).
 */
export function nuevoTokenDeSesion(): string {
  const bytes = new Uint8Array(BYTES_DEL_TOKEN);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** What the database keeps of a token. */
const hashDeToken = (token: string) => sha256Hex(token);

/** Opens a session for the user; resolves to its token, which only the device keeps. */
export async function abrirSesion(h: DbHandle, usuarioId: number): Promise<string> {
  const token = nuevoTokenDeSesion();
  await h.execute('INSERT INTO usuario_sesion (usuario_id, token_hash) VALUES ($1, $2)', [usuarioId, hashDeToken(token)]);
  return token;
}

/** The active user whose session `token` is, or null: an unknown, ended or forged token, or a user since deactivated. */
export async function usuarioDeSesion(h: DbHandle, token: string): Promise<number | null> {
  if (token === '') return null;
  const [fila] = await h.select<{ id: number }>(
    `SELECT u.id FROM usuario_sesion s JOIN usuario u ON u.id = s.usuario_id
      WHERE s.token_hash = $1 AND ${usuarioActivoSql('u')}`,
    [hashDeToken(token)],
  );
  return fila ? Number(fila.id) : null;
}

/** Ends the session of `token` (nothing when there is none). */
export async function cerrarSesion(h: DbHandle, token: string): Promise<void> {
  await h.execute('DELETE FROM usuario_sesion WHERE token_hash = $1', [hashDeToken(token)]);
}

/**
 * After the users were replaced (a restore, a remote pull): every session ends except those of
 * `conservar`, the user who did it when they are still the same person. A session names a user
 * by id, and the id may now be someone else's.
 */
export async function cerrarSesionesTrasReemplazo(h: DbHandle, conservar: number | null): Promise<void> {
  if (conservar === null) await h.execute('DELETE FROM usuario_sesion');
  else await h.execute('DELETE FROM usuario_sesion WHERE usuario_id != $1', [conservar]);
}
