// The payment sheet of a point-of-sale sale: general discount, payment method or split, cash
// received and change, credit term, and the button that charges. It edits the page's sale state
// only; the charge itself is the page's.
import { ClayButton, ClayInput, ClayModal } from '../index';
import { formatCOP } from '../format';
import { repartirPago } from '../../domain/ventas/reparto-pago';
import type { MedioPago, PagoParcial } from '../../domain/ventas/venta';
import { MontoInput } from './MontoInput';
import { NequiQrHelper } from './NequiQrHelper';
import {
  BotonDividir,
  OpcionesMedioPago,
  Opcion,
  PagosDivididos,
  ResumenDividido,
  Seccion,
  splitCobrable,
  SugerenciasEfectivo,
  TotalACobrar,
} from './CobroPartes';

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
  diasCredito: number;
  setDiasCredito: (dias: number) => void;
  descuentoGeneral: (pct: number) => void;
  descuentoActual: number;
  emitiendo: boolean;
  onEmitir: () => void;
}

export function CobroSheet(p: CobroSheetProps) {
  const credito = !p.dividir && p.medioPago === 'credito';
  const reparto = repartirPago(p.pagos, p.total);
  const bloqueado = p.emitiendo || (p.dividir && !splitCobrable(reparto));

  return (
    <ClayModal open={p.open} onClose={p.onClose} title="Cobrar" description={`Total ${formatCOP(p.total)}`}>
      <div className="space-y-5">
        <TotalACobrar total={p.total} />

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
          extra={<BotonDividir dividir={p.dividir} setDividir={p.setDividir} setPagos={p.setPagos} total={p.total} />}
        >
          {p.dividir ? (
            <div className="space-y-2">
              <PagosDivididos pagos={p.pagos} setPagos={p.setPagos} montoNuevo={reparto.restante} />
              <ResumenDividido reparto={reparto} />
            </div>
          ) : (
            <div className="space-y-3">
              <OpcionesMedioPago medioPago={p.medioPago} setMedioPago={p.setMedioPago} />
              {p.medioPago === 'efectivo' && (
                <div className="space-y-2">
                  <SugerenciasEfectivo total={p.total} recibido={p.recibido} setRecibido={p.setRecibido} />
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
