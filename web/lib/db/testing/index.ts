// Test support for modules that read and write through the data layer: the real in-browser
// database (sql.js under Node) with the real migrations, one fresh copy per call.
import initSqlJs, { type SqlJsStatic } from 'sql.js';
import { BrowserDatabase, registerMigrations } from '../browserDatabase';
import { createDataLayer, type DataLayer } from '../dataLayer';
import { DB_IMAGE_KEY, DbImageStore, encodeImage } from '../imageStore';
import { BROWSER_MIGRATIONS } from '../migrations';
import { memoryStorage, type MemoryStorage } from './memoryStorage';

export { memoryStorage, type MemoryStorage } from './memoryStorage';

let engine: Promise<SqlJsStatic> | undefined;
let template: Promise<Uint8Array> | undefined;
let templateText: string | undefined;

/** The sql.js engine, loaded once per test file. */
export function testEngine(): Promise<SqlJsStatic> {
  engine ??= initSqlJs();
  return engine;
}

/** The image of a new database that has run all the migrations (built once per test file). */
export function migratedImage(): Promise<Uint8Array> {
  template ??= (async () => {
    registerMigrations(BROWSER_MIGRATIONS);
    const built = await BrowserDatabase.load({
      engine: testEngine,
      store: new DbImageStore({}),
      claimTab: async () => undefined,
    });
    return built.db.export();
  })();
  return template;
}

export interface TestBrowserDatabase {
  database: BrowserDatabase;
  /** The local storage the database saves to; it starts holding the migrated image. */
  storage: MemoryStorage;
  store: DbImageStore;
}

/** A browser database over a fresh copy of the migrated schema, saving to a storage of its own. */
export async function openTestBrowserDatabase(storage?: MemoryStorage): Promise<TestBrowserDatabase> {
  templateText ??= encodeImage(await migratedImage());
  const local = storage ?? memoryStorage({ [DB_IMAGE_KEY]: templateText });
  const store = new DbImageStore({ local: () => local });
  registerMigrations(BROWSER_MIGRATIONS);
  const database = await BrowserDatabase.load({
    engine: testEngine,
    store,
    claimTab: async () => undefined,
  });
  return { database, storage: local, store };
}

/** A data layer of its own over a fresh migrated database; write events go to `eventTarget`. */
export async function openTestDataLayer(eventTarget?: EventTarget): Promise<DataLayer> {
  const { database } = await openTestBrowserDatabase();
  return createDataLayer({ open: async () => database, eventTarget: () => eventTarget });
}
