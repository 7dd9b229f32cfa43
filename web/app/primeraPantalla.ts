// The code of the first screen, fetched while the database opens. The router can tell which screen
// to show only once the database answers (is the set-up done, who is signed in); fetching that
// screen's code only then put the two one after the other on every start.
import { hayUsuarioRecordado } from '../lib/auth-store';
import { esRutaCarta } from './RutasCarta';
import { precargarPantalla } from './screens';

/** The first-run set-up's code: the router shows it behind a lazy boundary. */
export const cargarOnboarding = () => import('../pages/onboarding/OnboardingPage');

/**
 * Which screen a start at `ruta` will most likely show once the database answers: none to fetch
 * for the public menu (its route shows at once); the set-up when this device remembers nobody
 * signed in, as on a first start (the sign-in screen's code comes with the start page); otherwise
 * the screen of the route.
 */
export function primeraPantalla(ruta: string, usuarioRecordado: boolean): 'onboarding' | 'ruta' | null {
  if (esRutaCarta(ruta)) return null;
  return usuarioRecordado ? 'ruta' : 'onboarding';
}

/** Starts fetching the code of the screen the start at `ruta` will most likely show. */
export function precargarPrimeraPantalla(ruta: string): void {
  const cual = primeraPantalla(ruta, hayUsuarioRecordado());
  if (cual === 'onboarding') cargarOnboarding().catch(() => undefined);
  else if (cual === 'ruta') precargarPantalla(ruta);
}
