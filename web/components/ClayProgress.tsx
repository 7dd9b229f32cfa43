import type { ReactNode } from 'react';
import { cn } from './cn';

export type ClayProgressTone = 'brand' | 'amber' | 'coral' | 'sky';
export type ClayProgressSize = 'sm' | 'md' | 'lg';

const TONES: Record<ClayProgressTone, string> = {
  brand: 'bg-brand-500',
  amber: 'bg-amber-500',
  coral: 'bg-accent-coral',
  sky: 'bg-accent-sky',
};

const HEIGHTS: Record<ClayProgressSize, string> = { sm: 'h-1', md: 'h-2', lg: 'h-3' };

export interface ClayProgressProps {
  value: number;
  max?: number;
  label?: ReactNode;
  showValue?: boolean;
  tone?: ClayProgressTone;
  size?: ClayProgressSize;
  className?: string;
  /** What the bar measures, for assistive technology, when `label` is not a plain text. */
  'aria-label'?: string;
  /** The value as it should be read out ("Paso 2 de 5"); the percentage otherwise. */
  'aria-valuetext'?: string;
}

/** value / max as a percentage kept within 0 … 100 (an unreadable ratio counts as 0). */
export function progressPercent(value: number, max = 100): number {
  const ratio = (value / max) * 100;
  if (Number.isNaN(ratio)) return 0;
  return Math.min(100, Math.max(0, ratio));
}

export function ClayProgress({
  value,
  max = 100,
  label,
  showValue = false,
  tone = 'brand',
  size = 'md',
  className,
  'aria-label': ariaLabel,
  'aria-valuetext': ariaValueText,
}: ClayProgressProps) {
  const percent = progressPercent(value, max);
  const shown = Math.round(percent);
  return (
    <div className={className}>
      {(label || showValue) && (
        <div className="mb-1.5 flex items-center justify-between gap-3 text-caption">
          <span className="text-clay-muted">{label}</span>
          {showValue && <span className="font-semibold text-clay-ink">{shown}%</span>}
        </div>
      )}
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={shown}
        aria-label={ariaLabel ?? (typeof label === 'string' ? label : undefined)}
        aria-valuetext={ariaValueText}
        className={cn('w-full overflow-hidden rounded-full bg-clay-sunken shadow-clay-inset-sm', HEIGHTS[size] ?? HEIGHTS.md)}
      >
        <div
          className={cn('h-full rounded-full transition-[width] duration-500 ease-clay', TONES[tone] ?? TONES.brand)}
          style={{ width: `${percent}%` }}
        />
      </div>
    </div>
  );
}
