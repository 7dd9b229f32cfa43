import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { AlertTriangle, CheckCircle2, Package, PackageX, Pencil, Plus, Search, Trash2, Upload } from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, ClayInput, ClaySelect, useConfirm, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { Paginador, totalPaginas } from '../../components/Paginador';
import { ClayStat } from '../../components/ClayStat';
import { ClayTableScroll } from '../../components/ClayTableScroll';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import {
  clavesCatalogo,
  consultarIvas,
  consultarProductosMenu,
  eliminarProducto,
  type ProductoMenu,
} from '../../domain/catalogo/menu-admin';
import {
  ESTADOS_PRODUCTO,
  FILTRO_PRODUCTOS_INICIAL,
  PESTANAS_PRODUCTOS,
  categoriaProducto,
  categoriasProductos,
  contadoresProductos,
  estadoProducto,
  filtrarProductos,
  tipoProducto,
  type EstadoProducto,
  type FiltroProductos,
  type TipoFiltro,
} from '../../domain/catalogo/productos';
import { mensajeDeError } from '../../domain/errores';
import { cn } from '../../lib/cn';
import { contextoActual, useContexto } from '../../lib/contexto';
import { formatCOP } from '../../lib/format';
import { ChipCategoria, MiniaturaProducto, type TonoCategoria } from './MiniaturaProducto';
import { ProductoDetallePanel } from './ProductoDetallePanel';
import { ProductoDialog } from './ProductoDialog';
import { useRefrescarCatalogo } from './useRefrescarCatalogo';

const POR_PAGINA = 10;
const TONOS: readonly TonoCategoria[] = ['orange', 'emerald', 'sky', 'violet', 'rose', 'amber', 'teal'];

/** Stock as the table shows it: whole units (with the unit when it is not "UND"), "∞" without control. */
function textoStock(p: ProductoMenu): string {
  if (p.inventariable !== 1) return '∞';
  const n = Math.round(p.stock) + 0;
  return p.unidad_medida && p.unidad_medida !== 'UND' ? `${n} ${p.unidad_medida}` : String(n);
}

