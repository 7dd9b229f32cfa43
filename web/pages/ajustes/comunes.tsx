// The pieces every card of the settings page is made of: the card frame with its title line and
// state badge, a switch, and how an outside address is opened.
import type { ComponentType, ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ClayCard } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { CifraEnEspera } from '../../components/Leido';
import { cn } from '../../components/cn';
import type { DbHandle } from '../../lib/db/types';
import { clavesAjustes } from '../../domain/ajustes/configuracion';
import { consulta } from '../../domain/contexto';
import { useContexto } from '../../state/contexto';
import { invocarNativo } from '../../state/nativo';
import { mensajeDeError } from '../../domain/errores';

/** A failure as the user reads it: the shared Spanish sentence. */
export const mensaje = (error: unknown): string => mensajeDeError(error);

/**
 * What a card reads of the stored settings (`parte` names the read): undefined until the read
 * answered. Read afresh each time the card (or the page) opens, as a stored value may have changed
 * since: nothing of it is kept once it closes. A read that fails is said and tried again by the
 * frame, as every screen's is.
 */
export function useAjustesLeidos<T>(parte: string, leer: (h: DbHandle) => Promise<T>): T | undefined {
  const ctx = useContexto();
  const { data } = useQuery({ queryKey: clavesAjustes.tarjeta(parte), queryFn: () => consulta(ctx, 'ajustes', leer), gcTime: 0 });
  return data;
}

export interface TarjetaProps {
  titulo: ReactNode;
  linea?: ReactNode;
  icono?: ComponentType<{ className?: string }>;
  /** Right of the title: a state badge or a button. */
  extra?: ReactNode;
  anchoCompleto?: boolean;
  children?: ReactNode;
}

export function Tarjeta({ titulo, linea, icono: Icono, extra, anchoCompleto, children }: TarjetaProps) {
  return (
    <ClayCard padding="lg" className={cn('min-w-0', anchoCompleto && 'lg:col-span-2')}>
      <section aria-label={typeof titulo === 'string' ? titulo : undefined}>
        <div className="flex items-start gap-3">
          {Icono && (
            <div className="flex h-10 w-10 flex-shrink-0 items-center justify-center rounded-clay-md bg-brand-50 text-brand-600">
              <Icono className="h-5 w-5" aria-hidden="true" />
            </div>
          )}
          <div className="min-w-0 flex-1">
            <h2 className="text-h2 font-semibold text-clay-ink">{titulo}</h2>
            {linea && <p className="mt-0.5 text-caption text-clay-muted">{linea}</p>}
          </div>
          {extra}
        </div>
        <div className="mt-4 space-y-4">{children}</div>
      </section>
    </ClayCard>
  );
}

/** The state of an integration: green when it works, grey otherwise. */
export function Estado({ activo, si, no }: { activo: boolean; si: string; no: string }) {
  return (
    <ClayBadge tone={activo ? 'success' : 'neutral'} size="sm" dot>
      {activo ? si : no}
    </ClayBadge>
  );
}

export interface InterruptorProps {
  etiqueta: string;
  linea?: ReactNode;
  /** Undefined until the stored value is read: a placeholder stands where the switch goes. */
  activo: boolean | undefined;
  onCambiar: (activo: boolean) => void;
  disabled?: boolean;
}

/** A labelled on/off switch; the whole row toggles it. */
export function Interruptor({ etiqueta, linea, activo, onCambiar, disabled }: InterruptorProps) {
  return (
    <div className="flex items-start gap-3">
      {activo === undefined ? (
        <CifraEnEspera className="mt-0.5 h-6 w-11 flex-shrink-0" />
      ) : (
        <button
          type="button"
          role="switch"
          aria-checked={activo}
          aria-label={etiqueta}
          disabled={disabled}
          onClick={() => onCambiar(!activo)}
          className={cn(
            'relative mt-0.5 h-6 w-11 flex-shrink-0 rounded-full transition-colors tap-safe disabled:opacity-50',
            activo ? 'bg-brand-500' : 'bg-clay-line',
          )}
        >
          <span
            aria-hidden="true"
            className={cn(
              'absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all',
              activo ? 'left-[22px]' : 'left-0.5',
            )}
          />
        </button>
      )}
      <div className="min-w-0">
        <p className="text-body font-medium text-clay-ink">{etiqueta}</p>
        {linea && <p className="text-caption text-clay-muted">{linea}</p>}
      </div>
    </div>
  );
}

/**
 * Opens an address outside the application: the system's browser from the desktop window, a new
 * browsing context in a browser.
 */
export function abrirFuera(direccion: string): Promise<void> {
  const invocar = invocarNativo();
  if (invocar) return invocar('plugin:shell|open', { path: direccion }).then(() => undefined);
  window.open(direccion, '_blank', 'noopener');
  return Promise.resolve();
}

/** A link to an outside address; the desktop window sends it to the system's browser. */
export function EnlaceExterno({ href, children, className }: { href: string; children: ReactNode; className?: string }) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className={cn('font-semibold text-brand-700 underline-offset-2 hover:underline', className)}
    >
      {children}
    </a>
  );
}
