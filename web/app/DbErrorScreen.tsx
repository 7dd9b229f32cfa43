import { DatabaseZap, RotateCw } from 'lucide-react';
import { ClayButton, ClayCard } from '../components';
import { detalleDeError, mensajeDeError } from '../domain/errores';

/**
 * The database could not be opened: say why, and let the user try again. `error` is the failure
 * (see `falloAlAbrir`): shown as its Spanish sentence, the engine's or the bridge's text under
 * "Detalle".
 */
export function DbErrorScreen({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const detalle = detalleDeError(error);
  return (
    <div className="flex min-h-full items-center justify-center bg-clay-base px-4 py-8">
      <ClayCard padding="lg" className="w-full max-w-md text-center" role="alert">
        <div className="mx-auto flex h-14 w-14 items-center justify-center rounded-clay-lg bg-red-100 text-accent-coral">
          <DatabaseZap className="h-7 w-7" aria-hidden="true" />
        </div>
        <h1 className="mt-4 text-h1 text-clay-ink">No se pudo abrir la base de datos</h1>
        <p className="mt-2 whitespace-pre-wrap break-words text-body text-clay-muted">{mensajeDeError(error)}</p>
        {detalle && (
          <details className="mt-2 text-left text-caption text-clay-muted">
            <summary className="cursor-pointer">Detalle</summary>
            <p className="mt-1 whitespace-pre-wrap break-words font-mono text-[11px]">{detalle}</p>
          </details>
        )}
        <ClayButton type="button" size="lg" fullWidth className="mt-6" onClick={onRetry}>
          <RotateCw className="h-5 w-5" aria-hidden="true" />
          Reintentar
        </ClayButton>
      </ClayCard>
    </div>
  );
}
