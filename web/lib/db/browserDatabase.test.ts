// @vitest-environment jsdom
import { Blob as NodeBlob } from 'node:buffer';
import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BrowserDatabase,
  type EnginePort,
  JOURNAL_KEY,
  REFUSED_JOURNAL_KEY,
  registerMigrations,
  SAVE_WARNING,
  type BrowserDatabaseOptions,
  type BrowserMigration,
  type SaveReport,
} from './browserDatabase';
import { createDataLayer } from './dataLayer';
import {
  EngineHost,
  JOURNAL_LIMIT_IN_TRANSACTION,
  LATER_DURABLE_MS,
  SAVE_AFTER_STATEMENTS,
  SAVE_DELAY_MS,
  VALUES_PER_PART,
  type HostMessage,
} from './engineHost';
import {
  DB_IMAGE_KEY,
  DbImageStore,
  encodeImage,
  IDB_NAME,
  IDB_STORE,
  NEWER_IMAGE_MESSAGE,
  OTHER_HISTORY_MESSAGE,
  UNREADABLE_IMAGE_KEY,
} from './imageStore';
import { JOURNAL_DB_NAME, JOURNAL_DB_STORE, JournalStore, LEASE_MS, LEASE_RENEW_MS } from './journalStore';
import { OTHER_TAB_MESSAGE } from './tabLock';
import { BROWSER_MIGRATIONS } from './migrations';
import {
  DB_NOTICE_EVENT,
  DB_OPENING_EVENT,
  IMAGE_SET_ASIDE_MESSAGE,
  isWaitingForLease,
  SAVE_FAILED_MESSAGE,
  type DbNotice,
} from './notices';
import { indexedDbHolding, memoryStorage, migratedImage, testEngine, type MemoryStorage } from './testing';
import { leaseChannels, type LeaseChannels, type TestLeaseChannel } from './testing/leaseChannels';

/** One browser profile: its local storage and its IndexedDB. */
interface Profile {
  storage: MemoryStorage;
  idb?: IDBFactory;
}

interface Loaded {
  database: BrowserDatabase;
  saves: SaveReport[];
  /** Resolves at the next save that ends (done or failed). */
  nextSave(): Promise<SaveReport>;
}

/** Every database a test opened: closed after it, so none acts in a later test. */
const opened: BrowserDatabase[] = [];

async function load(
  profile: Profile,
  migrations: readonly BrowserMigration[] = BROWSER_MIGRATIONS,
  tab: Pick<BrowserDatabaseOptions, 'claimTab' | 'tabId' | 'enginePort' | 'saveDelayMs' | 'saveQuietBytesPerMs'> = {},
): Promise<Loaded> {
  registerMigrations(migrations);
  const saves: SaveReport[] = [];
  let waiters: Array<(report: SaveReport) => void> = [];
  const database = await BrowserDatabase.load({
    engine: testEngine,
    runIn: 'thread',
    local: () => profile.storage,
    indexedDB: profile.idb,
    // Each load stands for the next page of the same tab (a reload) in a browser with Web Locks:
    // it takes the lease of the page before it back at once.
    claimTab: async () => 'held',
    tabId: 'pestaña',
    ...tab,
    now: () => new Date('2024-05-01T12:00:00Z'),
    onSave: (report) => {
      saves.push(report);
      if (report.phase === 'start') return;
      const waiting = waiters;
      waiters = [];
      waiting.forEach((resolve) => resolve(report));
    },
  });
  opened.push(database);
  return { database, saves, nextSave: () => new Promise((resolve) => waiters.push(resolve)) };
}

/** The image stored in a profile's IndexedDB, as a fresh page load reads it. */
async function stored(idb: IDBFactory) {
  return new DbImageStore({ indexedDB: idb }).load();
}

/** Rows of a query run on a database image. */
async function query(image: Uint8Array | null, sql: string): Promise<unknown[][]> {
  const SQL = await testEngine();
  const database = new SQL.Database(image ?? undefined);
  try {
    return database.exec(sql)[0]?.values ?? [];
  } finally {
    database.close();
  }
}

async function insertCliente(database: BrowserDatabase, nombre: string) {
  await database.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $1)", [nombre]);
}

const nombres = async (database: BrowserDatabase) =>
  (await database.select<{ nombre: string }>('SELECT nombre FROM cliente ORDER BY id')).map((row) => row.nombre);

/**
 * Keeps the image store busy with a transaction of the test's own, so that a save, once its image
 * is exported, waits to be written until `release` is called.
 */
function holdStore(idb: IDBFactory, name = IDB_NAME, storeName = IDB_STORE): Promise<{ release: () => void }> {
  return new Promise((held) => {
    const request = idb.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(storeName);
    request.onsuccess = () => {
      const connection = request.result;
      const store = connection.transaction(storeName, 'readwrite').objectStore(storeName);
      let holding = true;
      const spin = () => {
        if (holding) store.get('nada').onsuccess = spin;
      };
      spin();
      held({
        release: () => {
          holding = false;
          connection.close();
        },
      });
    };
  });
}

let notices: DbNotice[];
const collect = (event: Event) => notices.push((event as CustomEvent<DbNotice>).detail);

beforeEach(() => {
  // The IndexedDB of these tests copies values with Node's structured clone, which knows Node's Blob.
  vi.stubGlobal('Blob', NodeBlob);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  notices = [];
  window.addEventListener(DB_NOTICE_EVENT, collect);
});

afterEach(() => {
  opened.splice(0).forEach((database) => database.close());
  window.removeEventListener(DB_NOTICE_EVENT, collect);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('a first start', () => {
  it('runs the 29 migrations and stores the image in IndexedDB, as bytes, 300 ms later', async () => {
    const profile = { storage: memoryStorage(), idb: new IDBFactory() };
    const { database, nextSave } = await load(profile);
    expect(await database.select('SELECT version FROM _schema_version ORDER BY version')).toEqual(
      Array.from({ length: 29 }, (_v, i) => ({ version: i + 1 })),
    );
    const saved = nextSave();
    await vi.advanceTimersByTimeAsync(299);
    expect((await stored(profile.idb)).bytes).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect((await saved).phase).toBe('done');
    const image = (await stored(profile.idb)).bytes;
    expect(new TextDecoder().decode(image?.subarray(0, 15))).toBe('SQLite format 3');
    expect(await query(image, 'SELECT count(*) FROM _schema_version')).toEqual([[29]]);
    expect(profile.storage.length).toBe(0);
  });

  it('of a reload runs no migration again and keeps the rows saved before', async () => {
    const profile = { storage: memoryStorage(), idb: new IDBFactory() };
    const first = await load(profile);
    await insertCliente(first.database, 'Ana');
    const saved = first.nextSave();
    await vi.advanceTimersByTimeAsync(300);
    await saved;

    // Most migration texts would fail if they ran a second time on this database.
    const { database } = await load(profile);
    expect(await nombres(database)).toEqual(['Ana']);
    expect(await database.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 29 }]);
  });

  it('keeps nothing of a load whose migration fails', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const ultima = BROWSER_MIGRATIONS.length;
    const broken = [...BROWSER_MIGRATIONS, { version: ultima + 1, sql: 'CREATE TABLE cliente (id INTEGER);' }];
    await expect(load(profile, broken)).rejects.toThrow('table cliente already exists');
    await vi.advanceTimersByTimeAsync(1000);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT max(version) FROM _schema_version')).toEqual([[ultima]]);
  });
});

