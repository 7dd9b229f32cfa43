// The charge sheet of an account: the customer (with the picker and its quick creation), the
// payment method or a split, cash received and change, the credit term, and the button that
// charges. It holds the sheet's choices; the charge itself is the page's.
import { useRef, useState, type ReactNode } from 'react';
import { Plus, Trash2, User } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayInput, ClayModal, ClaySelect } from '../../components';
import { MEDIOS_PAGO_POS } from '../../components/ventas/CobroSheet';
import { MontoInput } from '../../components/ventas/MontoInput';
import { NequiQrHelper, SquareSplitHorizontal } from '../../components/ventas/NequiQrHelper';
import type { Contexto } from '../../domain/contexto';
import {
  CLIENTE_POS_DEFECTO,
  restantePorCubrir,
  sugerirMontosEfectivo,
  type ClientePos,
  type ClienteRapido,
  type MedioPago,
  type MedioPagoContado,
  type PagoParcial,
} from '../../domain/ventas/venta';
import { cn } from '../../lib/cn';
import { formatCOP } from '../../lib/format';
import { ClientePicker } from '../pos/ClientePicker';

const MEDIOS_SPLIT = MEDIOS_PAGO_POS.filter((m) => m.medio !== 'credito');

/** What the sheet hands over when its button is pressed. */
export interface EleccionCobro {
  medioPago: MedioPago;
  dividir: boolean;
  pagos: PagoParcial[];
  diasCredito: number;
  cliente: ClientePos;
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

export function CobroComandaSheet({
  ctx,
  total,
  cobrando,
  pickerAbierto,
  setPickerAbierto,
  onCrearCliente,
  onCobrar,
  onClose,
}: {
  ctx: Contexto;
  total: number;
  cobrando: boolean;
  pickerAbierto: boolean;
  setPickerAbierto: (abierto: boolean) => void;
  onCrearCliente: (form: ClienteRapido) => Promise<ClientePos | null>;
  onCobrar: (eleccion: EleccionCobro) => void;
  onClose: () => void;
}) {
  const [cliente, setCliente] = useState<ClientePos>(CLIENTE_POS_DEFECTO);
  const [medioPago, setMedioPago] = useState<MedioPago>('efectivo');
  const [dividir, setDividir] = useState(false);
  const [pagos, setPagos] = useState<PagoParcial[]>([{ medio: 'efectivo', monto: total }]);
  const [diasCredito, setDiasCredito] = useState(30);
  const [recibido, setRecibido] = useState(0);
  const [busqueda, setBusqueda] = useState('');
  const busquedaRef = useRef<HTMLInputElement>(null);

  const restante = total - pagos.reduce((s, p) => s + p.monto, 0);
  const credito = !dividir && medioPago === 'credito';
  const cambiarPago = (i: number, cambios: Partial<PagoParcial>) =>
    setPagos(pagos.map((p, j) => (j === i ? { ...p, ...cambios } : p)));
  const esDefecto = cliente.id === CLIENTE_POS_DEFECTO.id;

  function elegir(c: ClientePos) {
    setCliente(c);
    setBusqueda('');
    setPickerAbierto(false);
  }

  return (
    <>
      <ClayModal open onClose={onClose} title="Cobrar" description={`Total ${formatCOP(total)}`}>
        <div className="space-y-5 pb-4">
          <div className="rounded-clay-lg bg-clay-sunken p-4 text-center">
            <p className="text-caption text-clay-muted">Total a cobrar</p>
            <p className="text-display font-bold text-clay-ink" data-testid="total-cobro">
              {formatCOP(total)}
            </p>
          </div>

          <button
            type="button"
            onClick={() => setPickerAbierto(true)}
            aria-label={`Cliente: ${cliente.nombre}`}
            className="flex w-full items-center gap-3 rounded-clay-md bg-clay-sunken px-4 py-3 text-left hover:bg-clay-line"
          >
            <User className="h-5 w-5 flex-shrink-0 text-clay-muted" aria-hidden="true" />
            <span className="min-w-0 flex-1">
              <span className="block truncate text-body font-semibold text-clay-ink">{cliente.nombre}</span>
              <span className="block text-caption text-clay-muted">
                {esDefecto ? 'Toca para elegir o crear' : `${cliente.tipo_documento} ${cliente.numero_documento}`}
              </span>
            </span>
          </button>

          <section className="space-y-2">
            <div className="flex items-center justify-between gap-2">
              <h3 className="text-caption font-semibold uppercase tracking-wide text-clay-muted">Medio de pago</h3>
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
            </div>
            {dividir ? (
              <div className="space-y-2">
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
                      <ClayIconButton variant="ghost" aria-label={`Quitar medio ${i + 1}`} onClick={() => setPagos(pagos.filter((_, j) => j !== i))}>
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
                  onClick={() => setPagos([...pagos, { medio: 'tarjeta', monto: restantePorCubrir(total, pagos) }])}
                >
                  <Plus className="h-4 w-4" aria-hidden="true" />
                  Agregar medio
                </ClayButton>
                <p className="flex items-center justify-between text-body">
                  <span className="text-clay-muted">Restante</span>
                  <span className={cn('font-semibold', restante > 0 ? 'text-accent-coral' : 'text-clay-ink')}>{formatCOP(restante)}</span>
                </p>
              </div>
            ) : (
              <div className="space-y-3">
                <div className="grid grid-cols-3 gap-2">
                  {MEDIOS_PAGO_POS.map(({ medio, label, icon: Icon }) => (
                    <Opcion key={medio} activa={medioPago === medio} onClick={() => setMedioPago(medio)}>
                      <Icon className="h-4 w-4" aria-hidden="true" />
                      {label}
                    </Opcion>
                  ))}
                </div>
                {medioPago === 'efectivo' && (
                  <div className="space-y-2">
                    <div className="flex flex-wrap gap-2">
                      {sugerirMontosEfectivo(total).map((monto) => (
                        <Opcion key={monto} activa={recibido === monto} onClick={() => setRecibido(monto)}>
                          {monto === total ? 'Exacto' : formatCOP(monto)}
                        </Opcion>
                      ))}
                    </div>
                    <MontoInput label="Recibí" name="recibido" value={recibido} onChange={setRecibido} />
                    {recibido > 0 && (
                      <p className="flex items-center justify-between text-body-lg">
                        <span className="text-clay-muted">Vuelto</span>
                        <span className={cn('font-bold', recibido - total >= 0 ? 'text-brand-700' : 'text-accent-coral')}>
                          {formatCOP(recibido - total)}
                        </span>
                      </p>
                    )}
                  </div>
                )}
                {(medioPago === 'nequi' || medioPago === 'daviplata') && <NequiQrHelper />}
                {medioPago === 'credito' && (
                  <div className="rounded-clay-md bg-clay-sunken p-3">
                    <ClayInput
                      label="Días de plazo"
                      name="dias_credito"
                      type="number"
                      min={1}
                      value={String(diasCredito)}
                      onChange={(e) => setDiasCredito(Math.max(1, Math.trunc(Number(e.target.value)) || 1))}
                    />
                    <p className="mt-2 text-caption text-clay-muted">Queda en Cartera hasta que lo cobres.</p>
                  </div>
                )}
              </div>
            )}
          </section>

          <ClayButton
            fullWidth
            size="xl"
            loading={cobrando}
            disabled={cobrando || (dividir && restante > 0.5)}
            onClick={() => onCobrar({ medioPago, dividir, pagos, diasCredito, cliente })}
          >
            {cobrando ? 'Cobrando…' : credito ? 'Registrar fiado' : 'Cobrar y facturar'}
          </ClayButton>
        </div>
      </ClayModal>
      {pickerAbierto && (
        <ClientePicker
          ctx={ctx}
          busqueda={busqueda}
          setBusqueda={setBusqueda}
          inputRef={busquedaRef}
          onElegir={elegir}
          onCrear={async (form) => {
            const nuevo = await onCrearCliente(form);
            if (nuevo) elegir(nuevo);
            return nuevo !== null;
          }}
          onClose={() => setPickerAbierto(false)}
        />
      )}
    </>
  );
}
