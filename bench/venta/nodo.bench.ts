// The sale on native SQLite (better-sqlite3 on a file, opened as the desktop host opens it) and on
// the page's sql.js engine and data layer run in Node on the calling thread (no worker, no
// IndexedDB: not the browser database as Chromium runs it), in this run. Prints the figures and
// leaves them in $QELO_BENCH_OUT for the run through the desktop window's bridge.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { it } from 'vitest';
import { createDataLayer } from '../../web/lib/db/dataLayer';
import { openTestDataLayer } from '../../web/lib/db/testing';
import type { DbBackend, DbRow, DbValue } from '../../web/lib/db/types';
import { cifras, contexto, FACTURAS, medir, PRODUCTOS, sembrar } from './comun';

// better-sqlite3 ships no type declarations; this is the little of it used here.
interface Sentencia {
  all(...valores: DbValue[]): unknown[];
  run(...valores: DbValue[]): { changes: number; lastInsertRowid: number | bigint };
}
interface BaseNativa {
  pragma(texto: string, opciones?: { simple: boolean }): unknown;
  exec(sql: string): void;
  prepare(sql: string): Sentencia;
}
const Database = createRequire(import.meta.url)('better-sqlite3') as new (ruta: string) => BaseNativa;

const N = Number(process.env.QELO_BENCH_VENTAS ?? 300);
const CALENTAMIENTO = 30;

const MODOS_SYNC = ['OFF', 'NORMAL', 'FULL', 'EXTRA'];
/** The sync mode the native connection really commits with, read back after it is set. */
let syncNativo = '';

/** Native SQLite behind the data layer's back-end interface, its statements prepared once. */
function sqliteNativo(ruta: string): DbBackend {
  const db = new Database(ruta);
  db.pragma('foreign_keys = ON');
  db.pragma('journal_mode = WAL');
  // As the desktop host's connection: SQLite's own default in WAL mode (better-sqlite3 builds with
  // NORMAL), so a commit waits for the disk here as it does there.
  db.pragma('synchronous = FULL');
  syncNativo = MODOS_SYNC[Number(db.pragma('synchronous', { simple: true }))] ?? 'desconocido';
  const dir = join(process.cwd(), 'migrations');
  for (const f of readdirSync(dir).filter((x) => /^\d+\.sql$/.test(x)).sort()) db.exec(readFileSync(join(dir, f), 'utf8'));
  // `$n` placeholders become plain `?`, each taking the value of its number, as the page's engine does.
  const cache = new Map<string, { s: Sentencia; orden: number[] }>();
  const preparada = (sql: string) => {
    let p = cache.get(sql);
    if (!p) {
      const orden: number[] = [];
      const texto = sql.replace(/\$(\d+)/g, (_, n: string) => {
        orden.push(Number(n) - 1);
        return '?';
      });
      p = { s: db.prepare(texto), orden };
      cache.set(sql, p);
    }
    return p;
  };
  const valores = (orden: number[], p: readonly DbValue[]) => orden.map((i) => p[i] ?? null);
  return {
    async select<T = DbRow>(sql: string, p: readonly DbValue[] = []) {
      const { s, orden } = preparada(sql);
      return s.all(...valores(orden, p)) as T[];
    },
    async execute(sql: string, p: readonly DbValue[] = []) {
      const { s, orden } = preparada(sql);
      const r = s.run(...valores(orden, p));
      return { rowsAffected: r.changes, lastInsertId: Number(r.lastInsertRowid) };
    },
  };
}

const formato = (c: { p50: number; p99: number }) => `p50 ${c.p50.toFixed(2)} ms · p99 ${c.p99.toFixed(2)} ms`;

it('a five-line sale on native SQLite and on sql.js in Node', { timeout: 600_000 }, async () => {
  const carpeta = mkdtempSync(join(tmpdir(), 'qelo-bench-venta-'));
  try {
    const nativo = createDataLayer({ open: async () => sqliteNativo(join(carpeta, 'qelo.db')), eventTarget: () => undefined });
    await sembrar(await nativo.db());
    const sqlJsNodo = await openTestDataLayer();
    await sembrar(await sqlJsNodo.db());

    const tNativo = cifras(await medir(contexto(nativo), N, CALENTAMIENTO));
    const tSqlJs = cifras(await medir(contexto(sqlJsNodo), N, CALENTAMIENTO));
    console.log(`venta de 5 líneas · ${PRODUCTOS} productos, ${FACTURAS} facturas · ${N} ventas medidas`);
    console.log(`  SQLite nativo                  ${formato(tNativo)} (WAL, synchronous=${syncNativo}, como el programa)`);
    console.log(
      `  sql.js en Node, hilo llamante  ${formato(tSqlJs)} · ${(tSqlJs.p50 / tNativo.p50).toFixed(2)}× / ${(tSqlJs.p99 / tNativo.p99).toFixed(2)}× nativo`,
    );
    if (process.env.QELO_BENCH_OUT) writeFileSync(process.env.QELO_BENCH_OUT, JSON.stringify({ nativo: tNativo, sqlJsNodo: tSqlJs }));
  } finally {
    rmSync(carpeta, { recursive: true, force: true });
  }
});
