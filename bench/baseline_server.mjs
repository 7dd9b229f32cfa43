// The baseline for the LAN server benchmark: the smallest Node.js server that answers the same
// requests with better-sqlite3: the health record, the products read, and a keyed /api/query.
// Usage: node bench/baseline_server.mjs <qelo.db> <port> <key>
import http from 'node:http';
import Database from 'better-sqlite3';
import { comoElPrograma } from './cifras.mjs';

const [dbPath, port, key] = process.argv.slice(2);
const db = new Database(dbPath);
// As the LAN server's connection: WAL, and its SQLite's sync mode rather than better-sqlite3's.
const sync = comoElPrograma(db);
const productos = db.prepare(`SELECT p.id, p.codigo, p.nombre, p.precio_venta, p.costo, p.stock, p.tipo,
                COALESCE(i.tarifa, 0) as iva_tarifa
         FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
         WHERE p.activo = 1 ORDER BY p.nombre`);
const health = JSON.stringify({ name: 'QELO App', status: 'ok', version: '0.1.0' });

function reply(res, status, type, body) {
  res.writeHead(status, { 'content-type': type });
  res.end(body);
}

http
  .createServer((req, res) => {
    if (req.url === '/api/health') {
      reply(res, 200, 'application/json', health);
    } else if (req.url === '/api/productos') {
      reply(res, 200, 'application/json', JSON.stringify(productos.all()));
    } else if (req.url === '/api/query' && req.method === 'POST') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        if (req.headers['x-api-key'] !== key) return reply(res, 401, 'text/plain', '');
        try {
          const { sql, args = [] } = JSON.parse(Buffer.concat(chunks).toString('utf8'));
          reply(res, 200, 'application/json', JSON.stringify(db.prepare(sql).all(...args)));
        } catch (e) {
          reply(res, 500, 'text/plain; charset=utf-8', String(e.message));
        }
      });
    } else {
      reply(res, 404, 'text/plain', '');
    }
  })
  .listen(Number(port), '127.0.0.1', () => console.log(`Node.js + better-sqlite3, WAL, synchronous=${sync}, listening`));
