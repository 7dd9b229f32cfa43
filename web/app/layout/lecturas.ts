// Which reads of the screen on show have failed, from the query cache: the rule behind
// `LecturasDeLaPantalla`. A read that failed is never drawn as an empty list: it is said, and
// tried again until the database answers.
import type { Query, QueryClient } from '@tanstack/react-query';

/** How long a read that spent its retries waits before it is tried again. */
export const REINTENTO_LECTURA_MS = 5000;

/**
 * Whether the query's last read failed. A failed read that is tried again starts over as if it had
 * never been tried (no failure count, and no error while it has no data), so the last error that
 * came after the last data counts too.
 */
export function lecturaFallida(query: Query): boolean {
  const { fetchFailureCount, errorUpdatedAt, dataUpdatedAt } = query.state;
  return fetchFailureCount > 0 || errorUpdatedAt > dataUpdatedAt;
}

/** A query of the screen on show: one with an enabled observer. */
function vigilada(query: Query): boolean {
  return query.isActive();
}

export interface LecturasFallidas {
  /** Failed with nothing to draw: the screen would draw empty lists for them. */
  sinDatos: Query[];
  /** Failed to refresh what is on show: the screen shows the last data read. */
  conDatos: Query[];
}

export function lecturasFallidas(queries: readonly Query[]): LecturasFallidas {
  const fallidas = queries.filter((q) => vigilada(q) && lecturaFallida(q));
  return {
    sinDatos: fallidas.filter((q) => q.state.data === undefined),
    conDatos: fallidas.filter((q) => q.state.data !== undefined),
  };
}

/** The failed reads of the screen that are not being read again now; the caller tries them again. */
export function lecturasPorReintentar(client: QueryClient): Promise<void> {
  return client.refetchQueries(
    { predicate: (q) => vigilada(q) && lecturaFallida(q) && q.state.fetchStatus === 'idle' },
    { cancelRefetch: false, throwOnError: false },
  );
}
