import { DialogoRegistroPago } from '../../components/saldos/DialogoRegistroPago';
import { clavesPorPagar, registrarPagoProveedor, type FilaPorPagar } from '../../domain/proveedores/por-pagar';

/** A payment to the supplier of one open credit expense. */
export function PagoProveedorDialog({ fila, onClose }: { fila: FilaPorPagar | null; onClose: () => void }) {
  const proveedor = fila?.proveedor ?? 'proveedor';
  return (
    <DialogoRegistroPago
      open={fila !== null}
      titulo={`Registrar pago — ${proveedor}`}
      saldo={fila?.saldo ?? 0}
      aviso="El pago supera el saldo pendiente."
      exito="Pago registrado"
      destino={proveedor}
      onClose={onClose}
      registrar={async (ctx, datos) => (fila ? registrarPagoProveedor(ctx, fila.gasto_id, datos) : 0)}
      claves={(empresaId) => [clavesPorPagar.lista(empresaId), clavesPorPagar.resumen(empresaId)]}
    />
  );
}
