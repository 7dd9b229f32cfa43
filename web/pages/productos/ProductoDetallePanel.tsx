import { useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Pencil, X } from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import { clavesCatalogo, consultarReceta, costoReceta, type ProductoMenu } from '../../domain/catalogo/menu-admin';
import { ESTADOS_PRODUCTO, costoEfectivo, estadoProducto, margenPct, tipoProducto } from '../../domain/catalogo/productos';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { ChipCategoria, MiniaturaProducto, type TonoCategoria } from './MiniaturaProducto';

type Pestana = 'info' | 'receta' | 'inventario' | 'ventas';

const PESTANAS: readonly { clave: Pestana; label: string }[] = [
  { clave: 'info', label: 'Información' },
  { clave: 'receta', label: 'Receta' },
  { clave: 'inventario', label: 'Inventario' },
  { clave: 'ventas', label: 'Ventas' },
];

function Dato({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <div className="rounded-clay-md bg-clay-sunken px-3 py-2">
      <p className="text-micro text-clay-muted">{label}</p>
      <p className={cn('truncate text-body font-semibold text-clay-ink', className)}>{children}</p>
    </div>
  );
}

/** The selected product: what it is, its recipe, its stock and what it sold. */
export function ProductoDetallePanel({
  producto,
  posicion,
  categoria,
  posicionCategoria,
  tonos,
  onCerrar,
  onEditar,
}: {
  producto: ProductoMenu;
  posicion: number;
  categoria: string;
  posicionCategoria: number;
  tonos: readonly TonoCategoria[];
  onCerrar: () => void;
  onEditar: () => void;
}) {
  const ctx = useContexto();
  const [pestana, setPestana] = useState<Pestana>('info');
  const { data: receta } = useQuery({
    queryKey: clavesCatalogo.receta(ctx.empresaId, producto.id),
    queryFn: () => consultarReceta(ctx, producto.id),
    enabled: ctx.empresaId != null,
  });
  const estado = ESTADOS_PRODUCTO[estadoProducto(producto)];
  // The cost comes from the recipe when it has one: neither it nor the margin before the recipe is read.
  const deReceta = receta && costoReceta(receta);
  const costo = deReceta === undefined ? undefined : costoEfectivo(producto.costo, deReceta);
  const margen = costo === undefined ? undefined : margenPct(producto.precio_venta, costo);
  const inventariado = producto.inventariable === 1;

  return (
    <ClayCard padding="lg" className="space-y-4" aria-label={`Detalle de ${producto.nombre}`} role="region">
      <div className="flex items-start gap-3">
        <MiniaturaProducto nombre={producto.nombre} categoria={producto.categoria_menu} posicion={posicion} className="h-14 w-14" />
        <div className="min-w-0 flex-1 space-y-1">
          <h2 className="truncate text-h2 font-semibold text-clay-ink">{producto.nombre}</h2>
          <div className="flex flex-wrap items-center gap-2">
            <ClayBadge size="sm" tone={estado.tono}>
              {estado.label}
            </ClayBadge>
            <ChipCategoria categoria={categoria} posicion={posicionCategoria} tonos={tonos} />
          </div>
          <p className="text-caption text-clay-muted">SKU: {producto.codigo ?? '—'}</p>
        </div>
        <ClayIconButton type="button" size="sm" aria-label="Cerrar detalle" onClick={onCerrar}>
          <X className="h-4 w-4" aria-hidden="true" />
        </ClayIconButton>
      </div>

      <div role="tablist" aria-label="Secciones del producto" className="flex flex-wrap gap-1 rounded-clay-md bg-clay-sunken p-1">
        {PESTANAS.map((p) => (
          <button
            key={p.clave}
            type="button"
            role="tab"
            aria-selected={pestana === p.clave}
            onClick={() => setPestana(p.clave)}
            className={cn(
              'flex-1 rounded-clay-sm px-2 py-1.5 text-caption font-semibold tap-safe',
              pestana === p.clave ? 'bg-clay-surface text-clay-ink shadow-clay-sm' : 'text-clay-muted',
            )}
          >
            {p.label}
          </button>
        ))}
      </div>

      {pestana === 'info' && (
        <div role="tabpanel" aria-label="Información" className="space-y-3">
          <div className="grid grid-cols-2 gap-2">
            <Dato label="Tipo">{tipoProducto(producto)}</Dato>
            <Dato label="Precio venta">{formatCOP(producto.precio_venta)}</Dato>
            <Dato label="Costo">
              <Leido de={costo}>{(c) => (c > 0 ? formatCOP(c) : '—')}</Leido>
            </Dato>
            <Dato
              label="Margen"
              className={margen === undefined ? undefined : margen >= 40 ? 'text-emerald-600' : margen >= 15 ? 'text-amber-600' : 'text-red-600'}
            >
              <Leido de={margen}>{(m) => `${m}%`}</Leido>
            </Dato>
            <Dato label="Impuesto">
              {producto.iva_id == null ? 'Sin IVA' : `${producto.iva_nombre ?? ''} (${producto.iva_tarifa}%)`}
            </Dato>
            <Dato label="Unidad">{producto.unidad_medida}</Dato>
          </div>
          {producto.descripcion && (
            <div>
              <p className="text-micro text-clay-muted">Descripción</p>
              <p className="text-body text-clay-ink">{producto.descripcion}</p>
            </div>
          )}
          <ClayButton type="button" variant="soft" className="w-full" onClick={onEditar}>
            <Pencil className="h-4 w-4" aria-hidden="true" />
            Editar producto
          </ClayButton>
        </div>
      )}

      {pestana === 'receta' && (
        <div role="tabpanel" aria-label="Receta" className="space-y-3">
          {!receta ? (
            <BloqueEnEspera lineas={2} />
          ) : receta.length === 0 ? (
            <p className="text-caption text-clay-muted">Este producto no tiene receta de insumos.</p>
          ) : (
            <table className="w-full text-left text-caption">
              <thead className="text-clay-muted">
                <tr>
                  <th className="py-1 font-medium">Insumo</th>
                  <th className="py-1 font-medium">Cant.</th>
                  <th className="py-1 text-right font-medium">Costo</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-clay-line">
                {receta.map((l) => (
                  <tr key={l.insumo_id}>
                    <td className="py-1.5 text-clay-ink">{l.nombre}</td>
                    <td className="py-1.5 text-clay-muted">
                      {l.cantidad} {l.unidad_medida}
                    </td>
                    <td className="py-1.5 text-right text-clay-ink">{formatCOP(l.cantidad * l.costo)}</td>
                  </tr>
                ))}
              </tbody>
              <tfoot>
                <tr className="border-t border-clay-line font-semibold text-clay-ink">
                  <td className="py-1.5" colSpan={2}>
                    Total receta
                  </td>
                  <td className="py-1.5 text-right">{formatCOP(costoReceta(receta))}</td>
                </tr>
              </tfoot>
            </table>
          )}
          <p className="text-caption text-clay-soft">
            La receta se edita desde el <strong>Menú</strong> (panel de cada plato).
          </p>
        </div>
      )}

      {pestana === 'inventario' && (
        <div role="tabpanel" aria-label="Inventario" className="grid grid-cols-2 gap-2">
          <Dato label="Stock actual">{inventariado ? Math.round(producto.stock) : '∞'}</Dato>
          <Dato label="Stock mínimo">{inventariado ? Math.round(producto.stock_minimo) : '—'}</Dato>
          <Dato label="Unidad">{producto.unidad_medida}</Dato>
        </div>
      )}

      {pestana === 'ventas' && (
        <div role="tabpanel" aria-label="Ventas" className="grid grid-cols-2 gap-2">
          <Dato label="Vendidos 30d">{producto.vendidos30}</Dato>
          <Dato label="Ingresos 30d">{formatCOP(producto.ingresos30)}</Dato>
        </div>
      )}
    </ClayCard>
  );
}
