import type { ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { SinAcceso } from '../components/SinAcceso';
import { useAuth } from '../lib/auth-store';
import type { Permiso } from '../lib/permisos';
import { NAV_ALL } from './layout/nav';

/**
 * The permission each section needs, by route: the key that hides its navigation entry, so that
 * typing the address of a hidden section is refused as well; and for the two sections without an
 * entry, what their content is about (a table's order belongs to "Mesas"; the users page is for
 * whoever may manage users). A route answers for the paths below it too (/facturas/12 needs what
 * /facturas needs). Routes not listed need none.
 */
export const ROUTE_PERMISOS: Readonly<Record<string, Permiso>> = {
  ...Object.fromEntries(NAV_ALL.flatMap((item) => (item.permiso ? [[item.to, item.permiso]] : []))),
  '/comanda': 'vender',
  '/usuarios': 'usuarios',
};

/** The permission the path needs, or null when anyone signed in may open it. */
export function permisoDeRuta(path: string): Permiso | null {
  for (const [ruta, permiso] of Object.entries(ROUTE_PERMISOS)) {
    if (path === ruta || path.startsWith(`${ruta}/`)) return permiso;
  }
  return null;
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
