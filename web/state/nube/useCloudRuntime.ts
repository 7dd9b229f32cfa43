// The page-wide cloud work, installed once by the root: the session handler and the periodic sync
// of the active company. Without cloud features it installs nothing.
import { useEffect } from 'react';
import { useEmpresaActiva } from '../empresa';
import { getSesionNube, onSesionNube } from './cliente';
import { CLOUD_ENABLED, CLOUD_SYNC_INTERVAL_MS } from './config';
import { crearOyenteSesionNube } from './sesion';
import { cloudSyncAll } from './sync';

// A failed run of the handler shows nothing; the next notification runs every step again.
const sinMostrar = () => {};

export function useCloudRuntime(): void {
  useEffect(() => {
    if (!CLOUD_ENABLED) return;
    const oyente = crearOyenteSesionNube();
    void getSesionNube()
      .then(oyente)
      .catch(sinMostrar);
    const terminar = onSesionNube((sesion) => oyente(sesion).catch(sinMostrar));
    const reloj = setInterval(() => {
      const empresaId = useEmpresaActiva.getState().activaId;
      if (empresaId !== null) void cloudSyncAll(empresaId);
    }, CLOUD_SYNC_INTERVAL_MS);
    return () => {
      terminar();
      clearInterval(reloj);
    };
  }, []);
}
