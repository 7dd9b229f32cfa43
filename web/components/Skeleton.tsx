import type { HTMLAttributes } from 'react';
import { cn } from './cn';

/**
 * Keeps the placeholders' animation events from the page's event handling. Every `shimmer` block
 * shimmers forever, and each start and each round of its animation is an event that crosses the
 * whole tree of components for nobody: a table placeholder of sixty blocks made a batch of sixty
 * on the page's thread as it appeared and every 1.4 s while it stayed. Stopped at the window, at
 * the start of their way, they cost next to nothing.
 */
export function callarAnimacionesDeEspera(destino: Pick<Window, 'addEventListener'> = window): void {
  const callar = (event: Event) => {
    if (event.target instanceof Element && event.target.classList.contains('shimmer')) event.stopImmediatePropagation();
  };
  for (const tipo of ['animationstart', 'animationiteration', 'animationend', 'animationcancel']) {
    destino.addEventListener(tipo, callar, { capture: true });
  }
}

/** A shimmering block; the caller sizes it. */
export function Skeleton({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div aria-hidden="true" {...rest} className={cn('shimmer rounded-clay-sm', className)} />;
}

export interface SkeletonTextProps {
  lines?: number;
  className?: string;
}

/** Placeholder lines of text: full width, the last one at 60 %. */
export function SkeletonText({ lines = 3, className }: SkeletonTextProps) {
  return (
    <div className={cn('space-y-2', className)}>
      {Array.from({ length: lines }, (_, index) => (
        <Skeleton key={index} className={cn('h-3.5', index === lines - 1 ? 'w-3/5' : 'w-full')} />
      ))}
    </div>
  );
}
