// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { ConfirmProvider, useConfirm, type ConfirmFn, type ConfirmOptions } from './Confirm';
import { quietly } from '../state/test-support/sin-ruido';

afterEach(cleanup);

function setup() {
  const wrapper = ({ children }: { children: ReactNode }) => <ConfirmProvider>{children}</ConfirmProvider>;
  const hook = renderHook(() => useConfirm(), { wrapper });
  return () => hook.result.current;
}

async function ask(confirm: () => ConfirmFn, options: ConfirmOptions) {
  let answer!: Promise<boolean>;
  await act(async () => {
    answer = confirm()(options);
  });
  // Wrapped, or awaiting this helper would wait for the answer itself.
  return { answer };
}

describe('useConfirm', () => {
  it.each<[string, boolean, () => void]>([
    ['the confirm button', true, () => fireEvent.click(screen.getByRole('button', { name: 'Confirmar' }))],
    ['the cancel button', false, () => fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }))],
    ['Escape', false, () => fireEvent.keyDown(window, { key: 'Escape' })],
    [
      'a backdrop click',
      false,
      () => fireEvent.click(screen.getByRole('dialog').querySelector('[data-backdrop]') as Element),
    ],
  ])('answers %s with %s and closes', async (_name, expected, act_) => {
    const confirm = setup();
    const { answer } = await ask(confirm, { title: '¿Borrar el cliente?' });
    expect(screen.getByText('¿Borrar el cliente?')).toBeTruthy();
    act(act_);
    await expect(answer).resolves.toBe(expected);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('with only a title shows the help tile, the default labels and a primary confirm button', async () => {
    const confirm = setup();
    await ask(confirm, { title: '¿Seguir?' });
    const dialog = screen.getByRole('dialog');
    expect(dialog.querySelector('.lucide-circle-help')).not.toBeNull();
    expect(screen.queryByRole('button', { name: 'Cerrar' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Confirmar' }).className).toContain('bg-brand-500');
  });

  it('tone danger shows the bin and the coral confirm button with the page labels', async () => {
    const confirm = setup();
    await ask(confirm, {
      title: '¿Eliminar?',
      description: 'No se puede deshacer.',
      tone: 'danger',
      confirmLabel: 'Eliminar',
      cancelLabel: 'Volver',
    });
    expect(screen.getByRole('dialog').querySelector('.lucide-trash2, .lucide-trash-2')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Eliminar' }).className).toContain('bg-accent-coral');
    expect(screen.getByRole('button', { name: 'Volver' })).toBeTruthy();
    expect(screen.getByText('No se puede deshacer.')).toBeTruthy();
  });

  it('a second question takes over the dialog and the first is answered false', async () => {
    const confirm = setup();
    const { answer: first } = await ask(confirm, { title: 'Primera' });
    const { answer: second } = await ask(confirm, { title: 'Segunda' });
    await expect(first).resolves.toBe(false);
    expect(screen.queryByText('Primera')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Confirmar' }));
    await expect(second).resolves.toBe(true);
  });

  it('outside ConfirmProvider throws the Spanish message', () => {
    expect(() => quietly(() => renderHook(() => useConfirm()))).toThrow('useConfirm debe usarse dentro de ConfirmProvider');
  });
});
