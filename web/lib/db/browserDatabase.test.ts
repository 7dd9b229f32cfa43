// @vitest-environment jsdom
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserDatabase, registerMigrations, SAVE_WARNING, type BrowserMigration } from './browserDatabase';
import { createDataLayer } from './dataLayer';
import { DB_IMAGE_KEY, DbImageStore, decodeImage, encodeImage, UNREADABLE_IMAGE_KEY } from './imageStore';
import { BROWSER_MIGRATIONS } from './migrations';
import { DB_NOTICE_EVENT, IMAGE_SET_ASIDE_MESSAGE, SAVE_FAILED_MESSAGE, type DbNotice } from './notices';
import { memoryStorage, migratedImage, testEngine, type MemoryStorage } from './testing';

interface Page {
  storage: MemoryStorage;
  idb?: IDBFactory;
}

async function load(page: Page, migrations: readonly BrowserMigration[] = BROWSER_MIGRATIONS) {
  registerMigrations(migrations);
  return BrowserDatabase.load({
    engine: testEngine,
    store: new DbImageStore({ local: () => page.storage, indexedDB: page.idb, now: () => new Date('2024-05-01T12:00:00Z') }),
    claimTab: async () => undefined,
  });
}

/** Rows of a query run on a database image. */
async function query(image: Uint8Array, sql: string): Promise<unknown[][]> {
  const SQL = await testEngine();
  const database = new SQL.Database(image);
  try {
    return database.exec(sql)[0]?.values ?? [];
  } finally {
    database.close();
  }
}

const storedImage = (storage: Storage) => decodeImage(storage.getItem(DB_IMAGE_KEY) ?? '') as Uint8Array;

async function insertCliente(database: BrowserDatabase, nombre: string) {
  await database.execute(
    "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $1)",
    [nombre],
  );
}

let notices: DbNotice[];
const collect = (event: Event) => notices.push((event as CustomEvent<DbNotice>).detail);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  notices = [];
  window.addEventListener(DB_NOTICE_EVENT, collect);
});

afterEach(() => {
  window.removeEventListener(DB_NOTICE_EVENT, collect);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a first start', () => {
  it('runs the 24 migrations and stores the image 300 ms later', async () => {
    const page = { storage: memoryStorage() };
    const database = await load(page);
    expect(await database.select('SELECT version FROM _schema_version ORDER BY version')).toEqual(
      Array.from({ length: 24 }, (_v, i) => ({ version: i + 1 })),
    );
    await vi.advanceTimersByTimeAsync(299);
    expect(page.storage.getItem(DB_IMAGE_KEY)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    const image = storedImage(page.storage);
    expect(new TextDecoder().decode(image.subarray(0, 15))).toBe('SQLite format 3');
    expect(await query(image, 'SELECT count(*) FROM _schema_version')).toEqual([[24]]);
  });

  it('of a reload runs no migration again and keeps the rows saved before', async () => {
    const page = { storage: memoryStorage() };
    const first = await load(page);
    await insertCliente(first, 'Ana');
    await vi.advanceTimersByTimeAsync(300);

    // Every migration text would fail if it ran a second time on this database.
    const database = await load(page);
    expect(await database.select('SELECT nombre FROM cliente')).toEqual([{ nombre: 'Ana' }]);
    expect(await database.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 24 }]);
  });

  it('keeps nothing of a load whose migration fails', async () => {
    const page = { storage: memoryStorage() };
    await load(page);
    await vi.advanceTimersByTimeAsync(300);
    const before = page.storage.getItem(DB_IMAGE_KEY);
    const broken = [...BROWSER_MIGRATIONS, { version: 25, sql: 'CREATE TABLE cliente (id INTEGER);' }];
    await expect(load(page, broken)).rejects.toThrow('table cliente already exists');
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.storage.getItem(DB_IMAGE_KEY)).toBe(before);
  });
});

