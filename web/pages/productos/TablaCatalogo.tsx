import type { ReactNode } from 'react';
import { Plus } from 'lucide-react';
import { ClayButton } from '../../components';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { Paginador } from '../../components/Paginador';
import { ClayTableScroll } from '../../components/ClayTableScroll';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { cn } from '../../components/cn';

/** The tabs over a catalogue table, each a filter; `activa` is the chosen one's key. */
export function PestanasCatalogo<K>({
  etiqueta,
  pestanas,
  activa,
  onElegir,
}: {
  etiqueta: string;
  pestanas: readonly { clave: K; contenido: ReactNode }[];
  activa: K;
  onElegir: (clave: K) => void;
}) {
  return (
    <div role="tablist" aria-label={etiqueta} className="flex flex-wrap gap-2 p-4 pb-0">
      {pestanas.map((t) => (
        <button
          key={String(t.clave ?? '')}
          type="button"
          role="tab"
          aria-selected={activa === t.clave}
          onClick={() => onElegir(t.clave)}
          className={cn(
            'rounded-clay-md px-3 py-1.5 text-caption font-semibold tap-safe',
            activa === t.clave ? 'bg-brand-500 text-white' : 'bg-clay-sunken text-clay-muted',
          )}
        >
          {t.contenido}
        </button>
      ))}
    </div>
  );
}

/**
 * A catalogue table inside its card: a placeholder while loading, what to do with an empty
 * catalogue (`vacio`, with its button), what to do when the filters leave nothing
 * (`sinCoincidencias`), else the table with its head (the last column, the row's actions, named
 * for screen readers only) and the rows in `children`; the page footer under it all.
 */
export function TablaCatalogo({
  cargando,
  total,
  filtradas,
  vacio,
  sinCoincidencias,
  columnas,
  paginador,
  children,
}: {
  cargando: boolean;
  /** How many rows the catalogue holds, and how many pass the filters. */
  total: number;
  filtradas: number;
  /** `enEspera`: what the button's action starts from is not read yet. */
  vacio: { titulo: string; descripcion: string; accion: string; onAccion: () => void; enEspera?: boolean };
  sinCoincidencias: { titulo: string; descripcion: string };
  columnas: readonly string[];
  paginador: { pagina: number; porPagina: number; nombre: string; onPagina: (pagina: number) => void };
  children: ReactNode;
}) {
  return (
    <>
      {cargando ? (
        <ClayTableSkeleton rows={8} cols={7} />
      ) : total === 0 ? (
        <ClayEmptyState
          title={vacio.titulo}
          description={vacio.descripcion}
          action={
            <ClayButton type="button" disabled={vacio.enEspera} onClick={vacio.onAccion}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              {vacio.accion}
            </ClayButton>
          }
        />
      ) : filtradas === 0 ? (
        <ClayEmptyState title={sinCoincidencias.titulo} description={sinCoincidencias.descripcion} />
      ) : (
        <ClayTableScroll>
          <table className="w-full min-w-[760px] text-left text-body">
            <thead className="border-y border-clay-line text-caption text-clay-muted">
              <tr>
                {columnas.map((c) => (
                  <th key={c} className="px-4 py-3 font-medium">
                    {c}
                  </th>
                ))}
                <th className="px-4 py-3">
                  <span className="sr-only">Acciones</span>
                </th>
              </tr>
            </thead>
            <tbody className="divide-y divide-clay-line">{children}</tbody>
          </table>
        </ClayTableScroll>
      )}
      <Paginador {...paginador} total={filtradas} />
    </>
  );
}
