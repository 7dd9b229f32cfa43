// Light/dark appearance, chosen per device and kept in local storage (never in the database).

export type ThemeChoice = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'qelo:theme:v1';

const DARK_QUERY = '(prefers-color-scheme: dark)';

// The browser's bar colour: the dark value equals the dark base colour; the light one is a warm
// off-white on purpose, not the light base colour.
export const BAR_COLOUR: Record<ResolvedTheme, string> = { dark: '#1a1816', light: '#efebe5' };

function isChoice(value: unknown): value is ThemeChoice {
  return value === 'light' || value === 'dark' || value === 'system';
}

export function getTheme(): ThemeChoice {
  try {
    const stored = globalThis.localStorage?.getItem(THEME_STORAGE_KEY);
    return isChoice(stored) ? stored : 'system';
  } catch {
    // Storage can be disabled or blocked; the device then simply follows the system.
    return 'system';
  }
}

function darkQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia(DARK_QUERY);
}

export function resolveTheme(choice: ThemeChoice): ResolvedTheme {
  if (choice !== 'system') return choice;
  return darkQuery()?.matches ? 'dark' : 'light';
}

export function applyTheme(choice: ThemeChoice): void {
  if (typeof document === 'undefined') return;
  const resolved = resolveTheme(choice);
  document.documentElement.classList.toggle('dark', resolved === 'dark');
  const meta = document.querySelector('meta[name="theme-color"]');
  meta?.setAttribute('content', BAR_COLOUR[resolved]);
}

export function setTheme(choice: ThemeChoice): void {
  try {
    globalThis.localStorage?.setItem(THEME_STORAGE_KEY, choice);
  } catch {
    // Not being able to remember the choice must not stop it from applying now.
  }
  applyTheme(choice);
}

let listening = false;

/** Applies the stored choice and follows later system changes while "system" is stored. */
export function initTheme(): void {
  applyTheme(getTheme());
  if (listening) return;
  const query = darkQuery();
  if (!query) return;
  listening = true;
  const onChange = () => {
    if (getTheme() === 'system') applyTheme('system');
  };
  if (typeof query.addEventListener === 'function') query.addEventListener('change', onChange);
  else query.addListener(onChange);
}