describe('saving', () => {
  it('turns ten writes 100 ms apart into one save, 300 ms after the last', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves, nextSave } = await load(profile);
    for (let i = 0; i < 10; i += 1) {
      await insertCliente(database, `c${i}`);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(199);
    expect(saves).toEqual([]);
    const saved = nextSave();
    await vi.advanceTimersByTimeAsync(1);
    await saved;
    expect(saves.map((save) => save.phase)).toEqual(['start', 'done']);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT count(*) FROM cliente')).toEqual([[10]]);
  });

  it('puts a write made while a save runs into the next save, never into a second one at the same time', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves, nextSave } = await load(profile);
    const gate = await holdStore(profile.idb);
    await insertCliente(database, 'antes');
    await vi.advanceTimersByTimeAsync(300);
    expect(saves).toEqual([{ phase: 'start', position: 1 }]);

    // The first image is exported and waits for the store; meanwhile the database keeps answering.
    await insertCliente(database, 'durante');
    await insertCliente(database, 'también durante');
    await vi.advanceTimersByTimeAsync(300);
    expect(saves).toEqual([{ phase: 'start', position: 1 }]);

    const first = nextSave();
    gate.release();
    expect(await first).toEqual({ phase: 'done', position: 1 });
    const second = await nextSave();
    expect(saves).toEqual([
      { phase: 'start', position: 1 },
      { phase: 'done', position: 1 },
      { phase: 'start', position: 3 },
      { phase: 'done', position: 3 },
    ]);
    expect(second.position).toBe(3);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente ORDER BY id')).toEqual([
      ['antes'],
      ['durante'],
      ['también durante'],
    ]);
  });

  it('resolves whenImageSaved once an image holds every answered write', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    await database.whenImageSaved();
    await insertCliente(database, 'Ana');
    let saved = false;
    const waiting = database.whenImageSaved().then(() => (saved = true));
    await vi.advanceTimersByTimeAsync(299);
    expect(saved).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await waiting;
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['Ana']]);
  });

  it('whenDurable saves at once and resolves once the image holds the writes; a failed save rejects it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    await database.whenImageSaved();
    await insertCliente(database, 'Ana');
    // No timer to wait for: the save starts now.
    await database.whenDurable();
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['Ana']]);

    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    await insertCliente(database, 'Beto');
    await expect(database.whenDurable()).rejects.toThrow(SAVE_FAILED_MESSAGE);
    put.mockRestore();
  });

  it('saves a write made through a select (UPDATE ... RETURNING)', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    await insertCliente(database, 'Ana');
    await vi.advanceTimersByTimeAsync(300);
    await database.whenImageSaved();
    const rows = await database.select("UPDATE cliente SET nombre = 'Bea' WHERE nombre = 'Ana' RETURNING nombre");
    expect(rows).toEqual([{ nombre: 'Bea' }]);
    const saved = database.whenImageSaved();
    await vi.advanceTimersByTimeAsync(300);
    await saved;
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['Bea']]);
  });

  it.each(['pagehide', 'visibilitychange'])('on %s saves at once and keeps the statements not durable yet in local storage', async (kind) => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, nextSave } = await load(profile);
    // The journal cannot take the write yet: it stays unconfirmed, and only the page has it.
    const journalBusy = await holdStore(profile.idb, JOURNAL_DB_NAME, JOURNAL_DB_STORE);
    let confirmed = false;
    const written = insertCliente(database, 'Ana').then(() => (confirmed = true));
    await database.select('SELECT 1');
    const saved = nextSave();
    if (kind === 'pagehide') {
      window.dispatchEvent(new Event('pagehide'));
    } else {
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
      document.dispatchEvent(new Event('visibilitychange'));
    }
    const journal = JSON.parse(profile.storage.getItem(JOURNAL_KEY) ?? 'null') as { entradas: Array<{ n: number; sql: string }> };
    expect(journal.entradas.map((entry) => [entry.n, entry.sql])).toEqual([[1, expect.stringContaining('INSERT INTO cliente')]]);
    expect(confirmed).toBe(false);
    journalBusy.release();
    await written;
    await saved;
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['Ana']]);
    // Once an image holds them, the kept statements go.
    expect(profile.storage.getItem(JOURNAL_KEY)).toBeNull();
  });

  it('keeps the old image, warns and tells the user when the store refuses the new one, then retries', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, nextSave } = await load(profile);
    const quota = new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw quota;
    });
    // The journal cannot take the write either: the save is tried at once, and when it fails the
    // write is answered all the same, with the user told.
    let saved = nextSave();
    await insertCliente(database, 'Ana');
    expect((await saved).phase).toBe('failed');
    expect(warn).toHaveBeenCalledWith(SAVE_WARNING, expect.objectContaining({ name: 'QuotaExceededError' }));
    // The browser's own words go with it, its name included: they alone say that the disk is full.
    expect(notices).toEqual([
      { kind: 'save-failed', message: SAVE_FAILED_MESSAGE, detail: 'QuotaExceededError: The quota has been exceeded.' },
    ]);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT count(*) FROM cliente')).toEqual([[0]]);

    // While the store goes on refusing, a later write fails the same way: the user, told once (and
    // who may have closed the notice), is not told again.
    saved = nextSave();
    await insertCliente(database, 'Beto');
    await vi.advanceTimersByTimeAsync(1000);
    expect((await saved).phase).toBe('failed');
    expect(notices).toHaveLength(1);

    // Still unsaved: the page hiding tries again, and so does the next write.
    put.mockRestore();
    saved = nextSave();
    window.dispatchEvent(new Event('pagehide'));
    expect((await saved).phase).toBe('done');
    expect(await query((await stored(profile.idb)).bytes, 'SELECT count(*) FROM cliente')).toEqual([[2]]);

    // A failure after a save that worked is news again.
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw quota;
    });
    saved = nextSave();
    await insertCliente(database, 'Caro');
    await vi.advanceTimersByTimeAsync(1000);
    expect((await saved).phase).toBe('failed');
    expect(notices).toHaveLength(2);
  });
});

