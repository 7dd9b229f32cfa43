// The built web application served on 127.0.0.1 the way a production web host serves it, for the
// offline tests: content-hashed build files may be kept by the browser for good, everything else
// is revalidated; client routes fall back to index.html; a few extra pages stand for what a host
// serves beside the app (a download page, an error, a redirect). The host can be switched off:
// while off, every connection is cut, as when the network is gone.
//
//   const host = await serveLikeAHost({ extra: { '/download/': { status: 200, body: '<p>…</p>' } } });
//   host.setOnline(false);   // every request now fails at the network level
//   host.requests            // paths requested so far, in order
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';
import { CONTENT_TYPES, DIST } from './browser.mjs';

/**
 * `extra` maps a path to { status, body, headers }: answered before any file. Returns
 * { url, setOnline(flag), requests, close() }.
 */
export async function serveLikeAHost({ root = DIST, extra = {} } = {}) {
  const base = resolve(root);
  const index = join(base, 'index.html');
  if (!existsSync(index)) throw new Error(`No hay index.html en ${base}: ejecutá "npm run build" primero`);
  let online = true;
  const requests = [];
  const sockets = new Set();

  const server = createServer((request, response) => {
    if (!online) {
      request.socket.destroy();
      return;
    }
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    requests.push(path);
    if (Object.hasOwn(extra, path)) {
      const { status = 200, body = '', headers = {} } = extra[path];
      response.writeHead(status, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-cache', ...headers });
      response.end(body);
      return;
    }
    const file = resolve(base, `.${path}`);
    const inside = file === base || file.startsWith(base + sep);
    let target;
    if (inside && existsSync(file) && statSync(file).isFile()) target = file;
    else if (extname(path) === '') target = index;
    if (!target) {
      response.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' }).end('no encontrado');
      return;
    }
    const immutable = path.startsWith('/assets/');
    response.writeHead(200, {
      'content-type': CONTENT_TYPES[extname(target)] ?? 'application/octet-stream',
      'cache-control': immutable ? 'public, max-age=31536000, immutable' : 'no-cache',
    });
    response.end(readFileSync(target));
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    setOnline(flag) {
      online = flag;
      // Kept-alive connections would otherwise still carry answers.
      if (!flag) for (const socket of sockets) socket.destroy();
    },
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
