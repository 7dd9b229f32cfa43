import { Plus } from 'lucide-react';
import { ClayIconButton } from '../ClayButton';
import { ClaySelect } from '../ClayField';
import { formatCOP } from '../format';

/** The customer a sales document is for; 0 stands for the final consumer. */
export function SelectorCliente({
  name,
  clientes,
  clienteId,
  onCambiar,
}: {
  name: string;
  clientes: readonly { id: number; nombre: string }[];
  clienteId: number;
  onCambiar: (clienteId: number) => void;
}) {
  return (
    <ClaySelect label="Cliente" name={name} value={clienteId} onChange={(e) => onCambiar(Number(e.target.value))}>
      <option value={0}>Consumidor Final</option>
      {clientes.map((c) => (
        <option key={c.id} value={c.id}>
          {c.nombre}
        </option>
      ))}
    </ClaySelect>
  );
}

/** A product picked by name and price, added to the document's lines with the button beside it. */
export function AgregarProducto({
  name,
  productos,
  productoId,
  onElegir,
  etiquetaAgregar,
  onAgregar,
}: {
  name: string;
  productos: readonly { id: number; nombre: string; precio_venta: number }[];
  /** 0 while none is picked. */
  productoId: number;
  onElegir: (productoId: number) => void;
  /** The add button's accessible name, which says where the product goes. */
  etiquetaAgregar: string;
  onAgregar: () => void;
}) {
  return (
    <div className="flex items-end gap-2">
      <div className="min-w-0 flex-1">
        <ClaySelect label="Agregar producto" name={name} value={productoId} onChange={(e) => onElegir(Number(e.target.value))}>
          <option value={0}>Elegí un producto…</option>
          {productos.map((p) => (
            <option key={p.id} value={p.id}>
              {`${p.nombre} — ${formatCOP(p.precio_venta)}`}
            </option>
          ))}
        </ClaySelect>
      </div>
      <ClayIconButton
        type="button"
        variant="primary"
        size="lg"
        aria-label={etiquetaAgregar}
        onClick={onAgregar}
        disabled={productoId === 0}
      >
        <Plus className="h-5 w-5" aria-hidden="true" />
      </ClayIconButton>
    </div>
  );
}
