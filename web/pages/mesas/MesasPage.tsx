// The floor plan: the company's tables with the state of their open account, the take-away and
// delivery accounts still open, the detail and history of a table's account, and the management of
// tables and rooms.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Bike, LayoutGrid, List, Plus, Search, Settings2, ShoppingBag, Users, UtensilsCrossed, X } from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, ClayInput, ClaySelect, useToast } from '../../components';
import { TextoHuesped } from '../../components/TextoHuesped';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayGridSkeleton } from '../../components/ClayTableSkeleton';
import { BloqueEnEspera, Leido, leidos } from '../../components/Leido';
import { useStaggerIn } from '../../components/motion';
import { consulta } from '../../domain/contexto';
import {
  abrirOrden,
  clavesResto,
  detalleOrden,
  estadoMesa,
  hhmmss,
  historialOrden,
  listarMesas,
  listarOrdenesAbiertas,
  numeroMesa,
  ordenesPorMesa,
  salonDe,
  segundosDesde,
  tituloOrden,
  type EstadoMesa,
  type Mesa,
  type Orden,
} from '../../domain/restaurante/restaurante';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { GestionSheet } from './GestionSheet';
import { NuevaMesaSheet } from './NuevaMesaSheet';
import { fechaHoraLocal, horaLocal, useAhora } from './useAhora';

type Filtro = 'todas' | EstadoMesa;

const ESTADOS: Record<EstadoMesa, { label: string; card: string; dot: string; texto: string; panel: string }> = {
  disponible: {
    label: 'Disponible',
    card: 'border-emerald-200 bg-emerald-50 dark:bg-emerald-950/30',
    dot: 'bg-emerald-500',
    texto: 'text-emerald-700',
    panel: 'bg-emerald-100 text-emerald-900',
  },
  ocupada: {
    label: 'Ocupada',
    card: 'border-orange-200 bg-orange-50 dark:bg-orange-950/30',
    dot: 'bg-orange-500',
    texto: 'text-orange-700',
    panel: 'bg-orange-100 text-orange-900',
  },
  reservada: {
    label: 'Reservada',
    card: 'border-sky-200 bg-sky-50 dark:bg-sky-950/30',
    dot: 'bg-sky-500',
    texto: 'text-sky-700',
    panel: 'bg-sky-100 text-sky-900',
  },
  cuenta_abierta: {
    label: 'Cuenta abierta',
    card: 'border-rose-200 bg-rose-50 dark:bg-rose-950/30',
    dot: 'bg-rose-500',
    texto: 'text-rose-700',
    panel: 'bg-rose-100 text-rose-900',
  },
};

const FILTROS: readonly { id: Filtro; label: string }[] = [
  { id: 'todas', label: 'Todas' },
  { id: 'disponible', label: 'Disponibles' },
  { id: 'ocupada', label: 'Ocupadas' },
  { id: 'reservada', label: 'Reservadas' },
  { id: 'cuenta_abierta', label: 'Cuentas abiertas' },
];

/** What the guest owes on the stored totals. */
const aPagar = (o: Orden) => Number(o.total) + Number(o.propina);
const SIN_MESAS: Mesa[] = [];
const SIN_ORDENES: Orden[] = [];

function MesaCard({
  mesa,
  orden,
  ahora,
  seleccionada,
  lista,
  onSeleccionar,
  onAbrir,
}: {
  mesa: Mesa;
  orden: Orden | undefined;
  ahora: number;
  seleccionada: boolean;
  lista: boolean;
  onSeleccionar: () => void;
  onAbrir: () => void;
}) {
  const estado = estadoMesa(orden);
  const e = ESTADOS[estado];
  const monto = orden ? aPagar(orden) : 0;
  return (
    <button
      type="button"
      data-card=""
      aria-label={mesa.nombre}
      aria-pressed={seleccionada}
      onClick={onSeleccionar}
      onDoubleClick={onAbrir}
      className={cn(
        'relative rounded-clay-lg border-2 p-4 text-left shadow-clay-sm transition-all tap-safe hover:shadow-clay-md',
        e.card,
        seleccionada ? 'border-brand-500 ring-2 ring-brand-300' : '',
        lista ? 'flex items-center gap-4' : 'flex flex-col gap-1',
      )}
    >
      <span className="font-display text-display font-bold leading-none text-clay-ink">{numeroMesa(mesa.nombre)}</span>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-body font-semibold text-clay-ink">{mesa.nombre}</span>
        <span className={cn('flex items-center gap-1.5 text-caption font-semibold', e.texto)}>
          <span aria-hidden="true" className={cn('h-2 w-2 rounded-full', e.dot)} />
          {e.label}
        </span>
        <span className="block text-micro text-clay-muted">{salonDe(mesa.zona)}</span>
      </span>
      <span className="flex flex-col gap-0.5 text-caption text-clay-muted">
        {orden && <span className="font-mono">{hhmmss(segundosDesde(orden.abierta_at, ahora))}</span>}
        <span className="flex items-center gap-1">
          <Users className="h-3.5 w-3.5" aria-hidden="true" />
          {orden ? orden.comensales : mesa.capacidad} pers.
        </span>
        {monto > 0 && <span className="font-bold text-clay-ink">{formatCOP(monto)}</span>}
      </span>
    </button>
  );
}

