import { createElement, useState, type ComponentType } from 'react';
import { Link } from 'react-router-dom';
import { RotateCw, WifiOff } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';

type Modulo = { default: ComponentType };

/**
 * Whether a failed page import is the browser failing to fetch its files (offline, or the server
 * gone), as each browser words it, rather than a fault in the page itself.
 */
export function esFalloDeDescarga(error: unknown): boolean {
  const texto = error instanceof Error ? error.message : String(error);
  return /dynamically imported module|Importing a module script failed|Unable to preload CSS|Failed to fetch|NetworkError|Load failed/i.test(
    texto,
  );
}

/**
 * A screen whose files never reached this browser: says, inside the frame (the navigation stays),
 * that it needs the network once, with the way back and a retry that shows it when it loads.
 */
export function PantallaSinCargar({ cargar }: { cargar: () => Promise<Modulo> }) {
  const [Pagina, setPagina] = useState<ComponentType | null>(null);
  const [probando, setProbando] = useState(false);

  if (Pagina) return <Pagina />;

  async function reintentar() {
    setProbando(true);
    try {
      const modulo = await cargar();
      setPagina(() => modulo.default);
    } catch {
      // Still out of reach: the same message stays.
    } finally {
      setProbando(false);
    }
  }

  return (
    <div className="flex justify-center px-4 py-10">
      <ClayCard padding="lg" className="w-full max-w-md text-center" role="alert">
        <div className="mx-auto flex h-14 w-14 items-center justify-center rounded-clay-lg bg-amber-100 text-amber-700">
          <WifiOff className="h-7 w-7" aria-hidden="true" />
        </div>
        <h1 className="mt-4 text-h1 text-clay-ink">Esta pantalla necesita conexión</h1>
        <p className="mt-2 text-body text-clay-muted">
          Todavía no se abrió con conexión en este navegador, así que no está guardada para usarla sin internet.
          Conectate y tocá Reintentar: después se abre también sin conexión.
        </p>
        <div className="mt-6 flex flex-col gap-2 sm:flex-row sm:justify-center">
          <ClayButton type="button" onClick={() => void reintentar()} disabled={probando}>
            <RotateCw className="h-4 w-4" aria-hidden="true" />
            {probando ? 'Reintentando…' : 'Reintentar'}
          </ClayButton>
          <Link
            to="/"
            className="inline-flex items-center justify-center rounded-clay-md px-4 py-2 text-body font-semibold text-brand-700 hover:bg-brand-50"
          >
            Volver al inicio
          </Link>
        </div>
      </ClayCard>
    </div>
  );
}

/**
 * A page loaded on first use. When its files cannot be fetched, it shows `PantallaSinCargar` in
 * its place instead of failing the whole application.
 */
export function paginaPerezosa(cargar: () => Promise<Modulo>): () => Promise<Modulo> {
  // Once a retry loaded it, the page shows at once the next time too.
  let cargada: ComponentType | undefined;
  const cargarYRecordar = () =>
    cargar().then((modulo) => {
      cargada = modulo.default;
      return modulo;
    });
  return () =>
    cargarYRecordar().catch((error: unknown) => {
      if (!esFalloDeDescarga(error)) throw error;
      return { default: () => (cargada ? createElement(cargada) : <PantallaSinCargar cargar={cargarYRecordar} />) };
    });
}
