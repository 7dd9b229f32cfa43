// What a screen may draw of its reads. A count, a figure or an empty state says something about
// the data: drawn from a stand-in (`data ?? []`, a 0) while the read is still on its way, it says
// "none" of data nobody has seen yet: "Cocina al día" over a kitchen full of orders, "Total
// clientes 0" over thousands, for as long as the database took to answer. So every such thing is
// drawn from the data of a read that answered, and until then its place says that it is loading.
//
// A read has answered once its data is there (TanStack Query keeps it through a failed refresh);
// a read that cannot start yet (no active company) has not. A read that failed with nothing to
// draw is told by the frame (web/app/layout/LecturasDeLaPantalla.tsx), over this placeholder.
import type { ReactNode } from 'react';
import { cn } from './cn';
import { SkeletonText } from './Skeleton';

/** The data of several reads together, once every one has answered; else undefined. */
export function leidos<T extends readonly unknown[]>(...datos: { [K in keyof T]: T[K] | undefined }): T | undefined {
  return datos.some((dato) => dato === undefined) ? undefined : (datos as unknown as T);
}

export interface LeidoProps<T> {
  /** The read's data: undefined until it answered. */
  de: T | undefined;
  /** What stands in its place until then; a figure's placeholder unless said. */
  cargando?: ReactNode;
  /** What the data draws: a figure, a list, or the empty state. */
  children: (dato: T) => ReactNode;
}

/** Draws what a read's data shows once it answered, and the loading placeholder until then. */
export function Leido<T>({ de, cargando, children }: LeidoProps<T>) {
  return <>{de === undefined ? (cargando ?? <CifraEnEspera />) : children(de)}</>;
}

/**
 * The place of a figure or a count whose read has not answered: a shimmering bar about as wide as
 * a short number, in line with the text around it (it may stand inside a paragraph or a chip).
 */
export function CifraEnEspera({ className }: { className?: string }) {
  return (
    <span role="status" aria-label="Cargando datos" className={cn('inline-flex h-[1em] w-10 align-middle', className)}>
      <span aria-hidden="true" className="shimmer block h-full w-full rounded-clay-sm" />
    </span>
  );
}

/** The place of a panel's list or its empty state while the read is on its way. */
export function BloqueEnEspera({ lineas = 3, className }: { lineas?: number; className?: string }) {
  return (
    <div role="status" aria-label="Cargando datos" className={cn('py-4', className)}>
      <SkeletonText lines={lineas} />
    </div>
  );
}
