import type { ReactNode } from 'react';
import { ClayButton } from '../ClayButton';
import { ClayCard } from '../ClayCard';
import { ClayEmptyState } from '../ClayEmptyState';
import { ClayTableScroll } from '../ClayTableScroll';
import { ClayTableSkeleton } from '../ClayTableSkeleton';
import { cn } from '../cn';

/** What an empty list says, with the button that writes its first document. */
export interface VacioDocumentos {
  icono: ReactNode;
  /** The background and ink of the icon's tile. */
  colores: string;
  titulo: string;
  descripcion: string;
  accion: string;
  onAccion: () => void;
}

/**
 * The documents of a sales list in a card: a placeholder table while they load, what to do when
 * there are none, else the table with its head (`derecha`: the columns aligned right) and the rows
 * `children` draws.
 */
export function ListaDocumentos<T>({
  filas,
  etiqueta,
  columnas,
  derecha,
  anchoMinimo,
  vacio,
  children,
}: {
  /** Undefined until the list's read answered. */
  filas: readonly T[] | undefined;
  /** The table's accessible name. */
  etiqueta: string;
  columnas: readonly string[];
  derecha: readonly string[];
  /** The table's least width class, below which it scrolls sideways. */
  anchoMinimo: string;
  vacio: VacioDocumentos;
  children: (filas: readonly T[]) => ReactNode;
}) {
  if (!filas) {
    return (
      <ClayCard padding="none">
        <ClayTableSkeleton rows={5} cols={columnas.length} />
      </ClayCard>
    );
  }
  if (filas.length === 0) {
    return (
      <ClayCard>
        <ClayEmptyState
          illustration={
            <div className={cn('mx-auto flex h-20 w-20 items-center justify-center rounded-clay-lg', vacio.colores)}>
              {vacio.icono}
            </div>
          }
          title={vacio.titulo}
          description={vacio.descripcion}
          action={
            <ClayButton type="button" onClick={vacio.onAccion}>
              {vacio.accion}
            </ClayButton>
          }
        />
      </ClayCard>
    );
  }
  return (
    <ClayCard padding="none" className="overflow-hidden">
      <ClayTableScroll>
        <table className={cn('w-full text-left text-body', anchoMinimo)} aria-label={etiqueta}>
          <thead className="border-b border-clay-line text-caption text-clay-muted">
            <tr>
              {columnas.map((c) => (
                <th key={c} className={cn('px-4 py-3 font-medium', derecha.includes(c) && 'text-right')}>
                  {c}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{children(filas)}</tbody>
        </table>
      </ClayTableScroll>
    </ClayCard>
  );
}
