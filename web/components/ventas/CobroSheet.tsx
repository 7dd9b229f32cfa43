// The payment sheet of a point-of-sale sale: general discount, payment method or split, cash
// received and change, credit term, and the button that charges. It edits the page's sale state
// only; the charge itself is the page's.
import type { ReactNode } from 'react';
import { Banknote, CalendarClock, CreditCard, Landmark, Plus, Smartphone, Trash2, type LucideIcon } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayInput, ClayModal, ClaySelect } from '../index';
import { cn } from '../../lib/cn';
import { formatCOP } from '../../lib/format';
import {
  sugerirMontosEfectivo,
  type MedioPago,
  type MedioPagoContado,
  type PagoParcial,
} from '../../domain/ventas/venta';
import { MontoInput } from './MontoInput';
import { NequiQrHelper, SquareSplitHorizontal } from './NequiQrHelper';

export const MEDIOS_PAGO_POS: readonly { medio: MedioPago; label: string; icon: LucideIcon }[] = [
  { medio: 'efectivo', label: 'Efectivo', icon: Banknote },
  { medio: 'tarjeta', label: 'Tarjeta', icon: CreditCard },
  { medio: 'nequi', label: 'Nequi', icon: Smartphone },
  { medio: 'daviplata', label: 'Daviplata', icon: Smartphone },
  { medio: 'transferencia', label: 'Transfer.', icon: Landmark },
  { medio: 'credito', label: 'Fiado', icon: CalendarClock },
];

const MEDIOS_SPLIT = MEDIOS_PAGO_POS.filter((m) => m.medio !== 'credito') as {
  medio: MedioPagoContado;
  label: string;
}[];

const DESCUENTOS = [
  { label: 'Sin', pct: 0 },
  { label: '5%', pct: 5 },
  { label: '10%', pct: 10 },
  { label: '20%', pct: 20 },
];

export interface CobroSheetProps {
  open: boolean;
  onClose: () => void;
  total: number;
  dividir: boolean;
  setDividir: (dividir: boolean) => void;
  medioPago: MedioPago;
  setMedioPago: (medio: MedioPago) => void;
  recibido: number;
  setRecibido: (valor: number) => void;
  cambio: number;
  pagos: readonly PagoParcial[];
  setPagos: (pagos: PagoParcial[]) => void;
  restante: number;
  diasCredito: number;
  setDiasCredito: (dias: number) => void;
  descuentoGeneral: (pct: number) => void;
  descuentoActual: number;
  emitiendo: boolean;
  onEmitir: () => void;
}

