// What follows every change of the cloud session: the cloud companies are loaded again, a local
// user is signed in for the cloud account, and the chosen cloud company is linked and synced.
import { create } from 'zustand';
import { useAuth, usuarioParaNube } from '../auth-store';
import { vincularEmpresaNube } from '../empresa';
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

interface IngresoNube {
  /** Why the last cloud sign-in could not finish on this device; shown once, then cleared. */
  rechazo: string | null;
}

export const useIngresoNube = create<IngresoNube>()(() => ({ rechazo: null }));

export async function alCambiarSesionNube(sesion: SesionNube | null): Promise<void> {
  const usuario = usuarioDeSesion(sesion);
  if (!usuario) {
    useEmpresaNube.getState().limpiar();
    return;
  }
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
  if (!(await usuarioParaNube(rol))) return rechazar();
  useEmpresaNube.setState(leidas);
  // The user may have been switched off meanwhile.
  if (!(await useAuth.getState().entrarComoCloud(usuario, rol))) return rechazar();
  if (!empresa) return;
  const localId = await vincularEmpresaNube(empresa);
  if (localId !== 0) void cloudSyncAll(localId);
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
