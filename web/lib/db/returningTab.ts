// The start page's first line, in a tab that loads the app again (a reload, or the next page of the
// same tab): from that moment it keeps its tab's lease on the browser database, which the page that
// went marked as left, until the page's own code claims it (browserDatabase.ts). That code comes
// seconds later on a loaded machine, and the lease of a page that went is kept only `LEASE_MS` for
// its tab to come back: past that a refused tab in view took the database from the reload of the
// tab that held it. Kept from the first line, the lease is renewed while the new page lives, so a
// tab that asks meanwhile sees it renewed and is refused (leaseKeeper.ts), however long the page's
// code takes; only a tab whose next page has not begun within `LEASE_MS` of the last one going is a
// tab that went for good.
//
// The renewals run in a small worker made from the text of `keepReturningLease`, where the page's
// own start (compiling its code, its first drawing) cannot hold them up; on the page's thread where
// the browser makes no worker. Both functions run from their text, so they use nothing outside
// themselves.
import { JOURNAL_DB_NAME, JOURNAL_DB_STORE, LEASE_KEY, LEASE_MS, LEASE_RENEW_MS } from './journalStore';
import { TAB_ID_KEY } from './tabLock';

export interface ReturningLeaseSettings {
  /** Session-storage key of the tab's identity, `{ id, saliendo }`. */
  identityKey: string;
  /** IndexedDB database, store and key of the lease. */
  database: string;
  store: string;
  key: string;
  /** How long a stamp of the lease lasts, and how often it is stamped again. */
  termMs: number;
  renewMs: number;
  /** Property of `window` under which the page's code finds how to stop the keeping. */
  handle: string;
}

export const RETURNING_LEASE: ReturningLeaseSettings = {
  identityKey: TAB_ID_KEY,
  database: JOURNAL_DB_NAME,
  store: JOURNAL_DB_STORE,
  key: LEASE_KEY,
  termMs: LEASE_MS,
  renewMs: LEASE_RENEW_MS,
  handle: '__qeloArriendoAlVolver',
};

export interface ReturningLeaseClock {
  now(): number;
  later(work: () => void, ms: number): void;
}

/**
 * Keeps the lease of `tab`, stamped as the lease of a page that went (only the same tab may take it
 * before its term), every `renewMs` for another `termMs`, for as long as the lease is the tab's and
 * `stopped` answers false. Ends, making nothing, where there is no journal database (then there is
 * no lease either); ends once another tab holds the lease, or none does. Resolves when it ends.
 */
export function keepReturningLease(
  idb: IDBFactory,
  tab: string,
  settings: ReturningLeaseSettings,
  stopped: () => boolean = () => false,
  clock: ReturningLeaseClock = { now: () => Date.now(), later: (work, ms) => void setTimeout(work, ms) },
): Promise<void> {
  return new Promise<void>((done) => {
    let connection: IDBDatabase | undefined;
    const end = () => {
      connection?.close();
      done();
    };
    let request: IDBOpenDBRequest;
    try {
      request = idb.open(settings.database);
    } catch {
      done();
      return;
    }
    // Not there: no tab has held a lease in this browser. The look must not make it.
    request.onupgradeneeded = () => request.transaction?.abort();
    request.onerror = () => done();
    request.onblocked = () => done();
    request.onsuccess = () => {
      connection = request.result;
      // Another version of the app changes the database: its own code claims the lease.
      connection.onversionchange = () => end();
      const stamp = () => {
        if (stopped() || !connection) {
          end();
          return;
        }
        let kept = false;
        let transaction: IDBTransaction;
        try {
          transaction = connection.transaction(settings.store, 'readwrite');
        } catch {
          end();
          return;
        }
        const store = transaction.objectStore(settings.store);
        const read = store.get(settings.key);
        read.onsuccess = () => {
          const lease = read.result as { pestana?: unknown } | undefined;
          if (stopped() || lease?.pestana !== tab) return;
          store.put({ pestana: tab, hasta: clock.now() + settings.termMs, saliendo: true }, settings.key);
          kept = true;
        };
        transaction.oncomplete = () => (kept ? clock.later(stamp, settings.renewMs) : end());
        transaction.onabort = () => end();
      };
      stamp();
    };
  });
}

/** What the start page's first line finds of the page it runs in. */
export interface ReturningPage {
  sessionStorage?: Storage;
  indexedDB?: IDBFactory;
  Worker?: typeof Worker;
  Blob?: typeof Blob;
  URL?: typeof URL;
}

/**
 * Starts keeping the lease of this tab (`keep` is `keepReturningLease`) when the page is the same
 * tab loading again: its identity, in session storage, is marked as left by the page before it
 * (tabLock.ts). A new tab, or a copy of a living one, has no such mark and starts nothing. Leaves
 * under `settings.handle` of `w` how to stop it, for the page's code once it has claimed the lease.
 */
export function startReturningLease(w: ReturningPage & Record<string, unknown>, settings: ReturningLeaseSettings, keep: typeof keepReturningLease): void {
  let tab: unknown;
  let idb: IDBFactory | undefined;
  try {
    const kept = JSON.parse(w.sessionStorage?.getItem(settings.identityKey) ?? 'null') as { id?: unknown; saliendo?: unknown } | null;
    tab = kept?.saliendo === true ? kept.id : undefined;
    idb = w.indexedDB;
  } catch {
    // Storage refused to this page: its code finds none either, and claims no lease.
    return;
  }
  if (typeof tab !== 'string' || !idb) return;
  const id = tab;
  let stopped = false;
  let worker: Worker | undefined;
  const onThisThread = () => {
    worker = undefined;
    void keep(idb, id, settings, () => stopped);
  };
  w[settings.handle] = {
    stop() {
      stopped = true;
      worker?.terminate();
    },
  };
  if (!w.Worker || !w.Blob || !w.URL) {
    onThisThread();
    return;
  }
  try {
    const text = `onmessage=function(e){onmessage=null;(${String(keep)})(indexedDB,e.data.tab,e.data.settings).then(function(){close()})}`;
    const url = w.URL.createObjectURL(new w.Blob([text], { type: 'text/javascript' }));
    const made = new w.Worker(url);
    // The worker has its script from the moment it is made.
    w.URL.revokeObjectURL(url);
    worker = made;
    made.onerror = (event) => {
      event.preventDefault();
      made.terminate();
      if (worker === made && !stopped) onThisThread();
    };
    made.postMessage({ tab: id, settings });
  } catch {
    onThisThread();
  }
}

/** The start page's line of script that keeps a returning tab's lease. */
export function returningLeaseScript(): string {
  // A failure of its own must not stop the rest of the line (the preloads).
  return `try{(${startReturningLease.toString()})(window,${JSON.stringify(RETURNING_LEASE)},${keepReturningLease.toString()})}catch(e){}`;
}

/** The page's code has claimed the lease, or been refused it: the first line's keeping ends. */
export function stopReturningLease(w: Record<string, unknown> | undefined = typeof window === 'undefined' ? undefined : (window as unknown as Record<string, unknown>)): void {
  const handle = w?.[RETURNING_LEASE.handle] as { stop?: () => void } | undefined;
  handle?.stop?.();
}
