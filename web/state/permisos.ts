// The permission map in force on this page, as a store: views that show or hide by permission
// subscribe to it, and commands receive it through their context. The rules themselves live in the
// identity domain.
import { create } from 'zustand';
import { getConfig } from '../domain/ajustes/configuracion';
import {
  CLAVE_ROLES_PERMISOS,
  permisosDeRolEn,
  permisosDeTexto,
  rolPuedeEn,
  type Permiso,
  type PermisosPorRol,
  type Rol,
} from '../domain/identidad/permisos';
import { db } from '../lib/db';

export {
  ROLES,
  ROL_LABEL,
  ROL_DESC,
  PERMISOS,
  PERMISO_LABEL,
  PERMISOS_DEFAULT,
  esRol,
  normalizarPermisos,
  type Rol,
  type Permiso,
  type PermisosPorRol,
} from '../domain/identidad/permisos';

interface PermisosState {
  /** Null until an override has been loaded, which leaves every role on its built-in list. */
  mapa: PermisosPorRol | null;
}

export const usePermisos = create<PermisosState>()(() => ({ mapa: null }));

export function permisosDeRol(rol: Rol): readonly Permiso[] {
  return permisosDeRolEn(usePermisos.getState().mapa, rol);
}

export function rolPuede(rol: Rol, permiso: Permiso): boolean {
  return rolPuedeEn(usePermisos.getState().mapa, rol, permiso);
}

export async function cargarPermisos(): Promise<PermisosPorRol> {
  return permisosDeTexto(await getConfig(await db(), CLAVE_ROLES_PERMISOS));
}

/** Loads the stored override at start; a failure keeps the map already in force. */
export async function initPermisos(): Promise<void> {
  try {
    usePermisos.setState({ mapa: await cargarPermisos() });
  } catch {
    // The built-in table (or the map already current) stays in force.
  }
}
