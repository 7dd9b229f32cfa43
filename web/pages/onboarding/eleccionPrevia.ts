// What the user did on the set-up's first step as the start page carries it, before the app's code
// had arrived (web/app/primerPaso.ts): the step is there to be used at once, and the wizard goes on
// from what was done on it. This module imports nothing: the start page's line of script is built
// from it as well.

/** Property of `window` under which the start page's step keeps what was done on it. */
export const ELECCION_PREVIA = '__qeloEleccionPrevia';

/** The look of a business type on the first step, chosen or not (also switched by the start page's step). */
export const CLASES_OPCION = {
  elegida: 'border-brand-500 bg-brand-50',
  libre: 'border-clay-line hover:bg-clay-sunken',
} as const;

/** The look of a business type's icon, chosen or not. */
export const CLASES_ICONO = {
  elegida: 'bg-brand-500 text-white',
  libre: 'bg-clay-sunken text-clay-muted',
} as const;

/** The business type chosen on the start page's step. */
export interface EleccionPrevia {
  vertical: string | null;
}

/** What was done on the start page's step, if it showed. */
export function eleccionPrevia(): EleccionPrevia | null {
  if (typeof window === 'undefined') return null;
  const valor = (window as unknown as Record<string, unknown>)[ELECCION_PREVIA];
  if (typeof valor !== 'object' || valor === null) return null;
  const { vertical } = valor as Record<string, unknown>;
  return { vertical: typeof vertical === 'string' ? vertical : null };
}

/** The wizard has taken over what was done on the start page's step: it is not taken again. */
export function olvidarEleccionPrevia(): void {
  if (typeof window !== 'undefined') delete (window as unknown as Record<string, unknown>)[ELECCION_PREVIA];
}
