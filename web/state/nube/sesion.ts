// What follows every change of the cloud session: the cloud companies are loaded again, a local
// user is signed in for the cloud account (with that user's PIN when one protects them), and the
// chosen cloud company is linked and synced.
import { create } from 'zustand';
import { SOLO_LECTURA_NO_CAMBIA_EMPRESA } from '../../domain/empresas/empresas';
import { rolEscribe } from '../../domain/identidad/permisos';
import type { Usuario } from '../../domain/identidad/usuarios';
import { marcaDeSesion, PinParaNube, useAuth, usuarioParaNube } from '../auth-store';
import { db } from '../../lib/db';
import { marcaDeEmpresa, useEmpresaActiva, vincularEmpresaNube } from '../empresa';
import type { EmpresaNube, UsuarioNube } from '../nube-tipos';
import { esRol, ROL_LABEL, ROLES } from '../permisos';
import { logoutNube, usuarioDeSesion, type SesionNube } from './cliente';
import { empresaActivaDe, leerEmpresasNube, useEmpresaNube } from './empresa-nube-store';
import { cloudSyncAll } from './sync';

/**
 * Why a cloud account cannot sign in on this device: it stands for a local user of its role in the
 * company, or of one with less access, never of a higher one, and there is none active. Without a
 * company (no role) any active user would do, so there is no active user at all.
 */
export function motivoSinUsuarioParaNube(rol: string | null | undefined): string {
  const pedir = 'Pedile al administrador que cree uno en Ajustes → Usuarios y permisos.';
  if (!rol) return 'No hay usuarios activos en este equipo para entrar con tu cuenta de la nube. Pedile acceso al administrador.';
  if (!esRol(rol)) {
    return `Tu cuenta de la nube tiene en esta empresa un rol que esta versión no conoce ("${rol}"): solo puede entrar como un usuario de Solo lectura, y en este equipo no hay ninguno activo. ${pedir}`;
  }
  const menos = rol === ROLES[ROLES.length - 1] ? '' : ' ni con uno de menos acceso';
  return `Tu cuenta de la nube es ${ROL_LABEL[rol]} en esta empresa, y en este equipo no hay ningún usuario activo con ese rol${menos}. ${pedir}`;
}

/** A cloud sign-in waiting for the PIN of the local user it stands for. */
export interface PinPedido {
  usuario: Usuario;
  nube: UsuarioNube;
  rol: string | null;
}

interface IngresoNube {
  /** Why the last cloud sign-in could not finish on this device; shown once, then cleared. */
  rechazo: string | null;
  /** What the last cloud sign-in left as it was, and why; shown once, then cleared. */
  aviso: string | null;
  pin: PinPedido | null;
}

export const useIngresoNube = create<IngresoNube>()(() => ({ rechazo: null, aviso: null, pin: null }));

// How the sign-in waiting for a PIN goes on: true once the PIN was right, false when given up.
let seguir: ((entro: boolean) => void) | null = null;

function terminarPin(entro: boolean): void {
  const fin = seguir;
  seguir = null;
  useIngresoNube.setState({ pin: null });
  fin?.(entro);
}

/** Asks for the PIN of `usuario`; resolves once it was typed right (true) or the user gave up (false). */
function pedirPin(pedido: PinPedido): Promise<boolean> {
  // Only one question at a time: an earlier one still open is given up.
  terminarPin(false);
  return new Promise((resolve) => {
    seguir = resolve;
    useIngresoNube.setState({ pin: pedido });
  });
}

/**
 * The PIN typed for the cloud sign-in waiting for it: signs that user in and lets the sign-in go
 * on. False for a wrong PIN (counted like one on the login screen); throws while the user must
 * wait after too many.
 */
export async function confirmarPinNube(pin: string): Promise<boolean> {
  const pedido = useIngresoNube.getState().pin;
  if (!pedido) return false;
  if (!(await useAuth.getState().entrarComoCloudConPin(pedido.nube, pedido.rol, pedido.usuario.id, pin))) return false;
  terminarPin(true);
  return true;
}

/** Gives up the cloud sign-in waiting for a PIN: nothing of this device opens, and the cloud session ends. */
export function cancelarPinNube(): void {
  terminarPin(false);
}

/**
 * Signs in the local user a cloud account with `rol` stands for. When their PIN protects them (and
 * they are not the one signed in already) the PIN is asked first. False when nobody could be
 * signed in, the PIN was not given, or `vigente` says the person signed in or out meanwhile.
 */
