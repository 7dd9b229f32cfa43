// The data layer against the real desktop window: the contract suite of the data layer (written in
// TypeScript, run by Vitest) with every call going through the window's bridge object to the
// native SQL bridge, and a transaction interrupted by a page reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { REPO } from '../lib/browser.mjs';

test('the data-layer contract holds in the desktop window', () => {
  const result = spawnSync(
    process.execPath,
    [join(REPO, 'node_modules/vitest/vitest.mjs'), 'run', 'web/lib/db/contract.desktop.test.ts'],
    { cwd: REPO, env: { ...process.env, QELO_DESKTOP_CONTRACT: '1' }, stdio: 'inherit' },
  );
  assert.equal(result.status, 0, 'the Vitest run of the desktop contract failed (its report is above)');
});