function Contador({ label, valor, dot }: { label: string; valor: number | undefined; dot?: string }) {
  return (
    <div className="rounded-clay-md bg-clay-surface px-4 py-3 shadow-clay-sm">
      <p className="flex items-center gap-1.5 text-caption text-clay-muted">
        {dot && <span aria-hidden="true" className={cn('h-2 w-2 rounded-full', dot)} />}
        {label}
      </p>
      <p className="text-h2 font-bold text-clay-ink">
        <Leido de={valor}>{(n) => n}</Leido>
      </p>
    </div>
  );
}

function PanelMesa({
  mesa,
  orden,
  ahora,
  onCerrar,
  onIr,
  onAbrir,
}: {
  mesa: Mesa;
  orden: Orden | undefined;
  ahora: number;
  onCerrar: () => void;
  onIr: (id: number) => void;
  onAbrir: () => void;
}) {
  const ctx = useContexto();
  const estado = estadoMesa(orden);
  const e = ESTADOS[estado];
  const { data: detalle } = useQuery({
    queryKey: clavesResto.ordenDetalle(ctx.empresaId, orden?.id ?? 0),
    queryFn: () => consulta(ctx, null, (h) => detalleOrden(h, orden?.id ?? 0)),
    enabled: orden != null,
  });
  const { data: historial } = useQuery({
    queryKey: clavesResto.ordenHistorial(ctx.empresaId, orden?.id ?? 0),
    queryFn: () => consulta(ctx, null, (h) => historialOrden(h, orden?.id ?? 0)),
    enabled: orden != null,
  });
  return (
    <ClayCard padding="none" className="overflow-hidden" role="region" aria-label={`Detalle de ${mesa.nombre}`}>
      <div className={cn('flex items-start justify-between gap-2 p-5', e.panel)}>
        <div>
          <h2 className="text-h2 font-bold">{mesa.nombre}</h2>
          <p className="text-caption font-semibold">{e.label}</p>
          <p className="mt-1 text-caption">
            {orden ? orden.comensales : mesa.capacidad} personas
            {orden && <span className="ml-2 font-mono">{hhmmss(segundosDesde(orden.abierta_at, ahora))}</span>}
          </p>
        </div>
        <ClayIconButton size="sm" variant="ghost" aria-label="Cerrar detalle" onClick={onCerrar}>
          <X className="h-4 w-4" aria-hidden="true" />
        </ClayIconButton>
      </div>
      <div className="space-y-4 p-5">
        {orden ? (
          detalle && (
            <>
              <section className="space-y-1.5">
                <h3 className="text-caption font-semibold uppercase tracking-wide text-clay-muted">Detalle de la cuenta</h3>
                <Fila label="Cliente" valor={detalle.cliente ?? 'Consumidor Final'} />
                <Fila label="Mesero" valor={detalle.mesero ?? '—'} />
                <Fila label="Hora de apertura" valor={fechaHoraLocal(detalle.abierta_at)} />
                <Fila label="Subtotal" valor={formatCOP(detalle.subtotal)} />
                <Fila label="IVA" valor={formatCOP(detalle.impuestos_total)} />
                <Fila label="Total" valor={formatCOP(Number(detalle.total) + Number(detalle.propina))} fuerte />
                {detalle.nota && (
                  <p className="text-caption text-clay-ink">
                    <span className="text-clay-muted">Nota: </span>
                    <TextoHuesped>{detalle.nota}</TextoHuesped>
                  </p>
                )}
              </section>
              <div className="grid grid-cols-3 gap-2">
                <ClayButton size="sm" variant="soft" onClick={() => onIr(orden.id)}>
                  Ver cuenta / Detalle
                </ClayButton>
                <ClayButton size="sm" variant="soft" onClick={() => onIr(orden.id)}>
                  Agregar
                </ClayButton>
                <ClayButton size="sm" onClick={() => onIr(orden.id)}>
                  Cerrar
                </ClayButton>
              </div>
              <section>
                <h3 className="mb-2 text-caption font-semibold uppercase tracking-wide text-clay-muted">Historial de la mesa</h3>
                {historial === undefined ? (
                  <BloqueEnEspera lineas={2} className="py-0" />
                ) : historial.length === 0 ? (
                  <p className="text-caption text-clay-muted">Sin movimientos aún.</p>
                ) : (
                  <ol className="space-y-2" aria-label="Historial de la mesa">
                    {historial.slice(0, 6).map((h, i) => (
                      <li key={i} className="flex items-start gap-2 text-caption">
                        <span aria-hidden="true" className={cn('mt-1 h-2 w-2 flex-shrink-0 rounded-full', i === 0 ? 'bg-brand-500' : 'bg-orange-400')} />
                        <span className="min-w-0 flex-1 text-clay-ink">{h.tipo}</span>
                        <span className="text-clay-muted">{horaLocal(h.hora)}</span>
                      </li>
                    ))}
                  </ol>
                )}
              </section>
            </>
          )
        ) : (
          <>
            <p className="text-body text-clay-muted">
              La mesa está <strong className="font-bold text-emerald-600">disponible</strong>. Abrila para tomar el pedido.
            </p>
            <ClayButton fullWidth onClick={onAbrir}>
              Abrir mesa
            </ClayButton>
          </>
        )}
      </div>
    </ClayCard>
  );
}

