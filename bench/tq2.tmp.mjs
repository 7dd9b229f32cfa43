import initSqlJs from 'sql.js';
import { readFileSync } from 'node:fs';
const SQL = await initSqlJs();
const db = new SQL.Database(readFileSync('/tmp/qelo-bench-restaurante/restaurante-5-1797299778170.db'));
console.log(db.exec('PRAGMA compile_options')[0].values.flat().join(' '));
console.log(db.exec('select sqlite_version()')[0].values);
try { console.log(db.exec('SELECT pgno, length(data) FROM sqlite_dbpage LIMIT 2')); } catch (e) { console.log('dbpage', e.message); }
for (let i = 0; i < 3; i++) { let s = performance.now(); const img = db.export(); console.log('export', (performance.now()-s).toFixed(1), img.length); }
console.log(db.exec('PRAGMA page_size; PRAGMA page_count; PRAGMA journal_mode; PRAGMA cache_size'));