export async function entrarConNube(nube: UsuarioNube, rol: string | null, vigente?: () => boolean): Promise<boolean> {
  try {
    return await useAuth.getState().entrarComoCloud(nube, rol, vigente);
  } catch (error) {
    if (!(error instanceof PinParaNube)) throw error;
    return pedirPin({ usuario: error.usuario, nube, rol });
  }
}

/**
 * The local company for the chosen cloud company, made active. A read-only user may not move the
 * active company, which every user of this device shares (nor create one): for them the cloud
 * company's mirror is worked on only when it already is the active company; otherwise nothing
 * changes and the answer is 0.
 */
export async function abrirEmpresaNube(empresa: EmpresaNube): Promise<number> {
  const usuario = useAuth.getState().usuario;
  if (usuario && !rolEscribe(usuario.rol)) {
    const [espejo] = await (await db()).select<{ id: number }>('SELECT id FROM empresa WHERE cloud_id = $1 LIMIT 1', [empresa.id]);
    const activa = useEmpresaActiva.getState().activaId;
    if (espejo && Number(espejo.id) === activa) return activa;
    useIngresoNube.setState({ aviso: SOLO_LECTURA_NO_CAMBIA_EMPRESA });
    return 0;
  }
  return vincularEmpresaNube(empresa);
}

/** The start of the page decides who is signed in (a remembered session) before a cloud sign-in does. */
function arranqueTerminado(): Promise<void> {
  if (!useAuth.getState().cargando) return Promise.resolve();
  return new Promise((resolve) => {
    const dejar = useAuth.subscribe((estado) => {
      if (estado.cargando) return;
      dejar();
      resolve();
    });
  });
}

export async function alCambiarSesionNube(sesion: SesionNube | null): Promise<void> {
  const usuario = usuarioDeSesion(sesion);
  if (!usuario) {
    // A question for a PIN of a session that ended has nothing to go on with.
    terminarPin(false);
    useEmpresaNube.getState().limpiar();
    return;
  }
  // What the person does on this device while the cloud answers wins: a sign-out or another
  // sign-in ends this one quietly, and a company they chose is not moved.
  const vigente = marcaDeSesion();
  const empresaVigente = marcaDeEmpresa();
  // Whether the sign-in can finish is decided before anything changes on this device: a sign-in
  // that cannot must not mirror the company, move the active one or pull its rows.
  const leidas = await leerEmpresasNube();
  const empresa = empresaActivaDe(leidas);
  const rol = empresa?.rol ?? null;
  const rechazar = async () => {
    useIngresoNube.setState({ rechazo: motivoSinUsuarioParaNube(rol) });
    // Signed out again, the device is as it was before the attempt, and the next page start does
    // not try the same account again.
    await logoutNube();
  };
  const elegible = await usuarioParaNube(rol);
  if (!vigente()) return;
  if (!elegible) return rechazar();
  // Whoever this device remembers is known first: they need not type their PIN again.
  await arranqueTerminado();
  if (!vigente()) return;
  if (!(await entrarConNube(usuario, rol, vigente))) {
    // The person signed out or in meanwhile (a PIN question their sign-out ended among them).
    if (!vigente()) return;
    // The user was switched off meanwhile, or their PIN was not given: nothing of this device
    // opened, and the cloud session ends.
    if (!(await usuarioParaNube(rol))) return rechazar();
    await logoutNube();
    return;
  }
  // Signed in: from here on, only while that sign-in stands.
  const ingresado = useAuth.getState().usuario;
  const sigue = () => ingresado !== null && useAuth.getState().usuario === ingresado;
  if (!sigue()) return;
  useEmpresaNube.setState(leidas);
  if (!empresa || !empresaVigente()) return;
  const localId = await abrirEmpresaNube(empresa);
  if (localId !== 0 && sigue()) void cloudSyncAll(localId);
}

/**
 * The session handler as the page installs it: it runs only for a notification that changes who is
 * signed in to the cloud (a sign-in, a sign-out, another person). The client also notifies every
 * token refresh (about hourly) and profile update; running the sign-in steps again for those would
 * replace whoever signed in locally meanwhile (a cashier by PIN) and write a new sign-in entry each
 * time. A run that fails is forgotten, so the next notification tries again.
 */
export function crearOyenteSesionNube(
  alCambiar: (sesion: SesionNube | null) => Promise<void> = alCambiarSesionNube,
): (sesion: SesionNube | null) => Promise<void> {
  let ultimo: string | null | undefined;
  return async (sesion) => {
    const id = sesion?.user?.id ?? null;
    if (id === ultimo) return;
    ultimo = id;
    try {
      await alCambiar(sesion);
    } catch (error) {
      if (ultimo === id) ultimo = undefined;
      throw error;
    }
  };
}