describe('statements kept when the page goes away', () => {
  /**
   * A page that wrote and was hidden, whose writes reached neither the image nor the journal in
   * IndexedDB (it was closed first), so none of them was confirmed. `writes` resolves once its
   * statements are sent (a committed write is answered only once durable: it must not wait for it).
   */
  async function closedPage(profile: Profile, writes: (database: BrowserDatabase) => Promise<void> | void) {
    const { database } = await load(profile);
    const gates = [
      await holdStore(profile.idb as IDBFactory),
      await holdStore(profile.idb as IDBFactory, JOURNAL_DB_NAME, JOURNAL_DB_STORE),
    ];
    await writes(database);
    // Answered after every statement sent before it: the page knows them all.
    await database.select('SELECT 1');
    window.dispatchEvent(new Event('pagehide'));
    return { release: () => gates.forEach((gate) => gate.release()) };
  }

  it('are replayed on the saved image by the next load, with their clock, and then saved', async () => {
    const image = await migratedImage();
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(image) };
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2024, 4, 1, 8, 30, 0));
    const gate = await closedPage(profile, (database) => {
      void insertCliente(database, 'Ana');
      void database.execute("UPDATE cliente SET notas = 'vip' WHERE nombre = 'Ana'");
    });
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2024, 4, 2, 9, 0, 0));

    // The next load finds the image without those writes (a browser that lost the page's save).
    const next = { storage: profile.storage, idb: await indexedDbHolding(image) };
    const { database } = await load(next);
    expect(await database.select('SELECT nombre, notas, created_at FROM cliente')).toEqual([
      { nombre: 'Ana', notas: 'vip', created_at: '2024-05-01 08:30:00' },
    ]);
    await database.whenImageSaved();
    expect(await query((await stored(next.idb)).bytes, 'SELECT nombre, notas FROM cliente')).toEqual([['Ana', 'vip']]);
    expect(profile.storage.getItem(JOURNAL_KEY)).toBeNull();
    gate.release();
  });

  it('of a first start that closed before any save hold the migrations too', async () => {
    const profile = { storage: memoryStorage(), idb: new IDBFactory() };
    // Not even the journal in IndexedDB got the migrations.
    const append = vi.spyOn(JournalStore.prototype, 'append').mockRejectedValue(new Error('IndexedDB cerrada'));
    const gate = await closedPage(profile, (database) => void insertCliente(database, 'Ana'));
    append.mockRestore();
    const journal = JSON.parse(profile.storage.getItem(JOURNAL_KEY) ?? 'null') as { entradas: Array<{ n: number; migrateTo?: number }> };
    expect(journal.entradas.map((entry) => [entry.n, entry.migrateTo])).toEqual([
      [1, 29],
      [2, undefined],
    ]);
    const { database } = await load({ storage: profile.storage, idb: new IDBFactory() });
    expect(await nombres(database)).toEqual(['Ana']);
    expect(await database.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 29 }]);
    gate.release();
  });

  it('leave out a transaction that had not committed', async () => {
    const image = await migratedImage();
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(image) };
    const gate = await closedPage(profile, async (database) => {
      const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
      void insertCliente(database, 'fuera');
      let committed!: () => void;
      void layer.transaction(async (tx) => {
        await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', 'x', 'dentro')");
        await new Promise<void>((resolve) => (committed = resolve));
      });
      await vi.waitFor(() => expect(committed).toBeDefined());
    });
    const { database } = await load({ storage: profile.storage, idb: await indexedDbHolding(image) });
    expect(await nombres(database)).toEqual(['fuera']);
    await insertCliente(database, 'después');
    expect(await nombres(database)).toEqual(['fuera', 'después']);
    gate.release();
  });

  it('are skipped when the saved image already holds them', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const gate = await closedPage(profile, (database) => void insertCliente(database, 'Ana'));
    gate.release();
    await vi.waitFor(async () => expect((await stored(profile.idb)).position).toBe(1));
    const { database } = await load(profile);
    expect(await nombres(database)).toEqual(['Ana']);
  });

  it('that do not follow on from the saved image are kept aside, not replayed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const text = JSON.stringify({
      entradas: [{ n: 7, sql: "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '7', 'siete')", params: [], at: 0 }],
    });
    profile.storage.setItem(JOURNAL_KEY, text);
    const { database } = await load(profile);
    expect(await nombres(database)).toEqual([]);
    expect(profile.storage.getItem(`${REFUSED_JOURNAL_KEY}:2024-05-01T12:00:00.000Z`)).toBe(text);
    expect(profile.storage.getItem(JOURNAL_KEY)).toBeNull();
    expect(warn).toHaveBeenCalled();
  });
});

