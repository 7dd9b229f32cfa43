import { Suspense, lazy, useEffect, useState } from 'react';
import { BrowserRouter } from 'react-router-dom';
import { db } from '../lib/db';

// Stand-in until the application router exists: /design shows the design showcase.
const DesignPage = lazy(() => import('../pages/design/DesignPage'));

type Estado = { fase: 'cargando' } | { fase: 'lista' } | { fase: 'error'; mensaje: string };

export function App() {
  const [estado, setEstado] = useState<Estado>({ fase: 'cargando' });

  useEffect(() => {
    let vigente = true;
    db().then(
      () => vigente && setEstado({ fase: 'lista' }),
      (error: unknown) =>
        vigente && setEstado({ fase: 'error', mensaje: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      vigente = false;
    };
  }, []);

  if (window.location.pathname === '/design') {
    return (
      <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <Suspense fallback={null}>
          <DesignPage />
        </Suspense>
      </BrowserRouter>
    );
  }

  return (
    <main aria-busy={estado.fase === 'cargando'}>
      <h1>QELO App</h1>
      {estado.fase === 'cargando' && <p>Cargando…</p>}
      {estado.fase === 'error' && <p role="alert">{estado.mensaje}</p>}
    </main>
  );
}
