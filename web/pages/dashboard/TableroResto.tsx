import { useEffect, useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import {
  Bike,
  Calculator,
  Calendar,
  ChartColumn,
  CircleDollarSign,
  FileText,
  ListChecks,
  Package,
  Receipt,
  ShoppingCart,
  TrendingDown,
  TrendingUp,
  Users,
  UtensilsCrossed,
  Wallet,
  Warehouse,
  X,
  type LucideIcon,
} from 'lucide-react';
import { ClayCard, Skeleton } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { AreaChart, DonutChart, Sparkline } from '../../components/charts';
import { fotoDeProducto, gradienteProducto } from '../../domain/catalogo/fotos';
import { clavesReportes, consultarTableroResto } from '../../domain/reportes/consultas';
import { MESES_LARGOS } from '../../domain/reportes/periodos';
import { hoy as hoyTienda } from '../../domain/tiempo';
import { cambioVsAyer, haceCuanto, type Kpi, type TipoActividad } from '../../domain/reportes/tableroResto';
import { numeroCO, redondear, textoParticipacion } from '../../domain/reportes/numeros';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatCOP, formatCOPConMenos } from '../../components/format';

export const COLORES_CATEGORIA = ['#10b981', '#8b5cf6', '#0ea5e9', '#f59e0b', '#f43f5e', '#64748b'] as const;

type Tinte = 'emerald' | 'violet' | 'orange' | 'sky' | 'amber' | 'rose' | 'teal' | 'indigo';

export const ACCIONES_RESTO: readonly { label: string; icono: LucideIcon; to: string; tinte: Tinte }[] = [
  { label: 'Nueva venta', icono: ShoppingCart, to: '/pos', tinte: 'emerald' },
  { label: 'Nueva mesa', icono: UtensilsCrossed, to: '/mesas', tinte: 'violet' },
  { label: 'Domicilio', icono: Bike, to: '/pos', tinte: 'orange' },
  { label: 'Facturación', icono: FileText, to: '/facturas', tinte: 'sky' },
  { label: 'Abrir caja', icono: Calculator, to: '/caja', tinte: 'amber' },
  { label: 'Gastos', icono: Receipt, to: '/gastos', tinte: 'rose' },
  { label: 'Inventario', icono: Warehouse, to: '/inventario', tinte: 'teal' },
  { label: 'Reportes', icono: ChartColumn, to: '/reportes', tinte: 'indigo' },
];

const TINTES: Record<Tinte, string> = {
  emerald: 'bg-emerald-100 text-emerald-700',
  violet: 'bg-violet-100 text-violet-700',
  orange: 'bg-orange-100 text-orange-700',
  sky: 'bg-sky-100 text-sky-700',
  amber: 'bg-amber-100 text-amber-700',
  rose: 'bg-rose-100 text-rose-700',
  teal: 'bg-teal-100 text-teal-700',
  indigo: 'bg-indigo-100 text-indigo-700',
};

const ACTIVIDAD: Record<TipoActividad, { icono: LucideIcon; tinte: string }> = {
  venta: { icono: ShoppingCart, tinte: TINTES.emerald },
  mesa: { icono: UtensilsCrossed, tinte: TINTES.violet },
  cliente: { icono: Users, tinte: TINTES.sky },
};

/** A count of the day: a day whose notes took more orders off than it took shows it with the minus sign. */
const entero = (n: number) => numeroCO(redondear(n));

function Cambio({ kpi }: { kpi: Kpi }) {
  const cambio = cambioVsAyer(kpi.hoy, kpi.ayer);
  if (cambio === null) return null;
  const sube = cambio >= 0;
  const Flecha = sube ? TrendingUp : TrendingDown;
  return (
    <p className={cn('inline-flex items-center gap-1 text-caption font-semibold', sube ? 'text-emerald-600' : 'text-rose-600')}>
      <Flecha className="h-3.5 w-3.5" aria-hidden="true" />
      {Math.abs(cambio)}% vs ayer
    </p>
  );
}

