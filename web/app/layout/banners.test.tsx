// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { raiseDbNotice, SAVE_FAILED_MESSAGE } from '../../lib/db/notices';
import { DbNoticeBanner } from './DbNoticeBanner';
import { INSTALL_DELAY_MS, INSTALL_DISMISSED_KEY, InstallBanner } from './InstallBanner';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

/** A synthetic install-prompt event whose user answers `outcome`. */
function installPrompt(outcome: 'accepted' | 'dismissed' = 'dismissed') {
  const event = new Event('beforeinstallprompt', { cancelable: true }) as Event & {
    prompt: ReturnType<typeof vi.fn>;
    userChoice: Promise<{ outcome: string }>;
  };
  event.prompt = vi.fn(async () => {});
  event.userChoice = Promise.resolve({ outcome });
  return event;
}

describe('InstallBanner', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    // jsdom has no matchMedia; a browser tab is not standalone.
    window.matchMedia = vi.fn(() => ({ matches: false }) as MediaQueryList);
  });

  const banner = () => screen.queryByRole('region', { name: 'Instalar la aplicación' });

  it('shows 4000 ms after the browser offers installation, not earlier, and holds back its own prompt', () => {
    render(<InstallBanner />);
    const event = installPrompt();
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    act(() => void vi.advanceTimersByTime(INSTALL_DELAY_MS - 1));
    expect(banner()).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(banner()).not.toBeNull();
    expect(screen.getByText('Instalá QELO App')).toBeTruthy();
  });

  it.each(['Ahora no', 'Cerrar'])('"%s" hides it and stores the dismissal for good', (boton) => {
    const { unmount } = render(<InstallBanner />);
    act(() => void window.dispatchEvent(installPrompt()));
    act(() => void vi.advanceTimersByTime(INSTALL_DELAY_MS));
    fireEvent.click(screen.getByRole('button', { name: boton }));
    expect(banner()).toBeNull();
    expect(localStorage.getItem(INSTALL_DISMISSED_KEY)).toBe('1');
    unmount();

    // A later visit: the browser offers again, the banner stays away and the prompt is the browser's.
    render(<InstallBanner />);
    const again = installPrompt();
    act(() => void window.dispatchEvent(again));
    act(() => void vi.advanceTimersByTime(INSTALL_DELAY_MS * 2));
    expect(banner()).toBeNull();
    expect(again.defaultPrevented).toBe(false);
  });

  it.each([
    ['accepted', null],
    ['dismissed', '1'],
  ] as const)('"Instalar" shows the browser prompt; an answer of %s stores %s', async (outcome, stored) => {
    render(<InstallBanner />);
    const event = installPrompt(outcome);
    act(() => void window.dispatchEvent(event));
    act(() => void vi.advanceTimersByTime(INSTALL_DELAY_MS));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Instalar' })));
    expect(event.prompt).toHaveBeenCalledOnce();
    expect(banner()).toBeNull();
    expect(localStorage.getItem(INSTALL_DISMISSED_KEY)).toBe(stored);
  });

  it.each([
    [true, 'Abrilo como app, funciona offline y arranca más rápido.'],
    [false, 'Abrilo como app y arranca más rápido. Desde esta dirección de red no abre sin conexión.'],
  ])('promises offline use only where the browser keeps an offline copy (secure context: %s)', (seguro, texto) => {
    Object.defineProperty(window, 'isSecureContext', { value: seguro, configurable: true });
    Object.defineProperty(navigator, 'serviceWorker', { value: {}, configurable: true });
    try {
      render(<InstallBanner />);
      act(() => void window.dispatchEvent(installPrompt()));
      act(() => void vi.advanceTimersByTime(INSTALL_DELAY_MS));
      expect(screen.getByText(texto)).toBeTruthy();
    } finally {
      delete (window as { isSecureContext?: boolean }).isSecureContext;
      delete (navigator as { serviceWorker?: unknown }).serviceWorker;
    }
  });

  it('never shows in an installed app, and stops listening once unmounted', () => {
    window.matchMedia = vi.fn(() => ({ matches: true }) as MediaQueryList);
    const { unmount } = render(<InstallBanner />);
    const event = installPrompt();
    act(() => void window.dispatchEvent(event));
    act(() => void vi.advanceTimersByTime(INSTALL_DELAY_MS));
    expect(event.defaultPrevented).toBe(false);
    expect(banner()).toBeNull();
    unmount();

    window.matchMedia = vi.fn(() => ({ matches: false }) as MediaQueryList);
    const second = render(<InstallBanner />);
    second.unmount();
    const late = installPrompt();
    window.dispatchEvent(late);
    expect(late.defaultPrevented).toBe(false);
  });
});

describe('DbNoticeBanner', () => {
  it('tells of a failed browser save, raised before or after it mounts, until closed; a new failure shows again', () => {
    raiseDbNotice('save-failed', SAVE_FAILED_MESSAGE);
    const { unmount } = render(<DbNoticeBanner />);
    expect(screen.getByRole('alert').textContent).toBe(SAVE_FAILED_MESSAGE);

    fireEvent.click(screen.getByRole('button', { name: 'Cerrar aviso' }));
    expect(screen.queryByRole('alert')).toBeNull();
    unmount();
    render(<DbNoticeBanner />);
    expect(screen.queryByRole('alert')).toBeNull();

    act(() => raiseDbNotice('save-failed', SAVE_FAILED_MESSAGE));
    expect(screen.getByRole('alert').textContent).toBe(SAVE_FAILED_MESSAGE);
    act(() => raiseDbNotice('image-set-aside', 'La base guardada no se pudo abrir.'));
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([
      SAVE_FAILED_MESSAGE,
      'La base guardada no se pudo abrir.',
    ]);
  });

  it('says why in Spanish when the browser’s words tell it, and keeps those words under "Detalle"', () => {
    // The notices of this page load so far are shown too: the save's is the one of its kind.
    const guardado = () => screen.getAllByRole('alert').find((a) => a.textContent?.startsWith(SAVE_FAILED_MESSAGE)) as HTMLElement;
    const { unmount } = render(<DbNoticeBanner />);
    act(() => raiseDbNotice('save-failed', SAVE_FAILED_MESSAGE, 'QuotaExceededError: The quota has been exceeded.'));
    const aviso = guardado();
    expect(aviso.querySelector('p')?.textContent).toBe(SAVE_FAILED_MESSAGE);
    expect(aviso.textContent).toContain('No queda espacio para guardar los datos en este equipo.');
    const detalle = aviso.querySelector('details');
    expect(detalle?.querySelector('summary')?.textContent).toBe('Detalle');
    expect(detalle?.textContent).toContain('QuotaExceededError: The quota has been exceeded.');
    unmount();

    // Words no rule knows: only under the detail, never as the sentence.
    render(<DbNoticeBanner />);
    act(() => raiseDbNotice('save-failed', SAVE_FAILED_MESSAGE, 'UnknownError: Internal error.'));
    const otro = guardado();
    expect(otro.textContent).toBe(`${SAVE_FAILED_MESSAGE}DetalleUnknownError: Internal error.`);
  });
});
