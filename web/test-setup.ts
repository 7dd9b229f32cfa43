// Run before every unit test file. A screen under test reads a real database, and the suite runs on
// machines at load 80, where the testing library's default second to wait for what a screen shows
// has run out before a list of three users was drawn. Its waits, and vitest's own `vi.waitFor`, are a
// ceiling against hangs, like the tests' own timeout, not a measure of speed: a wait ends when what
// it awaits comes.
import { vi } from 'vitest';

const CEILING_MS = 30_000;

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: CEILING_MS });
}

// `vi.waitFor` gives up after one second unless told otherwise, which a restore of five thousand
// rows in sql.js outlasts on a busy machine. A wait that names its own time-out keeps it.
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) => {
  if (options === undefined) return waitFor(callback, { timeout: CEILING_MS });
  if (typeof options === 'number') return waitFor(callback, options);
  return waitFor(callback, { timeout: CEILING_MS, ...options });
}) as typeof vi.waitFor;
