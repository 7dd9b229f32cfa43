import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { cn } from './cn';

export type ClayButtonVariant = 'primary' | 'ghost' | 'soft' | 'danger' | 'outline';
export type ClayButtonSize = 'sm' | 'md' | 'lg' | 'xl';

const VARIANT: Record<ClayButtonVariant, string> = {
  primary: 'bg-brand-500 text-white shadow-clay-brand hover:bg-brand-600 active:scale-[0.97]',
  ghost: 'bg-transparent text-clay-ink hover:bg-clay-sunken active:scale-[0.97]',
  soft: 'bg-clay-sunken text-clay-ink shadow-clay-inset-sm hover:bg-clay-line active:scale-[0.97]',
  danger:
    'bg-accent-coral text-white shadow-[0_4px_12px_-2px_rgba(249,112,102,0.35)] hover:brightness-95 active:scale-[0.97]',
  outline:
    'bg-transparent text-clay-ink border-2 border-clay-line hover:bg-clay-surface hover:border-clay-muted active:scale-[0.97]',
};

const SIZE: Record<ClayButtonSize, string> = {
  sm: 'h-9 px-3 text-caption rounded-clay-sm gap-1.5',
  md: 'h-11 px-5 text-body rounded-clay-md gap-2',
  lg: 'h-12 px-6 text-body-lg rounded-clay-md gap-2',
  xl: 'h-14 px-7 text-body-lg rounded-clay-lg gap-2.5',
};

export interface ClayButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ClayButtonVariant;
  size?: ClayButtonSize;
  fullWidth?: boolean;
  loading?: boolean;
}

// No default `type`: inside a form a ClayButton submits it, like a plain button.
export const ClayButton = forwardRef<HTMLButtonElement, ClayButtonProps>(function ClayButton(
  { variant = 'primary', size = 'md', fullWidth = false, loading = false, disabled, className, children, ...rest },
  ref,
) {
  return (
    <button
      {...rest}
      ref={ref}
      disabled={disabled || loading}
      className={cn(
        'inline-flex items-center justify-center font-semibold transition-all tap-safe',
        'focus-visible:shadow-clay-focus disabled:opacity-50 disabled:cursor-not-allowed disabled:active:scale-100',
        SIZE[size],
        VARIANT[variant],
        fullWidth && 'w-full',
        className,
      )}
    >
      {loading && (
        <span
          aria-hidden="true"
          data-spinner=""
          className="inline-block h-3.5 w-3.5 animate-spin rounded-full border-2 border-current border-r-transparent"
        />
      )}
      {children}
    </button>
  );
});
ClayButton.displayName = 'ClayButton';

export type ClayIconButtonSize = 'sm' | 'md' | 'lg';

const ICON_SIZE: Record<ClayIconButtonSize, string> = { sm: 'h-9 w-9', md: 'h-11 w-11', lg: 'h-12 w-12' };

export interface ClayIconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ClayButtonVariant;
  size?: ClayIconButtonSize;
}

/** A square icon-only button; callers give it a Spanish `aria-label`. */
export const ClayIconButton = forwardRef<HTMLButtonElement, ClayIconButtonProps>(function ClayIconButton(
  { variant = 'ghost', size = 'md', className, ...rest },
  ref,
) {
  return (
    <button
      {...rest}
      ref={ref}
      className={cn(
        'inline-flex items-center justify-center rounded-clay-md transition-all tap-safe',
        'focus-visible:shadow-clay-focus disabled:opacity-50 disabled:cursor-not-allowed',
        VARIANT[variant] ?? VARIANT.ghost,
        ICON_SIZE[size] ?? ICON_SIZE.md,
        className,
      )}
    />
  );
});
ClayIconButton.displayName = 'ClayIconButton';

export interface ClayFABProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  icon?: ReactNode;
  label?: ReactNode;
  extended?: boolean;
}

/** The floating action button; below 1024 px it stays clear of the bottom bar. */
export const ClayFAB = forwardRef<HTMLButtonElement, ClayFABProps>(function ClayFAB(
  { icon, label, extended = false, className, ...rest },
  ref,
) {
  return (
    <button
      {...rest}
      ref={ref}
      className={cn(
        'fixed z-40 inline-flex items-center justify-center gap-2',
        'right-4 bottom-[calc(5rem+var(--safe-bottom))] lg:right-8 lg:bottom-8',
        'bg-brand-500 text-white shadow-clay-brand',
        'hover:bg-brand-600 active:scale-[0.96] transition-all tap-safe',
        'focus-visible:shadow-clay-focus',
        extended ? 'h-14 px-5 rounded-clay-xl text-body-lg font-semibold' : 'h-14 w-14 rounded-full',
        className,
      )}
    >
      <span className="inline-flex h-6 w-6 items-center justify-center">{icon}</span>
      {extended && label ? <span>{label}</span> : null}
    </button>
  );
});
ClayFAB.displayName = 'ClayFAB';
