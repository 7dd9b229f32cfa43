import { useCallback, useEffect, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useAuth } from '../lib/auth-store';
import { db } from '../lib/db';
import { useEmpresaActiva } from '../lib/empresa';
import { initPermisos } from '../lib/permisos';

function texto(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Watches the opening of the page's database. When it fails, everything that waits for it (the
 * signed-in user, the onboarding flag, the active company) would wait for good; this gives the
 * engine's text instead, and `retry` opens it again and reloads what failed with it.
 */
export function useDatabaseOpening(): { error: string | null; retry: () => void } {
  const queryClient = useQueryClient();
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let vigente = true;
    db().catch((e: unknown) => {
      if (vigente) setError(texto(e));
    });
    return () => {
      vigente = false;
    };
  }, []);

  const retry = useCallback(() => {
    setError(null);
    db().then(
      () => {
        void initPermisos();
        useAuth
          .getState()
          .bootstrap()
          .catch(() => undefined);
        useEmpresaActiva
          .getState()
          .cargar()
          .catch(() => undefined);
        // Back to a first load, so the splash shows until the flags have been read again.
        void queryClient.resetQueries();
      },
      (e: unknown) => setError(texto(e)),
    );
  }, [queryClient]);

  return { error, retry };
}
