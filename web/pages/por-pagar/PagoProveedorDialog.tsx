import { useQueryClient } from '@tanstack/react-query';
import { useToast } from '../../components';
import { clavesPorPagar, registrarPagoProveedor, type FilaPorPagar } from '../../domain/proveedores/por-pagar';
import { contextoActual } from '../../lib/contexto';
import { formatCOP } from '../../lib/format';
import { DialogoPagoSaldo } from '../cartera/Vencimientos';

const mensaje = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A payment to the supplier of one open credit expense. */
export function PagoProveedorDialog({ fila, onClose }: { fila: FilaPorPagar | null; onClose: () => void }) {
  const toast = useToast();
  const queryClient = useQueryClient();
  const proveedor = fila?.proveedor ?? 'proveedor';
  return (
    <DialogoPagoSaldo
      open={fila !== null}
      titulo={`Registrar pago — ${proveedor}`}
      saldo={fila?.saldo ?? 0}
      aviso="El pago supera el saldo pendiente."
      onClose={onClose}
      onRegistrar={async ({ monto, medio, referencia }) => {
        if (!fila) return false;
        const ctx = contextoActual();
        try {
          await registrarPagoProveedor(ctx, fila.gasto_id, { medio, monto, referencia });
        } catch (error) {
          toast.error('No se pudo registrar', mensaje(error));
          return false;
        }
        toast.success('Pago registrado', `${formatCOP(monto)} a ${proveedor}`);
        void queryClient.invalidateQueries({ queryKey: clavesPorPagar.lista(ctx.empresaId) });
        void queryClient.invalidateQueries({ queryKey: clavesPorPagar.resumen(ctx.empresaId) });
        return true;
      }}
    />
  );
}
