// The small picture of a product in the catalogue lists: its automatic photo over a gradient, or an
// icon when there is none; a photo that fails to load hides itself and leaves the gradient.
import { useState, type ComponentType } from 'react';
import { Package } from 'lucide-react';
import { fotoDeProducto, gradienteProducto } from '../../domain/catalogo/fotos';
import { cn } from '../../components/cn';

export function MiniaturaProducto({
  nombre,
  categoria,
  posicion,
  className,
  icono: Icono = Package,
}: {
  nombre: string;
  categoria: string | null;
  posicion: number;
  className?: string;
  icono?: ComponentType<{ className?: string }>;
}) {
  const src = fotoDeProducto(nombre, categoria);
  const [fallo, setFallo] = useState<string | null>(null);
  const visible = src !== null && fallo !== src;
  return (
    <span
      aria-hidden="true"
      className={cn(
        'relative flex h-10 w-10 flex-shrink-0 items-center justify-center overflow-hidden rounded-clay-md text-white',
        visible ? gradienteProducto(posicion) : 'bg-clay-sunken text-clay-soft',
        className,
      )}
    >
      {visible ? (
        <img
          src={src}
          alt=""
          loading="lazy"
          onError={() => setFallo(src)}
          className="absolute inset-0 h-full w-full object-cover"
        />
      ) : (
        <Icono className="h-5 w-5" />
      )}
    </span>
  );
}

/** Chip colours of the categories, by position in the page's category list. */
const TONOS_CATEGORIA = {
  orange: 'bg-orange-100 text-orange-700',
  emerald: 'bg-emerald-100 text-emerald-700',
  sky: 'bg-sky-100 text-sky-700',
  violet: 'bg-violet-100 text-violet-700',
  rose: 'bg-rose-100 text-rose-700',
  amber: 'bg-amber-100 text-amber-700',
  teal: 'bg-teal-100 text-teal-700',
  pink: 'bg-pink-100 text-pink-700',
  neutral: 'bg-clay-sunken text-clay-muted',
} as const;

export type TonoCategoria = keyof typeof TONOS_CATEGORIA;

export function ChipCategoria({
  categoria,
  posicion,
  tonos,
}: {
  categoria: string;
  posicion: number;
  tonos: readonly TonoCategoria[];
}) {
  const tono = tonos[((posicion % tonos.length) + tonos.length) % tonos.length];
  return (
    <span className={cn('inline-flex max-w-full truncate rounded-clay-sm px-2 py-0.5 text-micro font-semibold', TONOS_CATEGORIA[tono])}>
      {categoria}
    </span>
  );
}
