// The payment dialog of an open balance with what follows the recording: a toast that says what
// was recorded or why not, and the lists and ageing of the page read again.
import { useQueryClient, type QueryKey } from '@tanstack/react-query';
import { useToast } from '../index';
import { contextoActual } from '../../lib/contexto';
import type { Contexto } from '../../domain/contexto';
import { formatCOP } from '../../lib/format';
import { DialogoPagoSaldo, type DatosPago } from './Vencimientos';

export function DialogoRegistroPago({
  open,
  titulo,
  saldo,
  aviso,
  exito,
  destino,
  onClose,
  registrar,
  claves,
}: {
  open: boolean;
  titulo: string;
  saldo: number;
  /** The warning shown while the amount passes the balance. */
  aviso: string;
  /** The title of the toast once recorded; it says "<amount> a <destino>". */
  exito: string;
  destino: string;
  onClose: () => void;
  /** Records the payment; a failure keeps the dialog open. */
  registrar: (ctx: Contexto, datos: DatosPago) => Promise<unknown>;
  /** The queries to read again once recorded. */
  claves: (empresaId: number | null) => QueryKey[];
}) {
  const toast = useToast();
  const queryClient = useQueryClient();
  return (
    <DialogoPagoSaldo
      open={open}
      titulo={titulo}
      saldo={saldo}
      aviso={aviso}
      onClose={onClose}
      onRegistrar={async (datos) => {
        const ctx = contextoActual();
        try {
          await registrar(ctx, datos);
        } catch (error) {
          toast.error('No se pudo registrar', error);
          return false;
        }
        toast.success(exito, `${formatCOP(datos.monto)} a ${destino}`);
        for (const queryKey of claves(ctx.empresaId)) void queryClient.invalidateQueries({ queryKey });
        return true;
      }}
    />
  );
}
