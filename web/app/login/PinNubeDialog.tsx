import { useEffect, useState, type FormEvent } from 'react';
import { ClayModal, useToast } from '../../components';
import { mensajeDeError } from '../../domain/errores';
import { PinEnEspera } from '../../domain/identidad/usuarios';
import { cancelarPinNube, confirmarPinNube, useIngresoNube } from '../../state/nube/sesion';
import { ROL_LABEL } from '../../state/permisos';
import { FormularioPin } from './FormularioPin';

/**
 * The PIN of the local user a cloud sign-in stands for, asked before anything of this device opens,
 * wherever the user is (the login screen, or the application when the cloud company changes).
 * Giving up ends the cloud sign-in.
 */
export function PinNubeDialog() {
  const pedido = useIngresoNube((s) => s.pin);
  const toast = useToast();
  const [pin, setPin] = useState('');
  const [entrando, setEntrando] = useState(false);

  useEffect(() => setPin(''), [pedido]);

  if (!pedido) return null;
  const { usuario, nube } = pedido;

  async function enviar(e: FormEvent) {
    e.preventDefault();
    if (!pin || entrando) return;
    setEntrando(true);
    try {
      if (!(await confirmarPinNube(pin))) {
        toast.error('PIN incorrecto');
        setPin('');
      }
    } catch (error) {
      toast.error(error instanceof PinEnEspera ? error.message : mensajeDeError(error));
      setPin('');
    } finally {
      setEntrando(false);
    }
  }

  return (
    <ClayModal
      open
      onClose={cancelarPinNube}
      variant="dialog"
      size="sm"
      title={`Ingresá el PIN de ${usuario.nombre}`}
      description={`Tu cuenta de la nube${nube.email ? ` (${nube.email})` : ''} entra en este equipo como ${usuario.nombre}, ${ROL_LABEL[usuario.rol] ?? usuario.rol}. Ese usuario tiene PIN: sin él no se abre nada de este equipo.`}
    >
      <FormularioPin pin={pin} onPin={setPin} entrando={entrando} onSubmit={(e) => void enviar(e)} className="space-y-3 pb-4">
        <button
          type="button"
          onClick={cancelarPinNube}
          className="mx-auto block text-caption font-semibold text-clay-muted hover:text-clay-ink"
        >
          Cancelar
        </button>
      </FormularioPin>
    </ClayModal>
  );
}
