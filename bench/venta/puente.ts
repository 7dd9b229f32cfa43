// Runs inside the desktop window (injected by puente.mjs): the same sale as nodo.bench.ts, through
// the page's data layer over the window's SQL bridge.
import { createDataLayer } from '../../web/lib/db/dataLayer';
import { findHostBridge } from '../../web/lib/db/hostBridge';
import { openDesktopDatabase, type Invoke } from '../../web/lib/db/sqlBridgeClient';
import type { DbBackend } from '../../web/lib/db/types';
import { contexto, medir, sembrar, venta } from './comun';

// The page's own bridge call, counted: how many round trips a sale makes.
let llamadas = 0;
const invoke: Invoke = (command, args) => {
  llamadas += 1;
  const bridge = findHostBridge();
  if (!bridge) return Promise.reject(new Error('sin el puente de la ventana'));
  return bridge.invoke(command, args);
};
// No write event: as in the other runs, nothing else of the page reacts to the sales (the app's
// own views would refresh and query the bridge meanwhile).
const capa = createDataLayer({ open: () => openDesktopDatabase('sqlite:qelo.db', invoke), eventTarget: () => undefined });
// The same client without groups: one bridge call per statement, BEGIN and COMMIT included.
const sinGrupos = createDataLayer({
  open: async () => {
    const cliente = await openDesktopDatabase('sqlite:qelo.db', invoke);
    const backend: DbBackend = { select: (sql, p) => cliente.select(sql, p), execute: (sql, p) => cliente.execute(sql, p) };
    return backend;
  },
  eventTarget: () => undefined,
});

(window as unknown as Record<string, unknown>).__qeloBenchVenta = {
  sembrar: async () => sembrar(await capa.db()),
  medir: (n: number, calentamiento: number) => medir(contexto(capa), n, calentamiento),
  medirSinGrupos: (n: number, calentamiento: number) => medir(contexto(sinGrupos), n, calentamiento),
  /** Bridge calls of one sale, with and without groups. */
  llamadasPorVenta: async () => {
    const cuenta = async (datos: typeof capa) => {
      await datos.db();
      const antes = llamadas;
      await venta(contexto(datos), 1_000_000);
      return llamadas - antes;
    };
    return [await cuenta(capa), await cuenta(sinGrupos)];
  },
  /** Milliseconds of one bare round trip through the bridge (SELECT 1), the floor of every statement. */
  idaYVuelta: async (n: number) => {
    const h = await capa.db();
    const inicio = performance.now();
    for (let i = 0; i < n; i++) await h.select('SELECT 1');
    return (performance.now() - inicio) / n;
  },
};
