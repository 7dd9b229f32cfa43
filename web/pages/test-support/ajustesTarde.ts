// Page tests of a screen whose settings are read after the rest: on a busy database each answer
// comes late, and the one a screen reads its settings with may come after the others.
import { vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';

/**
 * Holds the answer of every read of `h` that asks for one of the settings `claves` until the
 * function it returns is called: the read runs at once (it tells what was stored when it ran) and
 * only its answer waits. The other reads answer as they come.
 */
export function ajustesTarde(h: DbHandle, claves: readonly string[]): () => void {
  let soltar!: () => void;
  const hasta = new Promise<void>((resolve) => {
    soltar = resolve;
  });
  const leer = h.select.bind(h);
  vi.spyOn(h, 'select').mockImplementation(async (sql, params, opciones) => {
    const filas = await leer(sql, params, opciones);
    if (params?.some((p) => typeof p === 'string' && claves.includes(p))) await hasta;
    return filas as never;
  });
  return soltar;
}
