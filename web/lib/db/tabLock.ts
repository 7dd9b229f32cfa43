// Only one tab at a time may hold the browser database: each tab keeps its own copy in memory and
// saves it whole, so a second tab would silently overwrite the first one's work.
//
// What decides is a lease kept beside the journal in IndexedDB (journalStore.ts): the holder renews
// it every second from a small worker of its own (leaseKeeper.ts), where neither the page's work
// nor the longest statement of the engine can hold it up, and answers every tab that asks whether
// it lives; a tab whose question is answered is refused, and every journal write checks the lease
// in the same transaction, so a tab that lost it never makes a write durable. A reload of the
// holder's own tab takes its lease back at once (it keeps its identity in session storage, which a
// reload keeps and a new or duplicated tab does not); any other tab takes the lease of a page that
// went away only once the few seconds kept for that tab to come back have run out, and the lease of
// a tab that crashed once it lapsed with nobody answering.
//
// Where Web Locks exist (a secure context) the holder also keeps one for the rest of its life: a
// tab that cannot have it knows that a living page holds it, and takes no other tab's lease; a
// refused tab in view queues for it, and so hears at once when the holding page goes. Pages served
// over plain http from another machine have no Web Locks: there the lease alone decides.
//
// A refused tab out of sight takes nothing: its screens' reads, tried again in the background,
// are refused at once until it is in view, so that it never takes the database from a reload of
// the tab in front of it.

import { OTHER_TAB_MESSAGE } from './notices';

export { OTHER_TAB_MESSAGE };

export const TAB_LOCK_NAME = 'qelo:db:v1';

/** Session-storage key of this tab's identity: `{ id, saliendo }`. */
export const TAB_ID_KEY = 'qelo:pestana';

/** What this page knows of the origin's Web Lock as it claims the database. */
export type TabLockState =
  /** This page holds it: none of the pages that held it before is alive. */
  | 'held'
  /** Another living page holds it: this one takes only a lease that no tab holds, or its own. */
  | 'elsewhere'
  /** There are no Web Locks (not a secure context): the lease alone decides. */
  | 'none';

export interface TabLockEnvironment {
  locks?: LockManager;
  /** Whether the page is out of sight now. */
  hidden?: () => boolean;
}

/** Ends this page's hold of the Web Lock, while it has one. */
let letGo: (() => void) | undefined;
/** This page's queued request for the Web Lock, kept once granted (see `tabHoldsLease`). */
let queued: AbortController | undefined;
/** The database was refused to this page, and it has not held it since. */
let refused = false;

function pageEnvironment(): TabLockEnvironment {
  if (typeof window === 'undefined') return {};
  return {
    locks: typeof navigator !== 'undefined' ? navigator.locks : undefined,
    hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  };
}

/**
 * Asks for the origin's Web Lock, without waiting: answers what this page knows of it as it claims
 * the database. Rejects with `OTHER_TAB_MESSAGE`, asking nothing, while this page, refused before,
 * is out of sight.
 */
export async function claimTabLock(environment: TabLockEnvironment = pageEnvironment()): Promise<TabLockState> {
  if (refused && environment.hidden?.()) throw new Error(OTHER_TAB_MESSAGE);
  const locks = environment.locks;
  if (!locks) return 'none';
  if (letGo) return 'held';
  return (await holdLock(locks, { ifAvailable: true })) ? 'held' : 'elsewhere';
}

/**
 * Waits until this page holds the origin's Web Lock, queued behind the pages that hold it or asked
 * for it before, and keeps it. Answers false at once where there are no Web Locks (the lease decides
 * there). `signal` gives up the wait (the promise then rejects with the browser's abort error).
 */
export async function waitForTabLock(
  signal?: AbortSignal,
  environment: TabLockEnvironment = pageEnvironment(),
): Promise<boolean> {
  const locks = environment.locks;
  if (!locks) return false;
  // Held already: queued behind itself it would wait for ever.
  if (letGo) return true;
  return holdLock(locks, { signal });
}

/**
 * The database was refused to this page, which asked for it in `state`: a page that held the Web
 * Lock lets it go, for the page that holds the lease to have it. (One that asked without it keeps
 * what it may have been granted since: a refused tab's reads, tried again in the background, must
 * not give away the lock that its wait in view has just got.)
 */
export function tabRefused(state: TabLockState): void {
  refused = true;
  if (state === 'held') dropLock();
}

/**
 * This page holds the lease: it keeps the Web Lock, and where another page has it (a refused tab
 * that had it when this tab's reload took its lease back) queues for it until that page lets it go.
 */
export function tabHoldsLease(state: TabLockState, environment: TabLockEnvironment = pageEnvironment()): void {
  refused = false;
  const locks = environment.locks;
  if (state !== 'elsewhere' || !locks || letGo || queued) return;
  const mine = new AbortController();
  queued = mine;
  holdLock(locks, { signal: mine.signal }).then(
    () => {
      if (queued === mine) queued = undefined;
    },
    () => undefined,
  );
}

/** Another tab took the lease: this page lets the Web Lock go, held or asked for. */
export function tabLostLease(): void {
  dropLock();
}

/** Forgets this page's claim and identity (module tests start each case afresh). */
export function forgetTabLock(): void {
  dropLock();
  refused = false;
  identity = undefined;
}

function dropLock(): void {
  const ask = queued;
  queued = undefined;
  ask?.abort();
  const release = letGo;
  letGo = undefined;
  release?.();
}

/**
 * Requests the Web Lock with `options` and, once granted, keeps it until `dropLock`. True when
 * granted, false when `ifAvailable` found it held.
 */
function holdLock(locks: LockManager, options: LockOptions): Promise<boolean> {
  return new Promise<boolean>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, options, (lock) => {
        if (!lock) {
          resolve(false);
          return undefined;
        }
        // Held until let go: the promise returned keeps the lock.
        return new Promise<void>((release) => {
          letGo = release;
          resolve(true);
        });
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

/** This page's identity, once asked for: a page has one, however often it claims the database. */
let identity: string | undefined;

/**
 * The identity under which this tab holds the lease. A reload keeps it (the page marks it as
 * leaving when it goes); a new tab, or a copy of a live one, gets a new one.
 */
export function tabIdentity(storage: Storage | undefined = pageSessionStorage()): string {
  if (identity !== undefined) return identity;
  let kept: { id?: unknown; saliendo?: unknown } | null;
  try {
    kept = JSON.parse(storage?.getItem(TAB_ID_KEY) ?? 'null') as { id?: unknown; saliendo?: unknown } | null;
  } catch {
    kept = null;
  }
  const id = kept?.saliendo === true && typeof kept.id === 'string' ? kept.id : randomId();
  identity = id;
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
