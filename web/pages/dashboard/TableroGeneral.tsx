import { useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import {
  BadgeDollarSign,
  Banknote,
  BookOpen,
  FileCheck,
  FileText,
  Package,
  Receipt,
  ScanBarcode,
  ScanText,
  Sparkles,
  TrendingDown,
  TrendingUp,
  UserPlus,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { ClayButton, ClayCard, useToast } from '../../components';
import { ClayStat } from '../../components/ClayStat';
import { CifraEnEspera, Leido } from '../../components/Leido';
import { useCountUp } from '../../components/contador';
import { useFadeIn, useStaggerIn } from '../../components/motion';
import { admiteDatosDemo, cargarDatosDemo } from '../../domain/ajustes/demo';
import { clavesReportes, consultarResumenTablero, consultarTendencia } from '../../domain/reportes/consultas';
import { etiquetaMes } from '../../domain/reportes/periodos';
import { conteoConAnuladas, numeroCO, redondear } from '../../domain/reportes/numeros';
import { capitalizar } from '../../domain/valores';
import { horaLocal, mesActual } from '../../domain/tiempo';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { useEmpresa, useNombreNegocio } from '../../state/empresa';
import { formatCOP, formatCOPConMenos } from '../../components/format';
import { ListaAlertas } from './ListaAlertas';
import { ComparacionMes, GraficoVentasGastos } from './Tendencia';
import { TourBienvenida } from './TourBienvenida';

type Acento = 'brand' | 'coral' | 'amber' | 'sky' | 'violet';

interface AccionTablero {
  label: string;
  descripcion: string;
  icono: LucideIcon;
  to: string;
  acento: Acento;
  primaria?: boolean;
}

export const ACCIONES_TABLERO: readonly AccionTablero[] = [
  { label: 'Vender', descripcion: 'Emitir factura al instante', icono: ScanBarcode, to: '/pos', acento: 'brand', primaria: true },
  { label: 'Registrar gasto', descripcion: 'Escaneá la factura con foto', icono: ScanText, to: '/gastos', acento: 'coral' },
  { label: 'Ver cuánto debés', descripcion: 'IVA del mes y utilidad', icono: FileText, to: '/reportes', acento: 'amber' },
  { label: 'Agregar producto', descripcion: 'Lo que vendés', icono: Package, to: '/productos', acento: 'sky' },
  { label: 'Nuevo cliente', descripcion: 'Para facturas con nombre', icono: UserPlus, to: '/clientes', acento: 'violet' },
  { label: 'Pagar nómina', descripcion: 'Empleados con aportes', icono: BadgeDollarSign, to: '/nomina', acento: 'brand' },
  { label: 'Conciliar banco', descripcion: 'Subí el extracto CSV', icono: Banknote, to: '/banco', acento: 'sky' },
  { label: 'Numeración DIAN', descripcion: 'Resoluciones', icono: FileCheck, to: '/resoluciones', acento: 'amber' },
];

const TILES: Record<Acento, string> = {
  brand: 'bg-brand-100 text-brand-700',
  coral: 'bg-red-100 text-accent-coral',
  amber: 'bg-amber-100 text-amber-700',
  sky: 'bg-sky-100 text-accent-sky',
  violet: 'bg-violet-100 text-accent-violet',
};

/** "Buenos días" before noon, "Buenas tardes" before seven, then "Buenas noches" (local hour). */
export function saludo(hora: number): string {
  if (hora < 12) return 'Buenos días';
  if (hora < 19) return 'Buenas tardes';
  return 'Buenas noches';
}

/** A count as it counts up: whole, and a month whose notes took more invoices off than it made with the minus sign. */
const entero = (n: number) => numeroCO(redondear(n));

function Cifra({ valor, formato }: { valor: number; formato: (n: number) => string }) {
  const ref = useCountUp<HTMLSpanElement>(valor, formato);
  return <span ref={ref}>{formato(0)}</span>;
}

function Ilustracion() {
  return (
    <svg viewBox="0 0 220 120" className="h-28 w-auto" aria-hidden="true">
      <rect x="8" y="30" width="70" height="60" rx="10" className="fill-white" opacity="0.9" />
      <rect x="18" y="42" width="40" height="5" rx="2.5" className="fill-brand-200" />
      <rect x="18" y="54" width="50" height="5" rx="2.5" className="fill-brand-100" />
      <rect x="18" y="66" width="30" height="5" rx="2.5" className="fill-brand-100" />
      <rect x="82" y="6" width="62" height="108" rx="12" className="fill-clay-ink" />
      <rect x="87" y="14" width="52" height="92" rx="8" className="fill-white" />
      <text x="113" y="48" textAnchor="middle" fontSize="11" fontWeight="700" className="fill-clay-ink">
        $12.500
      </text>
      <rect x="93" y="70" width="40" height="20" rx="6" className="fill-brand-500" />
      <text x="113" y="84" textAnchor="middle" fontSize="8" fontWeight="700" fill="#fff">
        VENDER
      </text>
      <rect x="150" y="52" width="62" height="40" rx="8" className="fill-violet-300" />
      <rect x="158" y="62" width="20" height="12" rx="3" className="fill-amber-200" />
      <rect x="158" y="80" width="40" height="4" rx="2" className="fill-white" opacity="0.8" />
    </svg>
  );
}

function Seccion({ titulo, children }: { titulo: string; children: ReactNode }) {
  return (
    <section className="space-y-3">
      <h2 className="text-h2 font-semibold text-clay-ink">{titulo}</h2>
      {children}
    </section>
  );
}

/** The dashboard of every vertical but restaurants: greeting, alerts, actions and the month. */
export function TableroGeneral() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const queryClient = useQueryClient();
  const toast = useToast();
  const { empresa } = useEmpresa();
  const nombre = useNombreNegocio();
  const [cargando, setCargando] = useState(false);

  const { data: resumen } = useQuery({
    queryKey: clavesReportes.resumen(ctx.empresaId),
    queryFn: () => consultarResumenTablero(ctx),
    enabled: activa,
  });
  const { data: tendencia } = useQuery({
    queryKey: clavesReportes.tendencia(ctx.empresaId),
    queryFn: () => consultarTendencia(ctx),
    enabled: activa,
  });

  const heroRef = useFadeIn<HTMLDivElement>();
  const accionesRef = useStaggerIn<HTMLDivElement>({ y: 16, stagger: 0.05 });
  const cifrasRef = useStaggerIn<HTMLDivElement>({ y: 18, stagger: 0.08 });

  // An empty company is one the read found empty, not one whose figures are still on their way. A
  // month whose only invoices are earlier ones its notes annulled still has invoices.
  const mostrarDemo =
    resumen !== undefined && resumen.facturasMes === 0 && resumen.anuladasMes === 0 && resumen.productosCount === 0;
  // A company linked to the cloud keeps real books there: sample rows would reach them for good.
  const ofrecerDemo = mostrarDemo && empresa !== undefined && admiteDatosDemo(empresa);

  async function cargarDemo() {
    setCargando(true);
    try {
      const r = await cargarDatosDemo(contextoActual());
      toast.celebrate('¡Todo listo para explorar!', `${r.productos} productos · ${r.facturas} facturas · ${r.empleados} empleados`);
      void queryClient.invalidateQueries();
    } catch (error) {
      toast.error('No se pudieron cargar', error);
    } finally {
      setCargando(false);
    }
  }

  return (
    <div className="space-y-6">
      <div ref={heroRef}>
        <ClayCard padding="lg" className="overflow-hidden bg-gradient-to-br from-brand-50 to-emerald-100">
          <Ilustracion />
          <p className="mt-3 text-micro font-semibold uppercase tracking-[0.2em] text-brand-700">{saludo(horaLocal(new Date()))}</p>
          <h1 className="text-display font-bold text-clay-ink">
            <Leido de={nombre} cargando={<CifraEnEspera className="h-10 w-48" />}>
              {(n) => n}
            </Leido>
          </h1>
          <p className="text-body text-clay-muted">{capitalizar(etiquetaMes(mesActual()))}</p>
        </ClayCard>
      </div>

      <ListaAlertas />

      {ofrecerDemo && (
        <ClayCard padding="lg" variant="brand" className="flex flex-col gap-3 sm:flex-row sm:items-center">
          <div className="flex-1">
            <h2 className="text-h2 font-semibold">¿Primera vez? Probá sin miedo</h2>
            <p className="text-body opacity-90">
              Te cargamos una tienda de ejemplo con productos, clientes y facturas para que practiques. Podés borrar todo
              después desde Ajustes.
            </p>
          </div>
          <ClayButton type="button" variant="soft" size="lg" loading={cargando} onClick={() => void cargarDemo()}>
            <Sparkles className="h-5 w-5" aria-hidden="true" />
            Cargar datos de prueba
          </ClayButton>
        </ClayCard>
      )}

      <Seccion titulo="¿Qué querés hacer?">
        <div ref={accionesRef} data-tour="quick-actions" className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          {ACCIONES_TABLERO.map((a) => {
            const Icono = a.icono;
            return (
              <Link key={a.to + a.label} to={a.to} className="block">
                <ClayCard
                  variant={a.primaria ? 'brand' : 'elevated'}
                  padding="md"
                  interactive
                  className="flex h-full items-start gap-3"
                >
                  <span
                    className={cn(
                      'flex h-10 w-10 shrink-0 items-center justify-center rounded-clay-md',
                      a.primaria ? 'bg-white/20 text-white' : TILES[a.acento],
                    )}
                  >
                    <Icono className="h-5 w-5" aria-hidden="true" />
                  </span>
                  <span className="min-w-0">
                    <span className="block text-body font-semibold">{a.label}</span>
                    <span className={cn('block text-caption', a.primaria ? 'opacity-90' : 'text-clay-muted')}>
                      {a.descripcion}
                    </span>
                  </span>
                </ClayCard>
              </Link>
            );
          })}
        </div>
      </Seccion>

      <Seccion titulo="Este mes">
        <div ref={cifrasRef} className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          <ClayStat
            label="Ventas"
            value={resumen && <Cifra valor={resumen.ventasMes} formato={formatCOPConMenos} />}
            icon={<TrendingUp className="h-5 w-5" aria-hidden="true" />}
            accent="brand"
          />
          <ClayStat
            label="Facturas"
            value={resumen && <Cifra valor={resumen.facturasMes} formato={entero} />}
            hint={
              resumen && resumen.anuladasMes > 0
                ? conteoConAnuladas(resumen.facturasMes, resumen.anuladasMes, 'emitida', 'emitidas')
                : 'emitidas'
            }
            icon={<Receipt className="h-5 w-5" aria-hidden="true" />}
            accent="sky"
          />
          <ClayStat
            label="Gastos"
            value={resumen && <Cifra valor={resumen.gastosMes} formato={formatCOP} />}
            icon={<TrendingDown className="h-5 w-5" aria-hidden="true" />}
            accent="coral"
          />
          <ClayStat
            label="Clientes"
            value={resumen && <Cifra valor={resumen.clientes} formato={entero} />}
            hint="registrados"
            icon={<Users className="h-5 w-5" aria-hidden="true" />}
            accent="violet"
          />
        </div>
      </Seccion>

      {!mostrarDemo && tendencia && resumen && (
        <Seccion titulo="Cómo viene el negocio">
          <div className="grid gap-3 lg:grid-cols-3">
            <ClayCard padding="md" className="lg:col-span-2">
              <p className="mb-2 text-caption font-medium text-clay-muted">Ventas vs gastos · últimos 6 meses</p>
              <GraficoVentasGastos serie={tendencia.serie} />
            </ClayCard>
            <ClayCard padding="md" className="divide-y divide-clay-line">
              <ComparacionMes label="Ventas del mes" actual={resumen.ventasMes} anterior={tendencia.ventasMesAnterior} />
              <ComparacionMes label="Gastos del mes" actual={resumen.gastosMes} anterior={tendencia.gastosMesAnterior} />
            </ClayCard>
          </div>
        </Seccion>
      )}

      <TourBienvenida />

      <div className="grid gap-3 sm:grid-cols-2">
        <ClayCard padding="md" variant="sunken">
          <p className="text-caption font-semibold text-clay-ink">Atajos POS</p>
          <p className="mt-1 text-caption text-clay-muted">
            <kbd className="rounded border border-clay-line px-1 font-mono">F1</kbd> producto ·{' '}
            <kbd className="rounded border border-clay-line px-1 font-mono">F2</kbd> cliente ·{' '}
            <kbd className="rounded border border-clay-line px-1 font-mono">F9</kbd> emitir
          </p>
        </ClayCard>
        <Link to="/ayuda" className="block">
          <ClayCard padding="md" variant="sunken" interactive className="flex items-center gap-3">
            <BookOpen className="h-5 w-5 text-accent-violet" aria-hidden="true" />
            <span>
              <span className="block text-caption font-semibold text-clay-ink">¿Dudas sobre un término?</span>
              <span className="block text-caption text-clay-muted">Guía rápida y glosario fiscal</span>
            </span>
          </ClayCard>
        </Link>
      </div>
    </div>
  );
}