function TarjetaKpi(props: { label: string; kpi?: Kpi; icono: LucideIcon; color: string; formato: (n: number) => string }) {
  const { label, kpi, icono: Icono, color, formato } = props;
  return (
    <ClayCard padding="md" role="group" aria-label={label}>
      <div className="flex items-center gap-2">
        <span className="flex h-9 w-9 items-center justify-center rounded-clay-sm" style={{ backgroundColor: `${color}22`, color }}>
          <Icono className="h-5 w-5" aria-hidden="true" />
        </span>
        <p className="text-caption font-medium text-clay-muted">{label}</p>
      </div>
      {kpi ? (
        <>
          <p className="mt-2 text-h1 font-bold text-clay-ink">{formato(kpi.hoy)}</p>
          <Cambio kpi={kpi} />
          <Sparkline values={kpi.spark} color={color} className="mt-2 h-8 w-full" />
        </>
      ) : (
        <Skeleton className="mt-2 h-8 w-28" />
      )}
    </ClayCard>
  );
}

function Tarjeta({ titulo, accion, children }: { titulo: string; accion?: ReactNode; children: ReactNode }) {
  return (
    <ClayCard padding="md">
      <div className="mb-3 flex items-center justify-between">
        <h2 className="text-body font-semibold text-clay-ink">{titulo}</h2>
        {accion}
      </div>
      {children}
    </ClayCard>
  );
}

function Miniatura({ nombre, categoria, posicion }: { nombre: string; categoria: string | null; posicion: number }) {
  const foto = fotoDeProducto(nombre, categoria);
  const [falla, setFalla] = useState(false);
  return (
    <span
      className={cn(
        'relative flex h-9 w-9 shrink-0 items-center justify-center overflow-hidden rounded-clay-sm text-white',
        gradienteProducto(posicion),
      )}
    >
      {foto && !falla ? (
        <img src={foto} alt="" className="h-full w-full object-cover" onError={() => setFalla(true)} />
      ) : foto ? null : (
        <Package className="h-4 w-4" aria-hidden="true" />
      )}
    </span>
  );
}

function useEnLinea(): boolean {
  const [enLinea, setEnLinea] = useState(() => (typeof navigator === 'undefined' ? true : navigator.onLine));
  useEffect(() => {
    const arriba = () => setEnLinea(true);
    const abajo = () => setEnLinea(false);
    window.addEventListener('online', arriba);
    window.addEventListener('offline', abajo);
    return () => {
      window.removeEventListener('online', arriba);
      window.removeEventListener('offline', abajo);
    };
  }, []);
  return enLinea;
}

