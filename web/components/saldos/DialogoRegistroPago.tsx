// The payment dialog of an open balance with what follows the recording: a toast that says what
// was recorded or why not, and the lists and ageing of the page read again.
import { useQueryClient, type QueryKey } from '@tanstack/react-query';
import { useToast } from '../index';
import { contextoActual } from '../../state/contexto';
import type { Contexto } from '../../domain/contexto';
import { formatCOP } from '../format';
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
  /** Records the payment and gives the amount recorded; a failure keeps the dialog open. */
  registrar: (ctx: Contexto, datos: DatosPago) => Promise<number>;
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
        let registrado: number;
        try {
          registrado = await registrar(ctx, datos);
        } catch (error) {
          toast.error('No se pudo registrar', error);
          return false;
        }
        // What was recorded, which a few cents typed past the balance do not reach.
        toast.success(exito, `${formatCOP(registrado)} a ${destino}`);
        for (const queryKey of claves(ctx.empresaId)) void queryClient.invalidateQueries({ queryKey });
        return true;
      }}
    />
  );
}
