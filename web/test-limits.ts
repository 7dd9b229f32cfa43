// How long a unit test, and each of its hooks, may take before it counts as hung. Page tests render
// on a real database, and the suite runs on machines at load 80: a test that took 30 s there had not
// hung. These are ceilings against hangs, not measures of speed, and every wait inside a test
// (web/test-setup.ts) ends at the test's own: a wait ends when what it awaits comes.
export const TEST_LIMIT_MS = 300_000;
export const HOOK_LIMIT_MS = 600_000;
