// A guest's phone opening the public menu: only the menu is loaded. The page asks the serving host
// for the shop's menu first and touches this browser's own database only when no shop's server
// answers (state/carta-lan), so a phone served by the LAN server fetches no SQLite engine, no
// database image and no database worker, and leaves nothing in the browser's storage.
import { Suspense, lazy } from 'react';
import { Route, Routes } from 'react-router-dom';
import { SplashScreen } from './SplashScreen';

const CartaPage = lazy(() => import('../pages/carta/CartaPage'));

/** The public menu's paths: every path that begins with "/carta". */
export function esRutaCarta(pathname: string): boolean {
  return pathname.startsWith('/carta');
}

/** The public menu's two routes, without the gates, the layout or a signed-in user. */
export function RutasCarta() {
  return (
    <Suspense fallback={<SplashScreen />}>
      <Routes>
        <Route path="/carta" element={<CartaPage />} />
        <Route path="/carta/:mesa" element={<CartaPage />} />
      </Routes>
    </Suspense>
  );
}
