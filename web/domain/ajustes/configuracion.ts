// The settings store (`configuracion`): one row per key. Both functions take the handle they run
// on, so a setting can be written in the same transaction as the rows it belongs with.
import type { DbHandle } from '../../lib/db/types';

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
