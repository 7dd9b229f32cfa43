// The pieces both charge sheets (a point-of-sale sale, a restaurant account) are built from: the
// total, the payment-method choice, the cash suggestions and the split into several methods. Each
// sheet keeps its own state and its own charge; these only show it and report the choices.
import type { ReactNode } from 'react';
import { Banknote, CalendarClock, CreditCard, Landmark, Plus, Smartphone, Trash2, type LucideIcon } from 'lucide-react';
import { ClayButton, ClayIconButton, ClaySelect } from '../index';
import { cn } from '../cn';
import { formatCOP } from '../format';
import { sugerirMontosEfectivo, type MedioPago, type MedioPagoContado, type PagoParcial } from '../../domain/ventas/venta';
import { TOLERANCIA_FALTANTE, type RepartoPago } from '../../domain/ventas/reparto-pago';
import { MontoInput } from './MontoInput';
import { SquareSplitHorizontal } from './NequiQrHelper';

export const MEDIOS_PAGO_POS: readonly { medio: MedioPago; label: string; icon: LucideIcon }[] = [
  { medio: 'efectivo', label: 'Efectivo', icon: Banknote },
  { medio: 'tarjeta', label: 'Tarjeta', icon: CreditCard },
  { medio: 'nequi', label: 'Nequi', icon: Smartphone },
  { medio: 'daviplata', label: 'Daviplata', icon: Smartphone },
  { medio: 'transferencia', label: 'Transfer.', icon: Landmark },
  { medio: 'credito', label: 'Fiado', icon: CalendarClock },
];

/** The methods a split can use: a split is paid now, so never on credit. */
const MEDIOS_SPLIT = MEDIOS_PAGO_POS.filter((m) => m.medio !== 'credito') as {
  medio: MedioPagoContado;
  label: string;
}[];

export function Seccion({ titulo, extra, children }: { titulo: string; extra?: ReactNode; children: ReactNode }) {
  return (
    <section className="space-y-2">
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-caption font-semibold uppercase tracking-wide text-clay-muted">{titulo}</h3>
        {extra}
      </div>
      {children}
    </section>
  );
}

/** A choice among several (pressed while it is the one taken). */
export function Opcion({ activa, onClick, children }: { activa: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={activa}
      onClick={onClick}
      className={cn(
        'flex items-center justify-center gap-1.5 rounded-clay-md px-3 py-2.5 text-caption font-semibold transition-colors',
        activa ? 'bg-brand-500 text-white shadow-clay-brand' : 'bg-clay-sunken text-clay-ink hover:bg-clay-line',
      )}
    >
      {children}
    </button>
  );
}

export function TotalACobrar({ total }: { total: number }) {
  return (
    <div className="rounded-clay-lg bg-clay-sunken p-4 text-center">
      <p className="text-caption text-clay-muted">Total a cobrar</p>
      <p className="text-display font-bold text-clay-ink" data-testid="total-cobro">
        {formatCOP(total)}
      </p>
    </div>
  );
}

/** Turns the split on (starting from the whole total in cash) or off. */
export function BotonDividir({
  dividir,
  setDividir,
  setPagos,
  total,
}: {
  dividir: boolean;
  setDividir: (dividir: boolean) => void;
  setPagos: (pagos: PagoParcial[]) => void;
  total: number;
}) {
  return (
    <button
      type="button"
      aria-pressed={dividir}
      onClick={() => {
        if (!dividir) setPagos([{ medio: 'efectivo', monto: total }]);
        setDividir(!dividir);
      }}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-clay-sm px-2.5 py-1 text-caption font-semibold',
        dividir ? 'bg-brand-100 text-brand-700' : 'text-clay-muted hover:bg-clay-sunken',
      )}
    >
      <SquareSplitHorizontal className="h-4 w-4" aria-hidden="true" />
      Dividir
    </button>
  );
}

