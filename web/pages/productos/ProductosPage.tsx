import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { AlertTriangle, CheckCircle2, Package, PackageX, Pencil, Plus, Search, Trash2 } from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, ClayInput, ClaySelect, useConfirm, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayStat } from '../../components/ClayStat';
import { Leido } from '../../components/Leido';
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
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { ChipCategoria, MiniaturaProducto, type TonoCategoria } from './MiniaturaProducto';
import { ProductoDetallePanel } from './ProductoDetallePanel';
import { ProductoDialog } from './ProductoDialog';
import { PestanasCatalogo, TablaCatalogo } from './TablaCatalogo';
import { useListaFiltrada } from './useListaFiltrada';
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
  const { data: productos } = useQuery({
    queryKey: clavesCatalogo.productos(ctx.empresaId),
    queryFn: () => consultarProductosMenu(ctx),
    enabled: ctx.empresaId != null,
  });
  const { data: ivas } = useQuery({
    queryKey: clavesCatalogo.ivas(ctx.empresaId),
    queryFn: () => consultarIvas(ctx),
  });
  const [seleccionId, setSeleccionId] = useState<number | null>(null);
  const [dialogo, setDialogo] = useState<{ producto: ProductoMenu | null } | null>(null);

  const filas = productos ?? [];
  const categorias = categoriasProductos(filas);
  const contadores = productos && contadoresProductos(productos);
  const { filtro, filtrar, filtrados, actual, visibles, setPagina } = useListaFiltrada<FiltroProductos, ProductoMenu>(
    FILTRO_PRODUCTOS_INICIAL,
    (f) => filtrarProductos(filas, f),
    POR_PAGINA,
  );
  const cargando = productos === undefined;
  // A product that left the list (deleted, or another company) closes the panel by itself.
  const seleccionado = filas.find((p) => p.id === seleccionId) ?? null;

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
      // Another product opened while the delete was on its way stays open.
      setSeleccionId((actual) => (actual === p.id ? null : actual));
      await refrescar(c.empresaId);
      toast.success('Producto eliminado', p.nombre);
    } catch (error) {
      toast.error('No se pudo eliminar', error);
    }
  }

  const nuevo = () => setDialogo({ producto: null });
  // A new product starts from the lowest VAT rate: it waits for the rates, never the empty stand-in.
  const tarifasLeidas = ivas !== undefined;

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-h1 font-bold text-clay-ink">Productos</h1>
        <div className="flex gap-2">
          <ClayButton type="button" disabled={!tarifasLeidas} onClick={nuevo}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Nuevo producto
          </ClayButton>
        </div>
      </div>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat label="Total productos" value={contadores?.total} hint="Todos los productos" accent="brand" icon={<Package className="h-5 w-5" />} />
        <ClayStat label="En venta" value={contadores?.enVenta} hint="Publicados y activos" accent="sky" icon={<CheckCircle2 className="h-5 w-5" />} />
        <ClayStat label="Stock bajo" value={contadores?.stockBajo} hint="Requieren atención" accent="amber" icon={<AlertTriangle className="h-5 w-5" />} />
        <ClayStat label="Sin stock" value={contadores?.sinStock} hint="Agotados" accent="coral" icon={<PackageX className="h-5 w-5" />} />
      </div>

      <div className="grid items-start gap-5 2xl:grid-cols-[1fr_22rem]">
        <ClayCard padding="none" className="min-w-0">
          <PestanasCatalogo
            etiqueta="Pestañas del catálogo"
            pestanas={PESTANAS_PRODUCTOS.map((t) => ({
              clave: t.clave,
              contenido: (
                <>
                  {t.label}{' '}
                  <span className="opacity-75">
                    <Leido de={productos}>{(p) => p.filter(t.incluye).length}</Leido>
                  </span>
                </>
              ),
            }))}
            activa={filtro.pestana}
            onElegir={(pestana) => filtrar({ pestana })}
          />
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

          <TablaCatalogo
            cargando={cargando}
            total={filas.length}
            filtradas={filtrados.length}
            vacio={{
              titulo: 'Tu catálogo está vacío',
              descripcion: 'Cargá tu primer producto y ya vas a poder venderlo desde el POS.',
              accion: 'Nuevo producto',
              onAccion: nuevo,
              enEspera: !tarifasLeidas,
            }}
            sinCoincidencias={{ titulo: 'Ningún producto coincide', descripcion: 'Cambiá la búsqueda o probá otra pestaña del catálogo.' }}
            columnas={['Producto', 'Código / SKU', 'Categoría', 'Tipo', 'Precio', 'Costo', 'Stock', 'Estado']}
            paginador={{ pagina: actual, porPagina: POR_PAGINA, nombre: 'productos', onPagina: setPagina }}
          >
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
                      <div className="min-w-0 max-w-[16rem]">
                        <p className="line-clamp-2 break-words font-semibold text-clay-ink">{p.nombre}</p>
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
          </TablaCatalogo>
        </ClayCard>

        <div className="2xl:sticky 2xl:top-4">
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
            <ClayCard padding="lg" className="hidden text-center 2xl:block">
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
        ivas={ivas ?? []}
        categorias={categorias.filter((c) => filas.some((p) => p.categoria_menu === c))}
        onClose={() => setDialogo(null)}
        onGuardado={setSeleccionId}
      />
    </div>
  );
}