function Fila({ label, valor, fuerte = false }: { label: string; valor: string; fuerte?: boolean }) {
  return (
    <p className="flex items-center justify-between gap-2 text-caption">
      <span className="text-clay-muted">{label}</span>
      <span className={cn('text-right text-clay-ink', fuerte && 'text-body font-bold')}>{valor}</span>
    </p>
  );
}

/** The open accounts without a table, so they can always be reached and charged. */
function CuentasSinMesa({ ordenes, ahora, onIr }: { ordenes: readonly Orden[]; ahora: number; onIr: (id: number) => void }) {
  if (ordenes.length === 0) return null;
  return (
    <section aria-label="Para llevar y domicilios" className="space-y-3">
      <h2 className="text-body-lg font-semibold text-clay-ink">Para llevar y domicilios</h2>
      <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 xl:grid-cols-4">
        {ordenes.map((o) => {
          const Icono = o.tipo === 'domicilio' ? Bike : ShoppingBag;
          return (
            <button
              key={o.id}
              type="button"
              onClick={() => onIr(o.id)}
              className="flex items-center gap-3 rounded-clay-lg border-2 border-orange-200 bg-orange-50 p-3 text-left shadow-clay-sm transition-all tap-safe hover:shadow-clay-md dark:bg-orange-950/30"
            >
              <span className="flex h-10 w-10 flex-shrink-0 items-center justify-center rounded-clay-md bg-orange-100 text-orange-700">
                <Icono className="h-5 w-5" aria-hidden="true" />
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-body font-semibold text-clay-ink">{tituloOrden(o)}</span>
                <span className="block font-mono text-caption text-clay-muted">{hhmmss(segundosDesde(o.abierta_at, ahora))}</span>
              </span>
              {aPagar(o) > 0 && <span className="text-caption font-bold text-clay-ink">{formatCOP(aPagar(o))}</span>}
            </button>
          );
        })}
      </div>
    </section>
  );
}

function Grilla({ children, lista }: { children: ReactNode; lista: boolean }) {
  const ref = useStaggerIn<HTMLDivElement>({ selector: '[data-card]', y: 12, stagger: 0.02, duration: 0.4 });
  return (
    <div ref={ref} className={cn('grid gap-3', lista ? 'grid-cols-1' : 'grid-cols-2 sm:grid-cols-3 xl:grid-cols-4')}>
      {children}
    </div>
  );
}