function Seccion({ titulo, extra, children }: { titulo: string; extra?: ReactNode; children: ReactNode }) {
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

function Opcion({ activa, onClick, children }: { activa: boolean; onClick: () => void; children: ReactNode }) {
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

export function CobroSheet(p: CobroSheetProps) {
  const credito = !p.dividir && p.medioPago === 'credito';
  const bloqueado = p.emitiendo || (p.dividir && p.restante > 0.5);
  const cambiarPago = (i: number, cambios: Partial<PagoParcial>) =>
    p.setPagos(p.pagos.map((pago, j) => (j === i ? { ...pago, ...cambios } : pago)));

  return (
    <ClayModal open={p.open} onClose={p.onClose} title="Cobrar" description={`Total ${formatCOP(p.total)}`}>
      <div className="space-y-5">
        <div className="rounded-clay-lg bg-clay-sunken p-4 text-center">
          <p className="text-caption text-clay-muted">Total a cobrar</p>
          <p className="text-display font-bold text-clay-ink" data-testid="total-cobro">
            {formatCOP(p.total)}
          </p>
        </div>

        <Seccion titulo="Descuento">
          <div className="grid grid-cols-4 gap-2">
            {DESCUENTOS.map((d) => (
              <Opcion key={d.label} activa={p.descuentoActual === d.pct} onClick={() => p.descuentoGeneral(d.pct)}>
                {d.label}
              </Opcion>
            ))}
          </div>
        </Seccion>

        <Seccion
          titulo="Medio de pago"
          extra={
            <button
              type="button"
              aria-pressed={p.dividir}
              onClick={() => {
                if (!p.dividir) p.setPagos([{ medio: 'efectivo', monto: p.total }]);
                p.setDividir(!p.dividir);
              }}
              className={cn(
                'inline-flex items-center gap-1.5 rounded-clay-sm px-2.5 py-1 text-caption font-semibold',
                p.dividir ? 'bg-brand-100 text-brand-700' : 'text-clay-muted hover:bg-clay-sunken',
              )}
            >
              <SquareSplitHorizontal className="h-4 w-4" aria-hidden="true" />
              Dividir
            </button>
          }
        >
          {p.dividir ? (
            <div className="space-y-2">
              {p.pagos.map((pago, i) => (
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
                  <MontoInput
                    aria-label={`Monto ${i + 1}`}
                    value={pago.monto}
                    onChange={(monto) => cambiarPago(i, { monto })}
                  />
                  {p.pagos.length > 1 ? (
                    <ClayIconButton
                      variant="ghost"
                      aria-label={`Quitar medio ${i + 1}`}
                      onClick={() => p.setPagos(p.pagos.filter((_, j) => j !== i))}
                    >
                      <Trash2 className="h-4 w-4" aria-hidden="true" />
                    </ClayIconButton>
                  ) : (
                    <span className="w-11" />
                  )}
                </div>
              ))}
              <ClayButton
                variant="soft"
                size="sm"
                onClick={() => p.setPagos([...p.pagos, { medio: 'tarjeta', monto: p.restante }])}
              >
                <Plus className="h-4 w-4" aria-hidden="true" />
                Agregar medio
              </ClayButton>
              <p className="flex items-center justify-between text-body">
                <span className="text-clay-muted">Restante</span>
                <span className={cn('font-semibold', p.restante > 0 ? 'text-amber-600' : 'text-clay-ink')}>
                  {formatCOP(p.restante)}
                </span>
              </p>
            </div>
          ) : (
            <div className="space-y-3">
              <div className="grid grid-cols-3 gap-2">
                {MEDIOS_PAGO_POS.map(({ medio, label, icon: Icon }) => (
                  <Opcion key={medio} activa={p.medioPago === medio} onClick={() => p.setMedioPago(medio)}>
                    <Icon className="h-4 w-4" aria-hidden="true" />
                    {label}
                  </Opcion>
                ))}
              </div>
              {p.medioPago === 'efectivo' && (
                <div className="space-y-2">
                  <div className="flex flex-wrap gap-2">
                    {sugerirMontosEfectivo(p.total).map((monto) => (
                      <Opcion key={monto} activa={p.recibido === monto} onClick={() => p.setRecibido(monto)}>
                        {monto === p.total ? 'Exacto' : formatCOP(monto)}
                      </Opcion>
                    ))}
                  </div>
                  <MontoInput label="Recibí" name="recibido" value={p.recibido} onChange={p.setRecibido} />
                  {p.recibido > 0 && (
                    <p className="flex items-center justify-between text-body-lg">
                      <span className="text-clay-muted">Vuelto</span>
                      <span className="font-bold text-brand-700">{formatCOP(p.cambio)}</span>
                    </p>
                  )}
                </div>
              )}
              {(p.medioPago === 'nequi' || p.medioPago === 'daviplata') && <NequiQrHelper />}
              {p.medioPago === 'credito' && (
                <div className="rounded-clay-md bg-clay-sunken p-3">
                  <ClayInput
                    label="Días de plazo"
                    name="dias_credito"
                    inputMode="numeric"
                    value={p.diasCredito === 0 ? '' : String(p.diasCredito)}
                    onChange={(e) => p.setDiasCredito(Math.max(1, Number(e.target.value) || 0))}
                  />
                  <p className="mt-2 text-caption text-clay-muted">Queda en Cartera hasta que lo cobres.</p>
                </div>
              )}
            </div>
          )}
        </Seccion>

        <ClayButton fullWidth size="xl" loading={p.emitiendo} disabled={bloqueado} onClick={p.onEmitir}>
          {p.emitiendo ? 'Emitiendo…' : credito ? 'Registrar fiado' : 'Cobrar y facturar'}
        </ClayButton>
      </div>
    </ClayModal>
  );
}
