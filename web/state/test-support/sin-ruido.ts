// For tests of renders that are expected to throw.
import { vi } from 'vitest';

/** Runs a render that is expected to throw without React's and jsdom's error noise. */
export function quietly(run: () => unknown): void {
  const swallow = (event: ErrorEvent) => event.preventDefault();
  window.addEventListener('error', swallow);
  const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
  try {
    run();
  } finally {
    spy.mockRestore();
    window.removeEventListener('error', swallow);
  }
}
