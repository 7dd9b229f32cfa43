import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { DatabaseZap } from 'lucide-react';
import { explicarFallo, textoDeError } from '../../domain/errores';
import { useEmpresaActiva } from '../../state/empresa';
import { lecturasFallidas, lecturasPorReintentar, REINTENTO_LECTURA_MS } from './lecturas';

/** Said when no rule of the app words what the database answered. */
export const LECTURA_FALLIDA = 'Esta pantalla no pudo leer sus datos.';

interface Estado {
  /** A read failed with nothing to draw: the screen stays out of sight. */
  sinDatos: boolean;
  /** A read failed over data already on show. */
  conDatos: boolean;
  /** What the database (or the bridge) answered, the latest one known. */
  motivo: unknown;
}

const SIN_FALLOS: Estado = { sinDatos: false, conDatos: false, motivo: null };

const clave = (e: Estado) => `${e.sinDatos}|${e.conDatos}|${e.motivo == null ? '' : textoDeError(e.motivo)}`;

/**
 * The screen on show, under the rule every screen keeps: a read that failed is never drawn as an
 * empty list. While a read of the screen (or the active company it waits on) has failed with
 * nothing to draw, the screen stays mounted out of sight, so that its polls and retries go on, and
 * the failure is said in its place; a failed refresh of what is on show is said above it. Failed
 * reads are tried again until the database answers, and the screen comes back by itself.
 */
export function LecturasDeLaPantalla({ children }: { children?: ReactNode }) {
  const client = useQueryClient();
  const [estado, setEstado] = useState<Estado>(SIN_FALLOS);
  // A read tried again forgets its failure until it fails again: its last reason is kept here.
  const motivos = useRef(new Map<string, unknown>());
  const falloEmpresa = useEmpresaActiva((s) => (s.activaId === null && s.loading ? s.fallo : null));

  useEffect(() => {
    const cache = client.getQueryCache();
    const mirar = () => {
      const { sinDatos, conDatos } = lecturasFallidas(cache.getAll());
      const fallidas = [...sinDatos, ...conDatos];
      const vigentes = new Set(fallidas.map((q) => q.queryHash));
      for (const hash of [...motivos.current.keys()]) if (!vigentes.has(hash)) motivos.current.delete(hash);
      for (const q of fallidas) {
        const motivo = q.state.fetchFailureReason ?? q.state.error;
        if (motivo != null) motivos.current.set(q.queryHash, motivo);
      }
      const primero = (qs: typeof fallidas) =>
        qs.map((q) => motivos.current.get(q.queryHash)).find((m) => m !== undefined) ?? null;
      const siguiente: Estado = {
        sinDatos: sinDatos.length > 0,
        conDatos: conDatos.length > 0,
        motivo: primero(sinDatos) ?? primero(conDatos),
      };
      setEstado((actual) => (clave(actual) === clave(siguiente) ? actual : siguiente));
    };
    mirar();
    return cache.subscribe(mirar);
  }, [client]);

  const fallando = estado.sinDatos || estado.conDatos;
  useEffect(() => {
    if (!fallando) return;
    const reintento = setInterval(() => void lecturasPorReintentar(client), REINTENTO_LECTURA_MS);
    return () => clearInterval(reintento);
  }, [fallando, client]);

  const sinDatos = estado.sinDatos || falloEmpresa !== null;
  const motivo = falloEmpresa ?? estado.motivo;
  return (
    <>
      {(sinDatos || estado.conDatos) && <AvisoDeLectura motivo={motivo} sinDatos={sinDatos} />}
      {/* Out of sight, not unmounted: its queries keep polling and trying again. */}
      <div hidden={sinDatos} className={sinDatos ? undefined : 'contents'}>
        {children}
      </div>
    </>
  );
}

function AvisoDeLectura({ motivo, sinDatos }: { motivo: unknown; sinDatos: boolean }) {
  const fallo = explicarFallo(motivo ?? LECTURA_FALLIDA, LECTURA_FALLIDA);
  const detalle = fallo.detalle !== fallo.message ? fallo.detalle : null;
  return (
    <div
      role="alert"
      className="mb-4 flex items-start gap-3 rounded-clay-md border border-amber-200 bg-amber-50 px-4 py-3 text-amber-800 print:hidden"
    >
      <DatabaseZap className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
      <div className="min-w-0 flex-1 text-caption">
        <p className="font-semibold">{sinDatos ? 'No se pudieron leer los datos' : 'No se pudieron actualizar los datos'}</p>
        <p className="mt-0.5">{fallo.message}</p>
        <p className="mt-0.5">
          {sinDatos
            ? 'Se vuelve a intentar solo: la pantalla aparece apenas la base de datos responda.'
            : 'Lo que ves es lo último que se pudo leer. Se vuelve a intentar solo.'}
        </p>
        {detalle && (
          <details className="mt-1">
            <summary className="cursor-pointer">Detalle</summary>
            <p className="mt-1 whitespace-pre-wrap break-words font-mono text-[11px]">{detalle}</p>
          </details>
        )}
      </div>
    </div>
  );
}
