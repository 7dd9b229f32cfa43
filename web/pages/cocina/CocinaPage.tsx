// The kitchen display: one card per account with lines in the kitchen, sorted by age and readiness
// into four columns; lines ticked off, accounts marked ready and handed over; 80 mm tickets.
import { useMemo, useState, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import {
  AlertTriangle,
  ChefHat,
  CircleCheck,
  Clock,
  Columns3,
  List,
  Package,
  Phone,
  Printer,
  User,
  Wifi,
} from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayGridSkeleton } from '../../components/ClayTableSkeleton';
import { BloqueEnEspera, Leido, leidos } from '../../components/Leido';
import { imprimirComandas, numeroPedido } from '../../components/impresion/comandasCocina';
import { TextoHuesped } from '../../components/TextoHuesped';
import { consulta } from '../../domain/contexto';
import {
  agruparComandas,
  alternarItemListo,
  COLUMNAS_COCINA,
  entregarComanda,
  figurasCocina,
  marcarComandaLista,
  mmss,
  nombresModificadores,
  stockBajoCocina,
  ticketsCocina,
  type BucketCocina,
  type ComandaCocina,
} from '../../domain/restaurante/cocina';
import { clavesResto } from '../../domain/restaurante/restaurante';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { useEmpresa } from '../../state/empresa';
import { formatCOP } from '../../components/format';
import { horaLocal, useAhora } from '../mesas/useAhora';

type Filtro = 'todos' | BucketCocina;

const COLOR: Record<BucketCocina, string> = {
  nuevo: '#0ea5e9',
  preparando: '#f59e0b',
  listo: '#10b981',
  retrasado: '#f43f5e',
};

const TONO: Record<BucketCocina, { caja: string; columna: string; barra: string; estado: string }> = {
  nuevo: { caja: 'bg-sky-100 text-sky-800', columna: 'border-sky-300', barra: 'bg-sky-500', estado: 'text-sky-700' },
  preparando: { caja: 'bg-amber-100 text-amber-800', columna: 'border-amber-300', barra: 'bg-amber-500', estado: 'text-amber-700' },
  listo: { caja: 'bg-emerald-100 text-emerald-800', columna: 'border-emerald-300', barra: 'bg-emerald-500', estado: 'text-emerald-700' },
  retrasado: { caja: 'bg-rose-500 text-white', columna: 'border-rose-300', barra: 'bg-rose-500', estado: 'text-rose-700' },
};

const ESTADO_TARJETA: Record<BucketCocina, string> = {
  retrasado: 'Retrasado',
  nuevo: 'Nuevo',
  listo: 'Listo para servir',
  preparando: 'Preparando…',
};