/** One line per part of a split (method, amount, remove) and the button that adds one of `montoNuevo`. */
export function PagosDivididos({
  pagos,
  setPagos,
  montoNuevo,
}: {
  pagos: readonly PagoParcial[];
  setPagos: (pagos: PagoParcial[]) => void;
  montoNuevo: number;
}) {
  const cambiarPago = (i: number, cambios: Partial<PagoParcial>) =>
    setPagos(pagos.map((pago, j) => (j === i ? { ...pago, ...cambios } : pago)));
  return (
    <>
      {pagos.map((pago, i) => (
        <div key={i} className="grid grid-cols-[8rem_1fr_auto] items-end gap-2">
          <ClaySelect
            aria-label={`Medio ${i + 1}`}
            value={pago.medio}
            onChange={(e) => cambiarPago(i, { medio: e.target.value as MedioPagoContado })}
          >
            {MEDIOS_SPLIT.map((m) => (
              <option key={m.medio} value={m.medio}>
                {m.label}
              </option>
            ))}
          </ClaySelect>
          <MontoInput aria-label={`Monto ${i + 1}`} value={pago.monto} onChange={(monto) => cambiarPago(i, { monto })} />
          {pagos.length > 1 ? (
            <ClayIconButton
              variant="ghost"
              aria-label={`Quitar medio ${i + 1}`}
              onClick={() => setPagos(pagos.filter((_, j) => j !== i))}
            >
              <Trash2 className="h-4 w-4" aria-hidden="true" />
            </ClayIconButton>
          ) : (
            <span className="w-11" />
          )}
        </div>
      ))}
      <ClayButton variant="soft" size="sm" onClick={() => setPagos([...pagos, { medio: 'tarjeta', monto: montoNuevo }])}>
        <Plus className="h-4 w-4" aria-hidden="true" />
        Agregar medio
      </ClayButton>
    </>
  );
}

/** Whether a split may be charged: covered (within the tolerance) and not refused. */
export function splitCobrable(reparto: RepartoPago): boolean {
  return reparto.error === null && reparto.restante <= TOLERANCIA_FALTANTE;
}

/**
 * Under the split shares: what is left to cover, the change the cash excess gives back, or the
 * refusal of an excess paid by card or wallet.
 */
export function ResumenDividido({ reparto }: { reparto: RepartoPago }) {
  return (
    <>
      <p className="flex items-center justify-between text-body">
        <span className="text-clay-muted">Restante</span>
        <span className={cn('font-semibold', reparto.restante > 0 ? 'text-amber-600' : 'text-clay-ink')}>
          {formatCOP(reparto.restante)}
        </span>
      </p>
      {reparto.cambio > 0 && reparto.error === null && (
        <p className="flex items-center justify-between text-body-lg">
          <span className="text-clay-muted">Vuelto</span>
          <span className="font-bold text-brand-700">{formatCOP(reparto.cambio)}</span>
        </p>
      )}
      {reparto.error && (
        <p role="alert" className="text-caption font-semibold text-accent-coral">
          {reparto.error}
        </p>
      )}
    </>
  );
}

/** One button per payment method, the chosen one pressed. */
export function OpcionesMedioPago({ medioPago, setMedioPago }: { medioPago: MedioPago; setMedioPago: (medio: MedioPago) => void }) {
  return (
    <div className="grid grid-cols-3 gap-2">
      {MEDIOS_PAGO_POS.map(({ medio, label, icon: Icon }) => (
        <Opcion key={medio} activa={medioPago === medio} onClick={() => setMedioPago(medio)}>
          <Icon className="h-4 w-4" aria-hidden="true" />
          {label}
        </Opcion>
      ))}
    </div>
  );
}

/** The cash amounts a customer is likely to hand over for `total`; the total itself reads "Exacto". */
export function SugerenciasEfectivo({
  total,
  recibido,
  setRecibido,
}: {
  total: number;
  recibido: number;
  setRecibido: (valor: number) => void;
}) {
  return (
    <div className="flex flex-wrap gap-2">
      {sugerirMontosEfectivo(total).map((monto) => (
        <Opcion key={monto} activa={recibido === monto} onClick={() => setRecibido(monto)}>
          {monto === total ? 'Exacto' : formatCOP(monto)}
        </Opcion>
      ))}
    </div>
  );
}
