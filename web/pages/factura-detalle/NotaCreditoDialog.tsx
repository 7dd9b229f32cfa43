// The dialog that issues the credit note annulling an invoice (or sends again its pending note).
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ClayButton, ClayModal, ClaySelect, ClayTextarea, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { puede, SIN_PERMISO } from '../../domain/contexto';
import { mensajeDeErrorFactus } from '../../domain/errores';
import { clavesFacturas } from '../../domain/ventas/facturas';
import { consultarEnvioNota, consultarMotivosNota, descripcionNota, emitirNotaCredito } from '../../domain/ventas/notas';
import { esCufeSimulado } from '../../domain/ventas/factus';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { invocarNativo } from '../../state/nativo';

export interface EstadoDialogoNota {
  motivo: string;
  descripcion: string;
  resultado: { ok: boolean; texto: string } | null;
}

export const DIALOGO_NOTA_INICIAL: EstadoDialogoNota = {
  motivo: '2',
  descripcion: 'Anulación de factura electrónica',
  resultado: null,
};

export function NotaCreditoDialog({
  open,
  onClose,
  facturaId,
  numero,
  notaPendiente,
  bloqueo,
  estado,
  onEstado,
  onTerminado,
}: {
  open: boolean;
  onClose: () => void;
  facturaId: number;
  numero: string;
  /** The number of the invoice's credit note still waiting for an answer, if any. */
  notaPendiente: string | null;
  /** Why no note can be issued for the invoice now (said instead of sending one), or null. */
  bloqueo: string | null;
  /** Kept by the page, so reason, description and last message survive closing the dialog. */
  estado: EstadoDialogoNota;
  onEstado: (estado: EstadoDialogoNota) => void;
  onTerminado: () => void;
}) {
  const ctx = useContexto();
  const toast = useToast();
  const [enviando, setEnviando] = useState(false);
  const permitido = puede(ctx, 'anular');
  const { data: motivos = [] } = useQuery({
    queryKey: clavesFacturas.motivos(ctx.empresaId),
    queryFn: () => consultarMotivosNota(ctx),
    enabled: open,
  });
  const { data: alaDian = null } = useQuery({
    queryKey: clavesFacturas.envioNota(ctx.empresaId),
    queryFn: () => consultarEnvioNota(ctx),
    enabled: open,
  });

  const confirmar = async () => {
    setEnviando(true);
    onEstado({ ...estado, resultado: null });
    try {
      const r = await emitirNotaCredito(contextoActual(), facturaId, estado.motivo, estado.descripcion, invocarNativo());
      if (r.ok && r.encontrada && r.cufe == null && r.mensaje) {
        // The provider holds it but gave no CUFE: recorded, the CUFE still to come.
        onEstado({ ...estado, resultado: { ok: true, texto: r.mensaje } });
        toast.info('Factura anulada, nota sin CUFE', r.mensaje);
        onClose();
      } else if (r.ok && r.cufe != null && esCufeSimulado(r.cufe)) {
        // E-invoicing off: a local record, never worded as a DIAN result.
        onEstado({ ...estado, resultado: { ok: true, texto: `Nota crédito ${r.numero} registrada localmente, sin DIAN.` } });
        toast.success('Factura anulada', `Nota crédito ${r.numero} registrada localmente (sin envío a la DIAN)`);
        onClose();
      } else if (r.ok && r.encontrada && r.mensaje) {
        // The provider already had it from an attempt that got no answer: said as it happened.
        onEstado({ ...estado, resultado: { ok: true, texto: r.mensaje } });
        toast.success('Factura anulada', r.mensaje);
        onClose();
      } else if (r.ok) {
        onEstado({ ...estado, resultado: { ok: true, texto: `Nota crédito ${r.numero} emitida.` } });
        toast.success('Factura anulada', `Se emitió la nota crédito ${r.numero}`);
        onClose();
      } else {
        onEstado({ ...estado, resultado: { ok: false, texto: 'La nota fue rechazada por DIAN' } });
        toast.error('La DIAN rechazó la nota crédito');
      }
      onTerminado();
    } catch (error) {
      // The sentence in the dialog and in the toast; the provider's own text under its "Detalle".
      const texto = mensajeDeErrorFactus(error, 'la nota crédito');
      onEstado({ ...estado, resultado: { ok: false, texto } });
      toast.error('No se pudo emitir la nota', error);
      onTerminado();
    } finally {
      setEnviando(false);
    }
  };

  return (
    <ClayModal
      open={open}
      onClose={onClose}
      title="Emitir nota crédito"
      description={descripcionNota(numero, alaDian)}
      footer={
        <div className="flex justify-end gap-2">
          <ClayButton variant="ghost" onClick={onClose}>
            Cancelar
          </ClayButton>
          <ClayButton variant="danger" loading={enviando} disabled={!permitido || bloqueo != null} onClick={() => void confirmar()}>
            {enviando ? (alaDian === false ? 'Registrando…' : 'Enviando a DIAN…') : 'Confirmar anulación'}
          </ClayButton>
        </div>
      }
    >
      <div className="flex flex-col gap-3">
        {!permitido && <ClayHelper tone="warn">{SIN_PERMISO}</ClayHelper>}
        {bloqueo && <ClayHelper tone="warn">{bloqueo}</ClayHelper>}
        {notaPendiente && !bloqueo && (
          <ClayHelper tone="info">
            La nota crédito {notaPendiente} de esta factura quedó pendiente: al confirmar se envía de nuevo con el mismo número y
            su motivo original, así el proveedor no la registra dos veces.
          </ClayHelper>
        )}
        <ClaySelect
          label="Motivo DIAN"
          value={estado.motivo}
          onChange={(e) => {
            const motivo = motivos.find((m) => m.codigo === e.target.value);
            onEstado({ ...estado, motivo: e.target.value, descripcion: motivo?.descripcion ?? estado.descripcion });
          }}
        >
          {motivos.map((m) => (
            <option key={m.codigo} value={m.codigo}>
              {m.codigo} — {m.descripcion}
            </option>
          ))}
        </ClaySelect>
        <ClayTextarea
          label="Descripción"
          rows={3}
          value={estado.descripcion}
          onChange={(e) => onEstado({ ...estado, descripcion: e.target.value })}
        />
        {estado.resultado && (
          <p
            role="status"
            className={cn(
              'rounded-clay-md px-3 py-2 text-body',
              estado.resultado.ok ? 'bg-brand-50 text-brand-700' : 'bg-red-50 text-red-700',
            )}
          >
            {estado.resultado.texto}
          </p>
        )}
      </div>
    </ClayModal>
  );
}
