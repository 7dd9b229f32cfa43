import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import {
  AlertTriangle,
  ArrowDownRight,
  ArrowUpRight,
  Boxes,
  CheckCircle2,
  Package,
  PackageX,
  Pencil,
  Plus,
  Search,
  Wallet,
} from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, ClayInput, ClaySelect } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayStat } from '../../components/ClayStat';
import { DonutChart } from '../../components/charts';
import {
  ESTADOS_STOCK,
  categoriaDe,
  categoriasDe,
  consultarMovimientosRecientes,
  contadoresInventario,
  esEntrada,
  estadoStock,
  filtrarInventario,
  itemsDeInventario,
  resumenPorCategoria,
  unDecimal,
  type EstadoStock,
  type FiltroInventario,
  type ItemInventario,
  type MovimientoReciente,
} from '../../domain/catalogo/inventario';
import { clavesCatalogo, consultarProductosMenu } from '../../domain/catalogo/menu-admin';
import { textoParticipacion } from '../../domain/reportes/numeros';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import { ChipCategoria, MiniaturaProducto, type TonoCategoria } from '../productos/MiniaturaProducto';
import { PestanasCatalogo, TablaCatalogo } from '../productos/TablaCatalogo';
import { useListaFiltrada } from '../productos/useListaFiltrada';
import { MovimientoDialog } from './MovimientoDialog';
import { NuevoInsumoDialog } from './NuevoInsumoDialog';

const POR_PAGINA = 8;
const TONOS: readonly TonoCategoria[] = ['rose', 'emerald', 'amber', 'sky', 'violet', 'pink', 'neutral'];
const COLOR_ESTADO: Record<EstadoStock, string> = {
  sin_stock: 'text-red-600',
  stock_bajo: 'text-amber-600',
  en_stock: 'text-emerald-600',
};

type Dialogo = { tipo: 'insumo' } | { tipo: 'movimiento'; preset: ItemInventario | null } | null;

