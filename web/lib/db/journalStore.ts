// The statements that changed the database since the last saved image, kept durably in IndexedDB
// as each write is confirmed: writing a few statements takes milliseconds where writing the whole
// image takes up to seconds on a large database. The next load replays those that follow on from
// the saved image (each with the clock it had); once an image holds them they are dropped.
//
// A database of its own, so that writing it never waits for an image save in progress.
import type { JournalEntry } from './engineCore';
import { openSingleStore, requestResult } from './idb';

export const JOURNAL_DB_NAME = 'qelo:diario';
export const JOURNAL_DB_STORE = 'entradas';

function completion(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB abortó la escritura'));
  });
}

export class JournalStore {
  private connection: Promise<IDBDatabase> | undefined;

  constructor(private readonly idb: IDBFactory) {}

  /** Stores the entries (keyed by their position) in one durable transaction. */
  async append(entries: readonly JournalEntry[]): Promise<void> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite', { durability: 'strict' });
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    for (const entry of entries) store.put(entry, entry.n);
    // Committed now, not once this thread has taken the answers of the puts: a long statement
    // running meanwhile must not hold the journal back.
    transaction.commit?.();
    await completion(transaction);
  }

  /** The entries after `position`, in order. */
  async after(position: number): Promise<JournalEntry[]> {
    const database = await this.open();
    const store = database.transaction(JOURNAL_DB_STORE, 'readonly').objectStore(JOURNAL_DB_STORE);
    const entries = (await requestResult(store.getAll())) as JournalEntry[];
    return entries.filter((entry) => entry.n > position);
  }

  /** Drops the entries up to `position`: a saved image holds them. */
  async dropUpTo(position: number): Promise<void> {
    await this.drop((n) => n <= position);
  }

  /** Drops the entries after `position`: they belong to a history that was not replayed. */
  async dropAbove(position: number): Promise<void> {
    await this.drop((n) => n > position);
  }

  // The journal holds a few entries at a time: reading its keys beats key ranges, which not every
  // environment offers as a global.
  private async drop(which: (n: number) => boolean): Promise<void> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite', { durability: 'strict' });
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    const keys = store.getAllKeys();
    keys.onsuccess = () => {
      for (const key of keys.result) if (typeof key === 'number' && which(key)) store.delete(key);
    };
    await completion(transaction);
  }

  private open(): Promise<IDBDatabase> {
    const forget = () => {
      this.connection = undefined;
    };
    this.connection ??= openSingleStore(this.idb, JOURNAL_DB_NAME, JOURNAL_DB_STORE, forget).catch((error: unknown) => {
      this.connection = undefined;
      throw error;
    });
    return this.connection;
  }
}
