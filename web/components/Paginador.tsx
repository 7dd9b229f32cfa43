// The footer of the paged lists (catalogue, customers, expenses): which rows are shown and the page buttons.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { ClayIconButton } from './ClayButton';
import { cn } from './cn';

/** Up to five page numbers around the current one, shifted to stay within 1..pages. */
export function paginasVisibles(actual: number, paginas: number): number[] {
  const ancho = Math.min(5, paginas);
  let inicio = Math.max(1, actual - 2);
  const fin = Math.min(paginas, inicio + ancho - 1);
  inicio = Math.max(1, fin - ancho + 1);
  const numeros: number[] = [];
  for (let n = inicio; n <= fin; n++) numeros.push(n);
  return numeros;
}

export function totalPaginas(filas: number, porPagina: number): number {
  return Math.max(1, Math.ceil(filas / porPagina));
}

export function Paginador({
  pagina,
  porPagina,
  total,
  nombre,
  onPagina,
}: {
  pagina: number;
  porPagina: number;
  total: number;
  /** What the rows are, in plural ("clientes", "gastos"). */
  nombre: string;
  onPagina: (pagina: number) => void;
}) {
  if (total === 0) return null;
  const paginas = totalPaginas(total, porPagina);
  const primero = (pagina - 1) * porPagina + 1;
  const ultimo = Math.min(pagina * porPagina, total);
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 border-t border-clay-line px-4 py-3">
      <p className="text-caption text-clay-muted">
        Mostrando {primero} a {ultimo} de {total} {nombre}
      </p>
      {paginas > 1 && (
        <nav aria-label="Páginas" className="flex items-center gap-1">
          <ClayIconButton
            type="button"
            size="sm"
            aria-label="Página anterior"
            disabled={pagina <= 1}
            onClick={() => onPagina(pagina - 1)}
          >
            <ChevronLeft className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
          {paginasVisibles(pagina, paginas).map((n) => (
            <button
              key={n}
              type="button"
              aria-current={n === pagina ? 'page' : undefined}
              onClick={() => onPagina(n)}
              className={cn(
                'h-9 min-w-9 rounded-clay-md px-2 text-caption font-semibold tap-safe',
                n === pagina ? 'bg-brand-500 text-white' : 'text-clay-muted hover:bg-clay-sunken',
              )}
            >
              {n}
            </button>
          ))}
          <ClayIconButton
            type="button"
            size="sm"
            aria-label="Página siguiente"
            disabled={pagina >= paginas}
            onClick={() => onPagina(pagina + 1)}
          >
            <ChevronRight className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
        </nav>
      )}
    </div>
  );
}
