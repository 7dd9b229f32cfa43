import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import {
  BookOpen,
  ExternalLink,
  Flame,
  LayoutGrid,
  List,
  Percent,
  Plus,
  Search,
  SlidersHorizontal,
  Upload,
  UtensilsCrossed,
} from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClaySelect } from '../../components';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { Paginador, totalPaginas } from '../../components/Paginador';
import { ClayGridSkeleton, ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { Leido } from '../../components/Leido';
import { fotoDeProducto, gradienteProducto } from '../../domain/catalogo/fotos';
import {
  FILTRO_MENU_INICIAL,
  SIN_CATEGORIA_MENU,
  categoriasMenu,
  clavesCatalogo,
  consultarIvas,
  consultarProductosMenu,
  esMasVendido,
  filtrarMenu,
  umbralMasVendido,
  type EstadoMenu,
  type FiltroMenu,
  type OrdenMenu,
  type ProductoMenu,
} from '../../domain/catalogo/menu-admin';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { CartaEnVentana, useVerCarta } from '../carta/CartaEnVentana';
import { MiniaturaProducto } from '../productos/MiniaturaProducto';
import { ModificadoresSheet } from './ModificadoresSheet';
import { NuevoProductoSheet } from './NuevoProductoSheet';
import { ProductoPanel } from './ProductoPanel';
import { TONOS_BADGE } from './tonos';

const POR_PAGINA = 12;

function FotoTarjeta({ producto, posicion }: { producto: ProductoMenu; posicion: number }) {
  const src = fotoDeProducto(producto.nombre, producto.categoria_menu);
  const [fallo, setFallo] = useState<string | null>(null);
  return (
    <div className={cn('relative flex aspect-[4/3] items-center justify-center overflow-hidden text-white/80', gradienteProducto(posicion))}>
      <UtensilsCrossed className="h-8 w-8" aria-hidden="true" />
      {src !== null && fallo !== src && (
        <img src={src} alt="" loading="lazy" onError={() => setFallo(src)} className="absolute inset-0 h-full w-full object-cover" />
      )}
    </div>
  );
}

function EstadoTexto({ activo }: { activo: boolean }) {
  return (
    <span className={cn('text-micro font-semibold', activo ? 'text-emerald-600' : 'text-clay-soft')}>
      {activo ? 'Activo' : 'Inactivo'}
    </span>
  );
}

/** The restaurant's menu administration: its dishes with their figures, categories, options and recipes. */
export default function MenuPage() {
  const ctx = useContexto();
  // The margins link shows only to whom its screen would open: `/margenes` needs `reportes`. The page
  // names that permission itself, since the screen list belongs to the app above it (it loads this page).
  const usuario = useAuth((s) => s.usuario);
  const can = useAuth((s) => s.can);
  const verMargenes = usuario !== null && can('reportes');
  const { data: productos } = useQuery({
    queryKey: clavesCatalogo.productos(ctx.empresaId),
    queryFn: () => consultarProductosMenu(ctx),
    enabled: ctx.empresaId != null,
  });
  const { data: ivas } = useQuery({
    queryKey: clavesCatalogo.ivas(ctx.empresaId),
    queryFn: () => consultarIvas(ctx),
  });
  // A new dish starts from the lowest VAT rate: it waits for the rates, never the empty stand-in.
  const tarifasLeidas = ivas !== undefined;
  const [filtro, setFiltro] = useState<FiltroMenu>(FILTRO_MENU_INICIAL);
  const [pagina, setPagina] = useState(1);
  const [vista, setVista] = useState<'grilla' | 'lista'>('grilla');
  const [seleccionId, setSeleccionId] = useState<number | null>(null);
  const [nuevo, setNuevo] = useState(false);
  const [modificadores, setModificadores] = useState(false);
  const panel = useRef<HTMLDivElement>(null);

  const filas = productos ?? [];
  const chips = categoriasMenu(filas);
  const nombresCategorias = chips.map((c) => c.categoria);
  const sugerencias = nombresCategorias.filter((c) => c !== SIN_CATEGORIA_MENU || filas.some((p) => p.categoria_menu === c));
  const filtrados = filtrarMenu(filas, filtro);
  const actual = Math.min(pagina, totalPaginas(filtrados.length, POR_PAGINA));
  const visibles = filtrados.slice((actual - 1) * POR_PAGINA, actual * POR_PAGINA);
  const umbral = umbralMasVendido(filas);
  const cargando = productos === undefined;
  const seleccionado = filas.find((p) => p.id === seleccionId) ?? null;
  const tonoDe = (p: ProductoMenu) => Math.max(0, nombresCategorias.indexOf(p.categoria_menu || SIN_CATEGORIA_MENU));

  // On narrow screens the panel sits under the list: bring it into view when a dish is chosen.
  useEffect(() => {
    if (seleccionId !== null && typeof window !== 'undefined' && window.innerWidth < 1280) {
      panel.current?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    }
  }, [seleccionId]);

  const filtrar = (cambios: Partial<FiltroMenu>) => {
    setFiltro((f) => ({ ...f, ...cambios }));
    setPagina(1);
  };
  const limpiar = () => filtrar({ busqueda: '', categoria: null, estado: 'todos' });

  // In a browser, in this same tab: a new tab could not open the database this one holds.
  const carta = useVerCarta();

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="flex items-center gap-2 text-h1 font-bold text-clay-ink">
            <BookOpen className="h-6 w-6 text-amber-500" aria-hidden="true" />
            Menú
          </h1>
          <p className="text-body text-clay-muted">Administrá tu menú, categorías y precios</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <ClayButton type="button" variant="soft" onClick={() => setModificadores(true)}>
            <SlidersHorizontal className="h-4 w-4" aria-hidden="true" />
            Modificadores
          </ClayButton>
          {verMargenes && (
            <Link
              to="/margenes"
              className="inline-flex h-10 items-center gap-2 rounded-clay-md bg-clay-sunken px-4 text-body font-semibold text-clay-ink tap-safe"
            >
              <Percent className="h-4 w-4" aria-hidden="true" />
              Márgenes
            </Link>
          )}
          <ClayButton type="button" variant="soft" onClick={carta.ver}>
            <ExternalLink className="h-4 w-4" aria-hidden="true" />
            Ver carta
          </ClayButton>
          <Link
            to="/productos"
            className="inline-flex h-10 items-center gap-2 rounded-clay-md bg-clay-sunken px-4 text-body font-semibold text-clay-ink tap-safe"
          >
            <Upload className="h-4 w-4" aria-hidden="true" />
            Importar
          </Link>
          <ClayButton type="button" disabled={!tarifasLeidas} onClick={() => setNuevo(true)}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Agregar producto
          </ClayButton>
        </div>
      </div>

      <div role="group" aria-label="Categorías" className="flex flex-wrap gap-2">
        <ClayChip active={filtro.categoria === null} onSelect={() => filtrar({ categoria: null })}>
          Todas{' '}
          <span className="opacity-75">
            <Leido de={productos}>{(p) => p.length}</Leido>
          </span>
        </ClayChip>
        {chips.map((c) => (
          <ClayChip key={c.categoria} active={filtro.categoria === c.categoria} onSelect={() => filtrar({ categoria: c.categoria })}>
            {c.categoria} <span className="opacity-75">{c.cantidad}</span>
          </ClayChip>
        ))}
      </div>

      <div className="grid items-start gap-5 xl:grid-cols-[1fr_24rem]">
        <div className="min-w-0 space-y-4">
          <ClayCard padding="sm" className="grid gap-3 md:grid-cols-[1fr_10rem_10rem_auto_auto]">
            <ClayInput
              aria-label="Buscar producto"
              placeholder="Buscar producto…"
              startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
              value={filtro.busqueda}
              onChange={(e) => filtrar({ busqueda: e.target.value })}
            />
            <ClaySelect aria-label="Estado" value={filtro.estado} onChange={(e) => filtrar({ estado: e.target.value as EstadoMenu })}>
              <option value="todos">Estado: Todos</option>
              <option value="activos">Activos</option>
              <option value="inactivos">Inactivos</option>
            </ClaySelect>
            <ClaySelect aria-label="Ordenar" value={filtro.orden} onChange={(e) => filtrar({ orden: e.target.value as OrdenMenu })}>
              <option value="vendidos">Más vendidos</option>
              <option value="nombre">Nombre</option>
              <option value="precio">Precio</option>
            </ClaySelect>
            <div role="group" aria-label="Vista" className="flex items-center gap-1">
              <ClayChip active={vista === 'grilla'} aria-label="Ver en grilla" onSelect={() => setVista('grilla')}>
                <LayoutGrid className="h-4 w-4" aria-hidden="true" />
              </ClayChip>
              <ClayChip active={vista === 'lista'} aria-label="Ver en lista" onSelect={() => setVista('lista')}>
                <List className="h-4 w-4" aria-hidden="true" />
              </ClayChip>
            </div>
            <ClayButton type="button" variant="ghost" onClick={limpiar}>
              Limpiar filtros
            </ClayButton>
          </ClayCard>

          {cargando ? (
            vista === 'grilla' ? (
              <ClayGridSkeleton items={8} />
            ) : (
              <ClayCard padding="none">
                <ClayTableSkeleton rows={8} cols={6} />
              </ClayCard>
            )
          ) : filas.length === 0 ? (
            <ClayCard>
              <ClayEmptyState
                title="Tu carta está vacía"
                description="Cargá tu primer plato o traé el menú de ejemplo para ver cómo queda."
                action={
                  <ClayButton type="button" disabled={!tarifasLeidas} onClick={() => setNuevo(true)}>
                    <Plus className="h-4 w-4" aria-hidden="true" />
                    Nuevo plato
                  </ClayButton>
                }
              />
            </ClayCard>
          ) : filtrados.length === 0 ? (
            <ClayCard>
              <ClayEmptyState
                title="Ningún plato coincide"
                description="Ajustá la búsqueda o la categoría."
                action={
                  <ClayButton type="button" variant="soft" onClick={limpiar}>
                    Limpiar filtros
                  </ClayButton>
                }
              />
            </ClayCard>
          ) : vista === 'grilla' ? (
            <ul aria-label="Productos del menú" className="grid grid-cols-2 gap-3 sm:grid-cols-3 2xl:grid-cols-4">
              {visibles.map((p, i) => (
                <li key={p.id}>
                  <button
                    type="button"
                    aria-pressed={seleccionId === p.id}
                    onClick={() => setSeleccionId(p.id)}
                    className={cn(
                      'w-full overflow-hidden rounded-clay-lg bg-clay-surface text-left shadow-clay transition-all tap-safe hover:shadow-clay-md',
                      seleccionId === p.id && 'ring-2 ring-brand-500',
                    )}
                  >
                    <FotoTarjeta producto={p} posicion={i} />
                    <div className="space-y-1 p-3">
                      <span className={cn('inline-block rounded-clay-sm px-2 py-0.5 text-micro font-semibold', TONOS_BADGE[tonoDe(p) % TONOS_BADGE.length])}>
                        {p.categoria_menu || SIN_CATEGORIA_MENU}
                      </span>
                      <p className="line-clamp-2 font-semibold text-clay-ink">{p.nombre}</p>
                      <p className="font-bold text-clay-ink">{formatCOP(p.precio_venta)}</p>
                      <div className="flex items-center justify-between gap-2">
                        {esMasVendido(p, umbral) ? (
                          <span className="inline-flex items-center gap-1 text-micro font-semibold text-orange-600">
                            <Flame className="h-3 w-3" aria-hidden="true" />
                            Más vendido
                          </span>
                        ) : (
                          <span />
                        )}
                        <EstadoTexto activo={p.activo === 1} />
                      </div>
                    </div>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <ClayCard padding="none">
              <ul aria-label="Productos del menú" className="divide-y divide-clay-line">
                {visibles.map((p, i) => (
                  <li key={p.id}>
                    <button
                      type="button"
                      aria-pressed={seleccionId === p.id}
                      onClick={() => setSeleccionId(p.id)}
                      className={cn('flex w-full items-center gap-3 px-4 py-3 text-left tap-safe hover:bg-clay-sunken/60', seleccionId === p.id && 'bg-brand-50')}
                    >
                      <MiniaturaProducto nombre={p.nombre} categoria={p.categoria_menu} posicion={i} icono={UtensilsCrossed} />
                      <div className="min-w-0 flex-1">
                        <p className="truncate font-semibold text-clay-ink">{p.nombre}</p>
                        <p className="truncate text-caption text-clay-muted">
                          {p.categoria_menu || SIN_CATEGORIA_MENU} · {p.vendidos30} vendidos
                        </p>
                      </div>
                      <span className="font-semibold text-clay-ink">{formatCOP(p.precio_venta)}</span>
                      <EstadoTexto activo={p.activo === 1} />
                    </button>
                  </li>
                ))}
              </ul>
            </ClayCard>
          )}

          {!cargando && filtrados.length > 0 && (
            <ClayCard padding="none">
              <Paginador pagina={actual} porPagina={POR_PAGINA} total={filtrados.length} nombre="productos" onPagina={setPagina} />
            </ClayCard>
          )}
        </div>

        <div ref={panel} className="xl:sticky xl:top-4">
          {seleccionado ? (
            <ProductoPanel
              key={seleccionado.id}
              producto={seleccionado}
              ivas={ivas ?? []}
              categorias={sugerencias}
              tono={tonoDe(seleccionado)}
              onCerrar={() => setSeleccionId(null)}
              onSeleccionar={setSeleccionId}
            />
          ) : (
            <ClayCard padding="lg" className="hidden text-center xl:block">
              <UtensilsCrossed className="mx-auto h-8 w-8 text-clay-soft" aria-hidden="true" />
              <h2 className="mt-3 text-h2 font-semibold text-clay-ink">Editá tu menú</h2>
              <p className="mt-1 text-caption text-clay-muted">Tocá un producto para ver su detalle, precio, modificadores e insumos.</p>
              <ClayButton type="button" className="mt-4" disabled={!tarifasLeidas} onClick={() => setNuevo(true)}>
                <Plus className="h-4 w-4" aria-hidden="true" />
                Agregar producto
              </ClayButton>
            </ClayCard>
          )}
        </div>
      </div>

      <NuevoProductoSheet open={nuevo} ivas={ivas ?? []} categorias={sugerencias} onClose={() => setNuevo(false)} onCreado={setSeleccionId} />
      <ModificadoresSheet open={modificadores} onClose={() => setModificadores(false)} />
      {carta.abierta && <CartaEnVentana volver="Volver al menú" onVolver={carta.cerrar} />}
    </div>
  );
}
