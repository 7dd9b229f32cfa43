// The baseline for the LAN server benchmark: the smallest Node.js server that answers the same
// requests with better-sqlite3: the health record, the products read, a keyed /api/query, and the
// web app's files from the same folder (streamed from disk as they are, without compression).
// Usage: node bench/baseline_server.mjs <qelo.db> <port> <key> [web folder]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import Database from 'better-sqlite3';
import { comoElPrograma } from './cifras.mjs';

const [dbPath, port, key, webRoot] = process.argv.slice(2);
const db = new Database(dbPath);
// As the LAN server's connection: WAL, and its SQLite's sync mode rather than better-sqlite3's.
const sync = comoElPrograma(db);
const productos = db.prepare(`SELECT p.id, p.codigo, p.nombre, p.precio_venta, p.costo, p.stock, p.tipo,
                COALESCE(i.tarifa, 0) as iva_tarifa
         FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
         WHERE p.activo = 1 ORDER BY p.nombre`);
const health = JSON.stringify({ name: 'QELO App', status: 'ok', version: '0.1.0' });
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

function reply(res, status, type, body) {
  res.writeHead(status, { 'content-type': type });
  res.end(body);
}

function file(res, name) {
  const root = path.resolve(webRoot);
  let full = path.join(root, decodeURIComponent(name.split('?')[0]));
  if (!full.startsWith(root)) return reply(res, 404, 'text/plain', '');
  fs.stat(full, (error, info) => {
    if (!error && info.isDirectory()) full = path.join(full, 'index.html');
    if (error || info.isDirectory()) full = path.join(root, 'index.html');
    fs.stat(full, (e, st) => {
      if (e) return reply(res, 404, 'text/plain', '');
      res.writeHead(200, {
        'content-type': TYPES[path.extname(full)] ?? 'application/octet-stream',
        'content-length': st.size,
        'last-modified': st.mtime.toUTCString(),
      });
      fs.createReadStream(full).pipe(res);
    });
  });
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
    } else if (webRoot && req.method === 'GET') {
      file(res, req.url);
    } else {
      reply(res, 404, 'text/plain', '');
    }
  })
  .listen(Number(port), '127.0.0.1', () => console.log(`Node.js + better-sqlite3, WAL, synchronous=${sync}, listening`));
