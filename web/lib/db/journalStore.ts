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
// a write durable. A tab whose page goes away marks its lease as left rather than letting it go: the
// same tab loading again (a reload) takes it back at once, any other only once the mark runs out.
import type { JournalEntry } from './engineCore';
import { openSingleStore, requestResult } from './idb';
import { JOURNAL_DB_NAME } from './storageKeys';

export { JOURNAL_DB_NAME };
export const JOURNAL_DB_STORE = 'entradas';
/**
 * Key of the lease: `{ pestana, hasta, saliendo? }`, the holder's identity, when the lease lapses
 * (ms), and whether its page went away.
 */
export const LEASE_KEY = 'arriendo';
/**
 * A lease not renewed for this long lapses; the lease of a page that went away is kept this long
 * for the same tab to come back.
 */
export const LEASE_MS = 4_000;
/** How often the holder renews its lease. */
export const LEASE_RENEW_MS = 1_000;

export interface Lease {
  pestana: string;
  hasta: number;
  /** The holder's page went away (closed, reloaded or left): only the same tab may take it before `hasta`. */
  saliendo?: true;
}

function leaseOf(value: unknown): Lease | undefined {
  const lease = value as Partial<Lease> | undefined;
  return typeof lease?.pestana === 'string' && typeof lease.hasta === 'number' ? (lease as Lease) : undefined;
}

/** The same lease: same holder, same term, same mark. */
export function sameLease(a: Lease, b: Lease): boolean {
  return a.pestana === b.pestana && a.hasta === b.hasta && a.saliendo === b.saliendo;
}

/** The clock a lease is stamped with: read when the lease is written, not when the write was asked for. */
export type LeaseNow = () => number;

const wallClock: LeaseNow = () => Date.now();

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
   * while that tab holds the lease (else rejects with `LeaseLost` and stores nothing).
   */
  async append(entries: readonly JournalEntry[], tab?: string): Promise<void> {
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
        if (leaseOf(lease.result)?.pestana === tab) {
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
   * Takes the lease for `tab` when no tab holds it, when it is this tab's own (a reload of the tab
   * that holds it), or when its page went away and the time kept for it to come back ran out;
   * never from another tab on the clock alone, however late its renewals (leaseKeeper.ts asks it
   * first). Answers whether it was taken, and the lease as it stands after.
   */
  claim(tab: string, now: LeaseNow = wallClock): Promise<{ taken: boolean; lease: Lease | undefined }> {
    return this.updateLease(
      (lease, at) => !lease || lease.pestana === tab || (lease.saliendo === true && lease.hasta <= at),
      tab,
      now,
    );
  }

  /**
   * Takes over `seen`, another tab's lease that lapsed while its holder answered nothing, if it
   * still stands exactly as seen (not renewed, marked or taken meanwhile). True when taken.
   */
  async takeOver(tab: string, seen: Lease, now: LeaseNow = wallClock): Promise<boolean> {
    return (await this.updateLease((lease) => lease !== undefined && sameLease(lease, seen), tab, now)).taken;
  }

  /** The lease as it stands (none when no tab holds one). */
  async lease(): Promise<Lease | undefined> {
    const database = await this.open();
    const store = database.transaction(JOURNAL_DB_STORE, 'readonly').objectStore(JOURNAL_DB_STORE);
    return leaseOf(await requestResult(store.get(LEASE_KEY)));
  }

  /**
   * Extends the lease while `tab` holds it (also after its page marked it as gone, and stayed);
   * false when another tab took it or it is gone.
   */
  async renew(tab: string, now: LeaseNow = wallClock): Promise<boolean> {
    return (await this.updateLease((lease) => lease?.pestana === tab, tab, now)).taken;
  }

  /**
   * Marks the lease of `tab` as left by its page (a tab closing, reloading or leaving), kept for
   * `LEASE_MS` for the same tab to come back.
   */
  async release(tab: string, now: LeaseNow = wallClock): Promise<void> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite');
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    const lease = store.get(LEASE_KEY);
    lease.onsuccess = () => {
      if (leaseOf(lease.result)?.pestana !== tab) return;
      store.put({ pestana: tab, hasta: now() + LEASE_MS, saliendo: true } satisfies Lease, LEASE_KEY);
    };
    await completion(transaction);
  }

  private async updateLease(
    mayTake: (lease: Lease | undefined, now: number) => boolean,
    tab: string,
    now: LeaseNow,
  ): Promise<{ taken: boolean; lease: Lease | undefined }> {
    const database = await this.open();
    const transaction = database.transaction(JOURNAL_DB_STORE, 'readwrite', { durability: 'strict' });
    const store = transaction.objectStore(JOURNAL_DB_STORE);
    let result: { taken: boolean; lease: Lease | undefined } = { taken: false, lease: undefined };
    const lease = store.get(LEASE_KEY);
    lease.onsuccess = () => {
      // Read now, when the transaction runs: a write that waited behind others (a busy disk)
      // must not stamp a term that has already run out.
      const at = now();
      const current = leaseOf(lease.result);
      if (!mayTake(current, at)) {
        result = { taken: false, lease: current };
        return;
      }
      const mine: Lease = { pestana: tab, hasta: at + LEASE_MS };
      store.put(mine, LEASE_KEY);
      result = { taken: true, lease: mine };
    };
    await completion(transaction);
    return result;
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
