import { useEffect } from 'react';
import { useToast } from '../../components';
import { useIngresoNube } from '../../state/nube/sesion';

/**
 * Says why a cloud sign-in could not finish on this device. The sign-in ends in the session
 * handler, after the login screen's own call has returned (or after the page came back from
 * Google), so the reason comes through the handler's store and is shown once, wherever the user is.
 */
export function useRechazoNube(): void {
  const rechazo = useIngresoNube((s) => s.rechazo);
  const aviso = useIngresoNube((s) => s.aviso);
  const toast = useToast();
  useEffect(() => {
    if (rechazo === null) return;
    toast.error('No se pudo iniciar sesión', rechazo);
    useIngresoNube.setState({ rechazo: null });
  }, [rechazo, toast]);
  useEffect(() => {
    if (aviso === null) return;
    toast.info('La empresa activa no cambió', aviso);
    useIngresoNube.setState({ aviso: null });
  }, [aviso, toast]);
}