function ResumenInventario({ items }: { items: ItemInventario[] | undefined }) {
  const { total, categorias } = resumenPorCategoria(items ?? []);
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Resumen de inventario</h2>
      {!items ? (
        <BloqueEnEspera />
      ) : items.length === 0 ? (
        <p className="py-6 text-center text-caption text-clay-muted">Sin insumos valorizados</p>
      ) : (
        <div className="mt-4 flex flex-col items-center gap-4">
          <DonutChart size={120} thickness={18} segments={categorias.map((c) => ({ value: Math.max(0, c.valor), color: c.color }))}>
            <span className="text-micro text-clay-muted">Total</span>
            <span className="text-caption font-bold text-clay-ink">{formatCOP(total)}</span>
          </DonutChart>
          <ul aria-label="Resumen de inventario" className="w-full space-y-2">
            {categorias.map((c) => (
              <li key={c.categoria} className="flex items-center gap-2 text-caption">
                <span aria-hidden="true" className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: c.color }} />
                <span className="min-w-0 flex-1 truncate text-clay-ink">{c.categoria}</span>
                <span className="text-clay-muted">{textoParticipacion(c.pct)}</span>
                <span className="font-semibold text-clay-ink">{formatCOP(c.valor)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </ClayCard>
  );
}

function AlertasStock({ contadores }: { contadores: { sinStock: number; stockBajo: number } | undefined }) {
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Alertas de stock</h2>
      <Leido de={contadores} cargando={<BloqueEnEspera lineas={2} />}>
        {(c) => <ListaAlertasStock {...c} />}
      </Leido>
    </ClayCard>
  );
}

function ListaAlertasStock({ sinStock, stockBajo }: { sinStock: number; stockBajo: number }) {
  return (
    <ul aria-label="Alertas de stock" className="mt-3 space-y-2">
      {sinStock > 0 && (
        <li className="flex items-start gap-3 rounded-clay-md bg-red-50 p-3">
          <PackageX className="mt-0.5 h-4 w-4 text-red-600" aria-hidden="true" />
          <div>
            <p className="text-caption font-semibold text-clay-ink">{sinStock} insumo(s) sin stock</p>
            <p className="text-micro text-clay-muted">Requieren compra inmediata</p>
          </div>
        </li>
      )}
      {stockBajo > 0 && (
        <li className="flex items-start gap-3 rounded-clay-md bg-amber-50 p-3">
          <AlertTriangle className="mt-0.5 h-4 w-4 text-amber-600" aria-hidden="true" />
          <div>
            <p className="text-caption font-semibold text-clay-ink">{stockBajo} insumo(s) con stock bajo</p>
            <p className="text-micro text-clay-muted">Por debajo del stock mínimo</p>
          </div>
        </li>
      )}
      {sinStock === 0 && stockBajo === 0 && (
        <li className="flex items-center gap-3 rounded-clay-md bg-emerald-50 p-3 text-caption font-semibold text-clay-ink">
          <CheckCircle2 className="h-4 w-4 text-emerald-600" aria-hidden="true" />
          Inventario al día 👍
        </li>
      )}
    </ul>
  );
}

function Movimientos({ movimientos, onNuevo }: { movimientos: MovimientoReciente[] | undefined; onNuevo: () => void }) {
  return (
    <ClayCard padding="lg">
      <h2 className="text-body-lg font-semibold text-clay-ink">Movimientos recientes</h2>
      {!movimientos ? (
        <BloqueEnEspera />
      ) : movimientos.length === 0 ? (
        <p className="py-6 text-center text-caption text-clay-muted">Sin movimientos aún</p>
      ) : (
        <ul aria-label="Movimientos recientes" className="mt-3 space-y-2">
          {movimientos.map((m) => {
            const entra = esEntrada(m);
            const Icono = entra ? ArrowUpRight : ArrowDownRight;
            return (
              <li key={m.id} className="flex items-center gap-3 text-caption">
                <span
                  aria-hidden="true"
                  className={cn(
                    'flex h-8 w-8 flex-shrink-0 items-center justify-center rounded-clay-md',
                    entra ? 'bg-emerald-100 text-emerald-700' : 'bg-red-100 text-red-700',
                  )}
                >
                  <Icono className="h-4 w-4" />
                </span>
                <div className="min-w-0 flex-1">
                  <p className="font-semibold text-clay-ink">{entra ? 'Entrada' : 'Salida'}</p>
                  <p className="truncate text-clay-muted">
                    {m.producto} · {unDecimal(Math.abs(m.cantidad))} {m.unidad}
                  </p>
                </div>
                <span className={cn('font-semibold', entra ? 'text-emerald-600' : 'text-red-600')}>
                  {entra ? '+' : '−'}
                  {formatCOP(Math.abs(m.cantidad) * m.costo_unit)}
                </span>
              </li>
            );
          })}
        </ul>
      )}
      <ClayButton type="button" variant="soft" className="mt-4 w-full" onClick={onNuevo}>
        <Plus className="h-4 w-4" aria-hidden="true" />
        Nuevo movimiento
      </ClayButton>
    </ClayCard>
  );
}

/** The stock of the company's inventory items: counters, table, value by category, alerts and movements. */
export default function InventarioPage() {
  const ctx = useContexto();
  const { data: productos } = useQuery({
    queryKey: clavesCatalogo.productos(ctx.empresaId),
    queryFn: () => consultarProductosMenu(ctx, 'inventario'),
    enabled: ctx.empresaId != null,
  });
  const { data: movimientos } = useQuery({
    queryKey: clavesCatalogo.movimientos(ctx.empresaId),
    queryFn: () => consultarMovimientosRecientes(ctx),
    enabled: ctx.empresaId != null,
  });
  const [dialogo, setDialogo] = useState<Dialogo>(null);

  const items = itemsDeInventario(productos ?? []);
  const categorias = categoriasDe(items);
  const contadores = productos && contadoresInventario(items);
  const { filtro, filtrar, filtrados, actual, visibles, setPagina } = useListaFiltrada<FiltroInventario, ItemInventario>(
    { categoria: null, busqueda: '', estado: 'todos' },
    (f) => filtrarInventario(items, f),
    POR_PAGINA,
  );
  const cargando = productos === undefined;
  const nuevoInsumo = () => setDialogo({ tipo: 'insumo' });
  const nuevoMovimiento = (preset: ItemInventario | null = null) => setDialogo({ tipo: 'movimiento', preset });

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-h1 font-bold text-clay-ink">Insumos</h1>
        <div className="flex gap-2">
          <ClayButton type="button" variant="soft" onClick={() => nuevoMovimiento()}>
            <Boxes className="h-4 w-4" aria-hidden="true" />
            Nuevo movimiento
          </ClayButton>
          <ClayButton type="button" onClick={nuevoInsumo}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Nuevo insumo
          </ClayButton>
        </div>
      </div>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat label="Total insumos" value={contadores?.total} hint="Todos los insumos" accent="brand" icon={<Package className="h-5 w-5" />} />
        <ClayStat label="Valor inventario" value={contadores && formatCOP(contadores.valor)} hint="Valor total actual" accent="sky" icon={<Wallet className="h-5 w-5" />} />
        <ClayStat label="Stock bajo" value={contadores?.stockBajo} hint="Requieren atención" accent="amber" icon={<AlertTriangle className="h-5 w-5" />} />
        <ClayStat label="Sin stock" value={contadores?.sinStock} hint="Agotados" accent="coral" icon={<PackageX className="h-5 w-5" />} />
      </div>

      <div className="grid items-start gap-5 2xl:grid-cols-[1fr_20rem]">
        <ClayCard padding="none" className="min-w-0">
          <PestanasCatalogo
            etiqueta="Categorías de insumos"
            pestanas={[null, ...categorias].map((c) => ({ clave: c, contenido: c ?? 'Todos' }))}
            activa={filtro.categoria}
            onElegir={(categoria) => filtrar({ categoria })}
          />
          <div className="grid gap-3 p-4 md:grid-cols-[1fr_11rem]">
            <ClayInput
              aria-label="Buscar insumo"
              placeholder="Buscar insumo por nombre o código…"
              startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
              value={filtro.busqueda}
              onChange={(e) => filtrar({ busqueda: e.target.value })}
            />
            <ClaySelect
              aria-label="Estado"
              value={filtro.estado}
              onChange={(e) => filtrar({ estado: e.target.value as FiltroInventario['estado'] })}
            >
              <option value="todos">Estado: Todos</option>
              <option value="en_stock">En stock</option>
              <option value="stock_bajo">Stock bajo</option>
              <option value="sin_stock">Sin stock</option>
            </ClaySelect>
          </div>

          <TablaCatalogo
            cargando={cargando}
            total={items.length}
            filtradas={filtrados.length}
            vacio={{
              titulo: 'Todavía no cargaste insumos',
              descripcion: 'Cargá tus materias primas para controlar el stock y descontarlo solo con vender.',
              accion: 'Nuevo insumo',
              onAccion: nuevoInsumo,
            }}
            sinCoincidencias={{ titulo: 'Ningún insumo coincide', descripcion: 'Cambiá la búsqueda, la categoría o el filtro de stock.' }}
            columnas={['Insumo', 'Categoría', 'Unidad', 'Stock', 'Mínimo', 'Valor unit.', 'Valor total', 'Estado']}
            paginador={{ pagina: actual, porPagina: POR_PAGINA, nombre: 'insumos', onPagina: setPagina }}
          >
            {visibles.map((item, i) => {
              const estado = estadoStock(item);
              const categoria = categoriaDe(item);
              return (
                <tr key={item.id}>
                  <td className="px-4 py-3">
                    <div className="flex items-center gap-3">
                      <MiniaturaProducto nombre={item.nombre} categoria={item.categoria_menu} posicion={i} />
                      <div className="min-w-0 max-w-[14rem]">
                        <p className="text-micro text-clay-soft">{item.codigo ?? '—'}</p>
                        <p className="line-clamp-2 break-words font-semibold text-clay-ink">{item.nombre}</p>
                      </div>
                    </div>
                  </td>
                  <td className="px-4 py-3">
                    <ChipCategoria categoria={categoria} posicion={categorias.indexOf(categoria)} tonos={TONOS} />
                  </td>
                  <td className="px-4 py-3 text-caption text-clay-muted">{item.unidad_medida}</td>
                  <td className={cn('px-4 py-3 font-semibold', COLOR_ESTADO[estado])}>{unDecimal(item.stock)}</td>
                  <td className="px-4 py-3 text-clay-muted">{Math.round(item.stock_minimo) + 0}</td>
                  <td className="px-4 py-3 text-clay-ink">{formatCOP(item.costo)}</td>
                  <td className="px-4 py-3 font-semibold text-clay-ink">{formatCOP(item.stock * item.costo)}</td>
                  <td className="px-4 py-3">
                    <ClayBadge size="sm" dot tone={ESTADOS_STOCK[estado].tono}>
                      {ESTADOS_STOCK[estado].label}
                    </ClayBadge>
                  </td>
                  <td className="px-4 py-3 text-right">
                    <ClayIconButton
                      type="button"
                      size="sm"
                      title="Registrar movimiento"
                      aria-label={`Registrar movimiento de ${item.nombre}`}
                      onClick={() => nuevoMovimiento(item)}
                    >
                      <Pencil className="h-4 w-4" aria-hidden="true" />
                    </ClayIconButton>
                  </td>
                </tr>
              );
            })}
          </TablaCatalogo>
        </ClayCard>

        <div className="space-y-5">
          <ResumenInventario items={productos && items} />
          <AlertasStock contadores={contadores} />
          <Movimientos movimientos={movimientos} onNuevo={() => nuevoMovimiento()} />
        </div>
      </div>

      <NuevoInsumoDialog
        open={dialogo?.tipo === 'insumo'}
        categorias={categorias.filter((c) => items.some((i) => i.categoria_menu === c))}
        onClose={() => setDialogo(null)}
      />
      <MovimientoDialog
        open={dialogo?.tipo === 'movimiento'}
        items={items}
        preset={dialogo?.tipo === 'movimiento' ? dialogo.preset : null}
        onClose={() => setDialogo(null)}
      />
    </div>
  );
}
