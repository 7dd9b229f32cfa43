import { memo } from 'react';
import { Plus } from 'lucide-react';
import { fotoDeProducto, gradienteProducto } from '../../domain/catalogo/fotos';
import type { ProductoPos } from '../../domain/ventas/venta';
import { cn } from '../../components/cn';
import { formatCOP } from '../../components/format';
import { FotoProducto } from './FotoProducto';

/**
 * One catalogue card: picture or gradient, name, stock badge and price; sold out cannot be tapped.
 * Drawn again only when its product, place or action change.
 */
export const ProductoCard = memo(function ProductoCard({
  producto,
  posicion,
  onElegir,
}: {
  producto: ProductoPos;
  posicion: number;
  onElegir: (producto: ProductoPos) => void;
}) {
  const inventariado = producto.inventariable === 1;
  const agotado = inventariado && producto.stock <= 0;
  return (
    <button
      type="button"
      data-card=""
      disabled={agotado}
      onClick={() => onElegir(producto)}
      aria-label={producto.nombre}
      className={cn(
        'group relative flex aspect-[4/3] flex-col justify-end overflow-hidden rounded-clay-lg text-left shadow-clay transition-transform tap-safe',
        gradienteProducto(posicion),
        agotado ? 'cursor-not-allowed opacity-45' : 'hover:-translate-y-0.5 active:scale-[0.98]',
      )}
    >
      <FotoProducto src={fotoDeProducto(producto.nombre, producto.categoria)} />
      <span aria-hidden="true" className="absolute inset-0 bg-gradient-to-t from-black/70 via-black/20 to-transparent" />
      {inventariado && (
        <span
          className={cn(
            'absolute right-2 top-2 rounded-clay-sm px-2 py-0.5 text-micro font-semibold',
            agotado ? 'bg-accent-coral text-white' : producto.stock < 5 ? 'bg-amber-400 text-amber-950' : 'bg-white/85 text-clay-ink',
          )}
        >
          {agotado ? 'agotado' : Number(producto.stock.toFixed(2))}
        </span>
      )}
      <span className="relative z-10 line-clamp-3 break-words px-3 text-body font-semibold leading-tight text-white">
        {producto.nombre}
      </span>
      <span className="relative z-10 flex items-center justify-between px-3 pb-2.5 pt-1 text-caption font-semibold text-white/90">
        {formatCOP(producto.precio_venta)}
        <Plus className="h-4 w-4" aria-hidden="true" />
      </span>
    </button>
  );
});
