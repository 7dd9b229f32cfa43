// Runs inside the desktop window (injected by puente.mjs): the same sale as nodo.bench.ts, through
// the page's data layer over the window's SQL bridge.
import { createDataLayer } from '../../web/lib/db/dataLayer';
import { openDesktopDatabase } from '../../web/lib/db/sqlBridgeClient';
import { contexto, medir, sembrar } from './comun';

const capa = createDataLayer({ open: () => openDesktopDatabase('sqlite:qelo.db') });

(window as unknown as Record<string, unknown>).__qeloBenchVenta = {
  sembrar: async () => sembrar(await capa.db()),
  medir: (n: number, calentamiento: number) => medir(contexto(capa), n, calentamiento),
  /** Milliseconds of one bare round trip through the bridge (SELECT 1), the floor of every statement. */
  idaYVuelta: async (n: number) => {
    const h = await capa.db();
    const inicio = performance.now();
    for (let i = 0; i < n; i++) await h.select('SELECT 1');
    return (performance.now() - inicio) / n;
  },
};
