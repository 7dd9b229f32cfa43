import { useCallback, useState } from 'react';

/**
 * The form of a dialog: it starts again from `inicial()` each time the dialog opens, and when
 * `segun` (the record it edits) changes while open; data that arrives later and only seeds the
 * form (a VAT list, say) never wipes what was typed. `guardando` marks a save under way. `antes`
 * is what it started from: an edit hands it to its command beside `form`, and the command writes
 * only what differs, never a value that changed underneath while the dialog was open.
 */
export function useFormularioDialogo<F extends object>(open: boolean, inicial: () => F, segun?: unknown) {
  const { form, antes, cambiar, empezar } = useEdicion(inicial);
  const [guardando, setGuardando] = useState(false);
  // The start is taken while drawing, not in an effect after it: an effect's start came a task
  // later, so the dialog's first drawing showed the last record it held (or an empty form), and
  // what was typed in that moment was then wiped by the start, or run into it.
  const [desde, setDesde] = useState({ open, segun });
  if (desde.open !== open || desde.segun !== segun) {
    setDesde({ open, segun });
    if (open) empezar(inicial());
  }

  return { form, antes, cambiar, guardando, setGuardando };
}

/**
 * A form that edits a stored record: `antes`, the values it started from (`empezar`), and `form`,
 * the current ones; an edit's command takes both. A form that stays open after its save takes
 * the fields it saved as its new start (`guardado`).
 */
export function useEdicion<F extends object>(inicial: () => F) {
  const [estado, setEstado] = useState(() => {
    const valores = inicial();
    return { antes: valores, form: valores };
  });
  const cambiar = useCallback((cambios: Partial<F>) => setEstado((e) => ({ ...e, form: { ...e.form, ...cambios } })), []);
  const empezar = useCallback((valores: F) => setEstado({ antes: valores, form: valores }), []);
  const guardado = useCallback((valores: Partial<F>) => setEstado((e) => ({ ...e, antes: { ...e.antes, ...valores } })), []);
  return { form: estado.form, antes: estado.antes, cambiar, empezar, guardado };
}

/**
 * A form over stored values (`useEdicionLeida`): `form` and `antes` both undefined until they are
 * read, so a check of `form` tells of `antes` too.
 */
export type EdicionLeida<F> = {
  cambiar: (cambios: Partial<F>) => void;
  guardado: (valores: Partial<F>) => void;
} & ({ form: F; antes: F } | { form: undefined; antes: undefined });

/**
 * A form over stored values that a read brings (`leidos`: undefined until the read answered).
 * There is no form until then, so nothing can be typed over a stand-in and saved over what is
 * stored; then it starts from the first values read, and a later refresh of the read (after any
 * write) leaves what is being edited alone. `antes` goes to the save's command beside `form`;
 * `guardado` takes the fields a save wrote as what the next save starts from.
 */
export function useEdicionLeida<F extends object>(leidos: F | undefined): EdicionLeida<F> {
  const [estado, setEstado] = useState<{ antes: F; form: F } | null>(null);
  // Taken while drawing, not after: the first drawing with the values read already shows the form.
  const actual = estado ?? (leidos === undefined ? null : { antes: leidos, form: leidos });
  if (estado === null && actual !== null) setEstado(actual);
  const cambiar = useCallback((cambios: Partial<F>) => setEstado((e) => e && { ...e, form: { ...e.form, ...cambios } }), []);
  const guardado = useCallback((valores: Partial<F>) => setEstado((e) => e && { ...e, antes: { ...e.antes, ...valores } }), []);
  return actual ? { ...actual, cambiar, guardado } : { form: undefined, antes: undefined, cambiar, guardado };
}