describe('the journal in IndexedDB', () => {
  it('holds a committed write at once, and a browser that dies before the image is saved gets it back', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves } = await load(profile);
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2024, 4, 1, 8, 30, 0));
    await insertCliente(database, 'Ana');
    await database.whenSaved();
    expect(saves).toEqual([]);
    expect((await new JournalStore(profile.idb).after(0)).map((entry) => entry.n)).toEqual([1]);
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2024, 4, 3, 10, 0, 0));

    // No pagehide, no save: the next load finds only the image and the journal.
    const next = await load({ storage: memoryStorage(), idb: profile.idb });
    expect(await next.database.select('SELECT nombre, created_at FROM cliente')).toEqual([
      { nombre: 'Ana', created_at: '2024-05-01 08:30:00' },
    ]);
    await next.database.whenImageSaved();
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['Ana']]);
    // Once an image holds them, the journal lets the statements go.
    await vi.waitFor(async () => expect(await new JournalStore(profile.idb).after(0)).toEqual([]));
  });

  it('confirms a commit only once the journal holds it, never waiting for an image save under way', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    const imageBusy = await holdStore(profile.idb);
    await insertCliente(database, 'antes');
    database.saveNow();
    await vi.waitFor(() => expect(saves.map((save) => save.phase)).toEqual(['start']));

    // Committed, but the journal cannot take it yet: not confirmed.
    const journalBusy = await holdStore(profile.idb, JOURNAL_DB_NAME, JOURNAL_DB_STORE);
    let confirmed = false;
    const sale = layer
      .transaction((tx) => tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'venta')"))
      .then(() => (confirmed = true));
    await vi.waitFor(async () => expect(await nombres(database)).toEqual(['antes', 'venta']));
    expect(confirmed).toBe(false);

    journalBusy.release();
    await sale;
    // The image save still waits for its store; the journal holds the sale.
    expect(saves.map((save) => save.phase)).toEqual(['start']);
    expect((await new JournalStore(profile.idb).after(1)).map((entry) => entry.sql)).toEqual([
      'BEGIN IMMEDIATE',
      expect.stringContaining('venta'),
      'COMMIT',
    ]);
    imageBusy.release();
    const saved = database.whenImageSaved();
    await vi.advanceTimersByTimeAsync(300);
    await saved;
  });

  it('leaves a transaction larger than it takes to the image: its commit is confirmed once the image holds it, and the journal takes the next write', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    const append = vi.spyOn(JournalStore.prototype, 'append');
    await insertCliente(database, 'antes');
    const filas = JOURNAL_LIMIT_IN_TRANSACTION + 1;
    const imageBusy = await holdStore(profile.idb);
    let confirmed = false;
    // As a restore writes: alone on the connection, in one savepoint, many rows a call.
    const restore = layer
      .withoutForeignKeys(async (h) => {
        await h.execute('SAVEPOINT todo');
        const { answers, failure } = await h.runGroup(
          Array.from({ length: filas }, (_, i) => ({
            sql: "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $1)",
            params: [`r${i}`],
            rows: false,
          })),
        );
        expect([answers.length, failure]).toEqual([filas, undefined]);
        await h.execute('RELEASE todo');
      })
      .then(() => (confirmed = true));
    // Its save comes the usual pause after the commit.
    await vi.waitFor(async () => {
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
      expect(saves.map((save) => save.phase)).toEqual(['start']);
    });
    // Committed, not confirmed: the image that holds it is not stored yet, and the journal never took it.
    expect(confirmed).toBe(false);
    const journaled = append.mock.calls.flatMap(([entries]) => entries);
    expect(journaled.map((entry) => [entry.sql.split(' ').slice(0, 2).join(' '), entry.params])).toEqual([
      ['INSERT INTO', ['antes']],
      ['PRAGMA foreign_keys', []],
    ]);

    imageBusy.release();
    await restore;
    expect(saves.map((save) => save.phase)).toEqual(['start', 'done']);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT count(*) FROM cliente')).toEqual([[filas + 1]]);
    // The image holds everything left out: the journal takes writes again, at once.
    await insertCliente(database, 'despues');
    expect((await new JournalStore(profile.idb).after(0)).map((entry) => entry.params)).toContainEqual(['despues']);
    const next = await load({ storage: memoryStorage(), idb: profile.idb });
    expect(await next.database.select("SELECT count(*) AS n FROM cliente WHERE nombre IN ('antes', 'r0', 'despues')")).toEqual([{ n: 3 }]);
  });

  it('answers a write durable with the next one at once, and makes both durable in one journal write', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    const append = vi.spyOn(JournalStore.prototype, 'append');
    const journalBusy = await holdStore(profile.idb, JOURNAL_DB_NAME, JOURNAL_DB_STORE);
    // A number reserved: answered although the journal cannot take anything yet.
    const [reservado] = await database.select<{ valor: string }>(
      "INSERT INTO configuracion (clave, valor) VALUES ('numero', '7') RETURNING valor",
      [],
      { durableWithNext: true },
    );
    expect(reservado).toEqual({ valor: '7' });
    expect(append).not.toHaveBeenCalled();
    // The document under that number is confirmed only once durable, and takes the number along.
    let confirmed = false;
    const sale = layer
      .transaction((tx) => tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '7', 'venta 7')"))
      .then(() => (confirmed = true));
    await vi.waitFor(() => expect(append).toHaveBeenCalledTimes(1));
    expect(confirmed).toBe(false);
    journalBusy.release();
    await sale;
    expect(append).toHaveBeenCalledTimes(1);
    expect((append.mock.calls[0]?.[0] ?? []).map((entry) => entry.sql.split(' ')[0])).toEqual(['INSERT', 'BEGIN', 'INSERT', 'COMMIT']);
    // A browser that dies now keeps both.
    const { database: next } = await load({ storage: memoryStorage(), idb: profile.idb });
    expect(await next.select("SELECT valor FROM configuracion WHERE clave = 'numero'")).toEqual([{ valor: '7' }]);
    expect(await nombres(next)).toEqual(['venta 7']);
  });

  it('journals a write durable with the next one on its own when no write follows', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile, BROWSER_MIGRATIONS, { saveDelayMs: 60_000 });
    await database.execute("INSERT INTO configuracion (clave, valor) VALUES ('numero', '8')", [], { durableWithNext: true });
    expect(await new JournalStore(profile.idb).after(0)).toEqual([]);
    await vi.advanceTimersByTimeAsync(LATER_DURABLE_MS);
    await database.whenSaved();
    expect((await new JournalStore(profile.idb).after(0)).map((entry) => entry.sql)).toEqual([expect.stringContaining("'numero', '8'")]);
  });

  it('takes a transaction at its commit, never before', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    let commit!: () => void;
    let inserted!: () => void;
    const begun = new Promise<void>((resolve) => (inserted = resolve));
    const done = layer.transaction(async (tx) => {
      await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'uno')");
      inserted();
      await new Promise<void>((resolve) => (commit = resolve));
    });
    await begun;
    await database.select('SELECT 1');
    expect(await new JournalStore(profile.idb).after(0)).toEqual([]);
    commit();
    await done;
    await database.whenSaved();
    const kept = await new JournalStore(profile.idb).after(0);
    expect(kept.map((entry) => entry.sql)).toEqual(['BEGIN IMMEDIATE', expect.stringContaining('INSERT INTO cliente'), 'COMMIT']);
  });
});

describe('the image of a large database', () => {
  /** A database of about 3 MB (three slices of its image and more). */
  async function large() {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const loaded = await load(profile);
    await loaded.database.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
       INSERT INTO cliente (tipo_documento, numero_documento, nombre, notas) SELECT 'CC', 'r' || i, 'Relleno ' || i, hex(randomblob(500)) FROM n`,
    );
    const saved = loaded.nextSave();
    loaded.database.saveNow();
    expect((await saved).phase).toBe('done');
    return { profile, ...loaded };
  }

  it('is saved once writes pause for longer the larger it is, each write durable in the journal meanwhile, and soon again after many statements', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    // A millisecond of quiet per kilobyte: for some 3 MB, some 3 s.
    const { database, saves } = await load(profile, BROWSER_MIGRATIONS, { saveQuietBytesPerMs: 1_000 });
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    await database.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
       INSERT INTO cliente (tipo_documento, numero_documento, nombre, notas) SELECT 'CC', 'r' || i, 'Relleno ' || i, hex(randomblob(500)) FROM n`,
    );
    await database.whenSaved();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(saves).toEqual([]);
    await insertCliente(database, 'Ana');
    // Durable at once, through the journal.
    expect((await new JournalStore(profile.idb).after(0)).map((entry) => entry.params)).toContainEqual(['Ana']);
    const [{ bytes }] = await database.select<{ bytes: number }>(
      'SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()',
    );
    expect(bytes).toBeGreaterThan(3e6);
    await vi.advanceTimersByTimeAsync(bytes / 1_000 - 500);
    expect(saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    await vi.waitFor(() => expect(saves.map((save) => save.phase)).toEqual(['start', 'done']));

    // Many statements after the saved image: the next pause of the usual length saves it.
    await layer.transaction((tx) => {
      for (let i = 0; i < SAVE_AFTER_STATEMENTS; i += 1) void tx.execute("UPDATE configuracion SET valor = valor WHERE clave = 'factus_enabled'");
    });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await vi.waitFor(() => expect(saves.map((save) => save.phase)).toEqual(['start', 'done', 'start', 'done']));
  });

  it('is taken in slices: a statement sent as a save starts is answered before the image is whole', async () => {
    const { database, saves } = await large();
    const before = saves.length;
    await insertCliente(database, 'Ana');
    database.saveNow();
    const answered = await database.select<{ n: number }>('SELECT count(*) AS n FROM cliente');
    // The save had not even reached its store: its image was still being copied.
    expect(answered).toEqual([{ n: 3001 }]);
    expect(saves.slice(before)).toEqual([]);
    await database.whenImageSaved();
    expect(saves.slice(before).map((save) => save.phase)).toEqual(['start', 'done']);
  });

  it('is given up when a write comes in the middle of it, and the next save holds the write', async () => {
    const { profile, database, saves } = await large();
    const before = saves.length;
    await insertCliente(database, 'Ana');
    database.saveNow();
    await insertCliente(database, 'Bea');
    const saved = database.whenImageSaved();
    // The save comes again once the writes pause (some 300 ms for 3 MB).
    await vi.advanceTimersByTimeAsync(1_000);
    await saved;
    // One save, of both writes: no image of a state half-way between them.
    const phases = saves.slice(before);
    expect(phases.map((save) => save.phase)).toEqual(['start', 'done']);
    const image = (await stored(profile.idb)).bytes;
    expect(await query(image, "SELECT nombre FROM cliente WHERE nombre IN ('Ana', 'Bea') ORDER BY id")).toEqual([['Ana'], ['Bea']]);
    expect(await query(image, 'PRAGMA integrity_check')).toEqual([['ok']]);
  });
});

