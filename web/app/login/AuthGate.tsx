import { useEffect, type ReactNode } from 'react';
import { useAuth } from '../../state/auth-store';
import { LoginScreen } from './LoginScreen';

/** The application only for a signed-in user; the login screen for everybody else. */
export function AuthGate({ children }: { children: ReactNode }) {
  const usuario = useAuth((s) => s.usuario);
  const cargando = useAuth((s) => s.cargando);

  useEffect(() => {
    useAuth
      .getState()
      .bootstrap()
      .catch(() => {
        // The database could not be read; the router shows why.
      });
  }, []);

  if (cargando) {
    return <div className="flex min-h-full items-center justify-center text-body text-clay-muted">Cargando…</div>;
  }
  if (!usuario) return <LoginScreen />;
  return <>{children}</>;
}
