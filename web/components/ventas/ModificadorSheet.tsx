// The option sheet of a dish: one block per option group of the product, the selection rules of
// each group, and the button that adds the dish at its price with the chosen surcharges.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Check } from 'lucide-react';
import { ClayButton, ClayModal } from '../index';
import { Skeleton } from '../Skeleton';
import { cn } from '../cn';
import { formatCOP } from '../format';
import { useContexto } from '../../state/contexto';
import { claves } from '../../domain/claves';
import { consulta } from '../../domain/contexto';
import {
  alternarOpcion,
  gruposDeProducto,
  modificadoresElegidos,
  precioConModificadores,
  seleccionCompleta,
  type GrupoConOpciones,
  type ModificadorElegido,
  type SeleccionModificadores,
} from '../../domain/catalogo/modificadores';
import { precioConIva } from '../../domain/restaurante/pedido-publico';

export { Star } from 'lucide-react';

export const claveGruposProducto = (empresaId: number | null, productoId: number) =>
  claves('catalogo')(empresaId, 'mod-grupos', productoId);

/**
 * A figure as the sheet shows it. Surcharges are net amounts added to the dish's net price; where
 * the order then adds VAT on that sum (the public menu), `ivaTarifa` is given and every figure
 * shows with its VAT, as charged. Without it figures show as the caller's own prices do.
 */
export function precioEnHoja(neto: number, ivaTarifa?: number): number {
  return ivaTarifa === undefined ? neto : precioConIva(neto, ivaTarifa);
}

export interface ModificadorSheetProps {
  productoId: number;
  nombre: string;
  /** The dish's price as stored, before any VAT the order adds. */
  precioBase: number;
  /** The VAT rate (percent) the order adds on the price with its options; absent, none is shown. */
  ivaTarifa?: number;
  /** The product's groups when the caller has them already (a menu from the shop's server). */
  grupos?: GrupoConOpciones[];
  onClose: () => void;
  onConfirm: (elegidos: ModificadorElegido[]) => void;
}

export function ModificadorSheet({ productoId, nombre, precioBase, ivaTarifa, grupos: dados, onClose, onConfirm }: ModificadorSheetProps) {
  const ctx = useContexto();
  const { data: leidos } = useQuery({
    queryKey: claveGruposProducto(ctx.empresaId, productoId),
    queryFn: () => consulta(ctx, null, (h) => gruposDeProducto(h, productoId)),
    enabled: dados === undefined,
  });
  const grupos = dados ?? leidos;
  const [seleccion, setSeleccion] = useState<SeleccionModificadores>({});
  const elegidos = grupos ? modificadoresElegidos(grupos, seleccion) : [];
  const completa = grupos ? seleccionCompleta(grupos, seleccion) : false;

  return (
    <ClayModal open onClose={onClose} title={nombre} description="Elegí las opciones">
      <div className="space-y-5">
        {!grupos ? (
          <Skeleton className="h-24 w-full" />
        ) : (
          grupos.map((g) => (
            <section key={g.id} aria-label={g.nombre} className="space-y-2">
              <h3 className="text-caption font-semibold uppercase tracking-wide text-clay-muted">
                {g.nombre}
                {g.min_seleccion > 0 ? ' *' : ''}
              </h3>
              <div className="grid grid-cols-2 gap-2">
                {g.opciones.map((o) => {
                  const elegida = (seleccion[g.id] ?? []).includes(o.id);
                  return (
                    <button
                      key={o.id}
                      type="button"
                      aria-pressed={elegida}
                      onClick={() => setSeleccion((s) => alternarOpcion(s, g, o.id))}
                      className={cn(
                        'flex items-center justify-between gap-2 rounded-clay-md px-3 py-2.5 text-left text-caption font-medium transition-colors',
                        elegida ? 'bg-brand-500 text-white shadow-clay-brand' : 'bg-clay-sunken text-clay-ink hover:bg-clay-line',
                      )}
                    >
                      <span className="flex items-center gap-1.5">
                        {elegida && <Check className="h-3.5 w-3.5" aria-hidden="true" />}
                        {o.nombre}
                      </span>
                      {o.precio_extra > 0 && <span className="opacity-80">+{formatCOP(precioEnHoja(o.precio_extra, ivaTarifa))}</span>}
                    </button>
                  );
                })}
              </div>
            </section>
          ))
        )}
        <ClayButton fullWidth size="lg" disabled={!completa} onClick={() => onConfirm(elegidos)}>
          {`Agregar · ${formatCOP(precioEnHoja(precioConModificadores(precioBase, elegidos), ivaTarifa))}`}
        </ClayButton>
      </div>
    </ClayModal>
  );
}