describe('an image stored by an earlier version in local storage', () => {
  it('opens, moves to IndexedDB at once and leaves local storage; a reload reads it from IndexedDB', async () => {
    const SQL = await testEngine();
    const old = new SQL.Database(await migratedImage());
    old.run("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'de antes')");
    const text = encodeImage(old.export());
    old.close();
    const profile = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }), idb: new IDBFactory() };

    const { database, nextSave } = await load(profile);
    expect(await nombres(database)).toEqual(['de antes']);
    expect((await nextSave()).phase).toBe('done');
    expect(profile.storage.getItem(DB_IMAGE_KEY)).toBeNull();
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['de antes']]);

    await insertCliente(database, 'nuevo');
    await vi.advanceTimersByTimeAsync(300);
    await database.whenSaved();
    expect(await nombres((await load(profile)).database)).toEqual(['de antes', 'nuevo']);
  });

  it('never replaces the image in IndexedDB, which is newer', async () => {
    const SQL = await testEngine();
    const old = new SQL.Database(await migratedImage());
    old.run("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'viejo')");
    const text = encodeImage(old.export());
    old.close();
    const profile = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }), idb: await indexedDbHolding(await migratedImage(), 5) };
    const { database } = await load(profile);
    expect(await nombres(database)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT count(*) FROM cliente')).toEqual([[0]]);
  });

  it.each([
    ['not base64', '¡esto no es base64!'],
    ['base64 of something else', btoa('{"clientes":[1,2,3]}')],
  ])('(%s) is kept aside, the user told, and a new database started', async (_case, text) => {
    const profile = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }), idb: new IDBFactory() };
    const { database, nextSave } = await load(profile);
    expect(await database.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 29 }]);
    expect(profile.storage.getItem(`${UNREADABLE_IMAGE_KEY}:2024-05-01T12:00:00.000Z`)).toBe(text);
    expect(notices).toEqual([{ kind: 'image-set-aside', message: IMAGE_SET_ASIDE_MESSAGE }]);
    const saved = nextSave();
    await vi.advanceTimersByTimeAsync(300);
    await saved;
    expect(await query((await stored(profile.idb)).bytes, 'SELECT count(*) FROM _schema_version')).toEqual([[29]]);
  });

  it('with a database header but damaged contents makes the load fail and stays as it is', async () => {
    const damaged = (await migratedImage()).slice(0, 4096);
    damaged.fill(0x41, 100, 4096);
    const text = encodeImage(damaged);
    const profile = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }), idb: new IDBFactory() };
    await expect(load(profile)).rejects.toThrow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(profile.storage.getItem(DB_IMAGE_KEY)).toBe(text);
    expect((await stored(profile.idb)).bytes).toBeNull();
  });

  it('stays the home of the image where IndexedDB cannot be opened, as before', async () => {
    const unusable = new IDBFactory();
    vi.spyOn(unusable, 'open').mockImplementation(() => {
      throw new DOMException('IndexedDB apagada', 'InvalidStateError');
    });
    const text = encodeImage(await migratedImage());
    const profile = { storage: memoryStorage({ [DB_IMAGE_KEY]: text }), idb: unusable };
    const { database, nextSave } = await load(profile);
    // No journal to be had: the write is answered once the image holds it, saved at once.
    const saved = nextSave();
    await insertCliente(database, 'Ana');
    expect((await saved).phase).toBe('done');
    const image = profile.storage.getItem(DB_IMAGE_KEY) as string;
    expect(image).not.toBe(text);
    expect(await nombres((await load(profile)).database)).toEqual(['Ana']);
  });
});

/**
 * The engine on a thread of its own that the test can hold, as a statement that runs for seconds
 * holds the engine's worker: while held, no message reaches the engine and none of its timers
 * fires; let go, it does all it was asked, in order.
 */
