import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Check, Info, Sparkles, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { cn } from './cn';
import { detalleDeError, mensajeDeError } from '../domain/errores';

export type ToastTone = 'success' | 'error' | 'info' | 'celebrate';

export interface ToastOptions {
  title: string;
  description?: string;
  /** The raw text of a failure, behind a "Detalle" line when the description is its Spanish sentence. */
  detail?: string;
  tone?: ToastTone;
  /** Milliseconds; 4500 when not given. */
  duration?: number;
  action?: { label: string; onClick: () => void };
}

interface ShownToast extends ToastOptions {
  id: string;
  tone: ToastTone;
  duration: number;
}

export interface ToastApi {
  show: (options: ToastOptions) => void;
  success: (title: string, description?: string) => void;
  /**
   * A failure. The second argument is a text shown as it is, or the failure itself (what a `catch`
   * got): that is shown as its Spanish sentence, and the raw text it came with stays under
   * "Detalle" and goes to the log.
   */
  error: (title: string, cause?: unknown) => void;
  info: (title: string, description?: string) => void;
  celebrate: (title: string, description?: string) => void;
  /** Takes every toast off the screen (another user has signed in: the earlier ones are not theirs). */
  clear: () => void;
}

const DEFAULT_DURATION = 4500;

const TONES: Record<ToastTone, { box: string; tile: string; icon: LucideIcon }> = {
  success: { box: 'border-brand-200 bg-brand-50', tile: 'bg-brand-500 text-white', icon: Check },
  error: { box: 'border-red-200 bg-red-50', tile: 'bg-accent-coral text-white', icon: TriangleAlert },
  info: { box: 'border-sky-200 bg-sky-50', tile: 'bg-accent-sky text-white', icon: Info },
  celebrate: { box: 'border-violet-200 bg-violet-50', tile: 'bg-accent-violet text-white', icon: Sparkles },
};

/**
 * A random UUID version 4. `crypto.randomUUID` exists only in secure contexts, and the app is
 * also opened over plain http on the local network, where showing a toast must still work.
 */
function newToastId(): string {
  const cryptoApi = globalThis.crypto;
  if (typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  const bytes = new Uint8Array(16);
  cryptoApi.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** What an error toast says about its cause: a text as it is; a failure as its sentence plus its raw text. */
function fallo(title: string, cause: unknown): { description?: string; detail?: string } {
  if (cause === undefined || typeof cause === 'string') return { description: cause };
  const description = mensajeDeError(cause);
  const detail = detalleDeError(cause) ?? undefined;
  // A warning, not an error: the raw text is for whoever reads the log, the user already has the sentence.
  console.warn(`${title}: ${detail ?? description}`);
  return { description, detail };
}

const ToastContext = createContext<ToastApi | null>(null);

export function ToastProvider({ children }: { children?: ReactNode }) {
  const [toasts, setToasts] = useState<ShownToast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: string) => {
    setToasts((list) => list.filter((toast) => toast.id !== id));
    const timer = timers.current.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.current.delete(id);
    }
  }, []);

  const show = useCallback(
    (options: ToastOptions) => {
      const toast: ShownToast = {
        ...options,
        id: newToastId(),
        tone: options.tone ?? 'info',
        duration: options.duration ?? DEFAULT_DURATION,
      };
      setToasts((list) => [...list, toast]);
      timers.current.set(
        toast.id,
        setTimeout(() => dismiss(toast.id), toast.duration),
      );
    },
    [dismiss],
  );

  /** Keeps a toast until it is closed: its reader opened the detail. */
  const hold = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.current.delete(id);
    }
  }, []);

  const clear = useCallback(() => {
    setToasts([]);
    for (const timer of timers.current.values()) clearTimeout(timer);
    timers.current.clear();
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const api = useMemo<ToastApi>(
    () => ({
      show,
      success: (title, description) => show({ title, description, tone: 'success', duration: 4500 }),
      error: (title, cause) => show({ title, ...fallo(title, cause), tone: 'error', duration: 6000 }),
      info: (title, description) => show({ title, description, tone: 'info', duration: 4500 }),
      celebrate: (title, description) => show({ title, description, tone: 'celebrate', duration: 5000 }),
      clear,
    }),
    [show, clear],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      {typeof document !== 'undefined' &&
        createPortal(<ToastStack toasts={toasts} onDismiss={dismiss} onHold={hold} />, document.body)}
    </ToastContext.Provider>
  );
}

interface ToastHandlers {
  onDismiss: (id: string) => void;
  onHold: (id: string) => void;
}

function ToastStack({ toasts, onDismiss, onHold }: { toasts: ShownToast[] } & ToastHandlers) {
  return (
    <div
      aria-live="polite"
      className={cn(
        // Oldest lowest: the list is in showing order and the column is reversed.
        // Above every layer, dialogs included: a toast raised from inside a dialog tells the outcome
        // of what the dialog did, and under its backdrop the action would seem to do nothing.
        'pointer-events-none fixed inset-x-0 bottom-0 z-[60] flex flex-col-reverse items-center gap-2',
        // Clear of the bottom bar and of the help button above it on narrow screens, and of the help
        // button in the corner on wide ones, so a toast's close button never lies under it.
        'px-4 pb-[calc(8.5rem+var(--safe-bottom))]',
        'lg:left-auto lg:right-4 lg:bottom-[5.5rem] lg:items-end lg:pb-0',
      )}
    >
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} onDismiss={onDismiss} onHold={onHold} />
      ))}
    </div>
  );
}

function ToastItem({ toast, onDismiss, onHold }: { toast: ShownToast } & ToastHandlers) {
  const tone = TONES[toast.tone] ?? TONES.info;
  const Icon = tone.icon;
  return (
    <div
      role="status"
      className={cn(
        // Only its own buttons take clicks: a toast shown over the point of sale's payment buttons
        // ("Cliente creado" over "Mixto") must not swallow the click meant for them.
        'pointer-events-none flex w-full max-w-sm items-start gap-3 rounded-clay-lg border p-3 shadow-clay-md backdrop-blur-md',
        'animate-toast-in',
        tone.box,
      )}
    >
      <div className={cn('flex h-9 w-9 flex-shrink-0 items-center justify-center rounded-clay-md', tone.tile)}>
        <Icon className="h-4 w-4" aria-hidden="true" />
      </div>
      <div className="min-w-0 flex-1">
        <p className="text-body font-semibold text-clay-ink leading-tight">{toast.title}</p>
        {toast.description && <p className="mt-0.5 text-caption text-clay-muted leading-snug">{toast.description}</p>}
        {toast.detail && (
          <details
            className="pointer-events-auto mt-1 text-caption text-clay-muted"
            onToggle={(event) => {
              if (event.currentTarget.open) onHold(toast.id);
            }}
          >
            <summary className="cursor-pointer select-none font-semibold">Detalle</summary>
            <p className="mt-0.5 whitespace-pre-wrap break-words font-mono text-[11px] leading-snug">{toast.detail}</p>
          </details>
        )}
        {toast.action && (
          <button
            type="button"
            className="pointer-events-auto mt-1.5 text-caption font-semibold text-brand-700 hover:underline"
            onClick={() => {
              toast.action?.onClick();
              onDismiss(toast.id);
            }}
          >
            {toast.action.label}
          </button>
        )}
      </div>
      <button
        type="button"
        aria-label="Cerrar"
        onClick={() => onDismiss(toast.id)}
        className="pointer-events-auto rounded-clay-sm p-1 text-clay-muted hover:bg-clay-sunken tap-safe"
      >
        <X className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast debe usarse dentro de ToastProvider');
  return api;
}
