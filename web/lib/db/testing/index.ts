// Test support for modules that read and write through the data layer: the real in-browser
// database (sql.js under Node) with the real migrations, one fresh copy per call.
//
// The migrations run once per test worker: every database after that opens a copy of the image
// they left, which holds exactly what running them again would.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname } from 'node:path';
import type { SqlJsStatic } from 'sql.js';
import { IDBFactory } from 'fake-indexeddb';
import { BrowserDatabase, registerMigrations, type BrowserDatabaseOptions } from '../browserDatabase';
import { createDataLayer, runOneByOne, selectWrites, type DataLayer } from '../dataLayer';
import { EngineDatabase } from '../engineCore';
import { withLiveImage } from '../liveImage.build';
import { DbImageStore } from '../imageStore';
import { BROWSER_MIGRATIONS } from '../migrations';
import type { DbBackend } from '../types';
import { memoryStorage, type MemoryStorage } from './memoryStorage';

export { memoryStorage, type MemoryStorage } from './memoryStorage';

// On the global object: a test file's modules are loaded afresh, the worker running it is not.
const shared = globalThis as typeof globalThis & {
  __qeloTestEngine?: Promise<SqlJsStatic>;
  __qeloMigratedImage?: Promise<Uint8Array>;
};

/**
 * The sql.js engine, loaded once per test worker, as the build ships it: with the view of its
 * database files that lets the image be copied in slices (liveImage.build.ts).
 */
export function testEngine(): Promise<SqlJsStatic> {
  shared.__qeloTestEngine ??= (() => {
    const require = createRequire(import.meta.url);
    const path = require.resolve('sql.js/dist/sql-wasm.js');
    const module = { exports: {} as unknown };
    // The engine's own file, changed as the build changes it.
    new Function('module', 'exports', 'require', '__dirname', '__filename', withLiveImage(readFileSync(path, 'utf8')))(
      module,
      module.exports,
      require,
      dirname(path),
      path,
    );
    const initSqlJs = module.exports as (config: { wasmBinary: ArrayBuffer }) => Promise<SqlJsStatic>;
    // The engine file is handed over as bytes, so that it loads in a simulated browser environment
    // too, where sql.js would otherwise try to fetch it.
    return initSqlJs({ wasmBinary: new Uint8Array(readFileSync(require.resolve('sql.js/dist/sql-wasm.wasm'))).buffer });
  })();
  return shared.__qeloTestEngine;
}

/** The image of a new database that has run all the migrations (built once per test worker). */
export function migratedImage(): Promise<Uint8Array> {
  shared.__qeloMigratedImage ??= (async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, null);
    try {
      database.runMigrations(BROWSER_MIGRATIONS);
      return database.export();
    } finally {
      database.close();
    }
  })();
  return shared.__qeloMigratedImage;
}

export interface TestBrowserDatabase {
  database: BrowserDatabase;
  /** The local storage of the page. */
  storage: MemoryStorage;
  /** The IndexedDB the database saves to; it starts holding the migrated image. */
  indexedDB: IDBFactory;
}

/** IndexedDB of a browser that holds `image` as its stored database. */
export async function indexedDbHolding(image: Uint8Array, position = 0): Promise<IDBFactory> {
  const factory = new IDBFactory();
  await new DbImageStore({ indexedDB: factory }).save(image, position);
  return factory;
}

/**
 * A browser database, run on this thread through the messages a worker would get, over a fresh
 * copy of the migrated schema saved in an IndexedDB of its own.
 */
export async function openTestBrowserDatabase(
  options: Partial<BrowserDatabaseOptions> & { storage?: MemoryStorage } = {},
): Promise<TestBrowserDatabase> {
  const storage = options.storage ?? memoryStorage();
  const indexedDB = (options.indexedDB as IDBFactory | undefined) ?? (await indexedDbHolding(await migratedImage()));
  registerMigrations(BROWSER_MIGRATIONS);
  const database = await BrowserDatabase.load({
    engine: testEngine,
    claimTab: async () => undefined,
    runIn: 'thread',
    ...options,
    local: () => storage,
    indexedDB,
  });
  return { database, storage, indexedDB };
}

