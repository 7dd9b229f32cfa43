import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { nothingStored } from './earlyStart';
import { DbImageStore } from './imageStore';
import { JournalStore } from './journalStore';
import { DB_IMAGE_KEY, JOURNAL_KEY } from './storageKeys';
import { memoryStorage } from './testing/memoryStorage';

describe('nothingStored', () => {
  it('is true only for a browser that holds nothing of the database', async () => {
    expect(await nothingStored({ indexedDB: new IDBFactory(), local: memoryStorage() })).toBe(true);
  });

  it('is false once the database has been opened here, even before anything was saved', async () => {
    const indexedDB = new IDBFactory();
    // What the first opening does before anything else: it looks for a stored image.
    expect((await new DbImageStore({ indexedDB }).load()).bytes).toBeNull();
    expect(await nothingStored({ indexedDB, local: memoryStorage() })).toBe(false);
  });

  it("is still true while this very page claims the tab's lease, which makes the journal's database first", async () => {
    const indexedDB = new IDBFactory();
    expect((await new JournalStore(indexedDB).claim('pestana')).taken).toBe(true);
    expect(await nothingStored({ indexedDB, local: memoryStorage() })).toBe(true);
  });

  it.each([
    ['an image an earlier version kept in local storage', { [DB_IMAGE_KEY]: 'U1FMaXRl' }],
    ['statements a page kept when it went away', { [JOURNAL_KEY]: '{"entradas":[]}' }],
  ])('is false with %s', async (_, kept) => {
    expect(await nothingStored({ indexedDB: new IDBFactory(), local: memoryStorage(kept) })).toBe(false);
  });

  it('counts what it cannot tell as something stored', async () => {
    const refusing = memoryStorage();
    refusing.failure = new DOMException('denied', 'SecurityError');
    const noList = Object.assign(new IDBFactory(), { databases: undefined }) as unknown as IDBFactory;
    const failingList = Object.assign(new IDBFactory(), { databases: () => Promise.reject(new Error('no')) });
    expect(await nothingStored({ indexedDB: new IDBFactory(), local: refusing })).toBe(false);
    expect(await nothingStored({ indexedDB: noList, local: memoryStorage() })).toBe(false);
    expect(await nothingStored({ indexedDB: failingList, local: memoryStorage() })).toBe(false);
    expect(await nothingStored({ local: memoryStorage() })).toBe(false);
    expect(await nothingStored({ indexedDB: new IDBFactory() })).toBe(false);
  });

  it('reads the list of databases asked for early when there is one', async () => {
    const indexedDB = new IDBFactory();
    await new DbImageStore({ indexedDB }).load();
    const askedBefore = Promise.resolve([] as IDBDatabaseInfo[]);
    expect(await nothingStored({ indexedDB, local: memoryStorage(), databases: askedBefore })).toBe(true);
  });
});
