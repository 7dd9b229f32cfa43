import { useParams } from 'react-router-dom';
import { PRODUCT_NAME } from '../../lib/marca';

// The public menu: reachable without signing in, for guests at a table or ordering for delivery.
export default function CartaPage() {
  const { mesa } = useParams();
  return (
    <main className="mx-auto flex min-h-full max-w-xl flex-col items-center justify-center gap-2 p-6 text-center">
      <h1 className="text-display font-display text-clay-ink">Carta</h1>
      <p className="text-body-lg text-clay-muted">{mesa ? `Mesa ${mesa}` : 'Pedido a domicilio'}</p>
      <p className="text-caption text-clay-soft">{PRODUCT_NAME}</p>
    </main>
  );
}
