import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * The form of a dialog: it starts again from `inicial()` each time the dialog opens, and when
 * `segun` (the record it edits) changes while open; data that arrives later and only seeds the
 * form (a VAT list, say) never wipes what was typed. `guardando` marks a save under way.
 */
export function useFormularioDialogo<F extends object>(open: boolean, inicial: () => F, segun?: unknown) {
  const [form, setForm] = useState<F>(inicial);
  const [guardando, setGuardando] = useState(false);
  const inicialActual = useRef(inicial);
  inicialActual.current = inicial;

  useEffect(() => {
    if (open) setForm(inicialActual.current());
  }, [open, segun]);

  const cambiar = useCallback((cambios: Partial<F>) => setForm((f) => ({ ...f, ...cambios })), []);
  return { form, setForm, cambiar, guardando, setGuardando };
}
