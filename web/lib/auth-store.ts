// The signed-in local user. The id is remembered on this device (not in the
// database) so that a reload keeps the user signed in until they sign out.
import { create } from 'zustand';
import { auditLog } from '../domain/identidad/audit';
import { ingresarConPin, listarUsuarios, marcarIngreso, type Usuario } from '../domain/identidad/usuarios';
import type { UsuarioNube } from './nube-tipos';
import { esRol, ROLES, rolPuede, type Permiso, type Rol } from './permisos';
import { db } from './db';

export const SESION_USUARIO_KEY = 'qelo_sesion_usuario';

export interface AuthState {
  usuario: Usuario | null;
  cargando: boolean;
  bootstrap: () => Promise<void>;
  login: (id: number, pin: string) => Promise<boolean>;
  entrarComoCloud: (nube: UsuarioNube, rol?: string | null) => Promise<boolean>;
  logout: () => void;
  can: (permiso: Permiso) => boolean;
}

// The cloud client registers its sign-out here; a local sign-out also ends the
// cloud session. Without cloud features nothing is registered.
let logoutNube: () => Promise<void> = async () => {};

export function setLogoutNube(fn: () => Promise<void>): void {
  logoutNube = fn;
}

// Local storage can be missing or refuse access (private modes, tests without
// a window): the device then simply remembers nobody.
function leerRecordado(): string | null {
  try {
    return globalThis.localStorage?.getItem(SESION_USUARIO_KEY) ?? null;
  } catch {
    return null;
  }
}

function recordar(id: number): void {
  try {
    globalThis.localStorage?.setItem(SESION_USUARIO_KEY, String(id));
  } catch {
    // Nothing remembered; the next page start asks again.
  }
}

function olvidar(): void {
  try {
    globalThis.localStorage?.removeItem(SESION_USUARIO_KEY);
  } catch {
    // Nothing to forget.
  }
}

/**
 * The local user a cloud sign-in gets. With a cloud role: the first active user of that role, else
 * of the next role down the order, never of a higher one (a role this device does not know counts
 * as the lowest). Without a role (no cloud company): the first active administrator, else the
 * first active user.
 */
function elegirParaNube(activos: Usuario[], rol: string | null | undefined): Usuario | undefined {
  if (!rol) return activos.find((u) => u.rol === ('admin' satisfies Rol)) ?? activos[0];
  const desde = esRol(rol) ? ROLES.indexOf(rol) : ROLES.length - 1;
  for (const permitido of ROLES.slice(desde)) {
    const usuario = activos.find((u) => u.rol === permitido);
    if (usuario) return usuario;
  }
  return undefined;
}

/**
 * The local user a cloud sign-in with `rol` would get, without signing anybody in: the sign-in
 * decides with it whether it can finish before it changes anything on this device.
 */
export async function usuarioParaNube(rol: string | null | undefined): Promise<Usuario | null> {
  const activos = (await listarUsuarios(await db())).filter((u) => u.activo === 1);
  return elegirParaNube(activos, rol) ?? null;
}

export const useAuth = create<AuthState>()((set, get) => ({
  usuario: null,
  cargando: true,

  async bootstrap() {
    const activos = (await listarUsuarios(await db())).filter((u) => u.activo === 1);

    const recordado = leerRecordado();
    if (recordado != null) {
      const id = Number(recordado);
      const usuario = activos.find((u) => u.id === id);
      if (usuario) {
        set({ usuario, cargando: false });
        return;
      }
    }

    if (activos.length === 1 && !activos[0].tiene_pin) {
      recordar(activos[0].id);
      set({ usuario: activos[0], cargando: false });
      return;
    }

    set({ usuario: null, cargando: false });
  },

  async login(id, pin) {
    const h = await db();
    // Refuses (throws) while the user must wait after too many wrong PINs.
    if (!(await ingresarConPin(h, id, pin))) return false;
    await marcarIngreso(h, id);
    const usuario = (await listarUsuarios(h)).find((u) => u.id === id);
    if (!usuario) return false;
    recordar(id);
    set({ usuario });
    // On the shared handle, after the sign-in and not awaited: a lost entry never fails it.
    void auditLog(h, id, 'usuario.login', 'usuario', id);
    return true;
  },

  async entrarComoCloud(nube, rol) {
    const h = await db();
    const activos = (await listarUsuarios(h)).filter((u) => u.activo === 1);
    const elegido = elegirParaNube(activos, rol);
    if (!elegido) return false;
    recordar(elegido.id);
    set({ usuario: elegido, cargando: false });
    void auditLog(h, elegido.id, 'usuario.login_nube', 'usuario', elegido.id, { email: nube.email, rol: rol ?? undefined });
    return true;
  },

  logout() {
    olvidar();
    set({ usuario: null });
    void logoutNube().catch(() => {
      // The cloud session ends on its own when its token expires.
    });
  },

  can(permiso) {
    const usuario = get().usuario;
    return usuario != null && rolPuede(usuario.rol, permiso);
  },
}));
