// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFormularioDialogo } from './formularioDialogo';

interface Registro {
  nombre: string;
}

/** A dialog's form over `registro`; `vistos` gets what each drawing of it shows while open. */
function Dialogo({ open, registro, vistos, otro = 0 }: { open: boolean; registro: Registro | null; vistos: string[]; otro?: number }) {
  const { form, cambiar } = useFormularioDialogo<Registro>(open, () => ({ nombre: registro?.nombre ?? '' }), registro);
  // Before the browser paints a drawing: what a person (or a test's click) could first act on.
  useLayoutEffect(() => {
    if (open) vistos.push(form.nombre);
  });
  if (!open) return null;
  return <input aria-label={`Nombre ${otro}`} value={form.nombre} onChange={(e) => cambiar({ nombre: e.target.value })} />;
}

describe('useFormularioDialogo', () => {
  afterEach(cleanup);
  const cafe = { nombre: 'Café' };
  const pan = { nombre: 'Pan' };

  it.each([
    ['opened on a record', [null, cafe], ['Café']],
    ['opened again on another record', [cafe, pan], ['Pan']],
  ] as const)('%s: its first drawing already shows that record, never the last one or an empty form', (_, [previo, registro], esperado) => {
    const vistos: string[] = [];
    const { rerender } = render(<Dialogo open={previo !== null} registro={previo} vistos={vistos} />);
    if (previo !== null) rerender(<Dialogo open={false} registro={previo} vistos={vistos} />);
    vistos.length = 0;
    rerender(<Dialogo open registro={registro} vistos={vistos} />);
    expect(vistos).toEqual(esperado);
  });

  it('keeps what was typed across drawings of the same record, and starts again for another one or a new opening', () => {
    const vistos: string[] = [];
    const { rerender } = render(<Dialogo open registro={cafe} vistos={vistos} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Café B' } });
    rerender(<Dialogo open registro={cafe} vistos={vistos} otro={1} />);
    expect(screen.getByRole('textbox')).toHaveProperty('value', 'Café B');
    rerender(<Dialogo open registro={pan} vistos={vistos} />);
    expect(screen.getByRole('textbox')).toHaveProperty('value', 'Pan');
    rerender(<Dialogo open={false} registro={pan} vistos={vistos} />);
    rerender(<Dialogo open registro={pan} vistos={vistos} />);
    expect(screen.getByRole('textbox')).toHaveProperty('value', 'Pan');
  });
});
