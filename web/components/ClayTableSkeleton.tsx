import { cn } from './cn';
import { Skeleton } from './Skeleton';

// Bar widths cycle so the placeholder looks like text of different lengths.
const WIDTHS = ['w-32', 'w-20', 'w-24', 'w-16', 'w-28', 'w-20', 'w-24'] as const;

export interface ClayTableSkeletonProps {
  rows?: number;
  cols?: number;
  className?: string;
}

/** Holds a table's place while its rows load, so the page does not jump when they arrive. */
export function ClayTableSkeleton({ rows = 6, cols = 5, className }: ClayTableSkeletonProps) {
  const columns = Array.from({ length: cols }, (_, col) => col);
  const grid = { gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` };
  return (
    <div role="status" aria-label="Cargando datos" className={cn('px-3 py-2.5', className)}>
      <div data-row="header" className="grid items-center gap-4 border-b border-clay-line pb-3" style={grid}>
        {columns.map((col) => (
          <Skeleton key={col} className={cn('h-2.5 max-w-full', WIDTHS[col % 7])} />
        ))}
      </div>
      {Array.from({ length: rows }, (_, row) => (
        <div
          key={row}
          data-row="body"
          className={cn('grid items-center gap-4 border-b border-clay-line/60 py-3', row >= rows - 2 && 'opacity-50')}
          style={grid}
        >
          {columns.map((col) => (
            <Skeleton key={col} className={cn('h-3.5 max-w-full', WIDTHS[(col + row) % 7])} />
          ))}
        </div>
      ))}
    </div>
  );
}

export interface ClayGridSkeletonProps {
  items?: number;
  className?: string;
  itemClassName?: string;
}

export function ClayGridSkeleton({ items = 8, className, itemClassName }: ClayGridSkeletonProps) {
  return (
    <div
      role="status"
      aria-label="Cargando datos"
      className={cn('grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4', className)}
    >
      {Array.from({ length: items }, (_, index) => (
        <Skeleton key={index} className={cn('h-40 rounded-clay-lg', itemClassName)} />
      ))}
    </div>
  );
}
