// The long form of the concurrent-writers test: CLIENTS keep-alive clients write rows through
// /api/execute and read their own rows back through /api/query for SECONDS seconds. Prints the
// number of acknowledged writes and fails on the first wrong answer.
// Usage: node bench/writers_soak.mjs <port> <key> [clients] [seconds]
import http from 'node:http';

const [port, key, clientsArg = '32', secondsArg = '20'] = process.argv.slice(2);
const clients = Number(clientsArg);
const until = Date.now() + Number(secondsArg) * 1000;
const agent = new http.Agent({ keepAlive: true, maxSockets: clients });

function post(path, body) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const req = http.request(
      {
        host: '127.0.0.1',
        port: Number(port),
        path,
        method: 'POST',
        agent,
        headers: { 'content-type': 'application/json', 'x-api-key': key, 'content-length': Buffer.byteLength(data) },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on('error', reject);
    req.end(data);
  });
}

const created = await post('/api/execute', [
  'CREATE TABLE IF NOT EXISTS carga (cliente INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (cliente, n))',
]);
if (created.status !== 200) throw new Error(`CREATE TABLE: ${created.status} ${created.text}`);

let acknowledged = 0;
async function client(id) {
  for (let n = 0; Date.now() < until; n += 1) {
    const w = await post('/api/execute', ['INSERT INTO carga (cliente, n) VALUES (?, ?)', [id, n]]);
    if (w.status !== 200) throw new Error(`client ${id} write ${n}: ${w.status} ${w.text}`);
    acknowledged += 1;
    const r = await post('/api/query', ['SELECT count(*) AS c, max(n) AS m FROM carga WHERE cliente = ?', [id]]);
    if (r.text !== `[{"c":${n + 1},"m":${n}}]`) throw new Error(`client ${id} read ${n}: ${r.text}`);
  }
}
await Promise.all(Array.from({ length: clients }, (_, id) => client(id)));
agent.destroy();
console.log(acknowledged);