export default function MesasPage() {
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  const toast = useToast();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const ahora = useAhora(1000);

  const { data: mesasLeidas } = useQuery({
    queryKey: clavesResto.mesas(empresaId),
    queryFn: () => consulta(ctx, null, (h) => listarMesas(h, empresaId as number)),
    enabled: empresaId != null,
  });
  const { data: ordenesLeidas } = useQuery({
    queryKey: clavesResto.ordenesAbiertas(empresaId),
    queryFn: () => consulta(ctx, null, (h) => listarOrdenesAbiertas(h, empresaId as number)),
    enabled: empresaId != null,
    refetchInterval: 8000,
  });

  const [filtro, setFiltro] = useState<Filtro>('todas');
  const [salon, setSalon] = useState('');
  const [busqueda, setBusqueda] = useState('');
  const [lista, setLista] = useState(false);
  const [seleccionId, setSeleccionId] = useState<number | null>(null);
  // Each choice the waiter makes here (an account to open, another table, leaving the page) is
  // counted: an account that opens after a later choice stays open on its card, and the waiter
  // is not taken to it from wherever they went meanwhile.
  const elecciones = useRef(0);
  useEffect(() => {
    const marca = elecciones;
    return () => {
      marca.current++;
    };
  }, []);
  // Take-away and delivery always open a new account: a tap repeated while one opens would open
  // a second, empty one.
  const abriendoSinMesa = useRef(false);
  const [sinMesaEnCurso, setSinMesaEnCurso] = useState(false);
  const [nueva, setNueva] = useState(false);
  const [gestion, setGestion] = useState(false);

  // A table's state comes from both reads: until both answered, no card, state or count is drawn.
  const plano = leidos(mesasLeidas, ordenesLeidas);
  const mesas = mesasLeidas ?? SIN_MESAS;
  const ordenes = ordenesLeidas ?? SIN_ORDENES;
  const porMesa = useMemo(() => ordenesPorMesa(ordenes), [ordenes]);
  const sinMesa = useMemo(() => ordenes.filter((o) => o.mesa_id == null), [ordenes]);
  const salones = useMemo(() => [...new Set(mesas.map((m) => salonDe(m.zona)))], [mesas]);
  const texto = busqueda.trim().toLowerCase();
  const visibles = mesas.filter(
    (m) =>
      (filtro === 'todas' || estadoMesa(porMesa.get(m.id)) === filtro) &&
      (salon === '' || salonDe(m.zona) === salon) &&
      (texto === '' || m.nombre.toLowerCase().includes(texto)),
  );
  const conteo = (estado: EstadoMesa) =>
    plano && mesas.filter((m) => estadoMesa(porMesa.get(m.id)) === estado).length;
  const seleccionada = mesas.find((m) => m.id === seleccionId) ?? null;

  const irA = (id: number) => navigate(`/comanda/${id}`);

  function seleccionar(id: number | null) {
    if (id !== seleccionId) elecciones.current++;
    setSeleccionId(id);
  }

  async function abrir(datos: Parameters<typeof abrirOrden>[1]) {
    const eleccion = ++elecciones.current;
    try {
      const id = await abrirOrden(ctx, datos);
      void queryClient.invalidateQueries({ queryKey: clavesResto.ordenesAbiertas(empresaId) });
      if (elecciones.current === eleccion) irA(id);
    } catch (error) {
      toast.error('No se pudo abrir', error);
    }
  }

  async function abrirSinMesa(tipo: 'llevar' | 'domicilio') {
    if (abriendoSinMesa.current) return;
    abriendoSinMesa.current = true;
    setSinMesaEnCurso(true);
    try {
      await abrir({ tipo });
    } finally {
      abriendoSinMesa.current = false;
      setSinMesaEnCurso(false);
    }
  }

  function abrirMesa(mesa: Mesa) {
    const orden = porMesa.get(mesa.id);
    if (orden) irA(orden.id);
    else void abrir({ mesa_id: mesa.id, tipo: 'mesa' });
  }

  return (
    <div className="space-y-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <h1 className="flex items-center gap-2 text-h1 font-bold text-clay-ink">
            <UtensilsCrossed className="h-7 w-7 text-brand-600" aria-hidden="true" />
            Mesas
          </h1>
          <p className="text-body text-clay-muted">Gestioná y monitoreá el estado de tus mesas en tiempo real</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div className="w-56">
            <ClayInput
              aria-label="Buscar mesa"
              placeholder="Buscar mesa…"
              startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
              value={busqueda}
              onChange={(e) => setBusqueda(e.target.value)}
            />
          </div>
          <ClayButton variant="outline" onClick={() => setGestion(true)}>
            <Settings2 className="h-4 w-4" aria-hidden="true" />
            Gestionar
          </ClayButton>
          <ClayButton onClick={() => setNueva(true)}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Mesa
          </ClayButton>
        </div>
      </header>

      <div className="flex flex-wrap items-center gap-2">
        <div className="flex flex-wrap gap-2" role="group" aria-label="Estado">
          {FILTROS.map((f) => (
            <ClayChip key={f.id} active={filtro === f.id} onSelect={() => setFiltro(f.id)}>
              {f.id !== 'todas' && <span aria-hidden="true" className={cn('h-2 w-2 rounded-full', ESTADOS[f.id].dot)} />}
              {f.label}
            </ClayChip>
          ))}
        </div>
        <div className="w-48">
          <ClaySelect aria-label="Salón" value={salon} onChange={(e) => setSalon(e.target.value)}>
            <option value="">Todos los salones</option>
            {salones.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </ClaySelect>
        </div>
        <div className="flex gap-1" role="group" aria-label="Vista">
          <ClayIconButton variant={lista ? 'ghost' : 'soft'} aria-label="Vista en cuadrícula" aria-pressed={!lista} onClick={() => setLista(false)}>
            <LayoutGrid className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
          <ClayIconButton variant={lista ? 'soft' : 'ghost'} aria-label="Vista en lista" aria-pressed={lista} onClick={() => setLista(true)}>
            <List className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
        </div>
        <div className="ml-auto flex gap-2">
          <ClayButton variant="soft" disabled={sinMesaEnCurso} onClick={() => void abrirSinMesa('llevar')}>
            <ShoppingBag className="h-4 w-4" aria-hidden="true" />
            Para llevar
          </ClayButton>
          <ClayButton variant="soft" disabled={sinMesaEnCurso} onClick={() => void abrirSinMesa('domicilio')}>
            <Bike className="h-4 w-4" aria-hidden="true" />
            Domicilio
          </ClayButton>
        </div>
      </div>

      <div className="grid gap-6 lg:grid-cols-[1fr_22rem]">
        <div className="min-w-0 space-y-6">
          {!plano ? (
            <ClayGridSkeleton items={8} className="sm:grid-cols-3 lg:grid-cols-3 xl:grid-cols-4" itemClassName="h-32" />
          ) : mesas.length === 0 ? (
            <ClayCard padding="lg">
              <ClayEmptyState
                title="Aún no tenés mesas"
                description="Creá tus mesas para empezar a tomar pedidos en el salón."
                action={<ClayButton onClick={() => setNueva(true)}>Crear primera mesa</ClayButton>}
              />
            </ClayCard>
          ) : (
            visibles.length > 0 && (
              <Grilla lista={lista}>
                {visibles.map((m) => (
                  <MesaCard
                    key={m.id}
                    mesa={m}
                    orden={porMesa.get(m.id)}
                    ahora={ahora}
                    lista={lista}
                    seleccionada={m.id === seleccionId}
                    onSeleccionar={() => seleccionar(m.id)}
                    onAbrir={() => abrirMesa(m)}
                  />
                ))}
              </Grilla>
            )
          )}
          <CuentasSinMesa ordenes={sinMesa} ahora={ahora} onIr={irA} />
          <div className="grid grid-cols-2 gap-3 sm:grid-cols-5" aria-label="Resumen de mesas" role="group">
            <Contador label="Total mesas" valor={plano && mesas.length} />
            <Contador label="Disponibles" valor={conteo('disponible')} dot={ESTADOS.disponible.dot} />
            <Contador label="Ocupadas" valor={conteo('ocupada')} dot={ESTADOS.ocupada.dot} />
            <Contador label="Reservadas" valor={conteo('reservada')} dot={ESTADOS.reservada.dot} />
            <Contador label="Cuentas abiertas" valor={conteo('cuenta_abierta')} dot={ESTADOS.cuenta_abierta.dot} />
          </div>
        </div>
        <aside className="hidden lg:block">
          {seleccionada ? (
            <PanelMesa
              mesa={seleccionada}
              orden={porMesa.get(seleccionada.id)}
              ahora={ahora}
              onCerrar={() => seleccionar(null)}
              onIr={irA}
              onAbrir={() => abrirMesa(seleccionada)}
            />
          ) : (
            <ClayCard padding="lg" className="text-center text-body text-clay-muted">
              Tocá una mesa para ver su detalle
            </ClayCard>
          )}
        </aside>
      </div>

      <NuevaMesaSheet
        open={nueva}
        onClose={() => setNueva(false)}
        onCreada={() => void queryClient.invalidateQueries({ queryKey: clavesResto.mesas(empresaId) })}
      />
      <GestionSheet open={gestion} onClose={() => setGestion(false)} mesas={mesasLeidas} />
    </div>
  );
}
