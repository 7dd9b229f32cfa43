// The baseline for the LAN server benchmark: the smallest Node.js server that answers the same
// read with better-sqlite3. Usage: node bench/baseline_server.mjs <qelo.db> <port>
import http from 'node:http';
import Database from 'better-sqlite3';

const [dbPath, port] = process.argv.slice(2);
const db = new Database(dbPath);
db.pragma('journal_mode = WAL');
const productos = db.prepare(`SELECT p.id, p.codigo, p.nombre, p.precio_venta, p.costo, p.stock, p.tipo,
                COALESCE(i.tarifa, 0) as iva_tarifa
         FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
         WHERE p.activo = 1 ORDER BY p.nombre`);
const health = JSON.stringify({ name: 'QELO App', status: 'ok', version: '0.1.0' });

http
  .createServer((req, res) => {
    if (req.url === '/api/health') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(health);
    } else if (req.url === '/api/productos') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(productos.all()));
    } else {
      res.writeHead(404);
      res.end();
    }
  })
  .listen(Number(port), '127.0.0.1', () => console.log('listening'));
