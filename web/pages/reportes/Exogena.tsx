import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Download } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { BloqueEnEspera } from '../../components/Leido';
import { clavesReportes, consultarExogena1001, consultarExogena1007 } from '../../domain/reportes/consultas';
import { csvExogena, type ColumnaExogena, type ResumenExogena } from '../../domain/reportes/exogena';
import { capitalizar } from '../../domain/valores';
import { useContexto } from '../../state/contexto';
import { formatCOPConMenos } from '../../components/format';
import { cantidad } from '../../domain/reportes/numeros';
import { descargarCsv } from './descargas';
import { hoy } from '../../domain/tiempo';

function Caja(props: { titulo: string; formato: '1001' | '1007'; columna: ColumnaExogena; anio: string; datos?: ResumenExogena }) {
  const { titulo, formato, columna, anio, datos } = props;
  const hay = datos !== undefined && datos.terceros > 0;
  return (
    <ClayCard variant="sunken" padding="md" role="group" aria-label={titulo}>
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-body font-semibold text-clay-ink">{titulo}</h3>
        {hay && (
          <ClayButton
            type="button"
            size="sm"
            variant="outline"
            onClick={() => descargarCsv(csvExogena(datos, columna), `exogena-${formato}-${anio}.csv`)}
          >
            <Download className="h-4 w-4" aria-hidden="true" /> CSV
          </ClayButton>
        )}
      </div>
      {datos === undefined ? (
        <BloqueEnEspera />
      ) : !hay ? (
        <p className="py-6 text-center text-caption text-clay-muted">Sin datos en el año</p>
      ) : (
        <>
          <p className="mt-2 flex flex-wrap gap-x-3 text-caption text-clay-muted">
            <span>{cantidad(datos.terceros, 'tercero', 'terceros')}</span>
            <span>
              {capitalizar(columna)}: {formatCOPConMenos(datos.total_base)}
            </span>
            <span>ret: {formatCOPConMenos(datos.total_retencion)}</span>
          </p>
          <ul className="mt-2 max-h-48 divide-y divide-clay-line overflow-y-auto">
            {datos.filas.slice(0, 8).map((g) => (
              <li key={`${g.tipo_documento}-${g.numero_documento}`} className="flex justify-between gap-2 py-1.5 text-caption">
                <span className="truncate text-clay-ink">{g.nombre}</span>
                <span className="font-semibold text-clay-ink">{formatCOPConMenos(g.base)}</span>
              </li>
            ))}
          </ul>
          {datos.filas.length > 8 && <p className="mt-1 text-micro text-clay-muted">+{datos.filas.length - 8} más en el CSV</p>}
        </>
      )}
    </ClayCard>
  );
}

/** The yearly third-party reports 1001 and 1007, summarised and downloadable. */
export function SeccionExogena() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const [anio, setAnio] = useState(() => hoy().slice(0, 4));
  const { data: d1001 } = useQuery({
    queryKey: clavesReportes.exogena1001(ctx.empresaId, anio),
    queryFn: () => consultarExogena1001(ctx, anio),
    enabled: activa,
  });
  const { data: d1007 } = useQuery({
    queryKey: clavesReportes.exogena1007(ctx.empresaId, anio),
    queryFn: () => consultarExogena1007(ctx, anio),
    enabled: activa,
  });
  return (
    <ClayCard padding="lg" className="space-y-3">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h2 className="text-h2 font-semibold text-clay-ink">Información exógena (medios magnéticos)</h2>
        <input
          type="number"
          aria-label="Año"
          value={anio}
          onChange={(e) => setAnio(e.target.value)}
          className="h-10 w-28 rounded-clay-md border border-clay-line bg-clay-surface px-3 text-body text-clay-ink"
        />
      </div>
      <ClayHelper tone="info">
        Reportes anuales que tu contador presenta a la DIAN. <strong>1001</strong>: lo que le pagaste a proveedores.{' '}
        <strong>1007</strong>: lo que te pagaron tus clientes. Descargá el CSV y entregáselo.
      </ClayHelper>
      <div className="grid gap-3 md:grid-cols-2">
        <Caja titulo="Formato 1001 · Pagos a terceros" formato="1001" columna="pagos" anio={anio} datos={d1001} />
        <Caja titulo="Formato 1007 · Ingresos recibidos" formato="1007" columna="ingresos" anio={anio} datos={d1007} />
      </div>
    </ClayCard>
  );
}
