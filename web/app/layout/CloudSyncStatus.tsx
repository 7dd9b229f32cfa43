import { useEffect, useRef, useState } from 'react';
import { Check, Cloud, CloudLightning, CloudOff, RefreshCw } from 'lucide-react';
import { cn } from '../../components/cn';
import { DB_WRITE_EVENT } from '../../lib/db';
import { useEmpresaActiva } from '../../state/empresa';
import { CLOUD_ENABLED, CLOUD_STATUS_POLL_MS } from '../../state/nube/config';
import {
  cloudPendingCount,
  cloudSyncAll,
  descartarAvisosNube,
  isEmpresaLinked,
  isOnline,
  useEstadoSyncNube,
  type FallaNube,
} from '../../state/nube/sync';

const SIN_AVISOS: readonly FallaNube[] = [];

/** A sentence under the pill, with the raw words behind it under "Detalle". */
function Explicacion({ falla }: { falla: FallaNube }) {
  return (
    <>
      <p className="line-clamp-4 break-words">{falla.frase}</p>
      {falla.detalle && (
        <details className="mt-0.5">
          <summary className="cursor-pointer select-none font-semibold">Detalle</summary>
          <p className="mt-0.5 max-h-40 overflow-y-auto whitespace-pre-wrap break-words">{falla.detalle}</p>
        </details>
      )}
    </>
  );
}

/** Text of the pill for a state other than a running sync. */
export function textoEstadoNube(online: boolean, pendientes: number, falla: FallaNube | null = null): string {
  if (!online) return 'Nube · Sin conexión';
  if (falla !== null) return 'Nube · No se pudo sincronizar';
  return pendientes > 0 ? `Nube · ${pendientes} por subir` : 'Nube · Al día';
}

/**
 * The cloud status of the active company in the sidebar: how many rows wait to go up, or that it
 * is up to date or offline. A click syncs now. Shows nothing unless the company is linked.
 */
export function CloudSyncStatus({ colapsado = false }: { colapsado?: boolean }) {
  const empresaId = useEmpresaActiva((s) => s.activaId);
  // What was read, and of which company: what was counted for one company is never shown for
  // another, whether its read answers after a switch or was the last one before it.
  const [leido, setLeido] = useState<{ empresaId: number; enlazada: boolean; pendientes: number } | null>(null);
  const deEsta = leido !== null && leido.empresaId === empresaId ? leido : null;
  const enlazada = deEsta?.enlazada ?? false;
  const pendientes = deEsta?.pendientes ?? 0;
  const [online, setOnline] = useState(true);
  const [corriendo, setCorriendo] = useState(false);
  const corridaPropia = useRef(false);
  const falla = useEstadoSyncNube((s) => (empresaId === null ? null : (s.fallas[empresaId] ?? null)));
  // A run the pill did not start (the timer's, the one after a sign-in that fills a new mirror) is
  // shown alike: until it ends, this device does not hold what the cloud holds.
  const sincronizando = useEstadoSyncNube((s) => empresaId !== null && (s.enCurso[empresaId] ?? 0) > 0);
  const avisos = useEstadoSyncNube((s) => (empresaId === null ? SIN_AVISOS : (s.avisos[empresaId] ?? SIN_AVISOS)));
  const refrescarRef = useRef<() => void>(() => {});

  useEffect(() => {
    if (!CLOUD_ENABLED || empresaId === null) return;
    let vivo = true;
    const refrescar = async () => {
      try {
        const linked = await isEmpresaLinked(empresaId);
        // Shown together with its count: never "Al día" before the rows waiting were counted.
        const n = linked ? await cloudPendingCount(empresaId) : 0;
        if (!vivo) return;
        setLeido({ empresaId, enlazada: linked, pendientes: n });
        setOnline(isOnline());
      } catch {
        // The next refresh tries again.
      }
    };
    const alAvisar = () => void refrescar();
    refrescarRef.current = alAvisar;
    alAvisar();
    window.addEventListener(DB_WRITE_EVENT, alAvisar);
    window.addEventListener('online', alAvisar);
    window.addEventListener('offline', alAvisar);
    const reloj = setInterval(alAvisar, CLOUD_STATUS_POLL_MS);
    return () => {
      vivo = false;
      window.removeEventListener(DB_WRITE_EVENT, alAvisar);
      window.removeEventListener('online', alAvisar);
      window.removeEventListener('offline', alAvisar);
      clearInterval(reloj);
      refrescarRef.current = () => {};
    };
  }, [empresaId]);

  // A run that wrote nothing raises no write event: count again when it ends.
  useEffect(() => {
    if (!sincronizando) refrescarRef.current();
  }, [sincronizando]);

  if (!CLOUD_ENABLED || !enlazada) return null;

  async function sincronizar() {
    if (empresaId === null || corridaPropia.current) return;
    corridaPropia.current = true;
    setCorriendo(true);
    try {
      await cloudSyncAll(empresaId);
      const n = await cloudPendingCount(empresaId);
      // The count of the company this run synced, which may no longer be the one on show.
      setLeido((actual) => (actual?.empresaId === empresaId ? { ...actual, pendientes: n } : actual));
      setOnline(isOnline());
    } catch {
      // The pill keeps its last counts.
    } finally {
      corridaPropia.current = false;
      setCorriendo(false);
    }
  }

  const enMarcha = corriendo || (online && sincronizando);
  const conFalla = online && falla !== null;
  const texto = enMarcha ? 'Sincronizando…' : textoEstadoNube(online, pendientes, falla);
  const Icono = enMarcha ? RefreshCw : !online ? CloudOff : conFalla ? CloudLightning : pendientes > 0 ? Cloud : Check;
  const colorIcono = enMarcha
    ? 'animate-spin text-brand-500'
    : !online
      ? 'text-clay-soft'
      : conFalla
        ? 'text-accent-coral'
        : pendientes > 0
          ? 'text-accent-amber'
          : 'text-emerald-500';
  const ayuda = !online
    ? 'Sin conexión — se sincroniza al volver'
    : conFalla
      ? `${pendientes > 0 ? `${pendientes} por subir. ` : ''}${falla.frase} Tocá para reintentar.`
      : 'Sincronizar ahora';

  return (
    <div className="px-3 pb-2">
      <button
        type="button"
        onClick={() => void sincronizar()}
        title={ayuda}
        aria-label={colapsado ? texto : undefined}
        className={cn(
          'flex w-full items-center rounded-clay-md bg-clay-sunken text-caption font-semibold text-clay-ink transition-colors hover:bg-clay-line',
          colapsado ? 'h-10 justify-center' : 'gap-2 px-3 py-2',
        )}
      >
        <Icono className={cn('h-4 w-4 shrink-0', colorIcono)} aria-hidden="true" />
        {!colapsado && <span className="min-w-0 flex-1 truncate text-left">{texto}</span>}
      </button>
      {conFalla && !colapsado && !enMarcha && (
        <div className="mt-1 px-1 text-micro text-clay-muted">
          <Explicacion falla={falla} />
        </div>
      )}
      {avisos.length > 0 && !colapsado && empresaId !== null && (
        <div role="note" aria-label="Avisos de la nube" className="mt-1 space-y-1 px-1 text-micro text-clay-muted">
          {avisos.map((aviso) => (
            <div key={`${aviso.frase}\n${aviso.detalle ?? ''}`}>
              <Explicacion falla={aviso} />
            </div>
          ))}
          <button
            type="button"
            onClick={() => descartarAvisosNube(empresaId)}
            className="font-semibold text-brand-700 underline-offset-2 hover:underline"
          >
            Entendido
          </button>
        </div>
      )}
    </div>
  );
}
