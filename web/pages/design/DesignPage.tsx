import { useCallback, useId, useState, type ReactNode } from 'react';
import {
  Banknote,
  Barcode,
  Calculator,
  Mail,
  Package,
  Plus,
  Search,
  ShoppingBag,
  TrendingUp,
} from 'lucide-react';
import { cn } from '../../components/cn';
import { ClayButton, ClayFAB, ClayIconButton } from '../../components/ClayButton';
import { ClayCard } from '../../components/ClayCard';
import { ClayInput, ClaySelect, ClayTextarea } from '../../components/ClayField';
import { ClayModal } from '../../components/ClayModal';
import { Skeleton, SkeletonText } from '../../components/Skeleton';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyInline, ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayProgress } from '../../components/ClayProgress';
import { ClayStat } from '../../components/ClayStat';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { ClayBottomNav, type ClayBottomNavItem } from './ClayBottomNav';
import { ClayTopBar } from './ClayTopBar';
import { EmptyBoxIllustration } from './EmptyBoxIllustration';

function DesignSection({ title, sub, children }: { title: string; sub?: string; children: ReactNode }) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId}>
      <div className="mb-4">
        <h2 id={headingId} className="text-h1 text-clay-ink">
          {title}
        </h2>
        {sub && <p className="text-caption text-clay-muted">{sub}</p>}
      </div>
      {children}
    </section>
  );
}

function Swatch({ name, className, dark = false }: { name: string; className: string; dark?: boolean }) {
  return (
    <div className={cn('relative h-20 rounded-clay-md', className)}>
      <span
        className={cn(
          'absolute bottom-2 left-2.5 text-micro font-semibold uppercase',
          dark ? 'text-white' : 'text-clay-ink',
        )}
      >
        {name}
      </span>
    </div>
  );
}

const SWATCHES: ReadonlyArray<{ name: string; className: string; dark?: boolean }> = [
  { name: 'clay-base', className: 'bg-clay-base border border-clay-line' },
  { name: 'clay-surface', className: 'bg-clay-surface shadow-clay' },
  { name: 'clay-sunken', className: 'bg-clay-sunken shadow-clay-inset-sm' },
  { name: 'clay-line', className: 'bg-clay-line' },
  { name: 'brand-500', className: 'bg-brand-500', dark: true },
  { name: 'brand-600', className: 'bg-brand-600', dark: true },
  { name: 'accent-coral', className: 'bg-accent-coral', dark: true },
  { name: 'accent-amber', className: 'bg-accent-amber', dark: true },
  { name: 'accent-violet', className: 'bg-accent-violet', dark: true },
  { name: 'accent-sky', className: 'bg-accent-sky', dark: true },
  { name: 'clay-ink', className: 'bg-clay-ink', dark: true },
  { name: 'clay-muted', className: 'bg-clay-muted', dark: true },
];

const CHIPS = ['hoy', 'semana', 'mes', 'año'] as const;

const NAV_PREVIEW: readonly ClayBottomNavItem[] = [
  { to: '/', label: 'Inicio', icon: TrendingUp, end: true },
  { to: '/pos', label: 'Vender', icon: Barcode },
  { to: '/facturas', label: 'Facturas', icon: Mail },
  { to: '/banco', label: 'Banco', icon: Banknote },
  { to: '/design', label: 'Más', icon: Plus },
];

