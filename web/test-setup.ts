// Run before every unit test file. A screen under test reads a real database, and the suite runs on
// machines at load 80, where the testing library's default second to wait for what a screen shows
// has run out before a list of three users was drawn, and a ceiling of half a minute before the
// first screen of a file had compiled. Its waits, and vitest's own `vi.waitFor`, end when what they
// await comes, or at the test's own limit (web/test-limits.ts): a hang is the test's to call.
import { vi } from 'vitest';
import { TEST_LIMIT_MS } from './test-limits';

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: TEST_LIMIT_MS });
}

// `vi.waitFor` gives up after one second unless told otherwise, which a restore of five thousand
// rows in sql.js outlasts on a busy machine. A wait that names its own time-out keeps it.
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) => {
  if (options === undefined) return waitFor(callback, { timeout: TEST_LIMIT_MS });
  if (typeof options === 'number') return waitFor(callback, options);
  return waitFor(callback, { timeout: TEST_LIMIT_MS, ...options });
}) as typeof vi.waitFor;
