// The settings store (`configuracion`): one row per key. Both functions take the handle they run
// on, so a setting can be written in the same transaction as the rows it belongs with.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { columnasCambiadas, type Edicion } from '../edicion';

const k = claves('ajustes');

/** Query keys of the settings cards' reads: settings are the device's, of no company. */
export const clavesAjustes = {
  tarjeta: (parte: string) => k(null, 'tarjeta', parte),
};

/** The stored text of a setting, or null when the key has no row or a NULL value. */
export async function getConfig(h: DbHandle, clave: string): Promise<string | null> {
  const rows = await h.select<{ valor: string | null }>('SELECT valor FROM configuracion WHERE clave = $1', [clave]);
  return rows[0]?.valor ?? null;
}

/** Inserts or replaces a setting, stamping `updated_at`. */
export async function setConfig(h: DbHandle, clave: string, valor: string): Promise<void> {
  await h.execute(
    'INSERT INTO configuracion (clave, valor, updated_at)\n' +
      'VALUES ($1, $2, CURRENT_TIMESTAMP)\n' +
      'ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor, updated_at = CURRENT_TIMESTAMP',
    [clave, valor],
  );
}

/** Several settings in one read; absent keys read null. */
export async function getConfigs(h: DbHandle, claves: readonly string[]): Promise<Record<string, string | null>> {
  const resultado: Record<string, string | null> = Object.fromEntries(claves.map((c) => [c, null]));
  if (claves.length === 0) return resultado;
  const marcas = claves.map((_, i) => `$${i + 1}`).join(', ');
  const filas = await h.select<{ clave: string; valor: string | null }>(
    `SELECT clave, valor FROM configuracion WHERE clave IN (${marcas})`,
    claves,
  );
  for (const fila of filas) resultado[fila.clave] = fila.valor;
  return resultado;
}

/** Settings as a card of the settings page stores them: each key with its stored text. */
export type Ajustes = Readonly<Record<string, string>>;

/**
 * Stores the settings an edit changed and nothing else. `edicion` is a card's form as it opened
 * and as it saves; `ajustesDe`, the card's own list of keys, turns a form into the texts stored
 * (trimmed, switches as "1" or "0"), so a value that reads the same both ways is no change. A key
 * the person did not touch stays as it is stored by now (another device, the sales switch, a
 * restore), and a card saved with nothing changed writes nothing. Gives the keys written, in the
 * list's order.
 */
export async function guardarAjustesCambiados<F>(h: DbHandle, edicion: Edicion<F>, ajustesDe: (form: F) => Ajustes): Promise<string[]> {
  const ahora = ajustesDe(edicion.ahora);
  const claves = Object.keys(columnasCambiadas({ antes: ajustesDe(edicion.antes), ahora }));
  for (const clave of claves) await setConfig(h, clave, ahora[clave]);
  return claves;
}
