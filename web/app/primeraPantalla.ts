// The code of the first screen, fetched while the database opens. The router can tell which screen
// to show only once the database answers (is the set-up done, who is signed in); fetching that
// screen's code only then put the two one after the other on every start.
import { hayUsuarioRecordado } from '../state/auth-store';
import { esRutaCarta } from './RutasCarta';
import { precargarPantalla } from './screens';

type ModuloOnboarding = typeof import('../pages/onboarding/OnboardingPage');

let onboarding: Promise<ModuloOnboarding> | undefined;
let onboardingCargado: ModuloOnboarding['default'] | undefined;

/** The first-run set-up's code, fetched once (a failed fetch is tried again at the next call). */
export function cargarOnboarding(): Promise<ModuloOnboarding> {
  onboarding ??= import('../pages/onboarding/OnboardingPage').then(
    (modulo) => {
      onboardingCargado = modulo.default;
      return modulo;
    },
    (error: unknown) => {
      onboarding = undefined;
      throw error;
    },
  );
  return onboarding;
}

/** The set-up's screen when its code is in already, to be drawn without a lazy boundary. */
export function onboardingYaCargado(): ModuloOnboarding['default'] | undefined {
  return onboardingCargado;
}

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
  else if (cual === 'ruta') void precargarPantalla(ruta);
}
