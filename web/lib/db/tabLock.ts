// Only one tab at a time may hold the browser database: each tab keeps its own copy in memory and
// saves it whole, so a second tab would silently overwrite the first one's work.
//
// What decides is a lease kept beside the journal in IndexedDB (journalStore.ts): the holder renews
// it every second from a small worker of its own (leaseKeeper.ts), where neither the page's work
// nor the longest statement of the engine can hold it up; a tab that finds it renewed is refused,
// and every journal write checks it in the same transaction, so a tab that lost it never makes a
// write durable. Where Web Locks exist (a secure context) the holder also keeps one for the rest of
// its life: a tab that gets it knows that no other tab of the origin is alive and takes over a lease
// left by a closed or crashed one at once. Pages served over plain http from another machine have
// no Web Locks: there a new tab waits for a lease that nobody renews (its tab crashed) to run out,
// a few seconds, and then opens by itself; a reload of the holder's own tab takes its lease back at
// once (it keeps its identity in session storage, which a reload keeps and a new or duplicated tab
// does not).

import { OTHER_TAB_MESSAGE } from './notices';

export { OTHER_TAB_MESSAGE };

export const TAB_LOCK_NAME = 'qelo:db:v1';

/** Session-storage key of this tab's identity: `{ id, saliendo }`. */
export const TAB_ID_KEY = 'qelo:pestana';

export interface TabLockEnvironment {
  locks?: LockManager;
}

let held: Promise<boolean> | undefined;

function pageEnvironment(): TabLockEnvironment {
  if (typeof window === 'undefined') return {};
  return { locks: typeof navigator !== 'undefined' ? navigator.locks : undefined };
}

/**
 * Resolves once this tab may open the browser database: true when it holds the origin's Web Lock
 * (no other tab of the origin is alive), false where there are no Web Locks (the lease decides).
 * Rejects with `OTHER_TAB_MESSAGE` while another tab holds the lock (a later call asks again).
 */
export function claimTabLock(environment: TabLockEnvironment = pageEnvironment()): Promise<boolean> {
  if (!held) {
    const attempt = environment.locks ? claimWithWebLocks(environment.locks) : Promise.resolve(false);
    attempt.catch(() => {
      if (held === attempt) held = undefined;
    });
    held = attempt;
  }
  return held;
}

/**
 * Waits until this tab holds the origin's Web Lock, queued behind the tab that holds it now, and
 * keeps it for the rest of the page's life: the next `claimTabLock` then answers true at once.
 * Answers false at once where there are no Web Locks (the lease decides there). `signal` gives up
 * the wait (the promise then rejects with the browser's abort error).
 */
export function waitForTabLock(
  signal?: AbortSignal,
  environment: TabLockEnvironment = pageEnvironment(),
): Promise<boolean> {
  const locks = environment.locks;
  if (!locks) return Promise.resolve(false);
  // Held already (or being asked for): queued behind itself it would wait for ever.
  if (held) return held;
  return new Promise<boolean>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { signal }, () => {
        held = Promise.resolve(true);
        resolve(true);
        return new Promise<never>(() => undefined);
      })
      .catch(reject);
  });
}

/** Forgets this page's claim (module tests start each case afresh). */
export function forgetTabLock(): void {
  held = undefined;
}

function claimWithWebLocks(locks: LockManager): Promise<boolean> {
  return new Promise<boolean>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { ifAvailable: true }, (lock) => {
        if (!lock) {
          reject(new Error(OTHER_TAB_MESSAGE));
          return undefined;
        }
        resolve(true);
        // Returning a promise that never settles keeps the lock until the page goes away.
        return new Promise<never>(() => undefined);
      })
      .catch(reject);
  });
}

/** Random hexadecimal text; `crypto.getRandomValues` exists outside secure contexts too. */
export function randomId(): string {
  const bytes = new Uint8Array(12);
  if (typeof crypto !== 'undefined' && typeof crypto.getRandomValues === 'function') crypto.getRandomValues(bytes);
  else for (let i = 0; i < bytes.length; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The identity under which this tab holds the lease. A reload keeps it (the page marks it as
 * leaving when it goes); a new tab, or a copy of a live one, gets a new one.
 */
export function tabIdentity(storage: Storage | undefined = pageSessionStorage()): string {
  let kept: { id?: unknown; saliendo?: unknown } | null;
  try {
    kept = JSON.parse(storage?.getItem(TAB_ID_KEY) ?? 'null') as { id?: unknown; saliendo?: unknown } | null;
  } catch {
    kept = null;
  }
  const id = kept?.saliendo === true && typeof kept.id === 'string' ? kept.id : randomId();
  const mark = (saliendo: boolean) => {
    try {
      storage?.setItem(TAB_ID_KEY, JSON.stringify({ id, saliendo }));
    } catch {
      // Without session storage a reload counts as a new tab: it waits for the lease to lapse.
    }
  };
  mark(false);
  if (typeof window !== 'undefined') {
    window.addEventListener('pagehide', () => mark(true));
    window.addEventListener('pageshow', (event) => {
      if (event.persisted) mark(false);
    });
  }
  return id;
}

function pageSessionStorage(): Storage | undefined {
  try {
    return typeof sessionStorage === 'undefined' ? undefined : sessionStorage;
  } catch {
    return undefined;
  }
}
