import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from 'react';
import { CircleHelp, Trash2, TriangleAlert, type LucideIcon } from 'lucide-react';
import { cn } from './cn';
import { ClayButton, type ClayButtonVariant } from './ClayButton';
import { ClayModal } from './ClayModal';

export type ConfirmTone = 'default' | 'danger' | 'warning';

export interface ConfirmOptions {
  title: string;
  description?: string;
  tone?: ConfirmTone;
  confirmLabel?: string;
  cancelLabel?: string;
}

export type ConfirmFn = (options: ConfirmOptions) => Promise<boolean>;

const TONES: Record<ConfirmTone, { icon: LucideIcon; tile: string; confirm: ClayButtonVariant }> = {
  default: { icon: CircleHelp, tile: 'bg-brand-100 text-brand-700', confirm: 'primary' },
  warning: { icon: TriangleAlert, tile: 'bg-amber-100 text-amber-700', confirm: 'primary' },
  danger: { icon: Trash2, tile: 'bg-red-100 text-accent-coral', confirm: 'danger' },
};

const ConfirmContext = createContext<ConfirmFn | null>(null);

export function ConfirmProvider({ children }: { children?: ReactNode }) {
  const [options, setOptions] = useState<ConfirmOptions | null>(null);
  const resolver = useRef<((result: boolean) => void) | null>(null);

  const confirm = useCallback<ConfirmFn>(
    (next) =>
      new Promise<boolean>((resolve) => {
        // One dialog at a time: a newer question takes it over, and the older one is answered
        // "no" right away so that its caller is never left waiting.
        resolver.current?.(false);
        resolver.current = resolve;
        setOptions(next);
      }),
    [],
  );

  const answer = useCallback((result: boolean) => {
    const resolve = resolver.current;
    resolver.current = null;
    setOptions(null);
    resolve?.(result);
  }, []);

  const cancel = useCallback(() => answer(false), [answer]);

  const tone = TONES[options?.tone ?? 'default'] ?? TONES.default;
  const Icon = tone.icon;

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      <ClayModal open={options !== null} onClose={cancel} variant="dialog" size="sm">
        {options && (
          <div className="py-4 text-center">
            <div className={cn('mx-auto mb-4 flex h-14 w-14 items-center justify-center rounded-clay-lg', tone.tile)}>
              <Icon className="h-7 w-7" aria-hidden="true" />
            </div>
            <h2 className="text-h1 font-bold text-clay-ink">{options.title}</h2>
            {options.description && (
              <p className="mt-2 text-body text-clay-muted leading-relaxed">{options.description}</p>
            )}
            <div className="mt-6 flex flex-col-reverse gap-2 sm:flex-row sm:justify-center">
              <ClayButton type="button" size="lg" variant="ghost" onClick={cancel}>
                {options.cancelLabel ?? 'Cancelar'}
              </ClayButton>
              <ClayButton type="button" size="lg" variant={tone.confirm} onClick={() => answer(true)}>
                {options.confirmLabel ?? 'Confirmar'}
              </ClayButton>
            </div>
          </div>
        )}
      </ClayModal>
    </ConfirmContext.Provider>
  );
}

export function useConfirm(): ConfirmFn {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error('useConfirm debe usarse dentro de ConfirmProvider');
  return confirm;
}
