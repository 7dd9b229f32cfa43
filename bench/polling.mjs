// A till polling the LAN server: GET /api/productos on one kept-alive connection, each request
// $PACE_MS (1.5 s by default) after the one before, against the qelo server and the Node baseline
// in turn (the first of each pair alternating), asking as a browser on the shop's network asks
// (Accept-Encoding: gzip, deflate) and timed until the body is whole and decoded.
// Prints "qelo_median_ms node_median_ms ratio_median ratio_min ratio_max" over $ROUNDS pairs,
// the ratio being node's time over qelo's within each pair.
// It asks without If-None-Match, as a client with no cache of its own does: the web app polls none
// of these routes. REVALIDATE=1 asks as a browser's fetch does instead: its cache keeps the reply
// and its ETag, sends If-None-Match, and on 304 decodes the copy it kept.
// Usage: node bench/polling.mjs <qelo port> <node port>
import http from 'node:http';
import zlib from 'node:zlib';

const [qeloPort, nodePort] = process.argv.slice(2).map(Number);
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
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// One unmeasured request each: the connection and the first read.
await get(qeloPort);
await get(nodePort);
const qelo = [];
const node = [];
const ratios = [];
for (let i = 0; i < ROUNDS; i++) {
  const after = async (port) => {
    await sleep(PACE_MS);
    return get(port);
  };
  let q, n;
  if (i % 2 === 0) {
    q = await after(qeloPort);
    n = await after(nodePort);
  } else {
    n = await after(nodePort);
    q = await after(qeloPort);
  }
  qelo.push(q);
  node.push(n);
  ratios.push(n / q);
}
for (const a of agents.values()) a.destroy();
const f = (x) => x.toFixed(3);
console.log(`${f(median(qelo))} ${f(median(node))} ${f(median(ratios))} ${f(Math.min(...ratios))} ${f(Math.max(...ratios))}`);
