// Runs every end-to-end test file (e2e/**/*.test.mjs) with node's test runner.
// Browser tests drive the built dist/ in Debian Chromium; desktop tests drive the real
// executable under Xvfb through WebKitWebDriver.
import { spawnSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function collect(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...collect(path));
    else if (name.endsWith('.test.mjs')) found.push(path);
  }
  return found.sort();
}

const files = collect(here).filter((f) => process.argv.slice(2).every((p) => f.includes(p)));
if (files.length === 0) {
  console.log('no end-to-end tests');
  process.exit(0);
}
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=2', ...files], { stdio: 'inherit' });
process.exit(result.status ?? 1);
