import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { cn } from './cn';
import { ClayIconButton } from './ClayButton';

export type ClayModalVariant = 'sheet' | 'dialog';
export type ClayModalSize = 'sm' | 'md' | 'lg';

export interface ClayModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  /** The dialog's accessible name when it has no title (a search dialog, a sheet of tiles). */
  'aria-label'?: string;
  variant?: ClayModalVariant;
  size?: ClayModalSize;
  className?: string;
}

const WIDTH: Record<ClayModalSize, string> = { sm: 'sm:max-w-sm', md: 'sm:max-w-lg', lg: 'sm:max-w-2xl' };

/**
 * A bottom sheet on narrow screens and a centred dialog from 640 px (or always a dialog).
 * The caller owns `open`; the modal only asks to be closed (Escape, backdrop, close button).
 * It is drawn at the document's root, so no spaced, transformed or blurred container of the caller
 * can move it or leave part of the screen undimmed.
 */
export function ClayModal({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  'aria-label': ariaLabel,
  variant = 'sheet',
  size = 'md',
  className,
}: ClayModalProps) {
  const titleId = useId();
  // Pages pass a new onClose on every render. Subscribing once per opening and reading the newest
  // callback keeps the listener in place when another Escape handler (a search field clearing
  // itself) re-renders the page during the same key event: a listener removed mid-dispatch is
  // skipped and its replacement is not called, so the dialog would need a second Escape.
  const onCloseRef = useRef(onClose);
  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCloseRef.current();
    };
    window.addEventListener('keydown', onKeyDown);
    document.body.style.overflow = 'hidden';
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      document.body.style.overflow = '';
    };
  }, [open]);

  if (!open) return null;

  const sheet = variant === 'sheet';
  const hasHeader = Boolean(title) || Boolean(description);

  const dialog = (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby={title ? titleId : undefined}
      aria-label={title ? undefined : ariaLabel}
      className={cn('fixed inset-0 z-50 flex justify-center', sheet ? 'items-end sm:items-center' : 'items-center')}
    >
      <div
        data-backdrop=""
        className="absolute inset-0 bg-black/50 backdrop-blur-sm dark:bg-black/65 animate-fade-in"
        onClick={onClose}
      />
      <div
        className={cn(
          'relative z-10 w-full flex flex-col bg-clay-surface shadow-clay-lg',
          sheet ? 'rounded-t-clay-2xl sm:rounded-clay-xl max-h-[92vh] sm:my-8' : 'rounded-clay-xl m-4 max-h-[92vh]',
          WIDTH[size],
          className,
        )}
      >
        {sheet && <div aria-hidden="true" className="sm:hidden mx-auto my-3 h-1 w-10 rounded-full bg-clay-line" />}
        {hasHeader && (
          <div className="flex items-start justify-between gap-3 px-6 pt-4 pb-3">
            <div className="min-w-0">
              {title && (
                <h2 id={titleId} className="text-h2 font-semibold text-clay-ink">
                  {title}
                </h2>
              )}
              {description && <p className="mt-1 text-caption text-clay-muted">{description}</p>}
            </div>
            <ClayIconButton type="button" size="sm" aria-label="Cerrar" onClick={onClose}>
              <X className="h-4 w-4" />
            </ClayIconButton>
          </div>
        )}
        <div className="safe-bottom flex-1 overflow-y-auto px-6 py-2">{children}</div>
        {footer && <div className="safe-bottom border-t border-clay-line px-6 py-4">{footer}</div>}
      </div>
    </div>
  );

  return typeof document === 'undefined' ? dialog : createPortal(dialog, document.body);
}
