import type { HTMLAttributes } from 'react';
import { cn } from './cn';

export type ClayBadgeTone = 'neutral' | 'brand' | 'success' | 'warn' | 'danger' | 'info' | 'violet';

const TONES: Record<ClayBadgeTone, { badge: string; dot: string }> = {
  neutral: { badge: 'bg-clay-sunken text-clay-muted', dot: 'bg-clay-muted' },
  brand: { badge: 'bg-brand-100 text-brand-700', dot: 'bg-brand-500' },
  success: { badge: 'bg-brand-100 text-brand-700', dot: 'bg-brand-500' },
  warn: { badge: 'bg-amber-100 text-amber-700', dot: 'bg-amber-500' },
  danger: { badge: 'bg-red-100 text-red-700', dot: 'bg-accent-coral' },
  info: { badge: 'bg-sky-100 text-sky-700', dot: 'bg-sky-500' },
  violet: { badge: 'bg-violet-100 text-violet-700', dot: 'bg-accent-violet' },
};

export interface ClayBadgeProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: ClayBadgeTone;
  size?: 'sm' | 'md';
  dot?: boolean;
}

export function ClayBadge({ tone = 'neutral', size = 'md', dot = false, className, children, ...rest }: ClayBadgeProps) {
  const colours = TONES[tone] ?? TONES.neutral;
  return (
    <span
      {...rest}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-clay-sm font-medium',
        size === 'sm' ? 'px-2 py-0.5 text-micro uppercase tracking-wide' : 'px-2.5 py-1 text-caption',
        colours.badge,
        className,
      )}
    >
      {dot && <span aria-hidden="true" data-dot="" className={cn('h-1.5 w-1.5 flex-shrink-0 rounded-full', colours.dot)} />}
      {children}
    </span>
  );
}
