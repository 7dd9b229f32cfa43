import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { CalendarDays, CreditCard, Plus, Receipt, Search, TrendingUp } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayStat } from '../../components/ClayStat';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import { AreaChart, DonutChart } from '../../components/charts';
import {
  categoriasEnLista,
  clavesGastos,
  consultarPanelGastos,
  etiquetaCategoria,
  fechaGasto,
  filtrarGastos,
  type CategoriaGasto,
  type PanelGastos,
} from '../../domain/proveedores/gastos';
import { cn } from '../../components/cn';
import { hoy } from '../../domain/tiempo';
import { textoParticipacion } from '../../domain/reportes/numeros';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { Paginador, totalPaginas } from '../../components/Paginador';
import { NuevoGastoDialog } from './NuevoGastoDialog';

const POR_PAGINA = 8;

const CHIPS = [
  'bg-emerald-100 text-emerald-700',
  'bg-sky-100 text-sky-700',
  'bg-amber-100 text-amber-700',
  'bg-violet-100 text-violet-700',
  'bg-rose-100 text-rose-700',
  'bg-clay-sunken text-clay-muted',
];

const COLORES = ['#10b981', '#0ea5e9', '#f59e0b', '#8b5cf6', '#f43f5e', '#64748b'];

function ResumenGastos({ categorias }: { categorias: CategoriaGasto[] | undefined }) {
  const seis = (categorias ?? []).slice(0, 6);
  const total = (categorias ?? []).reduce((s, c) => s + c.total, 0);
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Resumen de gastos</h2>
      {!categorias ? (
        <BloqueEnEspera />
      ) : seis.length === 0 ? (
        <p className="py-6 text-center text-caption text-clay-muted">Sin gastos este período</p>
      ) : (
        <div className="mt-4 flex flex-col items-center gap-4">
          <DonutChart size={120} thickness={18} segments={seis.map((c, i) => ({ value: c.total, color: COLORES[i] }))}>
            <span className="text-micro text-clay-muted">Total</span>
            <span className="text-caption font-bold text-clay-ink">{formatCOP(total)}</span>
          </DonutChart>
          <ul aria-label="Resumen de gastos" className="w-full space-y-2">
            {seis.map((c, i) => (
              <li key={c.categoria} className="flex items-center gap-2 text-caption">
                <span aria-hidden="true" className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: COLORES[i] }} />
                <span className="min-w-0 flex-1 truncate text-clay-ink">{c.categoria}</span>
                <span className="text-clay-muted">{textoParticipacion(c.pct)}</span>
                <span className="font-semibold text-clay-ink">{formatCOP(c.total)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </ClayCard>
  );
}

function GastosPorDia({ serie }: { serie: number[] }) {
  if (!serie.some((v) => v > 0)) return null;
  const dias = serie.length;
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Gastos por día</h2>
      <div className="mt-3">
        <AreaChart values={serie} color="#8b5cf6" height={120} />
        <div className="mt-1 flex justify-between text-micro text-clay-soft">
          <span>1</span>
          <span>{Math.ceil(dias / 2)}</span>
          <span>{dias}</span>
        </div>
      </div>
    </ClayCard>
  );
}

function TopCategorias({ categorias }: { categorias: CategoriaGasto[] }) {
  if (categorias.length === 0) return null;
  const cinco = categorias.slice(0, 5);
  const primera = cinco[0].total || 1;
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Top categorías</h2>
      <ul aria-label="Top categorías" className="mt-3 space-y-3">
        {cinco.map((c, i) => (
          <li key={c.categoria} className="text-caption">
            <div className="flex items-center gap-2">
              <span aria-hidden="true" className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: COLORES[i] }} />
              <span className="min-w-0 flex-1 truncate text-clay-ink">{c.categoria}</span>
              <span className="font-semibold text-clay-ink">{formatCOP(c.total)}</span>
            </div>
            <div className="mt-1.5 flex items-center gap-2">
              <div className="h-2 flex-1 overflow-hidden rounded-full bg-clay-sunken">
                <div
                  className="h-full rounded-full"
                  style={{ width: `${Math.round((c.total / primera) * 100)}%`, backgroundColor: COLORES[i] }}
                />
              </div>
              <span className="w-10 text-right text-clay-muted">{textoParticipacion(c.pct)}</span>
            </div>
          </li>
        ))}
      </ul>
    </ClayCard>
  );
}

