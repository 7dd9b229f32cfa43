import type { ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { SinAcceso } from '../components/SinAcceso';
import { useAuth } from '../state/auth-store';
import type { Permiso } from '../state/permisos';
import { screenOfPath } from './screens';

/**
 * The permission the path needs, or null when anyone signed in may open it. Each screen of the
 * screen list carries its own; a screen answers for the paths below it too (/facturas/12/x needs
 * what /facturas/:id needs).
 */
export function permisoDeRuta(path: string): Permiso | null {
  return screenOfPath(path)?.permiso ?? null;
}

/** Why a signed-in user sees "Sin acceso" in place of a section their role may not use. */
function descripcionSinAcceso(permiso: Permiso): string {
  return permiso === 'usuarios'
    ? 'Solo un administrador puede gestionar usuarios.'
    : 'Tu usuario no tiene permiso para usar esta sección. Pedile acceso al administrador.';
}

/** Shows the route's page only when the signed-in user's role may use it. */
export function RouteAccess({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const usuario = useAuth((s) => s.usuario);
  const can = useAuth((s) => s.can);
  const permiso = permisoDeRuta(pathname);
  // `usuario` is read so that a change of user re-renders this check.
  if (permiso && (!usuario || !can(permiso))) return <SinAcceso descripcion={descripcionSinAcceso(permiso)} />;
  return <>{children}</>;
}
