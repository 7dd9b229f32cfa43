// Run before every unit test file. A screen under test reads a real database, and the suite runs on
// machines at load 80, where the testing library's default second to wait for what a screen shows
// has run out before a list of three users was drawn. Its waits are a ceiling against hangs, like
// the tests' own timeout, not a measure of speed.
export {};

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: 30_000 });
}
