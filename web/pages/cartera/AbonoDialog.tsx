import { useQueryClient } from '@tanstack/react-query';
import { useToast } from '../../components';
import { clavesCartera, registrarAbono, type FilaCartera } from '../../domain/clientes/cartera';
import { contextoActual } from '../../lib/contexto';
import { formatCOP } from '../../lib/format';
import { DialogoPagoSaldo } from './Vencimientos';

const mensaje = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** An instalment on one open invoice. */
export function AbonoDialog({ fila, onClose }: { fila: FilaCartera | null; onClose: () => void }) {
  const toast = useToast();
  const queryClient = useQueryClient();
  return (
    <DialogoPagoSaldo
      open={fila !== null}
      titulo={`Registrar abono — ${fila?.numero ?? ''}`}
      saldo={fila?.saldo ?? 0}
      aviso="El abono supera el saldo pendiente."
      onClose={onClose}
      onRegistrar={async ({ monto, medio, referencia }) => {
        if (!fila) return false;
        const ctx = contextoActual();
        try {
          await registrarAbono(ctx, fila.factura_id, { medio, monto, referencia });
        } catch (error) {
          toast.error('No se pudo registrar', mensaje(error));
          return false;
        }
        toast.success('Abono registrado', `${formatCOP(monto)} a ${fila.numero}`);
        void queryClient.invalidateQueries({ queryKey: clavesCartera.lista(ctx.empresaId) });
        void queryClient.invalidateQueries({ queryKey: clavesCartera.resumen(ctx.empresaId) });
        return true;
      }}
    />
  );
}