function Tarjeta({
  c,
  onLinea,
  onAccion,
  onImprimir,
}: {
  c: ComandaCocina;
  onLinea: (item: ComandaCocina['items'][number]) => void;
  onAccion: () => void;
  onImprimir: () => void;
}) {
  const t = TONO[c.bucket];
  return (
    <article
      aria-label={`Pedido ${numeroPedido(c.ordenId)}`}
      className="space-y-3 rounded-clay-lg bg-clay-surface p-4 shadow-clay-sm"
    >
      <header className="flex items-start gap-3">
        <div className={cn('flex flex-col items-center rounded-clay-md px-2.5 py-1.5', t.caja)}>
          <span className="text-micro uppercase">Pedido</span>
          <span className="font-mono text-body font-bold">{numeroPedido(c.ordenId)}</span>
        </div>
        <div className="min-w-0 flex-1">
          <p className="flex flex-wrap items-center gap-1.5 text-body font-semibold text-clay-ink">
            {c.nombre}
            {c.canal === 'web' && (
              <ClayBadge size="sm" tone="violet">
                carta
              </ClayBadge>
            )}
            {c.esDomicilio && (
              <ClayBadge size="sm" tone="info">
                domicilio
              </ClayBadge>
            )}
          </p>
          <p className="text-caption text-clay-muted">
            {c.total === 1 ? '1 producto' : `${c.total} productos`} · {horaLocal(c.enviadoAt)}
          </p>
        </div>
        <ClayIconButton size="sm" variant="ghost" aria-label="Imprimir comanda" onClick={onImprimir}>
          <Printer className="h-4 w-4" aria-hidden="true" />
        </ClayIconButton>
      </header>
      <p className={cn('flex items-center justify-between text-caption font-semibold', t.estado)}>
        <span>{ESTADO_TARJETA[c.bucket]}</span>
        <span className="font-mono">{mmss(c.edadSeg)}</span>
      </p>
      {c.bucket !== 'listo' && (
        <div
          className="h-1.5 overflow-hidden rounded-full bg-clay-sunken"
          role="progressbar"
          aria-label={`Avance del pedido ${numeroPedido(c.ordenId)}`}
          aria-valuenow={c.progreso}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <div className={cn('h-full rounded-full', t.barra)} style={{ width: `${Math.min(100, c.progreso)}%` }} />
        </div>
      )}
      {c.nota && (
        <p className="rounded-clay-sm bg-clay-sunken px-2 py-1 text-caption text-clay-ink" aria-label="Nota del pedido">
          <TextoHuesped>{c.nota}</TextoHuesped>
        </p>
      )}
      <ul className="space-y-1.5">
        {c.items.map((it) => {
          const listo = it.estado_cocina === 'listo';
          const mods = nombresModificadores(it.modificadores);
          return (
            <li key={it.id}>
              <label className="flex cursor-pointer items-start gap-2 rounded-clay-sm px-1 py-0.5 hover:bg-clay-sunken">
                <input type="checkbox" className="mt-1 accent-emerald-600" checked={listo} onChange={() => onLinea(it)} />
                <span className="min-w-0 flex-1">
                  <span className={cn('block text-body text-clay-ink', listo && 'text-clay-soft line-through')}>
                    <b>{Number(it.cantidad)}×</b> {it.descripcion}
                  </span>
                  {mods.length > 0 && <span className="block text-caption text-clay-muted">{mods.join(', ')}</span>}
                  {it.nota_cocina && (
                    <span className="block rounded bg-amber-100 px-1 text-caption font-semibold text-amber-800">
                      ⚠ <TextoHuesped>{it.nota_cocina}</TextoHuesped>
                    </span>
                  )}
                </span>
              </label>
            </li>
          );
        })}
      </ul>
      <footer className="flex items-center justify-between gap-2 border-t border-clay-line pt-3">
        <span className="flex min-w-0 items-center gap-1.5 text-caption text-clay-muted">
          {c.esDomicilio ? <Phone className="h-4 w-4" aria-hidden="true" /> : <User className="h-4 w-4" aria-hidden="true" />}
          <span className="truncate">{c.persona}</span>
        </span>
        <ClayButton size="sm" variant={c.bucket === 'listo' ? 'primary' : 'soft'} onClick={onAccion}>
          {c.bucket === 'listo' ? 'Entregar' : 'Marcar listo'}
        </ClayButton>
      </footer>
    </article>
  );
}

/** A figure of the summary; `valor` undefined while the kitchen's read has not answered. */
function Figura({ label, valor }: { label: string; valor: ReactNode }) {
  return (
    <div className="rounded-clay-md bg-clay-surface px-4 py-3 shadow-clay-sm">
      <p className="text-caption text-clay-muted">{label}</p>
      <p className="text-h2 font-bold text-clay-ink">
        <Leido de={valor}>{(v) => v}</Leido>
      </p>
    </div>
  );
}