function holdableEngine(profile: Profile) {
  let held = false;
  const waiting: Array<() => void> = [];
  const onThread = (work: () => void) => (held ? waiting.push(work) : work());
  let deliver: (message: HostMessage) => void = () => undefined;
  const host = new EngineHost(
    (message) => {
      const copy = structuredClone(message);
      queueMicrotask(() => deliver(copy));
    },
    {
      engine: testEngine,
      indexedDB: profile.idb,
      localStorage: true,
      timers: {
        setTimeout: (work, ms) => setTimeout(() => onThread(work), ms),
        clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
    },
  );
  const port: EnginePort = {
    post(message) {
      const copy = structuredClone(message);
      queueMicrotask(() => onThread(() => host.receive(copy)));
    },
    listen(handler) {
      deliver = handler;
    },
    close() {
      deliver = () => undefined;
    },
  };
  return {
    port,
    hold: () => {
      held = true;
    },
    letGo: () => {
      held = false;
      waiting.splice(0).forEach((work) => work());
    },
  };
}

describe('two tabs without Web Locks (a page served from another machine)', () => {
  const tab = (tabId: string) => ({ claimTab: async () => 'none' as const, tabId });
  let clock: number;
  let channels: LeaseChannels;
  beforeEach(() => {
    clock = Date.UTC(2024, 4, 1, 12, 0, 0);
    vi.spyOn(Date, 'now').mockImplementation(() => clock);
    // The tabs ask after the holder of the lease on the origin's broadcast channel.
    channels = leaseChannels();
    vi.stubGlobal('BroadcastChannel', channels.BroadcastChannel);
  });

  /**
   * The tab just loaded stalls as a whole (its browser hangs): its lease's channel hears and says
   * nothing, and its renewals wait until `resume` is called.
   */
  function stall(tabId: string) {
    (channels.latest as TestLeaseChannel).deaf = true;
    let resume!: () => void;
    const resumed = new Promise<void>((resolve) => (resume = resolve));
    const renew = JournalStore.prototype.renew;
    vi.spyOn(JournalStore.prototype, 'renew').mockImplementation(async function (this: JournalStore, id, now) {
      if (id === tabId) await resumed;
      return renew.call(this, id, now);
    });
    return { resume };
  }

  /** The work IndexedDB has under way, done (it runs on tasks of its own, not on the timers). */
  const storageWork = () => new Promise((resolve) => setImmediate(resolve));

  /** Lets `ms` go by on the clock and the timers, in steps of `step`, the storage's work keeping up. */
  async function pass(ms: number, step = LEASE_RENEW_MS / 4) {
    for (let done = 0; done < ms; done += step) {
      clock += step;
      await vi.advanceTimersByTimeAsync(step);
      for (let i = 0; i < 20; i += 1) await storageWork();
    }
  }

  /** Lets time go by until `work` ends (at most a minute of it); the time it took. */
  async function passUntil(work: Promise<unknown>): Promise<number> {
    let ended = false;
    const watched = work.then(
      () => (ended = true),
      () => (ended = true),
    );
    const start = clock;
    while (!ended && clock - start < 60_000) await pass(LEASE_RENEW_MS / 4);
    await watched;
    return clock - start;
  }

  it('keep the lease renewed while a statement holds the first tab\'s engine for 6 s: the second tab is refused, and nothing is lost', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const engine = holdableEngine(profile);
    const { database: first } = await load(profile, BROWSER_MIGRATIONS, { ...tab('A'), enginePort: () => engine.port });
    await insertCliente(first, 'uno');

    engine.hold();
    const during = insertCliente(first, 'dos');
    await pass(6_000);
    const opening: boolean[] = [];
    const heard = () => opening.push(isWaitingForLease());
    window.addEventListener(DB_OPENING_EVENT, heard);
    const second = load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('B'));
    const refused = expect(second).rejects.toThrow(OTHER_TAB_MESSAGE);
    // Told once it has seen the lease renewed: within about a renewal, not after it would lapse.
    expect(await passUntil(second)).toBeLessThan(LEASE_MS);
    await refused;
    window.removeEventListener(DB_OPENING_EVENT, heard);
    // It looked at the lease for a moment ("Abriendo…") and saw it renewed.
    expect(opening).toEqual([true, false]);

    engine.letGo();
    await during;
    await insertCliente(first, 'tres');
    expect(await nombres(first)).toEqual(['uno', 'dos', 'tres']);
    // Durable: the same tab reloaded takes its own lease back at once and finds every row.
    const { database: reloaded } = await load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('A'));
    expect(await nombres(reloaded)).toEqual(['uno', 'dos', 'tres']);
  });

  it('let a new tab wait out the lease of a tab that is gone (crashed), saying it is opening, and open by itself', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database: crashed } = await load(profile, BROWSER_MIGRATIONS, tab('A'));
    await insertCliente(crashed, 'uno');
    // Killed: nothing renews or lets go its lease any more.
    crashed.close();
    await pass(1_000);

    let opened: BrowserDatabase | undefined;
    const next = load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('B')).then(({ database }) => {
      opened = database;
    });
    await pass(LEASE_RENEW_MS);
    expect(isWaitingForLease()).toBe(true);
    expect(opened).toBeUndefined();
    // Its holder answered nothing for a whole lease's time from this tab's first question.
    expect(await passUntil(next)).toBeLessThanOrEqual(LEASE_MS);
    expect(isWaitingForLease()).toBe(false);
    expect(await nombres(opened as BrowserDatabase)).toEqual(['uno']);
  });

  it('give the database to a second tab only once the first stalled wholly (no renewal, no answer) past its lease; the first then makes nothing durable and says why', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database: first } = await load(profile, BROWSER_MIGRATIONS, tab('A'));
    await insertCliente(first, 'uno');
    stall('A');
    const second = load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('B'));
    // Its lease lapsed with nobody answering: a whole lease's time.
    expect(await passUntil(second)).toBeGreaterThanOrEqual(LEASE_MS - LEASE_RENEW_MS);
    const { database: taken } = await second;
    expect(await nombres(taken)).toEqual(['uno']);

    await expect(insertCliente(first, 'perdida')).rejects.toThrow(OTHER_TAB_MESSAGE);
    await expect(nombres(first)).rejects.toThrow(OTHER_TAB_MESSAGE);
    expect(notices).toContainEqual({ kind: 'other-tab', message: OTHER_TAB_MESSAGE });
    await insertCliente(taken, 'dos');
    const { database: next } = await load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('B'));
    expect(await nombres(next)).toEqual(['uno', 'dos']);
  });

  it('tell the first tab when its renewal, held up while it stalled, finds the lease taken, before it writes anything', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database: first } = await load(profile, BROWSER_MIGRATIONS, tab('A'));
    const stalled = stall('A');
    await passUntil(load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('B')));
    expect(notices).toEqual([]);
    stalled.resume();
    await pass(LEASE_RENEW_MS);
    expect(notices).toContainEqual({ kind: 'other-tab', message: OTHER_TAB_MESSAGE });
    await expect(nombres(first)).rejects.toThrow(OTHER_TAB_MESSAGE);
  });

  it('give a reloaded tab its lease back at once, whatever tab waits for it', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database: first } = await load(profile, BROWSER_MIGRATIONS, tab('A'));
    await insertCliente(first, 'uno');
    // The page unloads: its statements are kept and its lease marked, and a refused tab retries.
    window.dispatchEvent(new Event('pagehide'));
    await pass(LEASE_RENEW_MS / 4);
    first.close();
    const waiting = load({ storage: memoryStorage(), idb: profile.idb }, BROWSER_MIGRATIONS, tab('B'));
    const refused = expect(waiting).rejects.toThrow(OTHER_TAB_MESSAGE);
    await pass(LEASE_RENEW_MS / 2);
    expect(isWaitingForLease()).toBe(true);

    const { database: reloaded } = await load({ storage: profile.storage, idb: profile.idb }, BROWSER_MIGRATIONS, tab('A'));
    expect(await nombres(reloaded)).toEqual(['uno']);
    await passUntil(waiting);
    await refused;
    await insertCliente(reloaded, 'dos');
    expect(await nombres(reloaded)).toEqual(['uno', 'dos']);
    expect(notices).toEqual([]);
  });
});

describe('the image store', () => {
  it('never replaces an image holding statements the saving page does not know', async () => {
    const image = await migratedImage();
    const idb = await indexedDbHolding(image, 5);
    const store = new DbImageStore({ indexedDB: idb });
    // Two pages opened the image at 5 and went on, each in a history of its own.
    const first = { own: 'uno', known: { lineage: undefined, position: 5 } };
    const second = { own: 'dos', known: { lineage: undefined, position: 5 } };
    await store.save(image, 7, { lineage: first });
    await expect(store.save(image, 9, { lineage: second })).rejects.toThrow(OTHER_HISTORY_MESSAGE);
    await store.save(image, 8, { lineage: first });
    // A page that opened the first one's image and replayed its journal up to 8 knows all of it.
    await store.save(image, 10, { lineage: { own: 'tres', known: { lineage: 'uno', position: 8 } } });
    expect((await stored(idb)).position).toBe(10);
  });

  it('never replaces a stored image with an older one', async () => {
    const image = await migratedImage();
    const idb = await indexedDbHolding(image, 10);
    const store = new DbImageStore({ indexedDB: idb });
    await expect(store.save(new Uint8Array([1, 2, 3]), 9)).rejects.toThrow(NEWER_IMAGE_MESSAGE);
    expect(await stored(idb)).toEqual({ bytes: image, position: 10 });
    await store.save(image, 11);
    expect((await stored(idb)).position).toBe(11);
  });

  it('keeps an unreadable image found in IndexedDB aside', async () => {
    const idb = await indexedDbHolding(new TextEncoder().encode('no es una base de datos'));
    const store = new DbImageStore({ indexedDB: idb, now: () => new Date('2024-05-01T12:00:00Z') });
    expect(await store.load()).toEqual({ bytes: null, position: 0, setAsideKey: `${UNREADABLE_IMAGE_KEY}:2024-05-01T12:00:00.000Z` });
    expect((await stored(idb)).bytes).toBeNull();
  });
});

