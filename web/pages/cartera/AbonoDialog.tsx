import { DialogoRegistroPago } from '../../components/saldos/DialogoRegistroPago';
import { clavesCartera, registrarAbono, type FilaCartera } from '../../domain/clientes/cartera';

/** An instalment on one open invoice. */
export function AbonoDialog({ fila, onClose }: { fila: FilaCartera | null; onClose: () => void }) {
  const numero = fila?.numero ?? '';
  return (
    <DialogoRegistroPago
      open={fila !== null}
      titulo={`Registrar abono — ${numero}`}
      saldo={fila?.saldo ?? 0}
      aviso="El abono supera el saldo pendiente."
      exito="Abono registrado"
      destino={numero}
      onClose={onClose}
      registrar={async (ctx, datos) => (fila ? registrarAbono(ctx, fila.factura_id, datos) : 0)}
      claves={(empresaId) => [clavesCartera.lista(empresaId), clavesCartera.resumen(empresaId)]}
    />
  );
}
