// Every answer of the browser database made late, for a run that shows what the screens and the
// journeys do when the database is slow to answer (a busy machine, years of rows): with
// QELO_E2E_DEMORA_MS=N, each message of the database's worker reaches the page N ms after the
// worker sent it, in the order it was sent. What the page sends goes at once, and no other worker
// is touched. Without the variable nothing is installed and a run is as it always was.
//
//   QELO_E2E_DEMORA_MS=400 node e2e/run.mjs

/** The delay of this run, in milliseconds (0: none). */
export const DEMORA_MS = Math.max(0, Number(process.env.QELO_E2E_DEMORA_MS) || 0);

/** The run's first line when answers are late. */
export const lineaDeDemora = (ms) => `# demora de ${ms} ms en cada respuesta de la base`;

/**
 * Runs in the page before any of its scripts (an init script): the database's worker (the one the
 * app names 'qelo-db') is made with a listener of its own first, which holds each message back and
 * hands the page a copy of it `ms` later, behind the ones held before it.
 */
function demorarRespuestas(ms) {
  const Nativo = globalThis.Worker;
  if (typeof Nativo !== 'function') return;
  const copias = new WeakSet();
  globalThis.Worker = class extends Nativo {
    constructor(url, options) {
      super(url, options);
      if (options?.name !== 'qelo-db') return;
      const cola = [];
      const entregar = () => {
        const { copia } = cola.shift();
        this.dispatchEvent(copia);
        if (cola.length > 0) setTimeout(entregar, Math.max(0, cola[0].hora - performance.now()));
      };
      // Registered before the page can set `onmessage`, so it hears each message first and keeps
      // the page's own handler from hearing it until the copy comes.
      this.addEventListener('message', (event) => {
        if (copias.has(event)) return;
        event.stopImmediatePropagation();
        const copia = new MessageEvent('message', { data: event.data, ports: [...event.ports] });
        copias.add(copia);
        cola.push({ copia, hora: performance.now() + ms });
        if (cola.length === 1) setTimeout(entregar, ms);
      });
    }
  };
}

/** Makes every answer of the browser database in `context`'s pages come `ms` late (none for 0). */
export async function demorarBase(context, ms = DEMORA_MS) {
  if (ms > 0) await context.addInitScript(demorarRespuestas, ms);
}
