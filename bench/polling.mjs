// A till polling the LAN server: GET /api/productos on one kept-alive connection, one request
// every $PACE_MS (1.5 s by default), against the qelo server and the Node baseline in turn.
// Prints "qelo_median_ms node_median_ms" over $ROUNDS requests to each.
// Usage: node bench/polling.mjs <qelo port> <node port>
import http from 'node:http';

const [qeloPort, nodePort] = process.argv.slice(2).map(Number);
const PACE_MS = Number(process.env.PACE_MS ?? 1500);
const ROUNDS = Number(process.env.ROUNDS ?? 7);

const agents = new Map();
function get(port) {
  if (!agents.has(port)) agents.set(port, new http.Agent({ keepAlive: true, maxSockets: 1 }));
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    http
      .get({ host: '127.0.0.1', port, path: '/api/productos', agent: agents.get(port) }, (res) => {
        res.on('data', () => {});
        res.on('end', () => {
          if (res.statusCode !== 200) return reject(new Error(`status ${res.statusCode} from ${port}`));
          resolve(Number(process.hrtime.bigint() - started) / 1e6);
        });
      })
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
for (let i = 0; i < ROUNDS; i++) {
  await sleep(PACE_MS);
  qelo.push(await get(qeloPort));
  node.push(await get(nodePort));
}
for (const a of agents.values()) a.destroy();
console.log(`${median(qelo).toFixed(3)} ${median(node).toFixed(3)}`);