/** A data layer of its own over a fresh migrated database (kept in memory); write events go to `eventTarget`. */
export async function openTestDataLayer(eventTarget?: EventTarget): Promise<DataLayer> {
  const database = await openMemoryDatabase();
  return createDataLayer({ open: async () => database, eventTarget: () => eventTarget });
}

/** A browser database over a fresh copy of the migrated schema that saves nowhere. */
export async function openMemoryDatabase(engine: () => Promise<SqlJsStatic> = testEngine): Promise<BrowserDatabase> {
  registerMigrations(BROWSER_MIGRATIONS);
  return BrowserDatabase.load({
    engine,
    claimTab: async () => undefined,
    runIn: 'thread',
    local: undefined,
    indexedDB: undefined,
    seed: await migratedImage(),
  });
}

/** SQLite's refusal of a statement that needs the write lock another connection holds. */
export const BUSY_TEXT = 'database is locked';

/** Statements that take SQLite's write lock when they run (a plain BEGIN takes it later, at its first write). */
const TAKES_WRITE_LOCK = /^\s*(INSERT|UPDATE|DELETE|REPLACE|CREATE|DROP|ALTER|BEGIN\s+(IMMEDIATE|EXCLUSIVE)\b)/i;

/**
 * `backend` as a page sees its database while another program holds the write lock (the LAN
 * server in a long write), for as long as `lock.held` is true: reads answer as ever, and every
 * statement that would take the lock is refused with SQLite's words, as the desktop bridge gives
 * them (a bare text). Groups go statement by statement.
 */
export function withForeignWriteLock(backend: DbBackend, lock: { held: boolean }): DbBackend {
  const refused = (sql: string, write: boolean) => lock.held && (write || selectWrites(sql));
  const locked: DbBackend = {
    select: (sql, params, options) =>
      refused(sql, false) ? Promise.reject(BUSY_TEXT) : backend.select(sql, params, options),
    execute: (sql, params, options) =>
      refused(sql, TAKES_WRITE_LOCK.test(sql)) ? Promise.reject(BUSY_TEXT) : backend.execute(sql, params, options),
    transactionState: backend.transactionState?.bind(backend),
    whenDurable: backend.whenDurable?.bind(backend),
  };
  const { runGroup } = backend;
  if (runGroup) {
    locked.runGroup = async (statements) => (lock.held ? runOneByOne(locked, statements) : runGroup.call(backend, statements));
  }
  return locked;
}

/** While `until` is set, reads wait for it; set and cleared by the test. */
export interface ReadHold {
  until: Promise<void> | null;
  /**
   * A held read runs at once and only its answer waits, as a database that answers late (a busy
   * page or worker) gives what was true when it ran; otherwise it waits, then runs.
   */
  answerLate?: boolean;
}

/**
 * `backend` as a page sees a database slow to answer (the LAN server busy with a long write):
 * while `hold.until` is set, every read waits until it resolves, then runs (or, with
 * `answerLate`, runs and then waits). Writes are not held.
 */
export function withHeldReads(backend: DbBackend, hold: ReadHold): DbBackend {
  const later = async <T>(run: () => Promise<T>): Promise<T> => {
    if (hold.until !== null && hold.answerLate) {
      const answer = await run();
      while (hold.until !== null) await hold.until;
      return answer;
    }
    while (hold.until) await hold.until;
    return run();
  };
  const held: DbBackend = {
    select: (sql, params, options) => later(() => backend.select(sql, params, options)),
    execute: backend.execute.bind(backend),
    transactionState: backend.transactionState?.bind(backend),
    whenDurable: backend.whenDurable?.bind(backend),
  };
  const { runGroup } = backend;
  // A group that reads waits like a read: it is sent one statement at a time, each read held.
  if (runGroup) held.runGroup = (statements) => (hold.until ? runOneByOne(held, statements) : runGroup.call(backend, statements));
  return held;
}
