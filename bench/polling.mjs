// A till polling the LAN server: GET /api/productos on one kept-alive connection, each request
// $PACE_MS (1.5 s by default) after the one before, against the qelo server and the Node baseline
// in turn (the first of each pair alternating), asking as a browser on the shop's network asks
// (Accept-Encoding: gzip, deflate) and timed until the body is whole and decoded.
// Prints "qelo_median_ms node_median_ms ratio_median ratio_min ratio_max" over $ROUNDS rounds,
// the ratio being node's time over qelo's within each round; given a third port (the trivial
// server, the floor), the same four figures of it follow, its time over qelo's, measured in the
// same rounds with the three in turn.
// It asks without If-None-Match, as a client with no cache of its own does: the web app polls none
// of these routes. REVALIDATE=1 asks as a browser's fetch does instead: its cache keeps the reply
// and its ETag, sends If-None-Match, and on 304 decodes the copy it kept.
// Usage: node bench/polling.mjs <qelo port> <node port> [trivial server port]
import http from 'node:http';
import zlib from 'node:zlib';
import { mediana } from './cifras.mjs';

const [qeloPort, nodePort, floorPort] = process.argv.slice(2).map(Number);
const PACE_MS = Number(process.env.PACE_MS ?? 1500);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const REVALIDATE = process.env.REVALIDATE === '1';
const cached = new Map(); // port → { tag, coding, raw }

// The body decoded in one piece once it is whole, as a browser's network process does it: a
// decoding stream would add a hand-off to Node's thread pool for every 16 KB, which no browser has
// and which costs more than the decoding itself on a busy machine.
function decode(coding, raw) {
  if (coding === 'gzip') return zlib.gunzipSync(raw);
  if (coding === 'br') return zlib.brotliDecompressSync(raw);
  return raw;
}

const agents = new Map();
function get(port) {
  if (!agents.has(port)) agents.set(port, new http.Agent({ keepAlive: true, maxSockets: 1 }));
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    http
      .get(
        {
          host: '127.0.0.1',
          port,
          path: '/api/productos',
          agent: agents.get(port),
          headers: {
            'accept-encoding': 'gzip, deflate',
            ...(REVALIDATE && cached.has(port) ? { 'if-none-match': cached.get(port).tag } : {}),
          },
        },
        (res) => {
          const chunks = [];
          res.on('data', (c) => chunks.push(c));
          res.on('error', reject);
          res.on('end', () => {
            const kept = res.statusCode === 304 ? cached.get(port) : undefined;
            if (res.statusCode !== 200 && !kept) return reject(new Error(`status ${res.statusCode} from ${port}`));
            const coding = kept ? kept.coding : res.headers['content-encoding'];
            const raw = kept ? kept.raw : Buffer.concat(chunks);
            if (REVALIDATE && !kept && res.headers.etag) cached.set(port, { tag: res.headers.etag, coding, raw });
            let body;
            try {
              body = decode(coding, raw);
            } catch (e) {
              return reject(e);
            }
            if (body.length < 1000) return reject(new Error(`a short product list from ${port}`));
            resolve(Number(process.hrtime.bigint() - started) / 1e6);
          });
        },
      )
      .on('error', reject);
  });
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One unmeasured request each: the connection and the first read.
const ports = floorPort ? [qeloPort, nodePort, floorPort] : [qeloPort, nodePort];
for (const port of ports) await get(port);
const times = new Map(ports.map((port) => [port, []]));
for (let i = 0; i < ROUNDS; i++) {
  // Each first in turn, the order reversed every other round (A B C, C B A, B C A, A C B, ...).
  const shift = Math.floor(i / 2) % ports.length;
  const order = [...ports.slice(shift), ...ports.slice(0, shift)];
  if (i % 2 === 1) order.reverse();
  for (const port of order) {
    await sleep(PACE_MS);
    times.get(port).push(await get(port));
  }
}
for (const a of agents.values()) a.destroy();
const f = (x) => x.toFixed(3);
const qelo = times.get(qeloPort);
/** Median time of `port`, then the median, lowest and highest of its time over qelo's, round by round. */
const against = (port) => {
  const ratios = times.get(port).map((t, i) => t / qelo[i]);
  return [mediana(times.get(port)), mediana(ratios), Math.min(...ratios), Math.max(...ratios)];
};
const [n, ...nodeRatios] = against(nodePort);
const floor = floorPort ? against(floorPort) : [];
console.log([mediana(qelo), n, ...nodeRatios, ...floor].map(f).join(' '));
