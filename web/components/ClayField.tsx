import {
  forwardRef,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from 'react';
import { cn } from './cn';

interface FieldTexts {
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
}

const SHELL =
  'flex items-center gap-2 rounded-clay-md bg-clay-sunken px-4 transition-all shadow-clay-inset-sm focus-within:shadow-clay-focus focus-within:bg-clay-surface';

// The shell shows the focus ring; the control inside draws neither outline nor the page's keyboard
// halo, so a focused field has one ring, not two.
const SIN_HALO = 'outline-none focus-visible:[box-shadow:none]';

// The coral ring is marked important so that it still shows while the field has focus.
const ERROR_RING = '!shadow-[0_0_0_4px_rgba(249,112,102,0.18)]';

function hasContent(value: ReactNode): boolean {
  return value !== undefined && value !== null && value !== false && value !== '';
}

/** The label, the sunken shell around the control and the hint-or-error line under it. */
function Field({
  id,
  label,
  hint,
  error,
  shellClassName,
  children,
}: FieldTexts & { id?: string; shellClassName?: string; children: ReactNode }) {
  const hasError = hasContent(error);
  const message = hasError ? error : hint;
  return (
    <label className="block" htmlFor={id}>
      {hasContent(label) && <span className="text-caption font-medium text-clay-muted mb-1.5 block">{label}</span>}
      <div className={cn(SHELL, shellClassName, hasError && ERROR_RING)}>{children}</div>
      {hasContent(message) && (
        <p className={cn('text-caption mt-1.5', hasError ? 'text-accent-coral' : 'text-clay-soft')}>{message}</p>
      )}
    </label>
  );
}

export interface ClayInputProps extends FieldTexts, Omit<InputHTMLAttributes<HTMLInputElement>, 'children'> {
  startAdornment?: ReactNode;
  endAdornment?: ReactNode;
}

export const ClayInput = forwardRef<HTMLInputElement, ClayInputProps>(function ClayInput(
  { label, hint, error, startAdornment, endAdornment, id, name, className, ...rest },
  ref,
) {
  const fieldId = id ?? name;
  return (
    <Field id={fieldId} label={label} hint={hint} error={error}>
      {hasContent(startAdornment) && <span className="text-clay-soft flex-shrink-0">{startAdornment}</span>}
      <input
        {...rest}
        ref={ref}
        id={fieldId}
        name={name}
        className={cn(
          // An input keeps a default width of about twenty characters, which would push a narrow
          // field (a check digit) out of its column: it takes the width of its shell instead.
          'w-full min-w-0 flex-1 bg-transparent py-3 text-body text-clay-ink placeholder:text-clay-soft',
          SIN_HALO,
          className,
        )}
      />
      {hasContent(endAdornment) && <span className="text-clay-soft flex-shrink-0">{endAdornment}</span>}
    </Field>
  );
});
ClayInput.displayName = 'ClayInput';

export interface ClayTextareaProps extends FieldTexts, Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'children'> {}

export const ClayTextarea = forwardRef<HTMLTextAreaElement, ClayTextareaProps>(function ClayTextarea(
  { label, hint, error, id, name, className, ...rest },
  ref,
) {
  const fieldId = id ?? name;
  return (
    <Field id={fieldId} label={label} hint={hint} error={error}>
      <textarea
        {...rest}
        ref={ref}
        id={fieldId}
        name={name}
        className={cn(
          'w-full min-w-0 flex-1 resize-none bg-transparent py-3 text-body text-clay-ink',
          'placeholder:text-clay-soft',
          SIN_HALO,
          className,
        )}
      />
    </Field>
  );
});
ClayTextarea.displayName = 'ClayTextarea';

export interface ClaySelectProps extends FieldTexts, SelectHTMLAttributes<HTMLSelectElement> {}

export const ClaySelect = forwardRef<HTMLSelectElement, ClaySelectProps>(function ClaySelect(
  { label, hint, error, id, name, className, children, ...rest },
  ref,
) {
  const fieldId = id ?? name;
  return (
    <Field id={fieldId} label={label} hint={hint} error={error} shellClassName="relative pr-10">
      <select
        {...rest}
        ref={ref}
        id={fieldId}
        name={name}
        className={cn(
          'w-full flex-1 appearance-none bg-transparent py-3 text-body text-clay-ink',
          SIN_HALO,
          className,
        )}
      >
        {children}
      </select>
      <svg
        aria-hidden="true"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2.5}
        strokeLinecap="round"
        strokeLinejoin="round"
        className="pointer-events-none absolute right-3 top-1/2 h-4 w-4 -translate-y-1/2 text-clay-muted"
      >
        <path d="M6 9l6 6 6-6" />
      </svg>
    </Field>
  );
});
ClaySelect.displayName = 'ClaySelect';
