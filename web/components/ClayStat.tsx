import type { ReactNode } from 'react';
import { cn } from './cn';
import { ClayCard } from './ClayCard';
import { Leido } from './Leido';

export type ClayStatAccent = 'brand' | 'coral' | 'amber' | 'violet' | 'sky' | 'neutral';

const ACCENTS: Record<ClayStatAccent, string> = {
  brand: 'bg-brand-100 text-brand-700',
  coral: 'bg-red-100 text-accent-coral',
  amber: 'bg-amber-100 text-amber-700',
  violet: 'bg-violet-100 text-accent-violet',
  sky: 'bg-sky-100 text-accent-sky',
  neutral: 'bg-clay-sunken text-clay-muted',
};

export interface ClayStatProps {
  label: ReactNode;
  /** The figure; undefined while its read has not answered, which draws the figure's placeholder. */
  value: ReactNode;
  delta?: { value: ReactNode; positive: boolean };
  /** An icon element, shown in the accent's tile. */
  icon?: ReactNode;
  accent?: ClayStatAccent;
  hint?: ReactNode;
  className?: string;
}

/** A key-figure card: what it is, the figure, its change or a hint, and an icon tile. */
export function ClayStat({ label, value, delta, icon, accent = 'neutral', hint, className }: ClayStatProps) {
  return (
    <ClayCard variant="elevated" padding="md" className={cn('relative overflow-hidden', className)}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0 flex-1">
          <p className="text-caption font-medium text-clay-muted">{label}</p>
          {/* A figure is never cut: on a phone's half-width card it takes the smaller step and,
              when still too long, wraps rather than ending in an ellipsis. */}
          <p className="mt-1 break-words text-h2 font-bold text-clay-ink sm:text-h1">
            <Leido de={value}>{(figura) => figura}</Leido>
          </p>
          {(delta || hint) && (
            <div className="mt-1 flex flex-wrap items-center gap-x-2">
              {delta && (
                <span
                  className={cn('text-caption font-semibold', delta.positive ? 'text-brand-600' : 'text-accent-coral')}
                >
                  {delta.positive ? '↗' : '↘'} {delta.value}
                </span>
              )}
              {hint && <span className="text-caption text-clay-soft">{hint}</span>}
            </div>
          )}
        </div>
        {icon && (
          <div
            className={cn(
              // Below 640 px the tile would take the figure's room.
              'hidden h-11 w-11 flex-shrink-0 items-center justify-center rounded-clay-md sm:flex',
              ACCENTS[accent] ?? ACCENTS.neutral,
            )}
          >
            {icon}
          </div>
        )}
      </div>
    </ClayCard>
  );
}
