// The signed-in local user. The device remembers the token of the user's session (the database
// keeps its hash beside the user), so that a reload keeps the user signed in until they sign out;
// a value that is no live session, such as a user's id typed in, signs nobody in.
import { create } from 'zustand';
import type { DbHandle } from '../lib/db/types';
import { auditLog } from '../domain/identidad/audit';
import { abrirSesion, cerrarSesion, usuarioDeSesion } from '../domain/identidad/sesiones';
import { esUsuarioActivo, ingresarConPin, listarUsuarios, marcarIngreso, type Usuario } from '../domain/identidad/usuarios';
import type { UsuarioNube } from './nube-tipos';
import { esRol, ROLES, rolPuede, type Permiso, type Rol } from './permisos';
import { db } from '../lib/db';

import { SESION_USUARIO_KEY } from './clavesGuardadas';

export { SESION_USUARIO_KEY };

export interface AuthState {
  usuario: Usuario | null;
  cargando: boolean;
  bootstrap: () => Promise<void>;
  login: (id: number, pin: string) => Promise<boolean>;
  /** `vigente` tells whether the sign-in still stands for what the person last did (see `marcaDeSesion`). */
  entrarComoCloud: (nube: UsuarioNube, rol?: string | null, vigente?: () => boolean) => Promise<boolean>;
  entrarComoCloudConPin: (nube: UsuarioNube, rol: string | null, usuarioId: number, pin: string) => Promise<boolean>;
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

/** Whether this device remembers a signed-in user: none on a first start, nor after a sign-out. */
export function hayUsuarioRecordado(): boolean {
  return leerRecordado() !== null;
}

function recordar(token: string): void {
  try {
    globalThis.localStorage?.setItem(SESION_USUARIO_KEY, token);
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
  const activos = (await listarUsuarios(await db())).filter(esUsuarioActivo);
  return elegirParaNube(activos, rol) ?? null;
}

/**
 * A cloud sign-in stands for a local user whose PIN protects them: the PIN must be typed before
 * anything of this device opens. Thrown by `entrarComoCloud`, which then changes nothing.
 */
export class PinParaNube extends Error {
  constructor(readonly usuario: Usuario) {
    super(`Ingresá el PIN de ${usuario.nombre} para entrar con tu cuenta de la nube.`);
    this.name = 'PinParaNube';
  }
}

/**
 * A new session of the user, remembered on this device in place of the one it had (which ends:
 * one device, one remembered sign-in). When `vigente` says, once the session is open, that the
 * decision behind it is out of date, the session is closed again and nothing is remembered.
 */
async function recordarSesionDe(h: DbHandle, usuarioId: number, vigente: () => boolean = () => true): Promise<boolean> {
  const anterior = leerRecordado();
  const token = await abrirSesion(h, usuarioId);
  if (!vigente()) {
    await cerrarSesion(h, token).catch(() => undefined);
    return false;
  }
  recordar(token);
  if (anterior) await cerrarSesion(h, anterior).catch(() => undefined);
  return true;
}

// Every sign-in and sign-out of this page is counted. The start-up decision reads the database for
// a while (longer on a busy machine); one that began before the person signed in or out is out of
// date by the time it is made, and must neither remember a session nor show its user over theirs.
let cambiosDeSesion = 0;

/** A mark of now, and whether nobody has signed in or out since. */
export function marcaDeSesion(): () => boolean {
  const desde = cambiosDeSesion;
  return () => cambiosDeSesion === desde;
}

/** Out of date: somebody signed in or out while the start-up decision was being read. */
const SIN_DECISION = Symbol('sin decisión');

/**
 * The user at page start: the remembered session's, else the lone active user without PIN, else
 * nobody; SIN_DECISION when somebody signed in or out before it was made.
 */
async function decidirAlInicio(): Promise<Usuario | null | typeof SIN_DECISION> {
  const vigente = marcaDeSesion();
  const recordado = leerRecordado();
  const h = await db();
  // Both reads at once: a page start waits for one answer of the database, not two in a row.
  const [usuarios, id] = await Promise.all([listarUsuarios(h), recordado == null ? null : usuarioDeSesion(h, recordado)]);
  if (!vigente()) return SIN_DECISION;
  const activos = usuarios.filter(esUsuarioActivo);

  if (recordado != null) {
    const usuario = activos.find((u) => u.id === id);
    if (usuario) return usuario;
    // A value that is no live session (ended, from another database, or typed in) is dropped.
    olvidar();
  }

  if (!vigente()) return SIN_DECISION;
  if (activos.length === 1 && !activos[0].tiene_pin) {
    return (await recordarSesionDe(h, activos[0].id, vigente)) ? activos[0] : SIN_DECISION;
  }
  return null;
}

/**
 * Signs `usuario` in, which outdates any decision still being read; false when the person signed
 * out or in again before it was remembered, which then stands instead.
 */
async function ingresar(h: DbHandle, usuario: Usuario): Promise<boolean> {
  cambiosDeSesion++;
  if (!(await recordarSesionDe(h, usuario.id, marcaDeSesion()))) return false;
  useAuth.setState({ usuario, cargando: false });
  return true;
}

// The router and the sign-in gate both start the bootstrap: they share one run, so that one page
// start opens at most one session.
let arranque: Promise<Usuario | null | typeof SIN_DECISION> | null = null;

export const useAuth = create<AuthState>()((set, get) => ({
  usuario: null,
  cargando: true,

  async bootstrap() {
    arranque ??= decidirAlInicio().finally(() => {
      arranque = null;
    });
    const usuario = await arranque;
    // Out of date: whoever signed in or out meanwhile holds the screen.
    if (usuario === SIN_DECISION) set({ cargando: false });
    else set({ usuario, cargando: false });
  },

  async login(id, pin) {
    const h = await db();
    // Refuses (throws) while the user must wait after too many wrong PINs.
    if (!(await ingresarConPin(h, id, pin))) return false;
    await marcarIngreso(h, id);
    const usuario = (await listarUsuarios(h)).find((u) => u.id === id);
    if (!usuario) return false;
    // The PIN was right: true even when the person already signed out again meanwhile.
    await ingresar(h, usuario);
    // On the shared handle, after the sign-in and not awaited: a lost entry never fails it.
    void auditLog(h, id, 'usuario.login', 'usuario', id);
    return true;
  },

  async entrarComoCloud(nube, rol, vigente = () => true) {
    const h = await db();
    const activos = (await listarUsuarios(h)).filter(esUsuarioActivo);
    if (!vigente()) return false;
    const elegido = elegirParaNube(activos, rol);
    if (!elegido) return false;
    // The cloud account proves who the person is in the cloud, not on this device: a user whose
    // PIN protects them opens only with that PIN, unless they are the one signed in already.
    if (elegido.tiene_pin && get().usuario?.id !== elegido.id) throw new PinParaNube(elegido);
    if (!(await ingresar(h, elegido))) return false;
    void auditLog(h, elegido.id, 'usuario.login_nube', 'usuario', elegido.id, { email: nube.email, rol: rol ?? undefined });
    return true;
  },

  async entrarComoCloudConPin(nube, rol, usuarioId, pin) {
    const h = await db();
    // The user a cloud sign-in with that role gets now (the users may have changed meanwhile).
    const activos = (await listarUsuarios(h)).filter(esUsuarioActivo);
    const elegido = elegirParaNube(activos, rol);
    if (!elegido || elegido.id !== usuarioId) return false;
    // Counted like any PIN typed on the login screen; refuses (throws) while the user must wait.
    if (!(await ingresarConPin(h, elegido.id, pin))) return false;
    if (!(await ingresar(h, elegido))) return false;
    void auditLog(h, elegido.id, 'usuario.login_nube', 'usuario', elegido.id, { email: nube.email, rol: rol ?? undefined });
    return true;
  },

  logout() {
    cambiosDeSesion++;
    const token = leerRecordado();
    olvidar();
    set({ usuario: null });
    // The session ends in the database too: the token, even copied before, opens nothing again.
    if (token) {
      void db()
        .then((h) => cerrarSesion(h, token))
        .catch(() => {
          // The token is already gone from this device; a stale row signs nobody in without it.
        });
    }
    void logoutNube().catch(() => {
      // The cloud session ends on its own when its token expires.
    });
  },

  can(permiso) {
    const usuario = get().usuario;
    return usuario != null && rolPuede(usuario.rol, permiso);
  },
}));