export default function CocinaPage() {
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  const { empresa } = useEmpresa();
  const queryClient = useQueryClient();
  const ahora = useAhora(1000);
  const [filtro, setFiltro] = useState<Filtro>('todos');
  const [vista, setVista] = useState<'tablero' | 'lista'>('tablero');

  const { data: filas } = useQuery({
    queryKey: clavesResto.cocina(empresaId),
    queryFn: () => consulta(ctx, null, (h) => ticketsCocina(h, empresaId as number)),
    enabled: empresaId != null,
    refetchInterval: 5000,
  });
  const { data: stockBajo } = useQuery({
    queryKey: clavesResto.cocinaStockBajo(empresaId),
    queryFn: () => consulta(ctx, null, (h) => stockBajoCocina(h, empresaId as number, 5, 3)),
    enabled: empresaId != null,
    refetchInterval: 30000,
  });

  // Every figure and the "all done" state wait for the read: before it, the kitchen is not empty, it is unknown.
  const comandas = useMemo(() => filas && agruparComandas(filas, ahora), [filas, ahora]);
  const figuras = comandas && figurasCocina(comandas);
  const delFiltro = !comandas ? [] : filtro === 'todos' ? comandas : comandas.filter((c) => c.bucket === filtro);
  const retrasadas = comandas?.filter((c) => c.bucket === 'retrasado');
  const nombreEmpresa = empresa ? empresa.nombre_comercial || empresa.razon_social : null;

  async function accion(fn: () => Promise<void>) {
    await fn();
    await queryClient.invalidateQueries({ queryKey: clavesResto.cocina(empresaId) });
  }
  const tarjeta = (c: ComandaCocina) => (
    <Tarjeta
      key={c.ordenId}
      c={c}
      onLinea={(it) => void accion(() => alternarItemListo(ctx, it))}
      onAccion={() => void accion(() => (c.bucket === 'listo' ? entregarComanda(ctx, c.ordenId) : marcarComandaLista(ctx, c.ordenId)))}
      onImprimir={() => imprimirComandas([c], nombreEmpresa)}
    />
  );

  // The state chart: one arc per column in proportion to its count.
  let acumulado = 0;
  const arcos = COLUMNAS_COCINA.map(({ bucket }) => {
    const desde = acumulado;
    acumulado += !figuras || figuras.total === 0 ? 0 : (figuras.conteos[bucket] / figuras.total) * 100;
    return `${COLOR[bucket]} ${desde}% ${acumulado}%`;
  });
  const grafico = !figuras || figuras.total === 0 ? '#e5e7eb' : `conic-gradient(${arcos.join(', ')})`;

  return (
    <div className="space-y-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <h1 className="flex items-center gap-2 text-h1 font-bold text-clay-ink">
            <ChefHat className="h-7 w-7 text-brand-600" aria-hidden="true" />
            Cocina
          </h1>
          <p className="text-body text-clay-muted">Gestioná y monitoreá los pedidos en cocina en tiempo real</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div className="flex gap-1" role="group" aria-label="Vista">
            <ClayButton size="sm" variant={vista === 'tablero' ? 'soft' : 'ghost'} aria-pressed={vista === 'tablero'} onClick={() => setVista('tablero')}>
              <Columns3 className="h-4 w-4" aria-hidden="true" />
              Vista tablero
            </ClayButton>
            <ClayButton size="sm" variant={vista === 'lista' ? 'soft' : 'ghost'} aria-pressed={vista === 'lista'} onClick={() => setVista('lista')}>
              <List className="h-4 w-4" aria-hidden="true" />
              Vista lista
            </ClayButton>
          </div>
          <ClayButton size="sm" variant="outline" disabled={delFiltro.length === 0} onClick={() => imprimirComandas(delFiltro, nombreEmpresa)}>
            <Printer className="h-4 w-4" aria-hidden="true" />
            Imprimir comandas
          </ClayButton>
        </div>
      </header>

      <div className="flex flex-wrap gap-2" role="group" aria-label="Filtro">
        <ClayChip active={filtro === 'todos'} onSelect={() => setFiltro('todos')}>
          Todos · <Leido de={figuras}>{(f) => f.total}</Leido>
        </ClayChip>
        {COLUMNAS_COCINA.map((col) => (
          <ClayChip key={col.bucket} active={filtro === col.bucket} onSelect={() => setFiltro(col.bucket)}>
            <span aria-hidden="true" className="h-2 w-2 rounded-full" style={{ backgroundColor: COLOR[col.bucket] }} />
            {col.label} · <Leido de={figuras}>{(f) => f.conteos[col.bucket]}</Leido>
          </ClayChip>
        ))}
      </div>

      <div className="grid gap-6 xl:grid-cols-[1fr_18rem]">
        <div className="min-w-0">
          {!comandas ? (
            <ClayGridSkeleton items={4} className="md:grid-cols-2 lg:grid-cols-2 xl:grid-cols-2 2xl:grid-cols-4" />
          ) : comandas.length === 0 ? (
            <ClayCard padding="lg">
              <ClayEmptyState
                title="Cocina al día"
                description="No hay comandas pendientes. Los pedidos enviados desde las mesas o la carta aparecen acá."
              />
            </ClayCard>
          ) : vista === 'lista' ? (
            <div className="grid gap-3 md:grid-cols-2">
              {[...delFiltro].sort((a, b) => b.edadSeg - a.edadSeg).map(tarjeta)}
            </div>
          ) : (
            <div className={cn('grid gap-4', filtro === 'todos' ? 'md:grid-cols-2 2xl:grid-cols-4' : 'grid-cols-1')}>
              {COLUMNAS_COCINA.filter((col) => filtro === 'todos' || col.bucket === filtro).map((col) => {
                const deColumna = comandas.filter((c) => c.bucket === col.bucket);
                return (
                  <section key={col.bucket} aria-label={col.label} className={cn('space-y-3 rounded-clay-lg border-t-4 bg-clay-sunken p-3', TONO[col.bucket].columna)}>
                    <h2 className="flex items-center justify-between text-body font-semibold text-clay-ink">
                      {col.label}
                      <span className="text-caption text-clay-muted">{deColumna.length}</span>
                    </h2>
                    {deColumna.length === 0 ? (
                      <p className="py-6 text-center text-caption text-clay-muted">Sin pedidos</p>
                    ) : (
                      deColumna.map(tarjeta)
                    )}
                  </section>
                );
              })}
            </div>
          )}
        </div>

        <aside className="space-y-4">
          <ClayCard padding="md" role="region" aria-label="Estado de cocina">
            <div className="mb-3 flex items-center justify-between">
              <h2 className="text-body font-semibold text-clay-ink">Estado de cocina</h2>
              <ClayBadge size="sm" tone="success" dot>
                En línea
              </ClayBadge>
            </div>
            <div className="flex items-center gap-4">
              <div aria-hidden="true" className="relative h-24 w-24 flex-shrink-0 rounded-full" style={{ background: grafico }}>
                <div className="absolute inset-4 flex items-center justify-center rounded-full bg-clay-surface text-h2 font-bold text-clay-ink">
                  <Leido de={figuras}>{(f) => f.total}</Leido>
                </div>
              </div>
              <ul className="space-y-1 text-caption">
                {COLUMNAS_COCINA.map((col) => (
                  <li key={col.bucket} className="flex items-center gap-2">
                    <span aria-hidden="true" className="h-2 w-2 rounded-full" style={{ backgroundColor: COLOR[col.bucket] }} />
                    <span className="text-clay-muted">{col.label}</span>
                    <span className="font-semibold text-clay-ink">
                      <Leido de={figuras}>{(f) => f.conteos[col.bucket]}</Leido>
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          </ClayCard>
          <ClayCard padding="md" role="region" aria-label="Tiempo promedio">
            <div className="mb-3 flex items-center justify-between">
              <h2 className="text-body font-semibold text-clay-ink">Tiempo promedio</h2>
              <ClayBadge size="sm" tone="info">
                en vivo
              </ClayBadge>
            </div>
            <ul className="space-y-1.5 text-caption">
              {(
                [
                  ['Tiempo en preparación', figuras?.tiempoPreparacion],
                  ['Tiempo en espera', figuras?.tiempoEspera],
                  ['Tiempo total', figuras?.tiempoTotal],
                ] as const
              ).map(([label, min]) => (
                <li key={label} className="flex items-center justify-between">
                  <span className="flex items-center gap-1.5 text-clay-muted">
                    <Clock className="h-3.5 w-3.5" aria-hidden="true" />
                    {label}
                  </span>
                  <span className="font-semibold text-clay-ink">
                    <Leido de={min}>{(m) => `${m} min`}</Leido>
                  </span>
                </li>
              ))}
            </ul>
          </ClayCard>
          <ClayCard padding="md" role="region" aria-label="Alertas">
            <h2 className="mb-3 text-body font-semibold text-clay-ink">Alertas</h2>
            <ul className="space-y-2 text-caption">
              {!leidos(retrasadas, stockBajo) && (
                <li>
                  <BloqueEnEspera lineas={2} className="py-1" />
                </li>
              )}
              {retrasadas && retrasadas.length > 0 && (
                <li className="flex items-start gap-2 rounded-clay-md bg-rose-50 p-2 dark:bg-rose-950/30">
                  <AlertTriangle className="mt-0.5 h-4 w-4 text-rose-600" aria-hidden="true" />
                  <span>
                    <span className="block font-semibold text-clay-ink">{retrasadas.length} pedido(s) retrasado(s)</span>
                    <span className="text-clay-muted">
                      {retrasadas[0].nombre} · {Math.round(retrasadas[0].edadMin)} min de espera
                    </span>
                  </span>
                </li>
              )}
              {stockBajo?.map((p) => (
                <li key={p.nombre} className="flex items-start gap-2 rounded-clay-md bg-amber-50 p-2 dark:bg-amber-950/30">
                  <Package className="mt-0.5 h-4 w-4 text-amber-600" aria-hidden="true" />
                  <span>
                    <span className="block font-semibold text-clay-ink">Stock bajo</span>
                    <span className="text-clay-muted">
                      {Number(p.stock) <= 0 ? `${p.nombre} — agotado` : `${p.nombre} — quedan ${Number(p.stock)}`}
                    </span>
                  </span>
                </li>
              ))}
              <li className="flex items-start gap-2 rounded-clay-md bg-sky-50 p-2 dark:bg-sky-950/30">
                <Wifi className="mt-0.5 h-4 w-4 text-sky-600" aria-hidden="true" />
                <span>
                  <span className="block font-semibold text-clay-ink">Cocina activa</span>
                  <span className="text-clay-muted">Actualización en tiempo real</span>
                </span>
              </li>
              {retrasadas?.length === 0 && stockBajo?.length === 0 && (
                <li className="flex items-center gap-2 rounded-clay-md bg-emerald-50 p-2 font-semibold text-clay-ink dark:bg-emerald-950/30">
                  <CircleCheck className="h-4 w-4 text-emerald-600" aria-hidden="true" />
                  Todo bajo control
                </li>
              )}
            </ul>
          </ClayCard>
        </aside>
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-5" role="group" aria-label="Resumen de cocina">
        <Figura label="Pedidos totales" valor={figuras?.total} />
        <Figura label="Tiempo promedio" valor={figuras && `${figuras.tiempoPreparacion} min`} />
        <Figura label="Listos para servir" valor={figuras?.conteos.listo} />
        <Figura label="Pedidos retrasados" valor={figuras?.conteos.retrasado} />
        <Figura label="Valor en cocina" valor={figuras && formatCOP(figuras.valor)} />
      </div>
    </div>
  );
}
