import { useCallback, useEffect, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useAuth } from '../lib/auth-store';
import { db } from '../lib/db';
import { useEmpresaActiva } from '../lib/empresa';
import { iniciarEmisionDian } from '../domain/ventas/cola-dian';
import { invocarNativo } from '../lib/nativo';
import { initPermisos } from '../lib/permisos';

function texto(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The page's start-up reads: the permissions and the local user (neither awaited by the
 * screens). The user is read first of all from the database, so when the database cannot be
 * opened (or its users cannot be read) the user store would stay loading for good, and the splash
 * with it; this gives the engine's text instead, and `retry` opens the database again and reloads
 * what failed with it.
 */
export function useDatabaseOpening(): { error: string | null; retry: () => void } {
  const queryClient = useQueryClient();
  const [error, setError] = useState<string | null>(null);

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
      if (vigente) setError(texto(e));
    });
    return () => {
      vigente = false;
    };
  }, [start]);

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
      .catch((e: unknown) => setError(texto(e)));
  }, [queryClient, start]);

  return { error, retry };
}
