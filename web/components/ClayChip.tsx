import type { ButtonHTMLAttributes } from 'react';
import { cn } from './cn';

export interface ClayChipProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onSelect'> {
  active?: boolean;
  onSelect?: () => void;
}

/** A toggle chip for filters and quick choices. */
export function ClayChip({ active = false, onSelect, className, children, onClick, ...rest }: ClayChipProps) {
  return (
    <button
      {...rest}
      type="button"
      aria-pressed={active}
      onClick={(event) => {
        onClick?.(event);
        onSelect?.();
      }}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-clay-md px-3.5 py-2 text-caption font-medium transition-all tap-safe',
        active ? 'bg-brand-500 text-white shadow-clay-brand' : 'bg-clay-sunken text-clay-muted hover:bg-clay-line',
        className,
      )}
    >
      {children}
    </button>
  );
}
