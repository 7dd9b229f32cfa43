import { useCallback, useEffect, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useAuth } from '../state/auth-store';
import { db } from '../lib/db';
import { DB_OPENED_EVENT, OTHER_TAB_MESSAGE } from '../lib/db/notices';
import { useEmpresaActiva } from '../state/empresa';
import { explicarFallo, textoDeError } from '../domain/errores';
import { iniciarEmisionDian } from '../domain/ventas/cola-dian';
import { invocarNativo } from '../state/nativo';
import { initPermisos } from '../state/permisos';

/** What the user reads when the database fails to open for a reason no rule of the app words. */
export const APERTURA_FALLIDA =
  'Los datos de este equipo no se pudieron abrir. Reintentá; si sigue igual, pedí ayuda a soporte y mostrales el detalle.';

/**
 * A failure to open the database as the user reads it: a sentence of the app's own, with the
 * engine's or the browser's text kept for the detail (a migration that cannot apply, an engine
 * that does not load, a full disk, a worker that died). The refusal of a second tab is already
 * such a sentence, with nothing behind it.
 */
export function falloAlAbrir(error: unknown): Error {
  if (textoDeError(error) === OTHER_TAB_MESSAGE) return error instanceof Error ? error : new Error(OTHER_TAB_MESSAGE);
  return explicarFallo(error, APERTURA_FALLIDA);
}

/**
 * The page's start-up reads: the permissions and the local user (neither awaited by the
 * screens). The user is read first of all from the database, so when the database cannot be
 * opened (or its users cannot be read) the user store would stay loading for good, and the splash
 * with it; this gives the failure instead, and `retry` opens the database again and reloads what
 * failed with it.
 *
 * A tab refused because another one holds the database opens by itself once it holds it: a few
 * seconds after the other tab is closed, or whenever a later read opens it, while this one is in
 * view (out of sight, its reads are refused at once, see tabLock.ts).
 */
export function useDatabaseOpening(): { error: Error | null; retry: () => void } {
  const queryClient = useQueryClient();
  const [error, setErrorState] = useState<Error | null>(null);
  // Read by the listeners below between a change and the render that shows it.
  const shown = useRef<Error | null>(null);
  const setError = useCallback((e: Error | null) => {
    shown.current = e;
    setErrorState(e);
  }, []);

  const start = useCallback(() => {
    void initPermisos();
    // Emission claims left by a window or page now gone are released before anyone retries.
    void db()
      .then((h) => iniciarEmisionDian(h, invocarNativo()))
      .catch(() => undefined);
    return useAuth.getState().bootstrap();
  }, []);

  useEffect(() => {
    let vigente = true;
    start().catch((e: unknown) => {
      if (vigente) setError(falloAlAbrir(e));
    });
    return () => {
      vigente = false;
    };
  }, [start, setError]);

  const retry = useCallback(() => {
    setError(null);
    db()
      .then(() => {
        useEmpresaActiva
          .getState()
          .cargar()
          .catch(() => undefined);
        // Back to a first load, so the splash shows until the flags have been read again.
        void queryClient.resetQueries();
        return start();
      })
      .catch((e: unknown) => setError(falloAlAbrir(e)));
  }, [queryClient, start, setError]);

  // Some later read of the page opened the database after all (a query's retry, say): the page
  // now holds it, so it shows the app instead of the failure; another tab would be refused now.
  useEffect(() => {
    if (error === null) return undefined;
    const opened = () => {
      if (shown.current !== null) retry();
    };
    window.addEventListener(DB_OPENED_EVENT, opened);
    return () => window.removeEventListener(DB_OPENED_EVENT, opened);
  }, [error, retry]);

  const refused = error !== null && textoDeError(error) === OTHER_TAB_MESSAGE;
  useEffect(() => {
    if (!refused) return undefined;
    // Only while in view: a refused tab behind the holder's own must not take the database from a
    // reload of it.
    let wait: AbortController | undefined;
    const follow = () => {
      wait?.abort();
      wait = undefined;
      if (document.visibilityState !== 'visible') return;
      const mine = new AbortController();
      wait = mine;
      // Loaded here, not with the page: the tab lock lives with the in-browser engine, which the
      // public menu on a guest's phone never loads, and only a refused tab comes here.
      import('../lib/db/tabLock')
        .then(({ waitForTabLock }) => waitForTabLock(mine.signal))
        .then(
          (held) => {
            // Held now, whatever happened meanwhile: holding it without showing the app would
            // only refuse the next tab.
            if (held && shown.current !== null) retry();
          },
          () => undefined,
        );
    };
    follow();
    document.addEventListener('visibilitychange', follow);
    return () => {
      document.removeEventListener('visibilitychange', follow);
      wait?.abort();
    };
  }, [refused, retry]);

  return { error, retry };
}
