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