describe('saving', () => {
  it('turns ten writes 100 ms apart into one save, 300 ms after the last', async () => {
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: encodeImage(await migratedImage()) }) };
    const database = await load(page);
    await vi.advanceTimersByTimeAsync(300);
    const writesBefore = page.storage.writes;
    for (let i = 0; i < 10; i += 1) {
      await insertCliente(database, `c${i}`);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(page.storage.writes).toBe(writesBefore);
    await vi.advanceTimersByTimeAsync(199);
    expect(page.storage.writes).toBe(writesBefore);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.storage.writes).toBe(writesBefore + 1);
    expect(await query(storedImage(page.storage), 'SELECT count(*) FROM cliente')).toEqual([[10]]);
  });

  it.each(['pagehide', 'visibilitychange'])('writes a pending save at once on %s', async (kind) => {
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: encodeImage(await migratedImage()) }) };
    const database = await load(page);
    await insertCliente(database, 'Ana');
    if (kind === 'pagehide') {
      window.dispatchEvent(new Event('pagehide'));
    } else {
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
      document.dispatchEvent(new Event('visibilitychange'));
    }
    expect(await query(storedImage(page.storage), 'SELECT nombre FROM cliente')).toEqual([['Ana']]);
  });

  it('moves the image to IndexedDB when local storage is full, and a reload reads it there', async () => {
    const image = encodeImage(await migratedImage());
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: image }, image.length + 2_000), idb: new IDBFactory() };
    const database = await load(page);
    for (let i = 0; i < 200; i += 1) await insertCliente(database, `cliente con un nombre largo ${i}`);
    await vi.advanceTimersByTimeAsync(300);
    await vi.waitFor(() => expect(page.storage.getItem(DB_IMAGE_KEY)).toBeNull());
    expect(notices).toEqual([]);

    const reloaded = await load(page);
    expect(await reloaded.select('SELECT count(*) AS n FROM cliente')).toEqual([{ n: 200 }]);
    await insertCliente(reloaded, 'después');
    await vi.advanceTimersByTimeAsync(300);
    await vi.waitFor(async () =>
      expect(await (await load(page)).select('SELECT count(*) AS n FROM cliente')).toEqual([{ n: 201 }]),
    );
    expect(page.storage.getItem(DB_IMAGE_KEY)).toBeNull();
  });

  it('keeps the old image, warns and tells the user when no store takes the new one, then retries', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const image = encodeImage(await migratedImage());
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: image }, image.length + 2_000) };
    const database = await load(page);
    for (let i = 0; i < 200; i += 1) await insertCliente(database, `cliente con un nombre largo ${i}`);
    await vi.advanceTimersByTimeAsync(300);

    expect(warn).toHaveBeenCalledWith(SAVE_WARNING, expect.objectContaining({ name: 'QuotaExceededError' }));
    expect(notices).toEqual([{ kind: 'save-failed', message: SAVE_FAILED_MESSAGE }]);
    expect(page.storage.getItem(DB_IMAGE_KEY)).toBe(image);

    // Still unsaved: the page hiding tries again, and so does the next write.
    page.storage.quota = Infinity;
    window.dispatchEvent(new Event('pagehide'));
    expect(await query(storedImage(page.storage), 'SELECT count(*) FROM cliente')).toEqual([[200]]);
    await insertCliente(database, 'uno más');
    await vi.advanceTimersByTimeAsync(300);
    expect(await query(storedImage(page.storage), 'SELECT count(*) FROM cliente')).toEqual([[201]]);
  });
});

describe('a stored text that is not a database', () => {
  it.each([
    ['not base64', '¡esto no es base64!'],
    ['base64 of something else', btoa('{"clientes":[1,2,3]}')],
  ])('(%s) is kept aside, the user told, and a new database started', async (_case, text) => {
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }) };
    const database = await load(page);
    expect(await database.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 24 }]);
    expect(page.storage.getItem(`${UNREADABLE_IMAGE_KEY}:2024-05-01T12:00:00.000Z`)).toBe(text);
    expect(notices).toEqual([{ kind: 'image-set-aside', message: IMAGE_SET_ASIDE_MESSAGE }]);
    await vi.advanceTimersByTimeAsync(300);
    expect(await query(storedImage(page.storage), 'SELECT count(*) FROM _schema_version')).toEqual([[24]]);
  });

  it('is never overwritten when there is no room to keep a copy of it', async () => {
    const text = btoa('x'.repeat(3_000));
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }, text.length + 100), idb: new IDBFactory() };
    const database = await load(page);
    await insertCliente(database, 'Ana');
    await vi.advanceTimersByTimeAsync(300);
    expect(page.storage.getItem(DB_IMAGE_KEY)).toBe(text);
    await vi.waitFor(async () =>
      expect(await (await load(page)).select('SELECT nombre FROM cliente')).toEqual([{ nombre: 'Ana' }]),
    );
  });

  it('with a database header but damaged contents makes the load fail and stays as it is', async () => {
    const damaged = (await migratedImage()).slice(0, 4096);
    damaged.fill(0x41, 100, 4096);
    const text = encodeImage(damaged);
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }) };
    await expect(load(page)).rejects.toThrow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.storage.getItem(DB_IMAGE_KEY)).toBe(text);
  });
});

describe('a transaction', () => {
  it('holds back the save until its commit; the saved image holds all its rows', async () => {
    const page = { storage: memoryStorage({ [DB_IMAGE_KEY]: encodeImage(await migratedImage()) }) };
    const database = await load(page);
    await vi.advanceTimersByTimeAsync(300);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    const writesBefore = page.storage.writes;

    let resume!: () => void;
    const paused = new Promise<void>((resolve) => (resume = resolve));
    const done = layer.transaction(async (tx) => {
      await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'uno')");
      await paused;
      await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'dos')");
    });
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new Event('pagehide'));
    expect(page.storage.writes).toBe(writesBefore);
    expect(notices).toEqual([]);

    resume();
    await done;
    await vi.advanceTimersByTimeAsync(300);
    expect(page.storage.writes).toBe(writesBefore + 1);
    expect(await query(storedImage(page.storage), 'SELECT nombre FROM cliente ORDER BY id')).toEqual([['uno'], ['dos']]);
  });
});
