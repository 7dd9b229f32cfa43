import { useEffect, useState } from 'react';
import { db } from '../lib/db';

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

  return (
    <main aria-busy={estado.fase === 'cargando'}>
      <h1>QELO App</h1>
      {estado.fase === 'cargando' && <p>Cargando…</p>}
      {estado.fase === 'error' && <p role="alert">{estado.mensaje}</p>}
    </main>
  );
}
