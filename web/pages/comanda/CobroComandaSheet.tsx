// The charge sheet of an account: the customer (with the picker and its quick creation), the
// payment method or a split, cash received and change, the credit term, and the button that
// charges. It holds the sheet's choices; the charge itself is the page's.
import { useRef, useState } from 'react';
import { User } from 'lucide-react';
import { ClayButton, ClayInput, ClayModal } from '../../components';
import {
  BotonDividir,
  OpcionesMedioPago,
  PagosDivididos,
  ResumenDividido,
  Seccion,
  splitCobrable,
  SugerenciasEfectivo,
  TotalACobrar,
} from '../../components/ventas/CobroPartes';
import { MontoInput } from '../../components/ventas/MontoInput';
import { NequiQrHelper } from '../../components/ventas/NequiQrHelper';
import type { Contexto } from '../../domain/contexto';
import {
  CLIENTE_POS_DEFECTO,
  type ClientePos,
  type ClienteRapido,
  type MedioPago,
  type PagoParcial,
} from '../../domain/ventas/venta';
import { repartirPago } from '../../domain/ventas/reparto-pago';
import { cn } from '../../components/cn';
import { formatCOP } from '../../components/format';
import { ClientePicker } from '../pos/ClientePicker';

/** What the sheet hands over when its button is pressed. */
export interface EleccionCobro {
  medioPago: MedioPago;
  dividir: boolean;
  pagos: PagoParcial[];
  diasCredito: number;
  cliente: ClientePos;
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

  const reparto = repartirPago(pagos, total);
  const credito = !dividir && medioPago === 'credito';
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
          <TotalACobrar total={total} />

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

          <Seccion
            titulo="Medio de pago"
            extra={<BotonDividir dividir={dividir} setDividir={setDividir} setPagos={setPagos} total={total} />}
          >
            {dividir ? (
              <div className="space-y-2">
                <PagosDivididos pagos={pagos} setPagos={setPagos} montoNuevo={reparto.restante} />
                <ResumenDividido reparto={reparto} />
              </div>
            ) : (
              <div className="space-y-3">
                <OpcionesMedioPago medioPago={medioPago} setMedioPago={setMedioPago} />
                {medioPago === 'efectivo' && (
                  <div className="space-y-2">
                    <SugerenciasEfectivo total={total} recibido={recibido} setRecibido={setRecibido} />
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
          </Seccion>

          <ClayButton
            fullWidth
            size="xl"
            loading={cobrando}
            disabled={cobrando || (dividir && !splitCobrable(reparto))}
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
