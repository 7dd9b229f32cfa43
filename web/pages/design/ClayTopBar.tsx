import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { ArrowLeft } from 'lucide-react';
import { cn } from '../../components/cn';
import { ClayIconButton } from '../../components/ClayButton';

export interface ClayTopBarProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  /** A path to go to, or any other truthy value to go one step back in the history. */
  back?: string | boolean;
  leading?: ReactNode;
  trailing?: ReactNode;
  center?: boolean;
  sticky?: boolean;
  className?: string;
}

export function ClayTopBar({
  title,
  subtitle,
  back,
  leading,
  trailing,
  center = false,
  sticky = true,
  className,
}: ClayTopBarProps) {
  const navigate = useNavigate();
  return (
    <header
      className={cn(
        'z-30 flex h-14 items-center gap-2 px-4 safe-top bg-clay-base/85 backdrop-blur',
        sticky ? 'sticky top-0' : 'relative',
        className,
      )}
    >
      {back ? (
        <ClayIconButton
          type="button"
          size="sm"
          aria-label="Atrás"
          onClick={() => (typeof back === 'string' ? navigate(back) : navigate(-1))}
        >
          <ArrowLeft className="h-5 w-5" aria-hidden="true" />
        </ClayIconButton>
      ) : null}
      {leading}
      <div className={cn('min-w-0 flex-1', center && 'text-center')}>
        {title && <p className="truncate text-body-lg font-semibold text-clay-ink">{title}</p>}
        {subtitle && <p className="truncate text-caption text-clay-muted">{subtitle}</p>}
      </div>
      {trailing}
    </header>
  );
}
