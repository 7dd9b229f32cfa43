import type { HTMLAttributes } from 'react';
import { cn } from '../lib/cn';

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
