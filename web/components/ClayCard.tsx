import { forwardRef, type HTMLAttributes } from 'react';
import { cn } from './cn';

export type ClayCardVariant = 'elevated' | 'flat' | 'sunken' | 'brand';
export type ClayCardPadding = 'none' | 'sm' | 'md' | 'lg';

export interface ClayCardProps extends HTMLAttributes<HTMLDivElement> {
  variant?: ClayCardVariant;
  padding?: ClayCardPadding;
  interactive?: boolean;
}

const PADDING: Record<ClayCardPadding, string> = { none: 'p-0', sm: 'p-3', md: 'p-5', lg: 'p-6' };

const VARIANT: Record<ClayCardVariant, string> = {
  elevated: 'bg-clay-surface shadow-clay',
  flat: 'bg-clay-surface',
  sunken: 'bg-clay-sunken shadow-clay-inset-sm',
  brand: 'bg-brand-500 text-white shadow-clay-brand',
};

export const ClayCard = forwardRef<HTMLDivElement, ClayCardProps>(function ClayCard(
  { variant = 'elevated', padding = 'md', interactive = false, className, ...rest },
  ref,
) {
  return (
    <div
      {...rest}
      ref={ref}
      className={cn(
        'rounded-clay-lg transition-all',
        PADDING[padding],
        VARIANT[variant],
        interactive && 'cursor-pointer hover:shadow-clay-md active:scale-[0.99] tap-safe',
        className,
      )}
    />
  );
});
ClayCard.displayName = 'ClayCard';