describe('a transaction', () => {
  it('holds back the save until its commit; the saved image holds all its rows', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });

    let resume!: () => void;
    const paused = new Promise<void>((resolve) => (resume = resolve));
    const done = layer.transaction(async (tx) => {
      await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'uno')");
      await paused;
      await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'dos')");
    });
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new Event('pagehide'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saves).toEqual([]);
    expect(notices).toEqual([]);

    resume();
    await done;
    await vi.advanceTimersByTimeAsync(300);
    await database.whenImageSaved();
    expect(saves.filter((save) => save.phase === 'start')).toHaveLength(1);
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente ORDER BY id')).toEqual([['uno'], ['dos']]);
  });
});

describe('transactions in the journal', () => {
  const insert = (nombre: string) =>
    `INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '${nombre}', '${nombre}')`;

  /** Runs `work` on a loaded page and returns the journal in IndexedDB once it is durable; no image is saved meanwhile. */
  async function journalOf(profile: Profile & { idb: IDBFactory }, work: (database: BrowserDatabase) => Promise<void>) {
    const loaded = await load(profile);
    await work(loaded.database);
    await loaded.database.whenSaved();
    expect(loaded.saves).toEqual([]);
    return { ...loaded, entries: await new JournalStore(profile.idb).after(0) };
  }

  /** What a browser that died before any image save finds: the image of before, and the journal. */
  async function reloaded(profile: Profile & { idb: IDBFactory }) {
    return (await load({ storage: memoryStorage(), idb: profile.idb })).database;
  }

  it('reach the engine in groups, are confirmed with their commit once durable, and are kept by the page until then', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    const receive = vi.spyOn(EngineHost.prototype, 'receive');
    const journalBusy = await holdStore(profile.idb, JOURNAL_DB_NAME, JOURNAL_DB_STORE);
    let confirmed = false;
    const sale = layer
      .transaction(async (tx) => {
        const { lastInsertId } = await tx.execute(insert('uno'));
        for (const nombre of ['dos', 'tres', 'cuatro']) void tx.execute(insert(nombre));
        void tx.execute('UPDATE cliente SET notas = $1 WHERE id = $2', ['primero', lastInsertId]);
      })
      .then(() => (confirmed = true));
    await vi.waitFor(async () => expect(await nombres(database)).toEqual(['uno', 'dos', 'tres', 'cuatro']));
    // BEGIN and the first insert, then the rest with COMMIT: two messages for seven statements.
    const sent = receive.mock.calls.map(([message]) => message.t).filter((t) => t === 'group' || t === 'execute');
    expect(sent).toEqual(['group', 'group']);
    expect(confirmed).toBe(false);

    // The page goes away before the journal could take them: it kept them all, in order.
    window.dispatchEvent(new Event('pagehide'));
    const kept = JSON.parse(profile.storage.getItem(JOURNAL_KEY) ?? 'null') as { entradas: Array<{ sql: string }> };
    expect(kept.entradas.map((entry) => entry.sql.split(' ')[0])).toEqual(['BEGIN', 'INSERT', 'INSERT', 'INSERT', 'INSERT', 'UPDATE', 'COMMIT']);
    journalBusy.release();
    await sale;
    const next = (await load({ storage: memoryStorage(), idb: profile.idb })).database;
    expect(await next.select("SELECT nombre, notas FROM cliente WHERE nombre = 'uno'")).toEqual([{ nombre: 'uno', notas: 'primero' }]);
  });

  it('that only read take no position and cause no save; the next write takes the first position', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves } = await load(profile);
    const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
    await layer.transaction(async (tx) => {
      await tx.select('SELECT count(*) AS n FROM cliente');
      await tx.select('PRAGMA foreign_keys');
    });
    for (const sql of ['BEGIN', 'SELECT 1', 'SAVEPOINT s', 'SELECT 2', 'RELEASE s', 'COMMIT', 'SAVEPOINT t', 'ROLLBACK TO t', 'RELEASE t']) {
      await database.execute(sql);
    }
    // A commit with no transaction open fails and changes nothing.
    await expect(database.execute('COMMIT')).rejects.toThrow('no transaction is active');
    await vi.advanceTimersByTimeAsync(1000);
    await database.whenSaved();
    expect(saves).toEqual([]);
    expect(await new JournalStore(profile.idb).after(0)).toEqual([]);

    await insertCliente(database, 'Ana');
    await database.whenSaved();
    expect((await new JournalStore(profile.idb).after(0)).map((entry) => [entry.n, entry.sql])).toEqual([
      [1, expect.stringContaining('INSERT INTO cliente')],
    ]);
  });

  it('that wrote after reading are journaled BEGIN first, and replay exactly after a reload', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { entries } = await journalOf(profile, async (database) => {
      const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
      await layer.transaction(async (tx) => {
        await tx.select('SELECT count(*) AS n FROM cliente');
        await tx.execute(insert('uno'));
        await tx.select('SELECT 1');
        await tx.execute(insert('dos'));
      });
    });
    expect(entries.map((entry) => [entry.n, entry.sql])).toEqual([
      [1, 'BEGIN IMMEDIATE'],
      [2, insert('uno')],
      [3, insert('dos')],
      [4, 'COMMIT'],
    ]);
    expect(await nombres(await reloaded(profile))).toEqual(['uno', 'dos']);
  });

  it('rolled back do not bring their writes back on replay', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { entries } = await journalOf(profile, async (database) => {
      const layer = createDataLayer({ open: async () => database, eventTarget: () => undefined });
      await insertCliente(database, 'antes');
      await expect(
        layer.transaction(async (tx) => {
          await tx.execute(insert('deshecho'));
          throw new Error('cancelada');
        }),
      ).rejects.toThrow('cancelada');
      for (const sql of ['BEGIN', 'SELECT 1', insert('tampoco'), 'ROLLBACK']) await database.execute(sql);
      await insertCliente(database, 'después');
    });
    expect(entries.map((entry) => entry.sql)).toEqual([
      insert('antes').replace("'antes', 'antes'", '$1, $1'),
      'BEGIN IMMEDIATE',
      insert('deshecho'),
      'ROLLBACK',
      'BEGIN',
      insert('tampoco'),
      'ROLLBACK',
      expect.stringContaining('INSERT INTO cliente'),
    ]);
    expect(await nombres(await reloaded(profile))).toEqual(['antes', 'después']);
  });

  it('keep a savepoint rolled back inside a committed transaction rolled back on replay', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { entries } = await journalOf(profile, async (database) => {
      const statements = ['BEGIN', 'SAVEPOINT a', insert('quitado'), 'ROLLBACK TO a', 'RELEASE a', insert('queda'), 'COMMIT'];
      for (const sql of statements) await database.execute(sql);
      // A transaction begun by a savepoint, that wrote.
      for (const sql of ['SAVEPOINT b', 'SELECT 1', insert('también'), 'RELEASE b']) await database.execute(sql);
    });
    expect(entries.map((entry) => entry.sql)).toEqual([
      'BEGIN',
      'SAVEPOINT a',
      insert('quitado'),
      'ROLLBACK TO a',
      'RELEASE a',
      insert('queda'),
      'COMMIT',
      'SAVEPOINT b',
      insert('también'),
      'RELEASE b',
    ]);
    expect(entries.map((entry) => entry.n)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(await nombres(await reloaded(profile))).toEqual(['queda', 'también']);
  });

  it('that are left open at a crash after writing are rolled back on replay', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database } = await load(profile);
    for (const sql of ['BEGIN', 'SELECT 1', insert('abierto')]) await database.execute(sql);
    // The page keeps what is not durable in local storage when it goes away, BEGIN first.
    window.dispatchEvent(new Event('pagehide'));
    const kept = JSON.parse(profile.storage.getItem(JOURNAL_KEY) ?? 'null') as { entradas: Array<{ n: number; sql: string }> };
    expect(kept.entradas.map((entry) => [entry.n, entry.sql])).toEqual([
      [1, 'BEGIN'],
      [2, insert('abierto')],
    ]);
    const next = await load({ storage: profile.storage, idb: profile.idb });
    expect(await nombres(next.database)).toEqual([]);
    await insertCliente(next.database, 'después');
    expect(await nombres(next.database)).toEqual(['después']);
  });

  it.each([
    ['a table created', 'CREATE TABLE nota (texto TEXT)', "SELECT name FROM sqlite_master WHERE name = 'nota'", [['nota']]],
    ['an index created', 'CREATE INDEX cliente_nombre ON cliente (nombre)', "SELECT name FROM sqlite_master WHERE name = 'cliente_nombre'", [['cliente_nombre']]],
    ['a pragma set', 'PRAGMA user_version = 7', 'PRAGMA user_version', [[7]]],
  ])('outside a transaction count %s as a change, journaled and saved', async (_case, sql, check, expected) => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, nextSave } = await load(profile);
    await database.execute(sql);
    await database.whenSaved();
    expect((await new JournalStore(profile.idb).after(0)).map((entry) => [entry.n, entry.sql])).toEqual([[1, sql]]);
    const saved = nextSave();
    await vi.advanceTimersByTimeAsync(300);
    expect(await saved).toEqual({ phase: 'done', position: 1 });
    expect(await query((await stored(profile.idb)).bytes, check)).toEqual(expected);
  });
});

