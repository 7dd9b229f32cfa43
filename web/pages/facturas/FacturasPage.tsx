import { memo, useMemo, useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import {
  Ban,
  Banknote,
  Bike,
  CircleDollarSign,
  Clock,
  CreditCard,
  FileText,
  HandCoins,
  Landmark,
  Printer,
  RefreshCw,
  ShoppingBag,
  Smartphone,
  Store,
  UtensilsCrossed,
  Wallet,
  X,
  type LucideIcon,
} from 'lucide-react';
import { ClayButton, ClayCard, Skeleton, useConfirm, useToast } from '../../components';
import { ClayBadge, type ClayBadgeTone } from '../../components/ClayBadge';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { CifraEnEspera, Leido } from '../../components/Leido';
import { Paginador, totalPaginas } from '../../components/Paginador';
import { usePorPartes } from '../../components/usePorPartes';
import { fotoDeProducto, gradienteProducto } from '../../domain/catalogo/fotos';
import { puede, SIN_PERMISO } from '../../domain/contexto';
import {
  anularFactura,
  clavesFacturas,
  consultasFacturas,
  estadoPagoFactura,
  etiquetaMedio,
  inicialesCliente,
  puedeAnularseSinNota,
  reintentarColaDian,
  resumenCola,
  tipoVentaFactura,
  type EstadoPago,
  type FilaFactura,
  type TipoVenta,
} from '../../domain/ventas/facturas';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { invocarNativo } from '../../state/nativo';
import { FotoProducto } from '../pos/FotoProducto';
import { formatFechaHora } from '../../domain/tiempo';

type Filtro = 'todas' | EstadoPago;

const FILTROS: readonly { filtro: Filtro; label: string; vacio: string }[] = [
  { filtro: 'todas', label: 'Todas', vacio: '' },
  { filtro: 'pagada', label: 'Pagadas', vacio: 'está pagada' },
  { filtro: 'pendiente', label: 'Pendientes', vacio: 'quedó pendiente' },
  { filtro: 'anulada', label: 'Anuladas', vacio: 'fue anulada' },
];

const ESTADO_PAGO: Record<EstadoPago, { label: string; tone: ClayBadgeTone }> = {
  pagada: { label: 'Pagada', tone: 'brand' },
  pendiente: { label: 'Pendiente', tone: 'warn' },
  anulada: { label: 'Anulada', tone: 'danger' },
};

const TIPO_VENTA: Record<TipoVenta, { icon: LucideIcon; className: string }> = {
  mesa: { icon: UtensilsCrossed, className: 'bg-violet-100 text-violet-700' },
  domicilio: { icon: Bike, className: 'bg-orange-100 text-orange-700' },
  llevar: { icon: ShoppingBag, className: 'bg-sky-100 text-sky-700' },
  mostrador: { icon: Store, className: 'bg-clay-sunken text-clay-muted' },
};

const ICONO_MEDIO: Record<string, LucideIcon> = {
  efectivo: Banknote,
  tarjeta: CreditCard,
  transferencia: Landmark,
  nequi: Smartphone,
  daviplata: Smartphone,
  mixto: Wallet,
  credito: HandCoins,
};

function Medio({ medio }: { medio: string }) {
  const Icon = ICONO_MEDIO[medio] ?? Wallet;
  return (
    <span className="inline-flex items-center gap-1.5">
      <Icon className="h-4 w-4 text-clay-muted" aria-hidden="true" />
      {etiquetaMedio(medio)}
    </span>
  );
}

function TipoVentaBadge({ fila }: { fila: Pick<FilaFactura, 'orden_tipo' | 'mesa_nombre'> }) {
  const { tipo, label } = tipoVentaFactura(fila);
  const { icon: Icon, className } = TIPO_VENTA[tipo];
  return (
    <span className={cn('inline-flex items-center gap-1 rounded-clay-sm px-2 py-0.5 text-caption font-medium', className)}>
      <Icon className="h-3.5 w-3.5" aria-hidden="true" />
      {label}
    </span>
  );
}

function Iniciales({ nombre }: { nombre: string | null }) {
  return (
    <span
      aria-hidden="true"
      className="flex h-8 w-8 flex-shrink-0 items-center justify-center rounded-full bg-brand-100 text-micro font-bold text-brand-700"
    >
      {inicialesCliente(nombre)}
    </span>
  );
}

function Tarjeta({
  label,
  valor,
  sub,
  icon: Icon,
  color,
}: {
  label: string;
  /** Undefined while the panel's read has not answered. */
  valor: ReactNode;
  sub: ReactNode;
  icon: LucideIcon;
  color: string;
}) {
  return (
    <ClayCard padding="md" role="group" aria-label={label} className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <span className={cn('flex h-9 w-9 items-center justify-center rounded-clay-md text-white', color)}>
          <Icon className="h-4 w-4" aria-hidden="true" />
        </span>
        <p className="text-caption font-medium text-clay-muted">{label}</p>
      </div>
      <p className="truncate text-h2 font-bold text-clay-ink" data-valor="">
        <Leido de={valor} cargando={<CifraEnEspera className="h-8 w-24" />}>
          {(v) => v}
        </Leido>
      </p>
      <p className="text-caption text-clay-soft">{sub}</p>
    </ClayCard>
  );
}

/** The side panel's close button, the same whether it shows an invoice or says there is none. */
function Cerrar({ onCerrar }: { onCerrar: () => void }) {
  return (
    <button
      type="button"
      aria-label="Cerrar"
      onClick={onCerrar}
      className="rounded-clay-sm p-1.5 text-clay-muted hover:bg-clay-sunken"
    >
      <X className="h-4 w-4" aria-hidden="true" />
    </button>
  );
}

function PanelLateral({
  facturaId,
  onCerrar,
  onAnular,
}: {
  facturaId: number | null;
  onCerrar: () => void;
  onAnular: (id: number) => void;
}) {
  const ctx = useContexto();
  const { data: f, isPending } = useQuery({
    queryKey: clavesFacturas.resumen(ctx.empresaId, facturaId),
    queryFn: () => consultasFacturas.resumen(ctx, facturaId as number),
    enabled: facturaId != null,
  });
  if (facturaId == null) {
    return <p className="p-6 text-center text-body text-clay-muted">Seleccioná una factura para ver el detalle</p>;
  }
  if (isPending) return <Skeleton className="m-5 h-72" />;
  // The read answered that there is none: gone since the list was read, or of another company.
  if (!f) {
    return (
      <div className="flex items-start justify-between gap-2 p-5" aria-label="Detalle de la factura">
        <p className="py-6 text-body text-clay-muted">Factura no encontrada.</p>
        <Cerrar onCerrar={onCerrar} />
      </div>
    );
  }
  const estado = estadoPagoFactura(f);
  const { fecha, hora } = formatFechaHora(f.fecha);
  return (
    <div className="flex flex-col gap-4 p-5" aria-label="Detalle de la factura">
      <div className="flex items-start justify-between gap-2">
        <div>
          <p className="text-caption text-clay-muted">Factura</p>
          <p className="font-mono text-h3 font-bold text-clay-ink">{f.numero}</p>
          <ClayBadge tone={ESTADO_PAGO[estado].tone} size="sm">
            {ESTADO_PAGO[estado].label}
          </ClayBadge>
        </div>
        <Cerrar onCerrar={onCerrar} />
      </div>
      <p className="text-caption text-clay-muted">
        {fecha}
        {hora ? ` · ${hora}` : ''}
      </p>
      <TipoVentaBadge fila={f} />

      <section>
        <p className="text-micro font-semibold uppercase tracking-wide text-clay-soft">Cliente</p>
        <div className="mt-1 flex items-center gap-2">
          <Iniciales nombre={f.cliente} />
          <div className="min-w-0">
            <p className="truncate font-medium text-clay-ink">{f.cliente ?? 'Consumidor Final'}</p>
            <p className="text-caption text-clay-muted">
              {f.cliente_tipo ?? 'CC'} {f.cliente_doc ?? '222222222222'}
            </p>
          </div>
        </div>
      </section>

      <section>
        <p className="text-micro font-semibold uppercase tracking-wide text-clay-soft">Productos</p>
        <ul className="mt-1 flex flex-col gap-2">
          {f.items.map((item, i) => (
            <li key={i} className="flex items-center gap-2">
              <span className={cn('relative h-10 w-10 flex-shrink-0 overflow-hidden rounded-clay-sm', gradienteProducto(i))}>
                <FotoProducto src={fotoDeProducto(item.descripcion, item.categoria)} />
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-body text-clay-ink">{item.descripcion}</span>
                <span className="text-caption text-clay-muted">x{String(Number(item.cantidad))}</span>
              </span>
              <span className="text-body font-medium">{formatCOP(item.total)}</span>
            </li>
          ))}
        </ul>
      </section>

      <dl className="flex flex-col gap-1 border-t border-clay-line pt-3 text-body">
        <div className="flex justify-between">
          <dt className="text-clay-muted">Subtotal</dt>
          <dd>{formatCOP(f.subtotal)}</dd>
        </div>
        <div className="flex justify-between">
          <dt className="text-clay-muted">IVA</dt>
          <dd>{formatCOP(f.impuestos_total)}</dd>
        </div>
        <div className="flex justify-between font-bold">
          <dt>Total</dt>
          <dd>{formatCOP(f.total)}</dd>
        </div>
      </dl>

      <section>
        <p className="text-micro font-semibold uppercase tracking-wide text-clay-soft">Método de pago</p>
        <p className="mt-1">
          <Medio medio={f.medio_pago} />
        </p>
        {f.pagos.length > 1 && (
          <ul className="mt-1 flex flex-col gap-0.5 text-caption text-clay-muted">
            {f.pagos.map((p, i) => (
              <li key={i} className="flex justify-between">
                <span>{etiquetaMedio(p.medio)}</span>
                <span>{formatCOP(p.monto)}</span>
              </li>
            ))}
          </ul>
        )}
      </section>

      <div className="flex flex-wrap gap-2">
        <Link
          to={`/facturas/${f.id}`}
          className="inline-flex h-9 items-center gap-1.5 rounded-clay-sm bg-clay-sunken px-3 text-caption font-semibold text-clay-ink hover:bg-clay-line"
        >
          <Printer className="h-4 w-4" aria-hidden="true" />
          Imprimir factura
        </Link>
        {puedeAnularseSinNota(f) ? (
          <ClayButton size="sm" variant="danger" onClick={() => onAnular(f.id)}>
            <Ban className="h-4 w-4" aria-hidden="true" />
            Anular factura
          </ClayButton>
        ) : (
          f.estado_dian !== 'anulada' && (
            <p className="text-caption text-clay-muted">Aceptada por la DIAN: se anula con una nota crédito desde la factura.</p>
          )
        )}
      </div>
    </div>
  );
}

/**
 * One invoice of the table. Drawn again only when its invoice or its selection changes: the
 * figures, the queue's count and the selected invoice's panel arrive one after another, and each
 * would otherwise redraw every row.
 */
const FilaTabla = memo(function FilaTabla({
  fila: f,
  seleccionada,
  onSeleccionar,
}: {
  fila: FilaFactura;
  seleccionada: boolean;
  onSeleccionar: (id: number) => void;
}) {
  const { fecha, hora } = formatFechaHora(f.fecha);
  const estado = estadoPagoFactura(f);
  return (
    <tr
      onClick={() => onSeleccionar(f.id)}
      aria-selected={seleccionada}
      className={cn('cursor-pointer border-b border-clay-line/60 hover:bg-clay-sunken/60', seleccionada && 'bg-brand-50')}
    >
      <td className="px-3 py-3 font-mono font-semibold sm:px-4">{f.numero}</td>
      <td className="hidden px-4 py-3 sm:table-cell">
        <span className="block">{fecha}</span>
        <span className="block text-caption text-clay-muted">{hora}</span>
      </td>
      <td className="hidden px-4 py-3 sm:table-cell">
        <span className="flex items-center gap-2">
          <Iniciales nombre={f.cliente} />
          <span className="max-w-[160px] truncate">{f.cliente ?? 'Consumidor Final'}</span>
        </span>
      </td>
      <td className="hidden px-4 py-3 sm:table-cell">
        <TipoVentaBadge fila={f} />
      </td>
      <td className="whitespace-nowrap px-3 py-3 font-semibold sm:px-4">{formatCOP(f.total)}</td>
      <td className="px-3 py-3 sm:px-4">
        <ClayBadge tone={ESTADO_PAGO[estado].tone} size="sm">
          {ESTADO_PAGO[estado].label}
        </ClayBadge>
      </td>
      <td className="hidden px-4 py-3 sm:table-cell">
        <Medio medio={f.medio_pago} />
      </td>
    </tr>
  );
});

/**
 * Rows of the table a page holds. The list holds the 200 newest invoices; drawn all at once they
 * kept a modest computer busy for half a second on opening the page.
 */
const FACTURAS_POR_PAGINA = 25;

/**
 * Rows of a page drawn at a time. The first part comes in the same task as the figures, the chips
 * and the selected invoice's panel, so it is kept to what the top of the table shows; the rest
 * follow a few at a time, each part in a task of its own.
 */
const FILAS_POR_PARTE = 4;

/**
 * The rows of the page on show, drawn in parts (usePorPartes). A component of its own so that each
 * later part draws only rows: drawn by the page, each part would draw the figures, the chips and
 * the panel again.
 */
const FilasTabla = memo(function FilasTabla({
  filas,
  clave,
  seleccion,
  onSeleccionar,
}: {
  filas: FilaFactura[];
  clave: string;
  seleccion: number | null;
  onSeleccionar: (id: number) => void;
}) {
  const dibujadas = usePorPartes(filas.length, FILAS_POR_PARTE, clave);
  return (
    <tbody>
      {filas.slice(0, dibujadas).map((f) => (
        <FilaTabla key={f.id} fila={f} seleccionada={seleccion === f.id} onSeleccionar={onSeleccionar} />
      ))}
    </tbody>
  );
});

/** The invoice list's columns shown on a phone; the rest shows from 640 px. */
const COLUMNAS_EN_TELEFONO: ReadonlySet<string> = new Set(['Factura', 'Total', 'Estado']);

export default function FacturasPage() {
  const ctx = useContexto();
  const toast = useToast();
  const confirm = useConfirm();
  const queryClient = useQueryClient();
  const [filtro, setFiltro] = useState<Filtro>('todas');
  const [pagina, setPagina] = useState(1);
  const [seleccion, setSeleccion] = useState<number | null>(null);
  const [procesando, setProcesando] = useState(false);
  const activa = ctx.empresaId != null;

  const { data: panel } = useQuery({
    queryKey: clavesFacturas.panel(ctx.empresaId),
    queryFn: () => consultasFacturas.panel(ctx),
    enabled: activa,
  });
  const { data: cola } = useQuery({
    queryKey: clavesFacturas.pendientesDian(ctx.empresaId),
    queryFn: () => consultasFacturas.pendientesDian(ctx),
    enabled: activa,
  });

  const lista = useMemo(() => panel?.lista ?? [], [panel]);
  // With nothing selected the first invoice is, from the first drawing of the rows on: set while
  // drawing, not after, which would draw the whole page a second time.
  if (seleccion == null && lista.length > 0) setSeleccion(lista[0].id);

  const cuentas = useMemo(() => {
    const c: Record<Filtro, number> = { todas: lista.length, pagada: 0, pendiente: 0, anulada: 0 };
    for (const f of lista) c[estadoPagoFactura(f)] += 1;
    return c;
  }, [lista]);
  const filtradas = useMemo(
    () => (filtro === 'todas' ? lista : lista.filter((f) => estadoPagoFactura(f) === filtro)),
    [filtro, lista],
  );
  // A refreshed list may be shorter: the page stays within it.
  const paginaActual = Math.min(pagina, totalPaginas(filtradas.length, FACTURAS_POR_PAGINA));
  const visibles = useMemo(
    () => filtradas.slice((paginaActual - 1) * FACTURAS_POR_PAGINA, paginaActual * FACTURAS_POR_PAGINA),
    [filtradas, paginaActual],
  );
  const filtrar = (nuevo: Filtro) => {
    setFiltro(nuevo);
    setPagina(1);
  };
  const cargando = panel === undefined;

  const reintentar = async () => {
    if (!activa) return;
    setProcesando(true);
    try {
      const r = await reintentarColaDian(contextoActual(), invocarNativo());
      if (r.fallidas === 0) toast.success('Cola procesada', resumenCola(r));
      else toast.info('Cola procesada', resumenCola(r));
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: clavesFacturas.panel(ctx.empresaId) }),
        queryClient.invalidateQueries({ queryKey: clavesFacturas.pendientesDian(ctx.empresaId) }),
      ]);
    } catch (error) {
      toast.error('No se pudo procesar', error);
    } finally {
      setProcesando(false);
    }
  };

  const anular = async (id: number) => {
    if (!puede(ctx, 'anular')) {
      toast.error('No se pudo anular', SIN_PERMISO);
      return;
    }
    const ok = await confirm({
      title: 'Anular factura',
      description: 'La factura quedará marcada como anulada. No se envía nada a la DIAN ni se devuelve inventario.',
      confirmLabel: 'Anular',
      tone: 'danger',
    });
    if (!ok) return;
    try {
      await anularFactura(contextoActual(), id, invocarNativo());
      toast.success('Factura anulada', '');
    } catch (error) {
      toast.error('No se pudo anular', error);
    } finally {
      // A refusal may still have changed the invoice: the provider said it holds it, now accepted.
      await queryClient.invalidateQueries({ queryKey: clavesFacturas.panel(ctx.empresaId) });
      await queryClient.invalidateQueries({ queryKey: clavesFacturas.resumen(ctx.empresaId, id) });
      await queryClient.invalidateQueries({ queryKey: clavesFacturas.pendientesDian(ctx.empresaId) });
    }
  };

  const vacio = FILTROS.find((f) => f.filtro === filtro);
  const colaN = cola ?? 0;

  return (
    <div className="flex flex-col gap-5">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="flex items-center gap-2 text-h1 font-bold text-clay-ink">
            <FileText className="h-6 w-6 text-brand-600" aria-hidden="true" />
            Facturas
          </h1>
          <p className="text-body text-clay-muted">Consultá y gestioná todas las facturas de tu negocio</p>
        </div>
        <div className="flex flex-wrap gap-2">
          {colaN > 0 && (
            <ClayButton variant="soft" onClick={() => void reintentar()} disabled={procesando}>
              <RefreshCw className={cn('h-4 w-4', procesando && 'animate-spin')} aria-hidden="true" />
              Reintentar DIAN ({colaN})
            </ClayButton>
          )}
          <Link
            to="/pos"
            className="inline-flex h-11 items-center gap-2 rounded-clay-md bg-brand-500 px-5 text-body font-semibold text-white shadow-clay-brand hover:bg-brand-600"
          >
            Nueva factura
          </Link>
        </div>
      </header>

      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Tarjeta
          label="Ventas del día"
          valor={panel && formatCOP(panel.ventasDia)}
          sub={panel && `${panel.ventasDiaCount} facturas`}
          icon={CircleDollarSign}
          color="bg-brand-500"
        />
        <Tarjeta label="Facturas emitidas" valor={panel?.emitidas} sub="en total" icon={FileText} color="bg-sky-500" />
        <Tarjeta
          label="Pendientes de pago"
          valor={panel?.pendientesCount}
          sub={panel ? formatCOP(panel.pendientesTotal) : ''}
          icon={Clock}
          color="bg-amber-500"
        />
        <Tarjeta
          label="Anuladas"
          valor={panel?.anuladasCount}
          sub={panel ? formatCOP(panel.anuladasTotal) : ''}
          icon={Ban}
          color="bg-rose-500"
        />
      </div>

      <div className="flex flex-wrap gap-2" role="group" aria-label="Filtrar por estado de pago">
        {FILTROS.map((f) => (
          <ClayChip key={f.filtro} active={filtro === f.filtro} onSelect={() => filtrar(f.filtro)}>
            {f.label}{' '}
            <span className="opacity-70">
              <Leido de={panel && cuentas}>{(c) => c[f.filtro]}</Leido>
            </span>
          </ClayChip>
        ))}
      </div>

      <div className="grid gap-5 2xl:grid-cols-[1fr_360px]">
        <ClayCard padding="none" className="overflow-hidden">
          {cargando ? (
            <ClayTableSkeleton rows={7} cols={7} className="p-4" />
          ) : filtradas.length === 0 ? (
            filtro === 'todas' ? (
              <ClayEmptyState
                title="Todavía no emitiste facturas"
                description="Cobrá una venta en el POS y aparecerá acá con su estado de pago."
                action={
                  <Link to="/pos" className="font-semibold text-brand-700 hover:underline">
                    Ir al POS
                  </Link>
                }
              />
            ) : (
              <ClayEmptyState
                title={`Ninguna factura ${vacio?.vacio ?? ''}`}
                description="Probá con otro filtro para ver el resto de las ventas."
                action={
                  <ClayButton variant="soft" size="sm" onClick={() => filtrar('todas')}>
                    Ver todas
                  </ClayButton>
                }
              />
            )
          ) : (
            <>
              <div className="overflow-x-auto">
                {/* On a phone the list is the number, the total and the state, nothing to swipe for;
                    the selected invoice's panel has the rest. The other columns come from 640 px. */}
                <table className="w-full text-left text-body sm:min-w-[720px]" aria-label="Facturas">
                  <thead className="border-b border-clay-line text-caption text-clay-muted">
                    <tr>
                      {['Factura', 'Fecha', 'Cliente', 'Tipo', 'Total', 'Estado', 'Método'].map((c) => (
                        <th key={c} className={cn('px-3 py-3 font-medium sm:px-4', !COLUMNAS_EN_TELEFONO.has(c) && 'hidden sm:table-cell')}>
                          {c}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <FilasTabla filas={visibles} clave={`${filtro}:${paginaActual}`} seleccion={seleccion} onSeleccionar={setSeleccion} />
                </table>
              </div>
              <Paginador
                pagina={paginaActual}
                porPagina={FACTURAS_POR_PAGINA}
                total={filtradas.length}
                nombre="facturas"
                onPagina={setPagina}
              />
            </>
          )}
        </ClayCard>

        <ClayCard padding="none" className="h-fit 2xl:sticky 2xl:top-4">
          <PanelLateral facturaId={seleccion} onCerrar={() => setSeleccion(null)} onAnular={(id) => void anular(id)} />
        </ClayCard>
      </div>
    </div>
  );
}
