// What the receivables and the payables pages share: the five ageing cards, the days-overdue
// badge and the dialog that pays part or all of an open balance.
import type { FormEvent, ReactNode } from 'react';
import { ClayCard, ClayInput, ClaySelect } from '../index';
import { DialogoFormulario } from '../DialogoFormulario';
import { useFormularioDialogo } from '../formularioDialogo';
import { ClayBadge } from '../ClayBadge';
import {
  BUCKETS,
  BUCKET_INFO,
  MEDIOS_ABONO,
  montoValido,
  type Bucket,
  type ResumenVencimientos,
} from '../../domain/clientes/cartera';
import { cn } from '../cn';
import { formatCOP } from '../format';
import { Leido } from '../Leido';

const MEDIO_LABEL: Record<(typeof MEDIOS_ABONO)[number], string> = {
  efectivo: 'Efectivo',
  transferencia: 'Transferencia',
  nequi: 'Nequi',
  daviplata: 'Daviplata',
  tarjeta: 'Tarjeta',
  cheque: 'Cheque',
};

export function TarjetasVencimiento({ resumen }: { resumen: ResumenVencimientos | undefined }) {
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-5">
      {BUCKETS.map((b) => {
        const valor = resumen?.[b];
        return (
          <ClayCard key={b} padding="md" role="group" aria-label={BUCKET_INFO[b].label}>
            <p className="text-caption font-medium text-clay-muted">{BUCKET_INFO[b].label}</p>
            <p
              className={cn(
                'mt-1 truncate text-h2 font-bold',
                b === 'mas90' && valor !== undefined && valor > 0 ? 'text-accent-coral' : 'text-clay-ink',
              )}
            >
              <Leido de={valor}>{formatCOP}</Leido>
            </p>
          </ClayCard>
        );
      })}
    </div>
  );
}

export function BadgeMora({ bucket, dias }: { bucket: Bucket; dias: number }) {
  return (
    <ClayBadge tone={BUCKET_INFO[bucket].tono}>{bucket === 'corriente' ? 'al día' : `${dias} d`}</ClayBadge>
  );
}

export interface DatosPago {
  monto: number;
  medio: string;
  referencia: string | undefined;
}

/**
 * The amount starts at the whole balance; more than the balance plus 0.5, or nothing, cannot be
 * recorded. `onRegistrar` answers false (after telling why) to keep the dialog open.
 */
export function DialogoPagoSaldo({
  open,
  titulo,
  saldo,
  aviso,
  onClose,
  onRegistrar,
}: {
  open: boolean;
  titulo: ReactNode;
  saldo: number;
  /** The warning shown while the amount passes the balance. */
  aviso: string;
  onClose: () => void;
  onRegistrar: (datos: DatosPago) => Promise<boolean>;
}) {
  // Each opening starts from the balance, as its first drawing shows it.
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo(
    open,
    () => ({ monto: String(saldo), medio: 'efectivo', referencia: '' }),
    saldo,
  );
  const { monto, medio, referencia } = form;

  const valor = monto.trim() === '' ? Number.NaN : Number(monto);
  const excede = valor > saldo + 0.5;
  const valido = montoValido(valor, saldo);

  async function registrar(e?: FormEvent) {
    e?.preventDefault();
    if (!valido || guardando) return;
    setGuardando(true);
    try {
      const referenciaLimpia = referencia.trim();
      if (await onRegistrar({ monto: valor, medio, referencia: referenciaLimpia === '' ? undefined : referenciaLimpia })) {
        onClose();
      }
    } finally {
      setGuardando(false);
    }
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title={titulo}
      description={`Saldo actual: ${formatCOP(saldo)}`}
      formId="pago-saldo"
      accion="Registrar"
      deshabilitado={!valido}
      guardando={guardando}
      onSubmit={registrar}
      alinear="inicio"
    >
      <ClayInput
        name="pago_monto"
        label="Monto"
        type="number"
        inputMode="decimal"
        min={0}
        step="any"
        value={monto}
        onChange={(e) => cambiar({ monto: e.target.value })}
        error={excede ? aviso : undefined}
      />
      <ClaySelect name="pago_medio" label="Medio de pago" value={medio} onChange={(e) => cambiar({ medio: e.target.value })}>
        {MEDIOS_ABONO.map((m) => (
          <option key={m} value={m}>
            {MEDIO_LABEL[m]}
          </option>
        ))}
      </ClaySelect>
      <ClayInput
        name="pago_referencia"
        label="Referencia (opcional)"
        placeholder="Nro. de transferencia, recibo…"
        value={referencia}
        onChange={(e) => cambiar({ referencia: e.target.value })}
      />
    </DialogoFormulario>
  );
}