/** The restaurant's day: today against yesterday, categories, hours, dishes and activity. */
export function TableroResto() {
  const ctx = useContexto();
  const nombreUsuario = useAuth((s) => s.usuario?.nombre ?? '');
  const [promo, setPromo] = useState(true);
  const enLinea = useEnLinea();
  const { data } = useQuery({
    queryKey: clavesReportes.resto(ctx.empresaId),
    queryFn: () => consultarTableroResto(ctx),
    enabled: ctx.empresaId != null,
    refetchInterval: 30_000,
  });

  const hoy = hoyTienda();
  const primerNombre = nombreUsuario.trim().split(/\s+/)[0] || 'de nuevo';
  // A dish the month's notes took more of back than it sold has an empty bar.
  const maxUnidades = Math.max(0, data?.topProductos[0]?.unidades ?? 0) || 1;

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-h1 font-bold text-clay-ink">¡Hola, {primerNombre}! 👋</h1>
          <p className="text-body text-clay-muted">Acá tenés un resumen de tu negocio</p>
        </div>
        <span className="inline-flex items-center gap-2 rounded-full bg-clay-surface px-3 py-1.5 text-caption font-medium text-clay-ink shadow-clay-sm">
          <Calendar className="h-4 w-4 text-clay-muted" aria-hidden="true" />
          Hoy, {Number(hoy.slice(8, 10))} de {MESES_LARGOS[Number(hoy.slice(5, 7)) - 1]}
        </span>
      </div>

      <div className="grid gap-5 xl:grid-cols-[1fr_20rem]">
        <div className="space-y-5">
          <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
            <TarjetaKpi label="Ventas del día" kpi={data?.ventas} icono={CircleDollarSign} color="#10b981" formato={formatCOPConMenos} />
            <TarjetaKpi label="Pedidos atendidos" kpi={data?.pedidos} icono={ShoppingCart} color="#8b5cf6" formato={entero} />
            <TarjetaKpi label="Clientes nuevos" kpi={data?.clientes} icono={Users} color="#f97316" formato={entero} />
            <TarjetaKpi label="Ticket promedio" kpi={data?.ticket} icono={Wallet} color="#0ea5e9" formato={formatCOPConMenos} />
          </div>

          <div className="grid gap-5 lg:grid-cols-2">
            <Tarjeta titulo="Ventas por categoría">
              {!data ? (
                <Skeleton className="h-36 w-full" />
              ) : data.categorias.length === 0 ? (
                <p className="py-8 text-center text-caption text-clay-muted">Sin ventas hoy</p>
              ) : (
                <div className="flex flex-wrap items-center gap-4">
                  <DonutChart
                    size={140}
                    thickness={20}
                    segments={data.categorias.map((c, i) => ({ value: c.total, color: COLORES_CATEGORIA[i % 6] }))}
                  >
                    <span className="text-micro text-clay-muted">Total</span>
                    <span className="text-caption font-bold text-clay-ink">{formatCOPConMenos(data.totalVentasHoy)}</span>
                  </DonutChart>
                  {/* Beside the donut only when names fit there; else it goes under it. */}
                  <ul aria-label="Ventas por categoría" className="min-w-[14rem] flex-1 space-y-1.5">
                    {data.categorias.map((c, i) => (
                      <li key={i} className="flex items-center gap-2 text-caption">
                        <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: COLORES_CATEGORIA[i % 6] }} />
                        <span className="min-w-0 flex-1 break-words text-clay-ink">{c.categoria}</span>
                        <span className="text-clay-muted">{textoParticipacion(c.pct)}</span>
                        <span className="whitespace-nowrap font-semibold text-clay-ink">{formatCOPConMenos(c.total)}</span>
                      </li>
                    ))}
                  </ul>
                </div>
              )}
            </Tarjeta>

            <Tarjeta titulo="Ventas por hora">
              {!data ? (
                <Skeleton className="h-36 w-full" />
              ) : (
                <>
                  <AreaChart values={data.horas.map((x) => x.total)} height={150} color="#10b981" />
                  <div className="mt-1 flex justify-between text-micro text-clay-soft">
                    {['12 AM', '6 AM', '12 PM', '6 PM', '12 AM'].map((t, i) => (
                      <span key={i}>{t}</span>
                    ))}
                  </div>
                </>
              )}
            </Tarjeta>
          </div>

          <div className="grid gap-5 lg:grid-cols-2">
            <Tarjeta
              titulo="Productos más vendidos"
              accion={
                <Link to="/reportes" className="text-caption font-semibold text-brand-600 hover:underline">
                  Ver todos
                </Link>
              }
            >
              {!data ? (
                <Skeleton className="h-36 w-full" />
              ) : data.topProductos.length === 0 ? (
                <p className="py-8 text-center text-caption text-clay-muted">Aún no hay ventas este mes</p>
              ) : (
                <ol className="space-y-2.5">
                  {data.topProductos.map((p, i) => (
                    <li key={p.nombre} className="flex items-center gap-3">
                      <span className="w-4 text-caption font-bold text-clay-soft">{i + 1}</span>
                      <Miniatura nombre={p.nombre} categoria={p.categoria} posicion={i} />
                      <div className="min-w-0 flex-1">
                        <p className="truncate text-caption font-semibold text-clay-ink">{p.nombre}</p>
                        <div className="mt-1 h-1.5 rounded-full bg-clay-sunken">
                          <div
                            className="h-1.5 rounded-full bg-emerald-500"
                            style={{ width: `${(Math.max(0, p.unidades) / maxUnidades) * 100}%` }}
                          />
                        </div>
                      </div>
                      <div className="text-right">
                        <p className="text-caption font-semibold text-clay-ink">{formatCOPConMenos(p.total)}</p>
                        <p className="text-micro text-clay-muted">{numeroCO(p.unidades)} und</p>
                      </div>
                    </li>
                  ))}
                </ol>
              )}
            </Tarjeta>

            <Tarjeta
              titulo="Actividad reciente"
              accion={
                <Link to="/facturas" className="text-caption font-semibold text-brand-600 hover:underline">
                  Ver todo
                </Link>
              }
            >
              {!data ? (
                <Skeleton className="h-36 w-full" />
              ) : data.actividad.length === 0 ? (
                <p className="py-8 text-center text-caption text-clay-muted">Sin movimientos todavía</p>
              ) : (
                <ul className="space-y-2.5">
                  {data.actividad.map((a, i) => {
                    const { icono: Icono, tinte } = ACTIVIDAD[a.tipo];
                    return (
                      <li key={i} className="flex items-center gap-3">
                        <span className={cn('flex h-8 w-8 shrink-0 items-center justify-center rounded-clay-sm', tinte)}>
                          <Icono className="h-4 w-4" aria-hidden="true" />
                        </span>
                        <div className="min-w-0 flex-1">
                          <p className="text-caption font-semibold text-clay-ink">{a.titulo}</p>
                          <p className="truncate text-micro text-clay-muted">{a.detalle}</p>
                        </div>
                        <span className="text-micro text-clay-soft">{haceCuanto(a.ts)}</span>
                      </li>
                    );
                  })}
                </ul>
              )}
            </Tarjeta>
          </div>
        </div>

        <div className="space-y-5">
          <Tarjeta titulo="Accesos rápidos">
            <div className="grid grid-cols-4 gap-2">
              {ACCIONES_RESTO.map((a) => {
                const Icono = a.icono;
                return (
                  <Link key={a.label} to={a.to} className="flex flex-col items-center gap-1 text-center">
                    <span className={cn('flex h-11 w-11 items-center justify-center rounded-clay-md', TINTES[a.tinte])}>
                      <Icono className="h-5 w-5" aria-hidden="true" />
                    </span>
                    <span className="text-micro text-clay-ink">{a.label}</span>
                  </Link>
                );
              })}
            </div>
          </Tarjeta>

          {promo && (
            <ClayCard padding="md" variant="brand" className="relative">
              <button
                type="button"
                aria-label="Cerrar"
                onClick={() => setPromo(false)}
                className="absolute right-2 top-2 flex h-7 w-7 items-center justify-center rounded-full hover:bg-white/20"
              >
                <X className="h-4 w-4" aria-hidden="true" />
              </button>
              <p className="text-body font-semibold">¡Impulsá tu negocio!</p>
              <p className="mt-1 text-caption opacity-90">Descubrí estadísticas avanzadas y tomá mejores decisiones.</p>
              <Link to="/reportes" className="mt-3 inline-block text-caption font-semibold underline">
                Ver reportes →
              </Link>
            </ClayCard>
          )}

          <Tarjeta titulo="Recordatorios">
            {data && (
              <ul className="space-y-2">
                {data.recordatorios.stockBajo > 0 && (
                  <li className="flex items-center gap-3">
                    <div className="min-w-0 flex-1">
                      <p className="text-caption font-semibold text-clay-ink">
                        {data.recordatorios.stockBajo} producto(s) bajo en inventario
                      </p>
                      <p className="text-micro text-clay-muted">Revisá tu inventario</p>
                    </div>
                    <Link to="/inventario" className="text-caption font-semibold text-brand-600">
                      Ver
                    </Link>
                  </li>
                )}
                {data.recordatorios.porCobrarCount > 0 && (
                  <li className="flex items-center gap-3">
                    <div className="min-w-0 flex-1">
                      <p className="text-caption font-semibold text-clay-ink">
                        {data.recordatorios.porCobrarCount} factura(s) por cobrar
                      </p>
                      <p className="text-micro text-clay-muted">Total: {formatCOP(data.recordatorios.porCobrarTotal)}</p>
                    </div>
                    <Link to="/cartera" className="text-caption font-semibold text-brand-600">
                      Ver
                    </Link>
                  </li>
                )}
                {data.recordatorios.stockBajo === 0 && data.recordatorios.porCobrarCount === 0 && (
                  <li className="flex items-center gap-2 text-caption text-clay-muted">
                    <ListChecks className="h-4 w-4 text-emerald-600" aria-hidden="true" /> Todo al día, sin pendientes.
                  </li>
                )}
              </ul>
            )}
          </Tarjeta>

          <Tarjeta titulo="Estado del negocio" accion={<ClayBadge tone="success">Operativo</ClayBadge>}>
            <dl className="space-y-2 text-caption">
              <div className="flex justify-between">
                <dt className="text-clay-muted">Conexión a internet</dt>
                <dd className={cn('font-semibold', enLinea ? 'text-emerald-600' : 'text-rose-600')}>
                  {enLinea ? 'Conectado' : 'Sin conexión'}
                </dd>
              </div>
              <div className="flex justify-between">
                <dt className="text-clay-muted">Base de datos</dt>
                <dd className="font-semibold text-emerald-600">Local · activa</dd>
              </div>
              <div className="flex justify-between">
                <dt className="text-clay-muted">Sincronización</dt>
                <dd className="font-semibold text-emerald-600">Al día</dd>
              </div>
            </dl>
          </Tarjeta>
        </div>
      </div>
    </div>
  );
}