describe('a save that meets a transaction begun without telling', () => {
  it('is tried again once that transaction ends, even when it changed nothing', async () => {
    const profile = { storage: memoryStorage(), idb: await indexedDbHolding(await migratedImage()) };
    const { database, saves, nextSave } = await load(profile);
    await insertCliente(database, 'Ana');
    await database.execute('BEGIN IMMEDIATE');
    await database.select('SELECT count(*) FROM cliente');
    // The image cannot be exported while the transaction holds the database.
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toEqual([]);
    await database.execute('COMMIT');
    const saved = nextSave();
    await vi.advanceTimersByTimeAsync(300);
    expect(await saved).toEqual({ phase: 'done', position: 1 });
    expect(await query((await stored(profile.idb)).bytes, 'SELECT nombre FROM cliente')).toEqual([['Ana']]);
  });
});

describe('rows read', () => {
  // A blob comes as bytes made in the page's realm: compared by its kind and its bytes.
  const bytesALista = (fila: Record<string, unknown>) =>
    Object.fromEntries(Object.entries(fila).map(([k, v]) => [k, ArrayBuffer.isView(v) ? ['bytes', ...new Uint8Array(v.buffer, v.byteOffset, v.byteLength)] : v]));
  it('cross from the engine whole and in order, also in parts: every column, nulls, blobs, whole and real numbers, repeated names', async () => {
    const { database } = await load({ storage: memoryStorage(), idb: new IDBFactory() });
    const columnas = Array.from({ length: 30 }, (_v, j) => `c${j}`);
    await database.execute(`CREATE TABLE ancha (id INTEGER PRIMARY KEY, ${columnas.map((c) => `${c}`).join(', ')})`);
    // Each row holds every kind of value, shifted by one column per row.
    const valores = (i: number) =>
      columnas.map((_c, j) => {
        const k = (i + j) % 5;
        return k === 0 ? 'null' : k === 1 ? `${i * 1000 + j}` : k === 2 ? `${i + j / 8}` : k === 3 ? `'fila ${i} ñ ${j}'` : `x'${(i % 256).toString(16).padStart(2, '0')}ff00'`;
      });
    // Enough rows to come in several parts.
    const n = 1000;
    expect(n * (columnas.length + 1)).toBeGreaterThan(3 * VALUES_PER_PART);
    for (let desde = 0; desde < n; desde += 100) {
      const filas = Array.from({ length: 100 }, (_v, k) => `(${desde + k + 1}, ${valores(desde + k).join(', ')})`);
      await database.execute(`INSERT INTO ancha VALUES ${filas.join(', ')}`);
    }
    const esperadas = Array.from({ length: n }, (_v, i) => {
      const fila: Record<string, unknown> = { id: i + 1 };
      columnas.forEach((c, j) => {
        const k = (i + j) % 5;
        fila[c] = k === 0 ? null : k === 1 ? i * 1000 + j : k === 2 ? i + j / 8 : k === 3 ? `fila ${i} ñ ${j}` : new Uint8Array([i % 256, 0xff, 0]);
      });
      return fila;
    });

    const filas = await database.select<Record<string, unknown>>('SELECT * FROM ancha ORDER BY id');
    expect(filas.map(bytesALista)).toEqual(esperadas.map(bytesALista));
    expect(filas.map((f) => Object.keys(f))).toEqual(esperadas.map(() => ['id', ...columnas]));
    // A name given twice keeps its first place and its last value, as the engine's rows do.
    expect(await database.select('SELECT 1 AS a, 2 AS b, 3 AS a UNION ALL SELECT 4, NULL, 6')).toEqual([
      { a: 3, b: 2 },
      { a: 6, b: null },
    ]);
    expect(Object.keys((await database.select('SELECT 1 AS a, 2 AS b, 3 AS a'))[0] ?? {})).toEqual(['a', 'b']);
    expect(await database.select('SELECT * FROM ancha WHERE id < 0')).toEqual([]);
    // A read that writes is answered whole once durable, as any write.
    expect(await database.select('UPDATE ancha SET c1 = c1 RETURNING id')).toEqual(esperadas.map((f) => ({ id: f.id })));
    // A group's selects come back the same way, beside the answers of its writes.
    const grupo = await database.runGroup([
      { sql: 'SELECT id, c0, c1, c2, c3 FROM ancha WHERE id <= $1 ORDER BY id DESC', params: [3], rows: true },
      { sql: 'UPDATE ancha SET c0 = 1 WHERE id = 1', params: [], rows: false },
      { sql: 'SELECT c0 FROM ancha WHERE id = 1', params: [], rows: true },
    ]);
    const recorte = (f: Record<string, unknown>) => ({ id: f.id, c0: f.c0, c1: f.c1, c2: f.c2, c3: f.c3 });
    expect({ ...grupo, answers: [(grupo.answers[0] as Array<Record<string, unknown>>).map(bytesALista), ...grupo.answers.slice(1)] }).toEqual({
      answers: [esperadas.slice(0, 3).reverse().map(recorte).map(bytesALista), { rowsAffected: 1, lastInsertId: expect.any(Number) }, [{ c0: 1 }]],
    });
  });
});
