// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { ClayInput, ClaySelect, ClayTextarea } from './ClayField';

afterEach(cleanup);

describe('fields', () => {
  it.each([
    ['input', () => <ClayInput name="nit" label="NIT" />, 'INPUT'],
    ['textarea', () => <ClayTextarea name="nit" label="NIT" />, 'TEXTAREA'],
    [
      'select',
      () => (
        <ClaySelect name="nit" label="NIT">
          <option>1</option>
        </ClaySelect>
      ),
      'SELECT',
    ],
  ])('a %s without id takes its name as id, tying the label to it', (_kind, make, tag) => {
    render(make());
    const control = screen.getByLabelText('NIT');
    expect(control.tagName).toBe(tag);
    expect(control.id).toBe('nit');
    expect(control.closest('label')?.htmlFor).toBe('nit');
  });

  it('prefers an explicit id over the name', () => {
    render(<ClayInput id="cliente-nit" name="nit" label="NIT" />);
    expect(screen.getByLabelText('NIT').id).toBe('cliente-nit');
  });

  it('shows the error instead of the hint, with the coral ring on the shell', () => {
    render(<ClayInput name="n" label="Nombre" hint="Como aparece en la factura" error="Este campo es obligatorio" />);
    expect(screen.queryByText('Como aparece en la factura')).toBeNull();
    const message = screen.getByText('Este campo es obligatorio');
    expect(message.className).toContain('text-accent-coral');
    const shell = screen.getByRole('textbox').parentElement as HTMLElement;
    expect(shell.className).toContain('!shadow-[0_0_0_4px_rgba(249,112,102,0.18)]');
    expect(shell.className).toContain('shadow-clay-inset-sm');
  });

  it('shows the hint in the soft colour when there is no error', () => {
    render(<ClayInput name="n" hint="Opcional" />);
    expect(screen.getByText('Opcional').className).toContain('text-clay-soft');
    const shell = screen.getByRole('textbox').parentElement as HTMLElement;
    expect(shell.className).not.toContain('!shadow');
  });

  it('gives className and the ref to the inner control, and keeps adornments around it', () => {
    const ref = createRef<HTMLInputElement>();
    render(<ClayInput ref={ref} name="total" className="text-right" startAdornment="$" endAdornment="COP" />);
    const input = screen.getByRole('textbox');
    expect(ref.current).toBe(input);
    expect(input.className).toContain('text-right');
    expect(input.previousElementSibling?.textContent).toBe('$');
    expect(input.nextElementSibling?.textContent).toBe('COP');
    expect(input.closest('label')?.className).toBe('block');
  });
});
