// Gateway payments confirmed online, applied to their invoices.
import { useCallback, useEffect, useState } from 'react';
import { Globe } from 'lucide-react';
import { ClayButton, ClayCard, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import {
  conciliarPagosPasarela,
  consultarExcedentesPasarela,
  contarEntrantesPendientes,
  textoExcedente,
  type ExcedentePasarela,
  type ResultadoConciliacion,
} from '../../domain/banco/pagos';
import { contextoActual } from '../../state/contexto';
import { formatCOP } from '../../components/format';

const plural = (n: number, palabra: string) => `${palabra}${n === 1 ? '' : 's'}`;

function Cifra({ label, valor }: { label: string; valor: string | number }) {
  return (
    <div role="group" aria-label={label} className="rounded-clay-md bg-clay-sunken px-3 py-2">
      <p className="text-micro uppercase tracking-wide text-clay-muted">{label}</p>
      <p className="text-h3 font-bold text-clay-ink" data-valor="">
        {valor}
      </p>
    </div>
  );
}

export function PagosOnlinePanel({ empresaId }: { empresaId: number | null }) {
  const toast = useToast();
  const [nuevos, setNuevos] = useState<number | null>(null);
  const [resultado, setResultado] = useState<ResultadoConciliacion | null>(null);
  const [corriendo, setCorriendo] = useState(false);
  const [excedentes, setExcedentes] = useState<ExcedentePasarela[]>([]);

  const contar = useCallback(async () => {
    try {
      setNuevos(empresaId == null ? null : await contarEntrantesPendientes(contextoActual()));
    } catch {
      setNuevos(null);
    }
    // What gateway payments brought beyond their invoices stays in sight until it is given back.
    try {
      setExcedentes(empresaId == null ? [] : await consultarExcedentesPasarela(contextoActual()));
    } catch {
      setExcedentes([]);
    }
  }, [empresaId]);

  useEffect(() => {
    void contar();
  }, [contar]);

  const conciliar = async () => {
    setCorriendo(true);
    try {
      const r = await conciliarPagosPasarela(contextoActual());
      setResultado(r);
      await contar();
      if (r.aplicados > 0) {
        const cobrado = `Cobrado ${formatCOP(r.total_cobrado)}`;
        toast.success(
          `${r.aplicados} ${plural(r.aplicados, 'pago')} ${plural(r.aplicados, 'aplicado')}`,
          r.excedente_total > 0 ? `${cobrado} · ${textoExcedente(r.excedente_total)}` : cobrado,
        );
      } else {
        toast.info('Nada por conciliar', 'No hay pagos verificados nuevos.');
      }
    } catch (error) {
      toast.error('No se pudo conciliar', error);
    } finally {
      setCorriendo(false);
    }
  };

  return (
    <ClayCard padding="md" aria-label="Pagos online verificados" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex items-start gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-clay-md bg-sky-100 text-sky-700">
            <Globe className="h-5 w-5" aria-hidden="true" />
          </span>
          <div>
            <h2 className="flex items-center gap-2 text-h3 font-semibold text-clay-ink">
              Pagos online verificados
              {nuevos != null && nuevos > 0 && (
                <ClayBadge tone="brand" size="sm">
                  {nuevos} {plural(nuevos, 'nuevo')}
                </ClayBadge>
              )}
            </h2>
            <p className="text-caption text-clay-muted">Aplica a sus facturas los pagos confirmados por Nequi / PSE / tarjeta vía la pasarela.</p>
          </div>
        </div>
        <ClayButton size="sm" loading={corriendo} disabled={empresaId == null} onClick={() => void conciliar()}>
          Conciliar
        </ClayButton>
      </div>
      {resultado && (
        <>
          <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
            <Cifra label="Aplicados" valor={resultado.aplicados} />
            <Cifra label="Cobrado" valor={formatCOP(resultado.total_cobrado)} />
            <Cifra label="Sin destino" valor={resultado.sin_destino} />
            <Cifra label="Ignorados" valor={resultado.ignorados} />
          </div>
          {resultado.sin_destino > 0 && (
            <p className="text-caption text-amber-700">
              Hay pagos sin factura clara (referencia ajena o monto distinto). Revisalos en el extracto o conciliá manualmente.
            </p>
          )}
          {resultado.excedente_total > 0 && (
            <p className="text-caption font-semibold text-amber-700">
              {`Pagaron más de lo que se debía: ${textoExcedente(resultado.excedente_total)}.`}
            </p>
          )}
        </>
      )}
      {excedentes.length > 0 && (
        <ul aria-label="Excedentes por devolver" className="space-y-1 rounded-clay-md bg-amber-50 px-3 py-2 text-caption text-amber-800">
          {excedentes.map((x) => (
            <li key={x.transaccion_id}>
              {`${x.factura} · ${x.referencia}: recibido ${formatCOP(x.recibido)}, aplicado ${formatCOP(x.aplicado)}, ${textoExcedente(x.excedente)}`}
            </li>
          ))}
        </ul>
      )}
    </ClayCard>
  );
}
