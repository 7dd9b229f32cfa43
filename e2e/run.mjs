// Runs every end-to-end test file (e2e/**/*.test.mjs) with node's test runner, at the suite's fixed
// clocks instead of the wall clock, so that a run gives the same outcome at any hour.
// Browser tests drive the built dist/ in Debian Chromium; desktop tests drive the real
// executable under Xvfb through WebKitWebDriver.
//
// Every file runs at 20:30 in the shop, when the UTC day is already the next one; a file that
// imports the shop-day helper (lib/reloj.mjs) reads the shop's days and runs at 09:00 as well. A
// clock reaches the file's whole process tree (see lib/reloj.mjs).
//
//   node e2e/run.mjs                 every file
//   node e2e/run.mjs proveedores     the files whose path holds every word given
//   QELO_E2E_DEMORA_MS=400 node e2e/run.mjs   every answer of the browser database 400 ms late
import { spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { SUITE_CLOCKS, SUITE_DAY, clockEnv, clockProblem } from './lib/reloj.mjs';
import { DEMORA_MS, lineaDeDemora } from './lib/demora.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// Files run a browser or a window each, two at a time, three from six processors on: on eight, a
// third saves about a quarter of the journeys' time (6.8 against 8.8 minutes, quiet), while on
// two a third would only share the same processors among more waits. QELO_E2E_PARALELO sets
// another count.
const CONCURRENCY = Number(process.env.QELO_E2E_PARALELO) || (availableParallelism() >= 6 ? 3 : 2);

function collect(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...collect(path));
    else if (name.endsWith('.test.mjs')) found.push(path);
  }
  return found.sort();
}

const READS_DAYS = /\bfrom\s+['"](?:\.\.?\/)+lib\/reloj\.mjs['"]/;
const readsDays = (file) => READS_DAYS.test(readFileSync(file, 'utf8'));

const files = collect(here).filter((f) => process.argv.slice(2).every((p) => f.includes(p)));
if (files.length === 0) {
  console.log('no end-to-end tests');
  process.exit(0);
}

// Without the fixed clocks the run would pass or fail by the hour it was started at: stop instead.
for (const clock of SUITE_CLOCKS) {
  const problem = clockProblem(clock.instant);
  if (problem) {
    console.error(`No se corren las pruebas de punta a punta a las ${clock.name}: ${problem}`);
    process.exit(1);
  }
}

const [evening, ...others] = SUITE_CLOCKS;
// The longest runs start first, so that the run does not end on one long file while the other
// slot stands idle. A file's size is a fair guess of how long it takes: the journeys spend their
// time in steps they write out one by one.
const size = (file) => statSync(file).size;
const jobs = [
  ...files.map((file) => ({ file, clock: evening })),
  ...others.flatMap((clock) => files.filter(readsDays).map((file) => ({ file, clock }))),
].sort((a, b) => size(b.file) - size(a.file));

/** Runs one file at its clock; resolves its exit status and what it printed. */
function run({ file, clock }) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--test', '--test-reporter=spec', file], {
      env: { ...clockEnv(clock.instant), QELO_SUITE_CLOCK: clock.name },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', (error) => resolve({ status: 1, output: `${output}${error.stack}\n` }));
    child.on('close', (code, signal) => resolve({ status: code ?? 1, output: signal ? `${output}terminado por ${signal}\n` : output }));
  });
}

const label = ({ file, clock }) => `${relative(here, file)} a las ${clock.name}`;
const startedAt = Date.now();
if (DEMORA_MS > 0) console.log(lineaDeDemora(DEMORA_MS));
console.log(`# ${jobs.length} corrida(s) de ${files.length} archivo(s), ${CONCURRENCY} a la vez, el ${SUITE_DAY} en Bogotá`);

const failed = [];
let next = 0;
async function worker() {
  while (next < jobs.length) {
    const job = jobs[next++];
    const began = Date.now();
    const { status, output } = await run(job);
    const seconds = ((Date.now() - began) / 1000).toFixed(0);
    if (status === 0) {
      const tests = /^ℹ tests (\d+)$/m.exec(output)?.[1] ?? '?';
      console.log(`ok ${label(job)} (${tests} pruebas, ${seconds} s)`);
    } else {
      failed.push(job);
      console.log(`not ok ${label(job)} (${seconds} s)\n${output}`);
    }
  }
}
await Promise.all(Array.from({ length: Math.min(CONCURRENCY, jobs.length) }, worker));

const minutes = ((Date.now() - startedAt) / 60_000).toFixed(1);
if (failed.length > 0) {
  console.log(`# ${failed.length} de ${jobs.length} corridas fallaron (${minutes} min):`);
  for (const job of failed) console.log(`#   ${label(job)}`);
  process.exit(1);
}
console.log(`# las ${jobs.length} corridas pasaron (${minutes} min)`);
