import { memo, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import { Crown, Eye, Search, Sparkles, UserPlus, Users, Wallet } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClaySelect } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayStat } from '../../components/ClayStat';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { DonutChart } from '../../components/charts';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import {
  SEGMENTOS,
  clavesClientes,
  consultarClientesCrm,
  fechaCorta,
  filtrarClientes,
  iniciales,
  listaClientes,
  type ClienteCrm,
  type FilaClienteCrm,
  type FiltroClientes,
  type LineaResumen,
  type ListaClientes,
  type Segmento,
} from '../../domain/clientes/clientes';
import { cn } from '../../components/cn';
import { pausaDelNavegador } from '../../domain/pausa';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { NuevoClienteDialog } from './NuevoClienteDialog';
import { Paginador, totalPaginas } from '../../components/Paginador';

const POR_PAGINA = 8;

const AVATARES = [
  'bg-brand-100 text-brand-700',
  'bg-emerald-100 text-emerald-700',
  'bg-sky-100 text-sky-700',
  'bg-amber-100 text-amber-700',
  'bg-rose-100 text-rose-700',
  'bg-violet-100 text-violet-700',
];

const TONO_SEGMENTO: Record<Segmento, 'success' | 'warn' | 'info'> = {
  frecuente: 'success',
  regular: 'warn',
  nuevo: 'info',
};

function Avatar({ nombre, posicion }: { nombre: string; posicion: number }) {
  return (
    <span
      aria-hidden="true"
      className={cn(
        'flex h-9 w-9 flex-shrink-0 items-center justify-center rounded-full text-caption font-bold',
        AVATARES[posicion % AVATARES.length],
      )}
    >
      {iniciales(nombre)}
    </span>
  );
}

// Drawn again only when the list changes, not on every keystroke of the search.
const ResumenPanel = memo(function ResumenPanel({ lista }: { lista: ListaClientes | undefined }) {
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Resumen de clientes</h2>
      <Leido de={lista} cargando={<BloqueEnEspera />}>
        {({ clientes, resumen }) => <Resumen total={clientes.length} lineas={resumen} />}
      </Leido>
    </ClayCard>
  );
});

