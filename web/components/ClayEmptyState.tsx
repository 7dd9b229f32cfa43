import type { ComponentType, ReactNode } from 'react';
import { cn } from './cn';

export interface ClayEmptyStateProps {
  illustration?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  className?: string;
}

/** A whole section with nothing in it yet: illustration, what is missing and the way out. */
export function ClayEmptyState({ illustration, title, description, action, className }: ClayEmptyStateProps) {
  return (
    <div className={cn('flex flex-col items-center gap-4 py-12 text-center', className)}>
      {illustration && <div className="w-48 max-w-full">{illustration}</div>}
      <div className="max-w-sm">
        <h3 className="text-h2 font-semibold text-clay-ink">{title}</h3>
        {description && <p className="mt-2 text-body text-clay-muted">{description}</p>}
      </div>
      {action && <div className="mt-2">{action}</div>}
    </div>
  );
}

export interface ClayEmptyInlineProps {
  icon: ComponentType<{ className?: string }>;
  title: ReactNode;
  hint?: ReactNode;
  action?: ReactNode;
  className?: string;
}

/** The empty state inside a table or panel; it always offers what to do next. */
export function ClayEmptyInline({ icon: Icon, title, hint, action, className }: ClayEmptyInlineProps) {
  return (
    <div className={cn('flex min-h-48 flex-col items-center justify-center gap-3 px-6 py-8 text-center', className)}>
      <div className="flex h-14 w-14 items-center justify-center rounded-clay-lg bg-clay-sunken text-clay-soft">
        <Icon className="h-6 w-6" aria-hidden="true" />
      </div>
      <p className="text-body font-semibold text-clay-ink">{title}</p>
      {hint && <p className="max-w-xs text-caption text-clay-muted">{hint}</p>}
      {action}
    </div>
  );
}
