// The role → permissions map as the settings page edits it. Changing it is managing users, so it
// needs the `usuarios` permission even though the page itself needs `ajustes`.
import type { DbHandle } from '../../lib/db/types';
import { comando, type Contexto } from '../contexto';
import {
  CLAVE_ROLES_PERMISOS,
  normalizarPermisos,
  permisosDeTexto,
  type PermisosPorRol,
} from '../identidad/permisos';
import { getConfig, setConfig } from './configuracion';

export async function leerPermisosRoles(h: DbHandle): Promise<PermisosPorRol> {
  return permisosDeTexto(await getConfig(h, CLAVE_ROLES_PERMISOS));
}

/** Stores the map (normalised: unknown keys dropped, the administrator with everything) and gives it. */
export async function guardarPermisosRoles(ctx: Contexto, mapa: PermisosPorRol): Promise<PermisosPorRol> {
  const normalizado = normalizarPermisos(mapa);
  await comando(ctx, 'usuarios', (tx) => setConfig(tx, CLAVE_ROLES_PERMISOS, JSON.stringify(normalizado)));
  return normalizado;
}
