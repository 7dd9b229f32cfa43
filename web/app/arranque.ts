// The first line of a start in a plain browser: what the page sets going before the rest of its code
// runs, all at once. The database's two workers start fetching their scripts and compiling the
// engine, the database's own code is asked for and its opening begun, and the code of the screen
// this start will most likely show is fetched; none of it waits for another to arrive and run.
//
// A first start (a browser that holds nothing of the app and remembers nobody) can also show the
// set-up's first step at once, while the shipped empty database is still being prepared: that step
// needs nothing from the database, and what the gates will decide once it answers is known already
// (a brand-new database has no company, no set-up flag and its one administrator without a PIN).
// It shows only once this tab holds the database (its lease, taken long before the database has
// opened): a second tab opened meanwhile is refused it, and a company typed into it would be lost.
// A browser that holds anything of the app waits for its database as before, so a shop with data
// never sees the set-up. (On a first start the start page shows its own copy of that step earlier
// still, with the page's first drawing: primerPaso.ts. The app's first drawing replaces it.)
//
// Inside the desktop window the database is the host's and nothing here applies; a guest's phone on
// the public menu loads the menu alone (RutasCarta.tsx).
import { EMPTY_IMAGE_URL } from 'virtual:qelo-base-vacia';
import { IS_DESKTOP, db } from '../lib/db';
import { nothingStored, prefetchEmptyImage, startWorkersEarly } from '../lib/db/earlyStart';
import { DB_HELD_EVENT, isDatabaseHeld } from '../lib/db/notices';
import { CLOUD_ENABLED } from '../state/nube/config';
import { cargarOnboarding, precargarPrimeraPantalla } from './primeraPantalla';
import { configPrimerPaso, entornoDeLaPagina, marcarBaseAbierta, primerInicioPosible, primerPasoALaVista } from './primerPaso';
import { esRutaCarta } from './RutasCarta';

let primerInicio = false;
const oyentes = new Set<() => void>();

/**
 * This start is a first start and the set-up's code is in: the set-up may show before the
 * database answers.
 */
export function esPrimerInicio(): boolean {
  return primerInicio;
}

/** Hears when a start turns out to be a first start (once at most). */
export function alSaberPrimerInicio(oyente: () => void): () => void {
  oyentes.add(oyente);
  return () => oyentes.delete(oyente);
}

/**
 * Whether a start that found nothing of the database stored is a first start: nobody remembered
 * on this device and no cloud account that could bring a company (the rule the start page's own
 * copy of the set-up's first step follows too).
 */
export function esPrimerInicioSinNadaGuardado(): boolean {
  const config = configPrimerPaso(CLOUD_ENABLED);
  return primerInicioPosible(entornoDeLaPagina(window, config), config);
}

/**
 * How long the first drawing waits to learn whether this is a first start that this tab holds the
 * database of: the answers were asked for as the start page was read and come in milliseconds; a
 * browser whose storage does not answer gets the usual splash meanwhile, and the set-up when the
 * answers come. While the start page shows its copy of the set-up's first step, the drawing waits
 * for them instead: a splash would only take the step away.
 */
export const ESPERA_PRIMER_INICIO_MS = 250;

/**
 * Resolves true once this page holds the database, false once another tab has it or `abriendo`
 * (the database's opening) failed before anyone knew.
 */
function alTenerLaBase(abriendo: Promise<unknown>): Promise<boolean> {
  return new Promise((resolve) => {
    const decidir = (tenida: boolean) => {
      window.removeEventListener(DB_HELD_EVENT, oir);
      resolve(tenida);
    };
    const oir = () => {
      const tenida = isDatabaseHeld();
      if (tenida !== undefined) decidir(tenida);
    };
    window.addEventListener(DB_HELD_EVENT, oir);
    oir();
    abriendo.then(
      () => decidir(true),
      () => decidir(false),
    );
  });
}

function arrancar(): Promise<void> {
  if (IS_DESKTOP || esRutaCarta(window.location.pathname)) return Promise.resolve();
  startWorkersEarly();
  // The first screen's code before the database's own: a first start draws it before the database answers.
  precargarPrimeraPantalla(window.location.pathname);
  // Its failures reach the screens through their own calls of `db`, which try again.
  const abriendo = db();
  abriendo.then(marcarBaseAbierta, () => undefined);
  const tenida = alTenerLaBase(abriendo);
  const sabido = nothingStored()
    .then(async (nada) => {
      if (!nada) return;
      if (EMPTY_IMAGE_URL) prefetchEmptyImage(EMPTY_IMAGE_URL);
      if (!esPrimerInicioSinNadaGuardado()) return;
      // Shown only once its code is in (a lazy boundary's placeholder would hold it back), and in
      // the tab that holds the database: a refused one shows the refusal once the gates hear of it.
      const [, mia] = await Promise.all([cargarOnboarding(), tenida]);
      if (!mia) return;
      primerInicio = true;
      for (const oyente of oyentes) oyente();
    })
    .catch(() => {
      // The set-up's code could not be had: the gates show it as usual once the database answers.
    });
  const espera = new Promise<void>((resolve) =>
    setTimeout(() => {
      if (!primerPasoALaVista()) resolve();
    }, ESPERA_PRIMER_INICIO_MS),
  );
  return Promise.race([sabido, espera]);
}

/**
 * Resolves once the page knows whether this start is a first start (or has waited for it long
 * enough): the first drawing then shows the set-up at once instead of a splash drawn only to be
 * replaced.
 */
export const inicioDecidido: Promise<void> = typeof window === 'undefined' ? Promise.resolve() : arrancar();
