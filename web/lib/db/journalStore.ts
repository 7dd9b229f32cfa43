// The statements that changed the database since the last saved image, kept durably in IndexedDB
// as each write is confirmed: writing a few statements takes milliseconds where writing the whole
// image takes up to seconds on a large database. The next load replays those that follow on from
// the saved image (each with the clock it had); once an image holds them they are dropped.
//
// A database of its own, so that writing it never waits for an image save in progress.
//
// Beside the entries, under a key of its own, the lease of the tab that holds the database
// (tabLock.ts): taken when a tab opens the database, renewed by its lease keeper (leaseKeeper.ts),
// and checked by every journal write in the same transaction, so that a tab that lost it never makes
// a write durable.
import type { JournalEntry } from './engineCore';
import { openSingleStore, requestResult } from './idb';
import { JOURNAL_DB_NAME } from './storageKeys';

export { JOURNAL_DB_NAME };
export const JOURNAL_DB_STORE = 'entradas';
/** Key of the lease: `{ pestana, hasta }`, the holder's identity and when the lease lapses (ms). */
export const LEASE_KEY = 'arriendo';
/** A lease not renewed for this long lapses: another tab may take the database. */
export const LEASE_MS = 4_000;
/** How often the holder renews its lease. */
export const LEASE_RENEW_MS = 1_000;

export interface Lease {
  pestana: string;
  hasta: number;
}

function leaseOf(value: unknown): Lease | undefined {
  const lease = value as Partial<Lease> | undefined;
  return typeof lease?.pestana === 'string' && typeof lease.hasta === 'number' ? (lease as Lease) : undefined;
}

/** The tab no longer holds the lease: another tab took the database. */
export class LeaseLost extends Error {}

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

  /**
   * Stores the entries (keyed by their position) in one durable transaction; with `tab`, only
   * while that tab holds the lease (else rejects with `LeaseLost` and stores nothing). A lease the
   * tab let go itself (`released`) and that nobody took is taken again.
   */
  async append(entries: readonly JournalEntry[], tab?: string, released = false): Promise<void> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite', { durability: 'strict' });
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    let lost = false;
    const write = () => {
      for (const entry of entries) store.put(entry, entry.n);
      // Committed now, not once this thread has taken the answers of the puts: a long statement
      // running meanwhile must not hold the journal back.
      transaction.commit?.();
    };
    if (tab === undefined) {
      write();
    } else {
      const lease = store.get(LEASE_KEY);
      lease.onsuccess = () => {
        const current = leaseOf(lease.result);
        if (current?.pestana === tab) {
          write();
        } else if (released && !current) {
          store.put({ pestana: tab, hasta: Date.now() + LEASE_MS } satisfies Lease, LEASE_KEY);
          write();
        } else {
          lost = true;
          transaction.abort();
        }
      };
    }
    try {
      await completion(transaction);
    } catch (error) {
      throw lost ? new LeaseLost('Otra pestaña tomó la base de datos.') : error;
    }
  }

  /**
   * Takes the lease for `tab` unless another tab holds a live one (`takeOver`: this tab knows no
   * other one is alive). True when taken.
   */
  claim(tab: string, takeOver: boolean, now = Date.now()): Promise<boolean> {
    return this.updateLease((lease) => takeOver || !lease || lease.pestana === tab || lease.hasta <= now, tab, now);
  }

  /** The lease as it stands (none when no tab holds one). */
  async lease(): Promise<Lease | undefined> {
    const database = await this.open();
    const store = database.transaction(JOURNAL_DB_STORE, 'readonly').objectStore(JOURNAL_DB_STORE);
    return leaseOf(await requestResult(store.get(LEASE_KEY)));
  }

  /**
   * Extends the lease while `tab` still holds it; false when another tab took it. A lease that is
   * gone counts as taken unless this tab let it go itself (`released`: its page was hidden for
   * going away, and stayed).
   */
  renew(tab: string, released = false, now = Date.now()): Promise<boolean> {
    return this.updateLease((lease) => lease?.pestana === tab || (released && !lease), tab, now);
  }

  /** Lets the lease go (a tab closing), when `tab` holds it. */
  async release(tab: string): Promise<void> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite');
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    const lease = store.get(LEASE_KEY);
    lease.onsuccess = () => {
      if (leaseOf(lease.result)?.pestana === tab) store.delete(LEASE_KEY);
    };
    await completion(transaction);
  }

  private async updateLease(mayTake: (lease: Lease | undefined) => boolean, tab: string, now: number): Promise<boolean> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite', { durability: 'strict' });
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    let taken = false;
    const lease = store.get(LEASE_KEY);
    lease.onsuccess = () => {
      if (!mayTake(leaseOf(lease.result))) return;
      store.put({ pestana: tab, hasta: now + LEASE_MS } satisfies Lease, LEASE_KEY);
      taken = true;
    };
    await completion(transaction);
    return taken;
  }

  /** The entries after `position`, in order. */
  async after(position: number): Promise<JournalEntry[]> {
    const database = await this.open();
    const store = database.transaction(JOURNAL_DB_STORE, 'readonly').objectStore(JOURNAL_DB_STORE);
    const entries = (await requestResult(store.getAll())) as JournalEntry[];
    // (The lease is no entry: it has no position.)
    return entries.filter((entry) => typeof entry?.n === 'number' && entry.n > position);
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
