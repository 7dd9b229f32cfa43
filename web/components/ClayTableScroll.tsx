import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ChevronsRight } from 'lucide-react';

/**
 * A wide table that scrolls sideways on narrow screens, and says so: while columns lie beyond the
 * right edge, that edge fades out and a line under the table invites to slide. Without it a phone
 * shows the first columns as if they were all.
 */
export function ClayTableScroll({ children, className }: { children?: ReactNode; className?: string }) {
  const caja = useRef<HTMLDivElement>(null);
  const [hayMas, setHayMas] = useState(false);

  useEffect(() => {
    const el = caja.current;
    if (!el) return;
    const medir = () => setHayMas(el.scrollWidth - el.clientWidth - el.scrollLeft > 1);
    medir();
    el.addEventListener('scroll', medir, { passive: true });
    window.addEventListener('resize', medir);
    // Rows arriving later widen the table without any scroll or resize of the window.
    const observador = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(medir);
    observador?.observe(el);
    if (el.firstElementChild) observador?.observe(el.firstElementChild);
    return () => {
      el.removeEventListener('scroll', medir);
      window.removeEventListener('resize', medir);
      observador?.disconnect();
    };
  }, []);

  return (
    <div className={className}>
      <div className="relative">
        <div ref={caja} className="overflow-x-auto">
          {children}
        </div>
        {hayMas && (
          <div
            aria-hidden="true"
            className="pointer-events-none absolute inset-y-0 right-0 w-12 rounded-tr-clay-lg bg-gradient-to-l from-clay-surface to-transparent"
          />
        )}
      </div>
      {hayMas && (
        <p className="flex items-center justify-end gap-1 border-t border-clay-line px-4 py-2 text-caption text-clay-muted">
          Deslizá para ver más columnas
          <ChevronsRight className="h-4 w-4" aria-hidden="true" />
        </p>
      )}
    </div>
  );
}
