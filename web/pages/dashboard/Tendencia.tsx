import { cambioMensual, type PuntoTendencia } from '../../domain/reportes/tablero';
import { cn } from '../../components/cn';
import { formatCOPConMenos } from '../../components/format';
import { ALTO, ANCHO, trazarTendencia } from './grafico';

export interface ComparacionMesProps {
  label: string;
  actual: number;
  anterior: number;
}

/** This month against the previous one: ▲ or ▼ with the whole change in percent. */
export function ComparacionMes({ label, actual, anterior }: ComparacionMesProps) {
  const cambio = cambioMensual(actual, anterior);
  const sube = cambio >= 0;
  return (
    <div className="flex items-center justify-between gap-3 py-2">
      <div>
        <p className="text-caption text-clay-muted">{label}</p>
        <p className="text-h2 font-semibold text-clay-ink">{formatCOPConMenos(actual)}</p>
      </div>
      <div className="text-right">
        <p className={cn('text-body font-semibold', sube ? 'text-brand-600' : 'text-accent-coral')}>
          {sube ? '▲' : '▼'} {Math.round(Math.abs(cambio))}%
        </p>
        <p className="text-caption text-clay-soft">vs mes anterior</p>
      </div>
    </div>
  );
}

/** Sales (area and line) against expenses (dashed) over the months of the series. */
export function GraficoVentasGastos({ serie }: { serie: readonly PuntoTendencia[] }) {
  const t = trazarTendencia(serie);
  return (
    <div>
      <svg
        viewBox={`0 0 ${ANCHO} ${ALTO}`}
        preserveAspectRatio="none"
        width="100%"
        height={180}
        role="img"
        aria-label="Ventas y gastos de los últimos meses"
        className="block text-brand-500"
      >
        <polygon points={t.areaVentas} fill="currentColor" fillOpacity={0.1} />
        {t.cero !== null && (
          <line x1={0} x2={ANCHO} y1={t.cero} y2={t.cero} className="stroke-clay-line" strokeWidth={1} vectorEffect="non-scaling-stroke" />
        )}
        <polyline
          points={t.lineaVentas}
          fill="none"
          stroke="currentColor"
          strokeWidth={2.5}
          strokeLinejoin="round"
          strokeLinecap="round"
          vectorEffect="non-scaling-stroke"
        />
        {t.ventas.map((p, i) => (
          <circle key={i} cx={p.x} cy={p.y} r={2.5} fill="currentColor" />
        ))}
        <polyline
          points={t.lineaGastos}
          fill="none"
          className="stroke-accent-coral"
          strokeWidth={2}
          strokeDasharray="4 3"
          vectorEffect="non-scaling-stroke"
        />
      </svg>
      <div className="mt-1 flex justify-between text-micro uppercase text-clay-soft">
        {serie.map((p, i) => (
          <span key={i}>{p.etiqueta}</span>
        ))}
      </div>
      <div className="mt-2 flex gap-4 text-caption text-clay-muted">
        <span className="inline-flex items-center gap-1.5">
          <span className="h-2 w-2 rounded-full bg-brand-500" aria-hidden="true" />
          Ventas
        </span>
        <span className="inline-flex items-center gap-1.5">
          <span className="h-2 w-2 rounded-full bg-accent-coral" aria-hidden="true" />
          Gastos
        </span>
      </div>
    </div>
  );
}