/** A living sample sheet of the design system. It reads and writes no data. */
export default function DesignPage() {
  const [sheetOpen, setSheetOpen] = useState(false);
  const [chip, setChip] = useState<(typeof CHIPS)[number]>('hoy');
  const closeSheet = useCallback(() => setSheetOpen(false), []);

  return (
    <div className="mx-auto max-w-5xl space-y-10 px-4 py-6 pb-32">
      <DesignSection title="Tipografía" sub="Jerarquía usada en la app">
        <ClayCard className="space-y-3">
          <p className="text-display-lg">Display Lg 40</p>
          <p className="text-display">Display 32</p>
          <p className="text-h1">Heading 1 · 24</p>
          <p className="text-h2">Heading 2 · 20</p>
          <p className="text-body-lg">Body lg · 17 — el tono principal de lectura en cards hero.</p>
          <p className="text-body">Body · 15 — el que se usa en casi todo: tablas, descripciones, labels.</p>
          <p className="text-caption text-clay-muted">Caption · 13 — para hints y meta.</p>
          <p className="text-micro uppercase tracking-widest text-clay-soft">MICRO · 11 LETTER-SPACED</p>
        </ClayCard>
      </DesignSection>

      <DesignSection title="Paleta Ziriduvuz" sub="Fondo, superficies y tintes">
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
          {SWATCHES.map((swatch) => (
            <Swatch key={swatch.name} {...swatch} />
          ))}
        </div>
      </DesignSection>

      <DesignSection title="Botones" sub="4 variantes · 4 tamaños">
        <div className="space-y-4">
          <div className="flex flex-wrap items-center gap-3">
            <ClayButton variant="primary">Primario</ClayButton>
            <ClayButton variant="soft">Soft</ClayButton>
            <ClayButton variant="ghost">Ghost</ClayButton>
            <ClayButton variant="outline">Outline</ClayButton>
            <ClayButton variant="danger">Danger</ClayButton>
            <ClayButton variant="primary" loading>
              Cargando…
            </ClayButton>
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <ClayButton size="sm">Small</ClayButton>
            <ClayButton size="md">Medium</ClayButton>
            <ClayButton size="lg">Large</ClayButton>
            <ClayButton size="xl">Extra Large</ClayButton>
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <ClayIconButton variant="soft" aria-label="Buscar">
              <Search className="h-5 w-5" aria-hidden="true" />
            </ClayIconButton>
            <ClayIconButton variant="primary" aria-label="Nuevo">
              <Plus className="h-5 w-5" aria-hidden="true" />
            </ClayIconButton>
            <ClayIconButton variant="ghost" aria-label="Mail">
              <Mail className="h-5 w-5" aria-hidden="true" />
            </ClayIconButton>
          </div>
        </div>
      </DesignSection>

      <DesignSection title="Inputs" sub="Campos con look ziriduvuz hundido">
        <div className="grid gap-4 sm:grid-cols-2">
          <ClayInput name="nombre" label="Nombre" placeholder="Tu negocio" />
          <ClayInput
            name="buscar_producto"
            label="Buscar producto"
            placeholder="Arroz, aceite…"
            startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
          />
          <ClayInput name="total" label="Total" placeholder="0" endAdornment="COP" />
          <ClayInput name="error" label="Error" placeholder="…" error="Este campo es obligatorio" />
          <ClaySelect name="regimen" label="Régimen">
            <option>Simple</option>
            <option>Común</option>
            <option>No responsable</option>
          </ClaySelect>
          <ClayTextarea name="notas" label="Notas" placeholder="Comentarios…" rows={3} />
        </div>
      </DesignSection>

      <DesignSection title="Chips" sub="Filtros y selección rápida">
        <div className="flex flex-wrap gap-2">
          {CHIPS.map((name) => (
            <ClayChip key={name} active={chip === name} onSelect={() => setChip(name)}>
              {name}
            </ClayChip>
          ))}
        </div>
      </DesignSection>

      <DesignSection title="Badges" sub="Estados y etiquetas">
        <div className="flex flex-wrap items-center gap-2">
          <ClayBadge tone="neutral">neutral</ClayBadge>
          <ClayBadge tone="brand" dot>
            aceptada
          </ClayBadge>
          <ClayBadge tone="warn" dot>
            pendiente
          </ClayBadge>
          <ClayBadge tone="danger" dot>
            rechazada
          </ClayBadge>
          <ClayBadge tone="info">nueva</ClayBadge>
          <ClayBadge tone="violet">PRO</ClayBadge>
          <ClayBadge tone="warn" size="sm">
            DS
          </ClayBadge>
        </div>
      </DesignSection>

      <DesignSection title="Estadísticas KPI" sub="Cards para métricas del dashboard">
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-4">
          <ClayStat
            label="Ventas mes"
            value="$12.4M"
            delta={{ value: '+18%', positive: true }}
            icon={<TrendingUp className="h-5 w-5" aria-hidden="true" />}
            accent="brand"
          />
          <ClayStat
            label="Facturas"
            value="148"
            hint="12 pendientes"
            icon={<Barcode className="h-5 w-5" aria-hidden="true" />}
            accent="sky"
          />
          <ClayStat
            label="IVA a pagar"
            value="$2.1M"
            hint="Vence mar 24"
            icon={<Calculator className="h-5 w-5" aria-hidden="true" />}
            accent="amber"
          />
          <ClayStat
            label="Gastos"
            value="$5.8M"
            delta={{ value: '-4%', positive: false }}
            icon={<ShoppingBag className="h-5 w-5" aria-hidden="true" />}
            accent="coral"
          />
        </div>
      </DesignSection>

      <DesignSection title="Progress bar" sub="Barras ziriduvuz con inset">
        <ClayCard className="space-y-4">
          <ClayProgress label="Resolución DIAN" value={82} tone="amber" showValue />
          <ClayProgress label="Stock inventario" value={45} tone="brand" showValue />
          <ClayProgress label="Cuota régimen simple" value={95} tone="coral" showValue />
          <ClayProgress value={30} tone="sky" size="sm" />
        </ClayCard>
      </DesignSection>

      <DesignSection title="Cards" sub="3 variantes">
        <div className="grid gap-4 sm:grid-cols-3">
          <ClayCard>
            <p className="text-body font-semibold">Elevated</p>
            <p className="text-caption text-clay-muted">La card estándar con sombra multicapa.</p>
          </ClayCard>
          <ClayCard variant="sunken">
            <p className="text-body font-semibold">Sunken</p>
            <p className="text-caption text-clay-muted">Para secciones secundarias hundidas.</p>
          </ClayCard>
          <ClayCard variant="brand">
            <p className="text-body font-semibold">Brand</p>
            <p className="text-caption text-white/85">CTA principal en verde con glow.</p>
          </ClayCard>
        </div>
      </DesignSection>

      <DesignSection title="Skeleton loaders">
        <ClayCard>
          <div className="flex items-center gap-3">
            <Skeleton className="h-11 w-11 rounded-full" />
            <div className="flex-1 space-y-2">
              <Skeleton className="h-3.5 w-1/2" />
              <Skeleton className="h-3.5 w-1/3" />
            </div>
          </div>
          <SkeletonText lines={3} className="mt-4" />
        </ClayCard>
      </DesignSection>

      <DesignSection
        title="Esqueleto de tabla"
        sub="Reserva la geometría de la lista para que las filas no muevan la página al llegar"
      >
        <ClayCard padding="none">
          <ClayTableSkeleton rows={5} cols={5} />
        </ClayCard>
      </DesignSection>

      <DesignSection title="Empty state" sub="Pantalla completa: cuando la sección entera no tiene nada">
        <ClayCard>
          <ClayEmptyState
            illustration={<EmptyBoxIllustration />}
            title="Sin facturas todavía"
            description="Andá a Vender para emitir tu primera factura. Se cuenta sola."
            action={
              <ClayButton size="lg">
                <Plus className="h-5 w-5" aria-hidden="true" />
                Emitir primera factura
              </ClayButton>
            }
          />
        </ClayCard>
      </DesignSection>

      <DesignSection
        title="Vacío en línea"
        sub="Dentro de una tabla o panel. Siempre con salida: qué hacer o cómo volver"
      >
        <div className="grid gap-4 lg:grid-cols-2">
          <ClayCard padding="none">
            <ClayEmptyInline
              icon={Package}
              title="Tu catálogo está vacío"
              hint="Cargá tu primer producto y ya vas a poder venderlo desde el POS."
              action={
                <ClayButton size="sm">
                  <Plus className="h-4 w-4" aria-hidden="true" />
                  Nuevo producto
                </ClayButton>
              }
            />
          </ClayCard>
          <ClayCard padding="none">
            <ClayEmptyInline
              icon={Package}
              title="Ningún producto coincide"
              hint="Cambiá la búsqueda o probá otra pestaña del catálogo."
              action={
                <ClayButton size="sm" variant="soft">
                  Limpiar filtros
                </ClayButton>
              }
            />
          </ClayCard>
        </div>
      </DesignSection>

      <DesignSection title="Sheet / Dialog" sub="Bottom sheet en mobile, dialog centrado en desktop">
        <ClayButton onClick={() => setSheetOpen(true)}>Abrir sheet</ClayButton>
        <ClayModal
          open={sheetOpen}
          onClose={closeSheet}
          title="Confirmar anulación"
          description="Se va a emitir nota crédito por la factura SETP1 y se revierte el inventario."
          footer={
            <div className="flex justify-end gap-2">
              <ClayButton variant="ghost" onClick={closeSheet}>
                Cancelar
              </ClayButton>
              <ClayButton variant="danger" onClick={closeSheet}>
                Confirmar
              </ClayButton>
            </div>
          }
        >
          <div className="space-y-4 py-2">
            <ClaySelect name="motivo_dian" label="Motivo DIAN" defaultValue="2">
              <option value="1">Devolución parcial</option>
              <option value="2">Anulación de factura</option>
              <option value="3">Rebaja o descuento</option>
            </ClaySelect>
            <ClayTextarea name="descripcion" label="Descripción" defaultValue="Anulación de factura electrónica" />
          </div>
        </ClayModal>
      </DesignSection>

      <DesignSection title="Top bar + FAB" sub="Solo demo visual (no sticky aquí)">
        <div className="relative overflow-hidden rounded-clay-lg border border-clay-line bg-clay-base">
          <ClayTopBar
            title="Facturas"
            subtitle="148 este mes"
            back
            sticky={false}
            trailing={
              <ClayBadge tone="brand" dot>
                DIAN OK
              </ClayBadge>
            }
          />
          <div className="p-4 pb-24">
            <ClayCard variant="flat">
              <p className="text-body font-semibold">Contenido de ejemplo</p>
              <p className="text-caption text-clay-muted">FAB abajo a la derecha</p>
            </ClayCard>
          </div>
          <button
            type="button"
            aria-label="Nueva"
            className="absolute bottom-4 right-4 inline-flex h-14 w-14 items-center justify-center rounded-full bg-brand-500 text-white shadow-clay-brand transition-all hover:bg-brand-600 active:scale-[0.96] tap-safe"
          >
            <Plus className="h-6 w-6" aria-hidden="true" />
          </button>
        </div>
      </DesignSection>

      <DesignSection title="Bottom nav (preview)" sub="Solo visible en mobile — maximizá tu browser o achicá ventana">
        <div className="rounded-clay-lg border border-clay-line p-4">
          <p className="text-caption text-clay-muted">Contenido simulado. En móvil aparece la barra abajo.</p>
          <ClayBottomNav items={NAV_PREVIEW} />
        </div>
      </DesignSection>

      <ClayFAB icon={<Plus className="h-6 w-6" aria-hidden="true" />} aria-label="Nueva acción" />
    </div>
  );
}