function Resumen({ total, lineas }: { total: number; lineas: LineaResumen[] }) {
  if (total === 0) return <p className="py-6 text-center text-caption text-clay-muted">Sin clientes aún</p>;
  return (
    <div className="mt-4 flex flex-col items-center gap-4">
      <DonutChart size={120} thickness={18} segments={lineas.map((l) => ({ value: l.cantidad, color: l.color }))}>
        <span className="text-micro text-clay-muted">Total</span>
        <span className="text-h2 font-bold text-clay-ink">{total}</span>
      </DonutChart>
      <ul aria-label="Resumen de clientes" className="w-full space-y-2">
        {lineas.map((l) => (
          <li key={l.clave} className="flex items-center gap-2 text-caption">
            <span aria-hidden="true" className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: l.color }} />
            <span className="flex-1 text-clay-ink">{l.label}</span>
            <span className="text-clay-muted">{l.pct}%</span>
            <span className="w-8 text-right font-semibold text-clay-ink">{l.cantidad}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

// Drawn again only when the list changes, not on every keystroke of the search.
const TopPanel = memo(function TopPanel({ top }: { top: ClienteCrm[] | undefined }) {
  return (
    <ClayCard padding="lg">
      <h2 className="flex items-center gap-2 text-body-lg font-semibold text-clay-ink">
        <Crown className="h-4 w-4 text-amber-500" aria-hidden="true" />
        Top clientes por gasto
      </h2>
      {top === undefined ? (
        <BloqueEnEspera />
      ) : top.length === 0 ? (
        <p className="py-6 text-center text-caption text-clay-muted">Sin compras aún</p>
      ) : (
        <ol aria-label="Top clientes por gasto" className="mt-3 space-y-2">
          {top.map((c, i) => (
            <li key={c.id} className="flex items-center gap-3 text-caption">
              <span className="w-4 font-bold text-clay-soft">{i + 1}</span>
              <Avatar nombre={c.nombre} posicion={i} />
              <span className="min-w-0 flex-1 truncate font-medium text-clay-ink">{c.nombre}</span>
              <span className="font-semibold text-clay-ink">{formatCOP(c.gasto)}</span>
            </li>
          ))}
        </ol>
      )}
    </ClayCard>
  );
});

// Drawn again only when the list changes, not on every keystroke of the search.
const NuevosPanel = memo(function NuevosPanel({ nuevos }: { nuevos: ClienteCrm[] | undefined }) {
  return (
    <ClayCard padding="lg">
      <h2 className="flex items-center gap-2 text-body-lg font-semibold text-clay-ink">
        <Sparkles className="h-4 w-4 text-sky-500" aria-hidden="true" />
        Clientes nuevos
      </h2>
      {nuevos === undefined ? (
        <BloqueEnEspera />
      ) : nuevos.length === 0 ? (
        <p className="py-6 text-center text-caption text-clay-muted">Sin clientes</p>
      ) : (
        <ul aria-label="Clientes nuevos" className="mt-3 space-y-2">
          {nuevos.map((c, i) => (
            <li key={c.id} className="flex items-center gap-3 text-caption">
              <Avatar nombre={c.nombre} posicion={i} />
              <span className="min-w-0 flex-1 truncate font-medium text-clay-ink">{c.nombre}</span>
              <span className="text-clay-muted">{fechaCorta(c.created_at)}</span>
            </li>
          ))}
        </ul>
      )}
    </ClayCard>
  );
});

function FilaCliente({ c, posicion }: { c: ClienteCrm; posicion: number }) {
  const segmento = SEGMENTOS[c.tipo];
  return (
    <tr>
      <td className="px-4 py-3">
        <div className="flex items-center gap-3">
          <Avatar nombre={c.nombre} posicion={posicion} />
          <div className="min-w-0 max-w-[14rem]">
            <p className="line-clamp-2 break-words font-semibold text-clay-ink">{c.nombre}</p>
            <p className="text-caption text-clay-muted">
              {c.tipo_documento} {c.numero_documento}
            </p>
          </div>
        </div>
      </td>
      <td className="max-w-[13rem] break-words px-4 py-3 text-caption text-clay-muted">
        {!c.telefono && !c.email ? (
          '—'
        ) : (
          <>
            {c.telefono && <p>{c.telefono}</p>}
            {c.email && <p>{c.email}</p>}
          </>
        )}
      </td>
      <td className="px-4 py-3">
        <ClayBadge size="sm" tone={TONO_SEGMENTO[c.tipo]}>
          {segmento.label}
        </ClayBadge>
      </td>
      <td className="px-4 py-3 text-clay-ink">{c.compras}</td>
      <td className="px-4 py-3 font-semibold text-clay-ink">{formatCOP(c.gasto)}</td>
      <td className="px-4 py-3 text-caption text-clay-muted">{fechaCorta(c.ultima)}</td>
      <td className="px-4 py-3">
        <ClayBadge size="sm" dot tone={c.activo ? 'success' : 'danger'}>
          {c.activo ? 'Activo' : 'Inactivo'}
        </ClayBadge>
      </td>
      <td className="px-4 py-3 text-right">
        <Link
          to={`/clientes/${c.id}`}
          aria-label={`Ver a ${c.nombre}`}
          title="Ver cliente"
          className="inline-flex h-9 w-9 items-center justify-center rounded-clay-md text-clay-muted hover:bg-clay-sunken"
        >
          <Eye className="h-4 w-4" aria-hidden="true" />
        </Link>
      </td>
    </tr>
  );
}

// What the page shows of the rows, worked out once per read (the query's select keeps it for the
// same rows), on the clock of the moment they are worked out.
const verLista = (filas: FilaClienteCrm[]) => listaClientes(filas, new Date());
const SIN_FILAS: ClienteCrm[] = [];

/** The customers of the active company: what each one buys, how often it comes back and who is new. */
export default function ClientesPage() {
  const ctx = useContexto();
  const { data: lista } = useQuery({
    queryKey: clavesClientes.lista(ctx.empresaId),
    queryFn: async () => {
      const filas = await consultarClientesCrm(ctx);
      // Years of customers are thousands of rows. Taken in, worked out and drawn in one task, they
      // kept a slow computer busy for a quarter second: the rows are taken in in one task, worked
      // out in the next (the query resolves there), and the page is drawn in a third.
      await pausaDelNavegador();
      return filas;
    },
    select: verLista,
    enabled: ctx.empresaId != null,
  });
  const [filtro, setFiltro] = useState<FiltroClientes>({ busqueda: '', tipo: 'todos', estado: 'todos' });
  const [pagina, setPagina] = useState(1);
  const [dialogo, setDialogo] = useState(false);

  const clientes = lista?.clientes ?? SIN_FILAS;
  const contadores = lista?.contadores;
  const filtrados = useMemo(() => filtrarClientes(clientes, filtro), [clientes, filtro]);
  const paginaActual = Math.min(pagina, totalPaginas(filtrados.length, POR_PAGINA));
  const visibles = filtrados.slice((paginaActual - 1) * POR_PAGINA, paginaActual * POR_PAGINA);

  const filtrar = (cambios: Partial<FiltroClientes>) => {
    setFiltro((f) => ({ ...f, ...cambios }));
    setPagina(1);
  };

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <h1 className="hidden text-h1 font-bold text-clay-ink lg:block">Clientes</h1>
        <ClayButton type="button" size="lg" className="ml-auto" onClick={() => setDialogo(true)}>
          <UserPlus className="h-5 w-5" aria-hidden="true" />
          Nuevo cliente
        </ClayButton>
      </div>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat label="Total clientes" value={contadores?.total} hint="Todos los clientes" accent="brand" icon={<Users className="h-5 w-5" />} />
        <ClayStat
          label="Clientes frecuentes"
          value={contadores?.frecuentes}
          hint={contadores && `${contadores.pctFrecuentes}% del total`}
          accent="amber"
          icon={<Crown className="h-5 w-5" />}
        />
        <ClayStat label="Nuevos este mes" value={contadores?.nuevosEsteMes} hint="Registrados este mes" accent="sky" icon={<Sparkles className="h-5 w-5" />} />
        <ClayStat label="Gasto promedio" value={contadores && formatCOP(contadores.gastoPromedio)} hint="Por cliente" accent="violet" icon={<Wallet className="h-5 w-5" />} />
      </div>

      <div className="grid gap-5 2xl:grid-cols-[1fr_20rem]">
        <ClayCard padding="none" className="min-w-0">
          <div className="grid gap-3 p-4 md:grid-cols-[1fr_11rem_11rem]">
            <ClayInput
              aria-label="Buscar cliente"
              placeholder="Buscar cliente por nombre, teléfono o email…"
              startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
              value={filtro.busqueda}
              onChange={(e) => filtrar({ busqueda: e.target.value })}
            />
            <ClaySelect aria-label="Tipo" value={filtro.tipo} onChange={(e) => filtrar({ tipo: e.target.value as FiltroClientes['tipo'] })}>
              <option value="todos">Tipo: Todos</option>
              <option value="frecuente">Frecuente</option>
              <option value="regular">Regular</option>
              <option value="nuevo">Nuevo</option>
            </ClaySelect>
            <ClaySelect
              aria-label="Estado"
              value={filtro.estado}
              onChange={(e) => filtrar({ estado: e.target.value as FiltroClientes['estado'] })}
            >
              <option value="todos">Estado: Todos</option>
              <option value="activo">Activo</option>
              <option value="inactivo">Inactivo</option>
            </ClaySelect>
          </div>

          {lista === undefined ? (
            <ClayTableSkeleton rows={8} cols={7} />
          ) : clientes.length === 0 ? (
            <ClayEmptyState
              title="Todavía no tenés clientes"
              description="Cargá el primero y vas a ver acá cuánto compra, cada cuánto vuelve y qué le debe."
              action={
                <ClayButton type="button" onClick={() => setDialogo(true)}>
                  <UserPlus className="h-4 w-4" aria-hidden="true" />
                  Nuevo cliente
                </ClayButton>
              }
            />
          ) : filtrados.length === 0 ? (
            <ClayEmptyState title="Ningún cliente coincide" description="Cambiá la búsqueda o el filtro de tipo para ver el resto." />
          ) : (
            <div className="overflow-x-auto">
              <table className="w-full text-left text-body">
                <thead className="border-y border-clay-line text-caption text-clay-muted">
                  <tr>
                    <th className="px-4 py-3 font-medium">Cliente</th>
                    <th className="px-4 py-3 font-medium">Contacto</th>
                    <th className="px-4 py-3 font-medium">Tipo</th>
                    <th className="px-4 py-3 font-medium">Compras</th>
                    <th className="px-4 py-3 font-medium">Gasto total</th>
                    <th className="px-4 py-3 font-medium">Última compra</th>
                    <th className="px-4 py-3 font-medium">Estado</th>
                    <th className="px-4 py-3">
                      <span className="sr-only">Acciones</span>
                    </th>
                  </tr>
                </thead>
                <tbody className="divide-y divide-clay-line">
                  {visibles.map((c, i) => (
                    <FilaCliente key={c.id} c={c} posicion={i} />
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <Paginador pagina={paginaActual} porPagina={POR_PAGINA} total={filtrados.length} nombre="clientes" onPagina={setPagina} />
        </ClayCard>

        <div className="space-y-5">
          <ResumenPanel lista={lista} />
          <TopPanel top={lista?.top} />
          <NuevosPanel nuevos={lista?.nuevos} />
        </div>
      </div>

      <NuevoClienteDialog open={dialogo} onClose={() => setDialogo(false)} />
    </div>
  );
}
