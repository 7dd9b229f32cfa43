// What the browser database can set going at the page's first line (web/app/arranque.ts), before
// its own code has arrived and run: its two workers, whose scripts, engine and (on a first start)
// shipped empty database are then fetched and compiled while the page's code still loads, and the
// question whether this browser holds any database of the app at all.
//
// The workers only get ready: nothing in them claims the tab, reads or writes storage until the
// database's code asks them to (browserDatabase.ts takes them over); what they say before that is
// kept for it, in order.
import type { PageMessage } from './engineHost';
import { DB_IMAGE_KEY, IDB_NAME, JOURNAL_KEY } from './storageKeys';

/** A worker whose messages and failure wait for whoever takes it over. */
export interface StartedWorker {
  post(message: unknown): void;
  /** From now on `onMessage` and `onError` hear the worker; what it said before comes first, in order. */
  listen(onMessage: (data: unknown) => void, onError: (event: ErrorEvent) => void): void;
  terminate(): void;
}

type Heard = { message: unknown } | { error: ErrorEvent };

function started(worker: Worker): StartedWorker {
  let heard: Heard[] | undefined = [];
  let onMessage = (data: unknown): void => void heard?.push({ message: data });
  let onError = (event: ErrorEvent): void => void heard?.push({ error: event });
  worker.onmessage = (event: MessageEvent) => onMessage(event.data);
  worker.onerror = (event: ErrorEvent) => {
    // A worker that cannot run is the database's business, not an error of the page.
    event.preventDefault();
    onError(event);
  };
  return {
    post: (message) => worker.postMessage(message),
    listen(message, error) {
      const before = heard ?? [];
      heard = undefined;
      onMessage = message;
      onError = error;
      for (const item of before) {
        if ('error' in item) error(item.error);
        else message(item.message);
      }
    },
    terminate: () => worker.terminate(),
  };
}

/** The worker that holds the engine (engineHost.ts); throws where the browser refuses workers. */
export function startEngineWorker(): StartedWorker {
  return started(new Worker(new URL('./engineWorker.ts', import.meta.url), { type: 'module', name: 'qelo-db' }));
}

/** The worker that keeps the tab's lease (leaseKeeper.ts); throws where the browser refuses workers. */
export function startLeaseWorker(): StartedWorker {
  return started(new Worker(new URL('./leaseWorker.ts', import.meta.url), { type: 'module', name: 'qelo-arriendo' }));
}

let early: { engine?: StartedWorker; lease?: StartedWorker } = {};

/** Starts both workers now, for the database to take over when it opens; a refusal leaves that to it. */
export function startWorkersEarly(): void {
  if (typeof Worker !== 'function') return;
  try {
    early.engine ??= startEngineWorker();
    early.lease ??= startLeaseWorker();
  } catch {
    // The database tries again itself, and falls back to this thread.
  }
}

/**
 * Starts fetching the migrated empty database the build ships (on a first start, when nothing is
 * stored): the engine's worker opens it once the database asks, without waiting for it then.
 */
export function prefetchEmptyImage(url: string): void {
  const message: PageMessage = { t: 'prefetch', emptyImage: url };
  early.engine?.post(message);
}

/** The engine's worker started early, once (later calls get none). */
export function takeEarlyEngineWorker(): StartedWorker | undefined {
  const engine = early.engine;
  early = { ...early, engine: undefined };
  return engine;
}

/** The lease's worker started early, once (later calls get none). */
export function takeEarlyLeaseWorker(): StartedWorker | undefined {
  const lease = early.lease;
  early = { ...early, lease: undefined };
  return lease;
}

/**
 * Property of `window` under which the start page's own line of script keeps its early request
 * for the list of the origin's IndexedDB databases (vite.config.ts), so that the answer is in
 * by the time the page's code runs.
 */
export const EARLY_DATABASE_LIST = '__qeloBasesIndexadas';

export interface StorageToProbe {
  indexedDB?: IDBFactory;
  local?: Storage;
  /** The list of IndexedDB databases asked for already, if it was. */
  databases?: Promise<IDBDatabaseInfo[]>;
}

function pageStorage(): StorageToProbe {
  const storage: StorageToProbe = {};
  try {
    if (typeof indexedDB !== 'undefined') storage.indexedDB = indexedDB;
  } catch {
    // None.
  }
  try {
    if (typeof localStorage !== 'undefined') storage.local = localStorage;
  } catch {
    // None.
  }
  const early = typeof window === 'undefined' ? undefined : (window as unknown as Record<string, unknown>)[EARLY_DATABASE_LIST];
  if (early instanceof Promise) storage.databases = early as Promise<IDBDatabaseInfo[]>;
  return storage;
}

/**
 * Whether this browser holds nothing of the app's database: no image and no journal, neither in
 * IndexedDB nor in local storage. Only then is the database that opens the shipped empty one.
 * Anything it cannot tell for sure (no list of IndexedDB databases, storage refused) counts as
 * something stored.
 *
 * The IndexedDB database of the image is made by the first opening of the database ever, before
 * anything is written, journal included: its presence is what tells. (The journal's own database
 * is made earlier, when a tab claims the lease, so this very page may be making it right now.)
 */
export async function nothingStored(storage: StorageToProbe = pageStorage()): Promise<boolean> {
  try {
    const { indexedDB: idb, local } = storage;
    if (!local || !idb || typeof idb.databases !== 'function') return false;
    if (local.getItem(DB_IMAGE_KEY) !== null || local.getItem(JOURNAL_KEY) !== null) return false;
    const databases = await (storage.databases ?? idb.databases());
    return !databases.some((database) => database.name === IDB_NAME);
  } catch {
    return false;
  }
}