/** The catalogue of the active company: products, services and ingredients, with a side panel and one dialog. */
export default function ProductosPage() {
  const ctx = useContexto();
  const toast = useToast();
  const confirmar = useConfirm();
  const refrescar = useRefrescarCatalogo();
  const { data: productos, isPending } = useQuery({
    queryKey: clavesCatalogo.productos(ctx.empresaId),
    queryFn: () => consultarProductosMenu(ctx),
    enabled: ctx.empresaId != null,
  });
  const { data: ivas = [] } = useQuery({
    queryKey: clavesCatalogo.ivas(ctx.empresaId),
    queryFn: () => consultarIvas(ctx),
  });
  const [filtro, setFiltro] = useState<FiltroProductos>(FILTRO_PRODUCTOS_INICIAL);
  const [pagina, setPagina] = useState(1);
  const [seleccionId, setSeleccionId] = useState<number | null>(null);
  const [dialogo, setDialogo] = useState<{ producto: ProductoMenu | null } | null>(null);

  const filas = productos ?? [];
  const categorias = categoriasProductos(filas);
  const contadores = contadoresProductos(filas);
  const filtrados = filtrarProductos(filas, filtro);
  const actual = Math.min(pagina, totalPaginas(filtrados.length, POR_PAGINA));
  const visibles = filtrados.slice((actual - 1) * POR_PAGINA, actual * POR_PAGINA);
  const cargando = ctx.empresaId != null && isPending;
  // A product that left the list (deleted, or another company) closes the panel by itself.
  const seleccionado = filas.find((p) => p.id === seleccionId) ?? null;

  const filtrar = (cambios: Partial<FiltroProductos>) => {
    setFiltro((f) => ({ ...f, ...cambios }));
    setPagina(1);
  };

  async function borrar(p: ProductoMenu) {
    const ok = await confirmar({
      title: 'Eliminar producto',
      description: 'Se elimina permanentemente. El historial de ventas se conserva.',
      confirmLabel: 'Eliminar',
      tone: 'danger',
    });
    if (!ok) return;
    try {
      const c = contextoActual();
      await eliminarProducto(c, p.id);
      if (seleccionId === p.id) setSeleccionId(null);
      await refrescar(c.empresaId);
      toast.success('Producto eliminado', p.nombre);
    } catch (error) {
      toast.error('No se pudo eliminar', mensajeDeError(error));
    }
  }

  const nuevo = () => setDialogo({ producto: null });

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-h1 font-bold text-clay-ink">Productos</h1>
        <div className="flex gap-2">
          <ClayButton type="button" variant="soft" onClick={() => toast.info('Importar', 'El importador CSV está disponible en el catálogo.')}>
            <Upload className="h-4 w-4" aria-hidden="true" />
            Importar
          </ClayButton>
          <ClayButton type="button" onClick={nuevo}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Nuevo producto
          </ClayButton>
        </div>
      </div>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat label="Total productos" value={contadores.total} hint="Todos los productos" accent="brand" icon={<Package className="h-5 w-5" />} />
        <ClayStat label="En venta" value={contadores.enVenta} hint="Publicados y activos" accent="sky" icon={<CheckCircle2 className="h-5 w-5" />} />
        <ClayStat label="Stock bajo" value={contadores.stockBajo} hint="Requieren atención" accent="amber" icon={<AlertTriangle className="h-5 w-5" />} />
        <ClayStat label="Sin stock" value={contadores.sinStock} hint="Agotados" accent="coral" icon={<PackageX className="h-5 w-5" />} />
      </div>

      <div className="grid items-start gap-5 xl:grid-cols-[1fr_22rem]">
        <ClayCard padding="none" className="min-w-0">
          <div role="tablist" aria-label="Pestañas del catálogo" className="flex flex-wrap gap-2 p-4 pb-0">
            {PESTANAS_PRODUCTOS.map((t) => (
              <button
                key={t.clave}
                type="button"
                role="tab"
                aria-selected={filtro.pestana === t.clave}
                onClick={() => filtrar({ pestana: t.clave })}
                className={cn(
                  'rounded-clay-md px-3 py-1.5 text-caption font-semibold tap-safe',
                  filtro.pestana === t.clave ? 'bg-brand-500 text-white' : 'bg-clay-sunken text-clay-muted',
                )}
              >
                {t.label} <span className="opacity-75">{filas.filter(t.incluye).length}</span>
              </button>
            ))}
          </div>
          <div className="grid gap-3 p-4 md:grid-cols-[1fr_10rem_9rem_10rem]">
            <ClayInput
              aria-label="Buscar producto"
              placeholder="Buscar producto…"
              startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
              value={filtro.busqueda}
              onChange={(e) => filtrar({ busqueda: e.target.value })}
            />
            <ClaySelect
              aria-label="Categoría"
              value={filtro.categoria ?? ''}
              onChange={(e) => filtrar({ categoria: e.target.value === '' ? null : e.target.value })}
            >
              <option value="">Categoría: Todas</option>
              {categorias.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </ClaySelect>
            <ClaySelect aria-label="Tipo" value={filtro.tipo} onChange={(e) => filtrar({ tipo: e.target.value as TipoFiltro })}>
              <option value="todos">Tipo: Todos</option>
              <option value="producto">Producto</option>
              <option value="servicio">Servicio</option>
              <option value="insumo">Insumo</option>
            </ClaySelect>
            <ClaySelect
              aria-label="Estado"
              value={filtro.estado}
              onChange={(e) => filtrar({ estado: e.target.value as EstadoProducto | 'todos' })}
            >
              <option value="todos">Estado: Todos</option>
              <option value="en_venta">En venta</option>
              <option value="stock_bajo">Stock bajo</option>
              <option value="sin_stock">Sin stock</option>
              <option value="inactivo">No en venta</option>
            </ClaySelect>
          </div>

          {cargando ? (
            <ClayTableSkeleton rows={8} cols={7} />
          ) : filas.length === 0 ? (
            <ClayEmptyState
              title="Tu catálogo está vacío"
              description="Cargá tu primer producto y ya vas a poder venderlo desde el POS."
              action={
                <ClayButton type="button" onClick={nuevo}>
                  <Plus className="h-4 w-4" aria-hidden="true" />
                  Nuevo producto
                </ClayButton>
              }
            />
          ) : filtrados.length === 0 ? (
            <ClayEmptyState title="Ningún producto coincide" description="Cambiá la búsqueda o probá otra pestaña del catálogo." />
          ) : (
            <ClayTableScroll>
              <table className="w-full min-w-[760px] text-left text-body">
                <thead className="border-y border-clay-line text-caption text-clay-muted">
                  <tr>
                    <th className="px-4 py-3 font-medium">Producto</th>
                    <th className="px-4 py-3 font-medium">Código / SKU</th>
                    <th className="px-4 py-3 font-medium">Categoría</th>
                    <th className="px-4 py-3 font-medium">Tipo</th>
                    <th className="px-4 py-3 font-medium">Precio</th>
                    <th className="px-4 py-3 font-medium">Costo</th>
                    <th className="px-4 py-3 font-medium">Stock</th>
                    <th className="px-4 py-3 font-medium">Estado</th>
                    <th className="px-4 py-3">
                      <span className="sr-only">Acciones</span>
                    </th>
                  </tr>
                </thead>
                <tbody className="divide-y divide-clay-line">
                  {visibles.map((p, i) => {
                    const estado = ESTADOS_PRODUCTO[estadoProducto(p)];
                    const categoria = categoriaProducto(p);
                    return (
                      <tr
                        key={p.id}
                        onClick={() => setSeleccionId(p.id)}
                        aria-selected={seleccionId === p.id}
                        className={cn('cursor-pointer hover:bg-clay-sunken/60', seleccionId === p.id && 'bg-brand-50')}
                      >
                        <td className="px-4 py-3">
                          <div className="flex items-center gap-3">
                            <MiniaturaProducto nombre={p.nombre} categoria={p.categoria_menu} posicion={i} />
                            <div className="min-w-0">
                              <p className="truncate font-semibold text-clay-ink">{p.nombre}</p>
                              {p.descripcion && <p className="max-w-[16rem] truncate text-caption text-clay-muted">{p.descripcion}</p>}
                            </div>
                          </div>
                        </td>
                        <td className="px-4 py-3 text-caption text-clay-muted">{p.codigo ?? '—'}</td>
                        <td className="px-4 py-3">
                          <ChipCategoria categoria={categoria} posicion={categorias.indexOf(categoria)} tonos={TONOS} />
                        </td>
                        <td className="px-4 py-3 text-caption text-clay-muted">{tipoProducto(p)}</td>
                        <td className="px-4 py-3 font-semibold text-clay-ink">{formatCOP(p.precio_venta)}</td>
                        <td className="px-4 py-3 text-clay-muted">{p.costo > 0 ? formatCOP(p.costo) : '—'}</td>
                        <td className="px-4 py-3 text-clay-ink">{textoStock(p)}</td>
                        <td className="px-4 py-3">
                          <ClayBadge size="sm" dot tone={estado.tono}>
                            {estado.label}
                          </ClayBadge>
                        </td>
                        <td className="px-4 py-3">
                          <div className="flex justify-end gap-1" onClick={(e) => e.stopPropagation()}>
                            <ClayIconButton
                              type="button"
                              size="sm"
                              aria-label={`Editar ${p.nombre}`}
                              title="Editar"
                              onClick={() => setDialogo({ producto: p })}
                            >
                              <Pencil className="h-4 w-4" aria-hidden="true" />
                            </ClayIconButton>
                            <ClayIconButton
                              type="button"
                              size="sm"
                              aria-label={`Eliminar ${p.nombre}`}
                              title="Eliminar"
                              onClick={() => void borrar(p)}
                            >
                              <Trash2 className="h-4 w-4" aria-hidden="true" />
                            </ClayIconButton>
                          </div>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </ClayTableScroll>
          )}
          <Paginador pagina={actual} porPagina={POR_PAGINA} total={filtrados.length} nombre="productos" onPagina={setPagina} />
        </ClayCard>

        <div className="xl:sticky xl:top-4">
          {seleccionado ? (
            <ProductoDetallePanel
              key={seleccionado.id}
              producto={seleccionado}
              posicion={Math.max(0, visibles.indexOf(seleccionado))}
              categoria={categoriaProducto(seleccionado)}
              posicionCategoria={categorias.indexOf(categoriaProducto(seleccionado))}
              tonos={TONOS}
              onCerrar={() => setSeleccionId(null)}
              onEditar={() => setDialogo({ producto: seleccionado })}
            />
          ) : (
            <ClayCard padding="lg" className="hidden text-center xl:block">
              <Package className="mx-auto h-8 w-8 text-clay-soft" aria-hidden="true" />
              <h2 className="mt-3 text-h2 font-semibold text-clay-ink">Tu catálogo</h2>
              <p className="mt-1 text-caption text-clay-muted">Tocá un producto para ver su detalle, receta e inventario.</p>
            </ClayCard>
          )}
        </div>
      </div>

      <ProductoDialog
        open={dialogo !== null}
        producto={dialogo?.producto ?? null}
        ivas={ivas}
        categorias={categorias.filter((c) => filas.some((p) => p.categoria_menu === c))}
        onClose={() => setDialogo(null)}
        onGuardado={setSeleccionId}
      />
    </div>
  );
}
