// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Listener = (event: { matches: boolean }) => void;

/** A controllable "(prefers-color-scheme: dark)" for the page. */
function fakeSystem(dark: boolean) {
  const listeners = new Set<Listener>();
  const query = {
    get matches() {
      return dark;
    },
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_type: string, listener: Listener) => listeners.add(listener),
    removeEventListener: (_type: string, listener: Listener) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn(() => query) as unknown as typeof window.matchMedia;
  return {
    switchTo(nextDark: boolean) {
      dark = nextDark;
      for (const listener of listeners) listener({ matches: dark });
    },
  };
}

async function loadTheme() {
  vi.resetModules();
  return import('./theme');
}

const isDark = () => document.documentElement.classList.contains('dark');
const barColour = () => document.querySelector('meta[name="theme-color"]')?.getAttribute('content');

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  document.head.innerHTML = '<meta name="theme-color" content="#3a9942">';
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('getTheme', () => {
  it.each([
    [null, 'system'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'system'],
    ['oscuro', 'system'],
    ['', 'system'],
  ])('stored %j reads as %s', async (stored, expected) => {
    if (stored !== null) localStorage.setItem('qelo:theme:v1', stored);
    const { getTheme } = await loadTheme();
    expect(getTheme()).toBe(expected);
  });

  it('reads "system" when storage throws, and setTheme still applies', async () => {
    fakeSystem(false);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('bloqueado');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('bloqueado');
    });
    const { getTheme, setTheme } = await loadTheme();
    expect(getTheme()).toBe('system');
    setTheme('dark');
    expect(isDark()).toBe(true);
  });
});

describe('applying the theme', () => {
  it('resolves "system" from the colour-scheme query and sets class and bar colour', async () => {
    fakeSystem(true);
    const { applyTheme, resolveTheme } = await loadTheme();
    expect(resolveTheme('system')).toBe('dark');
    expect(resolveTheme('light')).toBe('light');
    applyTheme('system');
    expect(isDark()).toBe(true);
    expect(barColour()).toBe('#1a1816');
    applyTheme('light');
    expect(isDark()).toBe(false);
    expect(barColour()).toBe('#efebe5');
  });

  it('treats a browser without media queries as light', async () => {
    // @ts-expect-error: older engines have no matchMedia
    window.matchMedia = undefined;
    const { resolveTheme } = await loadTheme();
    expect(resolveTheme('system')).toBe('light');
  });

  it('follows system changes only while "system" is stored', async () => {
    const system = fakeSystem(true);
    const { initTheme, setTheme } = await loadTheme();
    initTheme();
    expect(isDark()).toBe(true);
    system.switchTo(false);
    expect(isDark()).toBe(false);

    setTheme('dark');
    system.switchTo(true);
    system.switchTo(false);
    expect(isDark()).toBe(true);

    // Choosing "system" later makes the page follow again.
    setTheme('system');
    expect(isDark()).toBe(false);
    system.switchTo(true);
    expect(isDark()).toBe(true);
    expect(localStorage.getItem('qelo:theme:v1')).toBe('system');
  });
});