function TablaGastos({ panel, pagina, onPagina, categoria, busqueda, onNuevo }: {
  panel: PanelGastos;
  pagina: number;
  onPagina: (n: number) => void;
  categoria: string | null;
  busqueda: string;
  onNuevo: () => void;
}) {
  const posiciones = new Map(categoriasEnLista(panel.lista).map((c, i) => [c.categoria, i]));
  const filtrados = filtrarGastos(panel.lista, categoria, busqueda);
  const actual = Math.min(pagina, totalPaginas(filtrados.length, POR_PAGINA));
  const visibles = filtrados.slice((actual - 1) * POR_PAGINA, actual * POR_PAGINA);

  if (filtrados.length === 0) {
    return busqueda === '' ? (
      <ClayEmptyState
        title="Todavía no registraste gastos"
        description="Cargá lo que pagás —arriendo, insumos, servicios— y vas a ver en qué se te va la plata cada mes."
        action={
          <ClayButton type="button" onClick={onNuevo}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Nuevo gasto
          </ClayButton>
        }
      />
    ) : (
      <ClayEmptyState title="Ningún gasto coincide" description="Ajustá la búsqueda o el filtro de categoría." />
    );
  }

  return (
    <>
      <div className="overflow-x-auto">
        <table className="w-full text-left text-body">
          <thead className="border-y border-clay-line text-caption text-clay-muted">
            <tr>
              <th className="px-4 py-3 font-medium">Fecha</th>
              <th className="px-4 py-3 font-medium">Concepto</th>
              <th className="px-4 py-3 font-medium">Categoría</th>
              <th className="px-4 py-3 font-medium">Proveedor</th>
              <th className="px-4 py-3 text-right font-medium">Monto</th>
              <th className="px-4 py-3 font-medium">Estado</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-clay-line">
            {visibles.map((g) => {
              const etiqueta = etiquetaCategoria(g.categoria);
              return (
                <tr key={g.id}>
                  <td className="whitespace-nowrap px-4 py-3 text-caption text-clay-muted">{fechaGasto(g.fecha)}</td>
                  <td className="px-4 py-3">
                    <p className="font-semibold text-clay-ink">{g.descripcion || 'Gasto'}</p>
                    {g.numero_factura && <p className="text-caption text-clay-muted">{g.numero_factura}</p>}
                  </td>
                  <td className="px-4 py-3">
                    <span
                      className={cn(
                        'inline-flex rounded-clay-sm px-2 py-0.5 text-caption font-medium',
                        CHIPS[(posiciones.get(etiqueta) ?? 0) % CHIPS.length],
                      )}
                    >
                      {etiqueta}
                    </span>
                  </td>
                  <td className="px-4 py-3 text-clay-ink">{g.proveedor ?? '—'}</td>
                  <td className="px-4 py-3 text-right font-semibold text-clay-ink">{formatCOP(g.total)}</td>
                  <td className="px-4 py-3">
                    <ClayBadge tone="success" dot>
                      Registrado
                    </ClayBadge>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <Paginador pagina={actual} porPagina={POR_PAGINA} total={filtrados.length} nombre="gastos" onPagina={onPagina} />
    </>
  );
}

/** What the business pays out: this month, this year, what is owed to suppliers and where it goes. */
export default function GastosPage() {
  const ctx = useContexto();
  const { data: panel } = useQuery({
    queryKey: clavesGastos.panel(ctx.empresaId),
    queryFn: () => consultarPanelGastos(ctx),
    enabled: ctx.empresaId != null,
  });
  const [categoria, setCategoria] = useState<string | null>(null);
  const [busqueda, setBusqueda] = useState('');
  const [pagina, setPagina] = useState(1);
  const [dialogo, setDialogo] = useState(false);

  const tabs = panel ? categoriasEnLista(panel.lista) : [];
  const anio = Number(hoy().slice(0, 4));

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div>
          <h1 className="text-h1 font-bold text-clay-ink">Gastos</h1>
          <p className="text-body text-clay-muted">Controlá y administrá todos los gastos de tu negocio</p>
        </div>
        <ClayButton type="button" size="lg" onClick={() => setDialogo(true)}>
          <Plus className="h-5 w-5" aria-hidden="true" />
          Nuevo gasto
        </ClayButton>
      </div>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat
          label="Gasto total (mes)"
          value={panel && formatCOP(panel.totalMes)}
          hint="Este mes"
          accent="coral"
          icon={<Receipt className="h-5 w-5" />}
        />
        <ClayStat
          label="Promedio diario"
          value={panel && formatCOP(panel.promedioDiario)}
          hint="Del mes"
          accent="violet"
          icon={<TrendingUp className="h-5 w-5" />}
        />
        <ClayStat
          label="Total (año)"
          value={panel && formatCOP(panel.totalAno)}
          hint={String(anio)}
          accent="sky"
          icon={<CalendarDays className="h-5 w-5" />}
        />
        <ClayStat
          label="Por pagar"
          value={panel && formatCOP(panel.pendientesTotal)}
          hint={panel && `${panel.pendientesCount} proveedores`}
          accent="amber"
          icon={<CreditCard className="h-5 w-5" />}
        />
      </div>

      <div className="grid gap-5 2xl:grid-cols-[1fr_20rem]">
        <ClayCard padding="none" className="min-w-0">
          <div className="space-y-3 p-4">
            <div role="tablist" aria-label="Categorías" className="flex flex-wrap gap-2">
              <ClayChip
                role="tab"
                aria-selected={categoria === null}
                active={categoria === null}
                onSelect={() => {
                  setCategoria(null);
                  setPagina(1);
                }}
              >
                Todos{' '}
                <span className="opacity-75">
                  <Leido de={panel}>{(p) => p.lista.length}</Leido>
                </span>
              </ClayChip>
              {tabs.map((t) => (
                <ClayChip
                  key={t.categoria}
                  role="tab"
                  aria-selected={categoria === t.categoria}
                  active={categoria === t.categoria}
                  onSelect={() => {
                    setCategoria(t.categoria);
                    setPagina(1);
                  }}
                >
                  {t.categoria} <span className="opacity-75">{t.cantidad}</span>
                </ClayChip>
              ))}
            </div>
            <ClayInput
              aria-label="Buscar gasto"
              placeholder="Buscar gasto por concepto o proveedor…"
              startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
              value={busqueda}
              onChange={(e) => {
                setBusqueda(e.target.value);
                setPagina(1);
              }}
            />
          </div>
          {!panel ? (
            <ClayTableSkeleton rows={8} cols={6} />
          ) : (
            <TablaGastos
              panel={panel}
              pagina={pagina}
              onPagina={setPagina}
              categoria={categoria}
              busqueda={busqueda}
              onNuevo={() => setDialogo(true)}
            />
          )}
        </ClayCard>

        <div className="space-y-5">
          <ResumenGastos categorias={panel?.porCategoria} />
          {panel && <GastosPorDia serie={panel.serieDia} />}
          {panel && <TopCategorias categorias={panel.porCategoria} />}
        </div>
      </div>

      <NuevoGastoDialog open={dialogo} categorias={tabs.map((t) => t.categoria)} onClose={() => setDialogo(false)} />
    </div>
  );
}
