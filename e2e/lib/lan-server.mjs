// The native binary's LAN server (`qelo --serve`) started for a test on a free port of 127.0.0.1,
// with its data in a folder of the test's own.
//
//   const server = await startLanServer(root, DIST);   // server.url → 'http://127.0.0.1:PORT'
//   ...
//   await server.stop();                                 // resolves with its exit code
//
// The server never creates the database: a test that brings none gets one prepared the way the
// desktop window prepares it. The binary is build/qelo (or QELO_BINARY).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { REPO } from './browser.mjs';

export const QELO_BINARY = process.env.QELO_BINARY ? resolve(process.env.QELO_BINARY) : join(REPO, 'build', 'qelo');

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/**
 * `qelo --serve` on a free port, serving `web` with its data in `root` (`root`/app.qelo/qelo.db,
 * through APPDATA). With `env`, the server takes that environment instead and finds its database
 * itself, as the desktop window does (`root` is then the folder that holds app.qelo/). Resolves
 * once it takes connections; `stop()` interrupts it and resolves with its exit code once it has
 * exited.
 */
export async function startLanServer(root, web, { env } = {}) {
  const folder = join(root, 'app.qelo');
  if (!existsSync(join(folder, 'qelo.db'))) {
    const prepared = spawnSync(join(dirname(QELO_BINARY), 'qelo_prepare_db'), [folder]);
    if (prepared.status !== 0) throw new Error(`no se pudo preparar la base de datos: ${prepared.stderr}`);
  }
  const port = await freePort();
  const server = spawn(QELO_BINARY, ['--serve', '--port', String(port)], {
    env: { ...(env ?? { ...process.env, APPDATA: root }), QELO_FRONTEND_DIST: web, QELO_SERVER_TOKEN: 'prueba', NO_COLOR: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  server.stdout.on('data', (d) => (output += d));
  server.stderr.on('data', (d) => (output += d));
  let gone = false;
  const exited = new Promise((done) => server.once('exit', (code) => ((gone = true), done(code))));
  const url = `http://127.0.0.1:${port}`;
  // The box is printed just before the port is bound: ask until it answers.
  for (;;) {
    if (gone) throw new Error(`el servidor terminó: ${output}`);
    try {
      if ((await fetch(`${url}/api/health`)).ok) break;
    } catch {
      await new Promise((next) => setTimeout(next, 20));
    }
  }
  return {
    url,
    /** What the server has written so far, standard output and error together. */
    output: () => output,
    stop: async () => {
      server.kill('SIGINT');
      return exited;
    },
  };
}
