// How long a journey waits for something that will come: a window to start, a page to answer, a
// file to be written, a gone window's claim to be released. It is the run's own limit, not a margin
// tuned to a quiet machine: on a machine at load 80 everything comes later, and a wait only fails
// when what it waits for never comes. A journey that does fail so takes this long to say so.
// QELO_E2E_ESPERA_MS shortens it while writing a journey.
export const ESPERA_MS = Number(process.env.QELO_E2E_ESPERA_MS) || 10 * 60_000;

// The longest one journey file (or one of its blocks) may take before the runner calls it stuck.
export const LIMITE_MS = 6 * ESPERA_MS;

// What goes away often goes a moment after what the journey waited for came: in an effect after
// that render, at the end of a sheet's exit, after the refetch that a write sets off. Read at that
// instant, it is still there on a loaded machine. An absence is waited for, up to the run's limit,
// never read once.

/** Waits until nothing in the page matches the Playwright `locator`. */
export function ausente(locator) {
  return locator.first().waitFor({ state: 'detached', timeout: ESPERA_MS });
}

/** Waits until the Playwright `locator`'s one element is hidden (or gone): laid out away, folded. */
export function oculto(locator) {
  return locator.waitFor({ state: 'hidden', timeout: ESPERA_MS });
}

/**
 * Waits until `cumple()` (which may read the page and the test's own fakes alike) answers true, up
 * to the run's limit; for a state that can be reached by more than one road, where waiting for one
 * road's sign would never end if the other was taken.
 */
export async function hasta(cumple, porQue) {
  const limite = Date.now() + ESPERA_MS;
  while (!(await cumple())) {
    if (Date.now() > limite) throw new Error(porQue);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * `wait` (a promise), or its failure with what `describir()` (which may read the pages) tells of
 * that moment: a wait that ran out on a loaded machine otherwise says only what it waited for.
 * The account goes into the stack as well as the message: what a failure prints is its stack,
 * written when the error was made (Playwright writes its errors' at once), so a message changed
 * later would not show.
 */
export async function conLoQueSeVe(wait, describir) {
  try {
    return await wait;
  } catch (error) {
    let visto;
    try {
      visto = await describir();
    } catch (e) {
      visto = `no se pudo ver qué había: ${e instanceof Error ? e.message : String(e)}`;
    }
    throw conNota(error, visto);
  }
}

/** `error` with `nota` after its message, in the message and in the stack it prints. */
function conNota(error, nota) {
  if (!(error instanceof Error)) return new Error(`${String(error)}\n${nota}`);
  const antes = error.message;
  error.message = `${antes}\n${nota}`;
  const pila = typeof error.stack === 'string' ? error.stack : '';
  const donde = antes === '' ? -1 : pila.indexOf(antes);
  error.stack =
    donde >= 0
      ? `${pila.slice(0, donde)}${error.message}${pila.slice(donde + antes.length)}`
      : `${error.name}: ${error.message}\n${pila}`;
  return error;
}
