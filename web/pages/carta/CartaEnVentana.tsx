// "Ver carta" on the staff's screens. In a browser the public menu opens in this same tab (a new
// one could not open the database this one holds), and the browser's own Back returns. The desktop
// window has one window and no Back: there the menu is shown over the screen, with a button back.
import { Suspense, lazy, useState } from 'react';
import { createPortal } from 'react-dom';
import { useNavigate } from 'react-router-dom';
import { ArrowLeft } from 'lucide-react';
import { ClayButton } from '../../components';
import { invocarNativo } from '../../state/nativo';

const CartaPage = lazy(() => import('./CartaPage'));

/** What a "Ver carta" button does, and whether the menu is open over the screen. */
export function useVerCarta() {
  const navigate = useNavigate();
  const [abierta, setAbierta] = useState(false);
  return {
    abierta,
    ver: () => {
      if (invocarNativo() !== null) setAbierta(true);
      else navigate('/carta');
    },
    cerrar: () => setAbierta(false),
  };
}

/**
 * The public menu over the screen in the desktop window, with `volver` as the way back. Drawn at
 * the document's end, so that no card or animated frame it is opened from can clip it.
 */
export function CartaEnVentana({ volver, onVolver }: { volver: string; onVolver: () => void }) {
  return createPortal(
    <div role="dialog" aria-modal="true" aria-label="Carta" className="fixed inset-0 z-50 overflow-y-auto bg-clay-base">
      <div className="sticky top-0 z-30 flex items-center gap-2 border-b border-clay-line bg-clay-surface px-4 py-2">
        <ClayButton type="button" variant="ghost" size="sm" onClick={onVolver}>
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          {volver}
        </ClayButton>
      </div>
      <Suspense fallback={<p className="p-6 text-center text-caption text-clay-muted">Abriendo la carta…</p>}>
        <CartaPage />
      </Suspense>
    </div>,
    document.body,
  );
}
