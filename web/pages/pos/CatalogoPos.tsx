import { memo, startTransition, useEffect, useState, type ReactNode, type RefObject } from 'react';
import { ClayCard } from '../../components';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayGridSkeleton } from '../../components/ClayTableSkeleton';
import { useStaggerIn } from '../../components/motion';
import { categoriaPos, type ProductoPos } from '../../domain/ventas/venta';
import { ProductoCard } from './ProductoCard';
import { tarjetasALaVista } from './primerTrazo';

const Grilla = memo(function Grilla({
  productos,
  onElegir,
}: {
  productos: readonly ProductoPos[];
  onElegir: (p: ProductoPos) => void;
}) {
  return (
    // Columns follow the room the catalogue has, not the window: beside the ticket a 1280 px window
    // leaves about 540 px, where five columns cut every name to "Produ… de…".
    <div className="grid grid-cols-[repeat(auto-fill,minmax(9.5rem,1fr))] gap-3">
      {productos.map((p, i) => (
        <ProductoCard key={p.id} producto={p} posicion={i} onElegir={onElegir} />
      ))}
    </div>
  );
});

/** The catalogue area; mounted once the products are there, so the cards rise in on entry. */
function Entrada({ children }: { children: ReactNode }) {
  const ref = useStaggerIn<HTMLDivElement>({ selector: '[data-card]', y: 12, stagger: 0.012, duration: 0.4 });
  return (
    <div ref={ref} className="space-y-6">
      {children}
    </div>
  );
}

export interface CatalogoPosProps {
  /** The products have been read (until then their place says they are loading). */
  listo: boolean;
  /** Where the catalogue starts in the window, in pixels from its top. */
  arriba: number;
  /** How many products the company sells, before any filter. */
  cuantos: number;
  /** The products the search and the chip leave, in the catalogue's order. */
  filtrados: readonly ProductoPos[];
  /** The categories shown, in order, when the catalogue is drawn by sections. */
  visibles: readonly string[];
  /** By category sections (every category, no search) or as one grid. */
  porSecciones: boolean;
  /** The line that says the grid holds only part of what matches; null when it holds all. */
  aviso: string | null;
  /** The products of the search are still being looked up. */
  buscando: boolean;
  /** Each category's whole count, when the products drawn are only part of the catalogue. */
  cuentas: ReadonlyMap<string, number> | null;
  /** The column the catalogue sits in, whose width sets how many cards a screenful holds. */
  columnaRef: RefObject<HTMLElement>;
  onElegir: (p: ProductoPos) => void;
}

/**
 * The point of sale's catalogue. Its first paint draws the cards the column can show; the others
 * are added a screenful at each idle moment after it (at the latest a quarter second apart), well
 * before the cashier can scroll to them. On a slow computer drawing every card at once held the page
 * for a third of a second, and drawing all the rest at once after the first screenful, on a phone
 * where a screenful is a few cards, nearly as long. A card already drawn is not drawn again while
 * its product is the same: the page's other changes (the day's figures, the ticket, a screenful
 * more) leave it as it is.
 */
export const CatalogoPos = memo(function CatalogoPos({
  listo,
  arriba,
  cuantos,
  filtrados,
  visibles,
  porSecciones,
  aviso,
  buscando,
  cuentas,
  columnaRef,
  onElegir,
}: CatalogoPosProps) {
  const [tandas, setTandas] = useState(0);
  const [entero, setEntero] = useState(false);

  // The column's width is read where the browser reports it after a layout, never during a render:
  // read there, it laid the whole page out in the middle of drawing it. Until it is reported, the
  // window's width stands for it, which counts as many cards or more. A screenful is what the window
  // shows below the catalogue's start.
  const [columna, setColumna] = useState<{ ancho: number; rem: number } | null>(null);
  useEffect(() => {
    const elemento = columnaRef.current;
    if (!elemento || entero || typeof ResizeObserver !== 'function') return;
    const observador = new ResizeObserver((entradas) => {
      const ancho = entradas[0]?.contentRect.width;
      if (!ancho) return;
      const rem = Number.parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
      startTransition(() => setColumna({ ancho, rem }));
    });
    observador.observe(elemento);
    return () => observador.disconnect();
  }, [columnaRef, entero]);
  const porTanda = tarjetasALaVista(
    columna?.ancho ?? window.innerWidth,
    window.innerHeight - arriba,
    columna?.rem ?? 16,
  );
  const tope = entero || !listo ? Infinity : porTanda * (tandas + 1);
  // The next screenful waits for the last one to be on screen: it is scheduled once this catalogue
  // has drawn it, and drawn in a render the browser can break up, as the first one.
  useEffect(() => {
    if (!listo || entero) return;
    const seguir = () =>
      startTransition(() => {
        if (tope + porTanda >= cuantos) setEntero(true);
        else setTandas((n) => n + 1);
      });
    if (typeof window.requestIdleCallback === 'function') {
      const id = window.requestIdleCallback(seguir, { timeout: 250 });
      return () => window.cancelIdleCallback(id);
    }
    const id = window.setTimeout(seguir, 0);
    return () => window.clearTimeout(id);
  }, [listo, entero, tope, porTanda, cuantos]);

  if (!listo) return <ClayGridSkeleton items={8} />;
  if (cuantos === 0) {
    return (
      <ClayCard padding="lg">
        <ClayEmptyState title="Sin productos" description="Agregá productos en la sección Productos para venderlos acá." />
      </ClayCard>
    );
  }
  if (filtrados.length === 0) {
    return <p className="py-10 text-center text-body text-clay-muted">{buscando ? 'Buscando…' : 'Sin resultados.'}</p>;
  }

  let restantes = tope;
  return (
    <Entrada>
      {aviso && (
        <p className="text-caption font-medium text-clay-muted">
          {aviso}
        </p>
      )}
      {porSecciones ? (
        visibles.map((cat) => {
          const deCat = filtrados.filter((p) => categoriaPos(p.categoria) === cat);
          if (deCat.length === 0) return null;
          const aMostrar = restantes >= deCat.length ? deCat : deCat.slice(0, Math.max(0, restantes));
          restantes -= aMostrar.length;
          return (
            // A section out of view is neither laid out nor painted until it scrolls near: the
            // catalogue's first paint covers the cards on show, not all of them.
            <section key={cat} aria-label={cat} className="[contain-intrinsic-size:auto_30rem] [content-visibility:auto]">
              <h2 className="mb-2 text-body font-semibold text-clay-ink">
                {cat} <span className="text-clay-muted">· {cuentas?.get(cat) ?? deCat.length}</span>
              </h2>
              <Grilla productos={aMostrar} onElegir={onElegir} />
            </section>
          );
        })
      ) : (
        <Grilla productos={tope >= filtrados.length ? filtrados : filtrados.slice(0, tope)} onElegir={onElegir} />
      )}
    </Entrada>
  );
});
