// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { ToastProvider, useToast, type ToastApi } from './Toast';
import { quietly } from '../state/test-support/sin-ruido';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setup() {
  const wrapper = ({ children }: { children: ReactNode }) => <ToastProvider>{children}</ToastProvider>;
  const hook = renderHook(() => useToast(), { wrapper });
  return { toast: () => hook.result.current, unmount: hook.unmount };
}

const shown = () => screen.queryAllByRole('status').map((node) => node.querySelector('p')?.textContent);

describe('toasts', () => {
  it('lets clicks through to what lies under it, except on its own buttons', () => {
    const { toast } = setup();
    act(() => toast().show({ title: 'Cliente creado', action: { label: 'Ver', onClick: () => {} } }));
    const box = screen.getByRole('status');
    expect(box.className).toContain('pointer-events-none');
    for (const button of box.querySelectorAll('button')) expect(button.className).toContain('pointer-events-auto');
    expect(box.querySelectorAll('button')).toHaveLength(2);
  });

  it.each<[string, (api: ToastApi) => void, number]>([
    ['success', (api) => api.success('Guardado'), 4500],
    ['info', (api) => api.info('Guardado'), 4500],
    ['error', (api) => api.error('Guardado', 'No se pudo'), 6000],
    ['celebrate', (api) => api.celebrate('Guardado'), 5000],
    ['show without duration', (api) => api.show({ title: 'Guardado' }), 4500],
    ['show with an undefined duration', (api) => api.show({ title: 'Guardado', duration: undefined }), 4500],
    ['show with a duration', (api) => api.show({ title: 'Guardado', duration: 1000 }), 1000],
  ])('%s stays exactly its time', (_name, call, duration) => {
    const { toast } = setup();
    act(() => call(toast()));
    expect(shown()).toEqual(['Guardado']);
    act(() => {
      vi.advanceTimersByTime(duration - 1);
    });
    expect(shown()).toEqual(['Guardado']);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown()).toEqual([]);
  });

  it('shows every call, with the tone of the helper used', () => {
    const { toast } = setup();
    act(() => {
      toast().success('Uno');
      toast().error('Dos', 'Detalle');
      toast().success('Uno');
    });
    const nodes = screen.getAllByRole('status');
    expect(nodes.map((n) => n.querySelector('p')?.textContent)).toEqual(['Uno', 'Dos', 'Uno']);
    expect(nodes[0].className).toContain('bg-brand-50');
    expect(nodes[1].className).toContain('bg-red-50');
    expect(screen.getByText('Detalle')).toBeTruthy();
    // The stack lives outside the application's tree.
    expect(nodes[0].parentElement?.parentElement).toBe(document.body);
    expect(nodes[0].parentElement?.getAttribute('aria-live')).toBe('polite');
  });

  it.each<[string, unknown, string | undefined, string | null]>([
    [
      'a failure in the engine\'s words',
      new Error('table cliente has no column named correo'),
      'Los datos no coinciden con esta versión de QELO App (a la tabla cliente le falta la columna correo). Actualizá la app en este equipo y probá de nuevo.',
      'table cliente has no column named correo',
    ],
    [
      'a write the busy database refused',
      new Error('database is locked'),
      'La base de datos está ocupada con otra operación. Esperá un momento y probá de nuevo.',
      'database is locked',
    ],
    ['a failure already in Spanish', new Error('No hay caja abierta'), 'No hay caja abierta', null],
    ['a refusal that is no Error', { message: 'Failed to fetch' }, 'No se pudo conectar. Revisá la conexión a internet (o que el equipo servidor esté encendido) y probá de nuevo.', 'Failed to fetch'],
    ['a text', 'Revisá los montos', 'Revisá los montos', null],
    ['nothing', undefined, undefined, null],
  ])('an error toast given %s shows its sentence and keeps the raw text', (_name, cause, sentence, raw) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const { toast } = setup();
      act(() => toast().error('No se pudo guardar', cause));
      const box = screen.getByRole('status');
      const texts = [...box.querySelectorAll(':scope > div > p')].map((p) => p.textContent);
      expect(texts).toEqual(sentence === undefined ? ['No se pudo guardar'] : ['No se pudo guardar', sentence]);
      const detail = box.querySelector('details');
      if (raw === null) {
        expect(detail).toBeNull();
      } else {
        expect(detail?.querySelector('summary')?.textContent).toBe('Detalle');
        expect(detail?.textContent).toContain(raw);
        expect(detail?.className).toContain('pointer-events-auto');
      }
      // Every failure goes to the log with its raw text; a plain text is no failure.
      if (typeof cause === 'string' || cause === undefined) expect(warn).not.toHaveBeenCalled();
      else expect(warn).toHaveBeenCalledWith(`No se pudo guardar: ${raw ?? sentence}`);
    } finally {
      warn.mockRestore();
    }
  });

  it('an error toast whose detail was opened stays until it is closed', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const { toast } = setup();
      act(() => toast().error('No se pudo restaurar', new SyntaxError("Expected property name or '}' in JSON at position 1")));
      const detail = screen.getByRole('status').querySelector('details')!;
      detail.open = true;
      fireEvent(detail, new Event('toggle'));
      act(() => {
        vi.advanceTimersByTime(60_000);
      });
      expect(shown()).toEqual(['No se pudo restaurar']);
      fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
      expect(shown()).toEqual([]);
    } finally {
      warn.mockRestore();
    }
  });

  it('closing early removes the toast and cancels its timer', () => {
    const { toast } = setup();
    act(() => toast().info('Hola'));
    expect(vi.getTimerCount()).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
    expect(shown()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('the action runs its callback and then closes the toast', () => {
    const { toast } = setup();
    const onClick = vi.fn();
    act(() => toast().show({ title: 'Borrado', action: { label: 'Deshacer', onClick } }));
    fireEvent.click(screen.getByRole('button', { name: 'Deshacer' }));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clear takes every toast away and cancels their timers', () => {
    const { toast } = setup();
    act(() => {
      toast().info('a');
      toast().error('b');
    });
    act(() => toast().clear());
    expect(shown()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    act(() => toast().info('c'));
    expect(shown()).toEqual(['c']);
  });

  it('removing the provider cancels every timer', () => {
    const { toast, unmount } = setup();
    act(() => {
      toast().info('a');
      toast().error('b');
    });
    expect(vi.getTimerCount()).toBe(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('gives each toast its own UUID v4 even without crypto.randomUUID', () => {
    const original = globalThis.crypto.randomUUID;
    Object.defineProperty(globalThis.crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      const { toast } = setup();
      act(() => {
        toast().info('a');
        toast().info('b');
      });
      expect(shown()).toEqual(['a', 'b']);
    } finally {
      Object.defineProperty(globalThis.crypto, 'randomUUID', { value: original, configurable: true });
    }
  });
});

describe('provider missing', () => {
  it('useToast outside ToastProvider throws the Spanish message', () => {
    expect(() => quietly(() => render(<Probe />))).toThrow('useToast debe usarse dentro de ToastProvider');
  });
});

function Probe() {
  useToast();
  return null;
}
