// Desktop start-up failures: the program stops before any window with "error al iniciar QELO App"
// and exit code 101.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { test } from 'node:test';
import Database from 'better-sqlite3';
import { makeDataDir, runDesktop } from '../lib/desktop.mjs';

test('a qelo.db that is not a database stops the start with exit code 101', async (t) => {
  const data = makeDataDir();
  t.after(() => data.remove());
  mkdirSync(data.appDir, { recursive: true });
  const garbage = Buffer.from('esto no es una base de datos SQLite\n'.repeat(200));
  writeFileSync(data.dbPath, garbage);

  const run = await runDesktop({ data });
  assert.equal(run.timedOut, false, run.hung);
  assert.equal(run.code, 101, run.hung ?? run.stderr);
  assert.match(run.stderr, /^error al iniciar QELO App: \S/);
  assert.deepEqual(readFileSync(data.dbPath), garbage, 'the file was changed');
});

test('a recorded migration whose text changed stops the start with exit code 101', async (t) => {
  const data = makeDataDir();
  t.after(() => data.remove());
  mkdirSync(data.appDir, { recursive: true });
  const db = new Database(data.dbPath);
  db.exec(`CREATE TABLE _schema_migrations (
    version BIGINT PRIMARY KEY, description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)`);
  db.prepare('INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) VALUES (1, ?, 1, ?, 0)').run(
    'otra descripción',
    Buffer.alloc(48, 7),
  );
  db.close();

  const run = await runDesktop({ data });
  assert.equal(run.code, 101, run.hung ?? run.stderr);
  assert.match(run.stderr, /^error al iniciar QELO App: .*migration 1 .*modified/);
});

test('without a display the start stops with exit code 101', async (t) => {
  const data = makeDataDir();
  t.after(() => data.remove());
  const run = await runDesktop({ data, display: false });
  assert.equal(run.code, 101, run.hung ?? run.stderr);
  assert.match(run.stderr, /^error al iniciar QELO App: /);
});
