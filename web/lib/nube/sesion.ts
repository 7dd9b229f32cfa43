// What follows every change of the cloud session: the cloud companies are loaded again, a local
// user is signed in for the cloud account, and the chosen cloud company is linked and synced.
import { useAuth } from '../auth-store';
import { vincularEmpresaNube } from '../empresa';
import { usuarioDeSesion, type SesionNube } from './cliente';
import { empresaNubeActiva, useEmpresaNube } from './empresa-nube-store';
import { cloudSyncAll } from './sync';

export async function alCambiarSesionNube(sesion: SesionNube | null): Promise<void> {
  const usuario = usuarioDeSesion(sesion);
  if (!usuario) {
    useEmpresaNube.getState().limpiar();
    return;
  }
  await useEmpresaNube.getState().cargar();
  const empresa = empresaNubeActiva();
  await useAuth.getState().entrarComoCloud(usuario, empresa?.rol ?? null);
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
