// Only one tab at a time may hold the browser database: each tab keeps its own copy in memory and
// saves it whole, so a second tab would silently overwrite the first one's work. The holder keeps
// a Web Lock for the rest of its life; where Web Locks are missing (pages served over plain http
// from another machine are not a secure context) tabs ask each other over a BroadcastChannel.

export const TAB_LOCK_NAME = 'qelo:db:v1';
export const OTHER_TAB_MESSAGE =
  'QELO App ya está abierta en otra pestaña de este navegador. Cerrala y recargá esta página para seguir acá.';

/** How long a tab waits for an answer from a holder on the channel. */
export const CHANNEL_WAIT_MS = 250;

export interface TabLockEnvironment {
  locks?: LockManager;
  channel?: (name: string) => BroadcastChannel;
}

type ChannelMessage = { type: 'query'; id: string } | { type: 'held' };

let held: Promise<void> | undefined;
// The holder's channel must stay referenced for as long as the page lives.
let holderChannel: BroadcastChannel | undefined;

function pageEnvironment(): TabLockEnvironment {
  if (typeof window === 'undefined') return {};
  return {
    locks: typeof navigator !== 'undefined' ? navigator.locks : undefined,
    channel: typeof BroadcastChannel === 'function' ? (name) => new BroadcastChannel(name) : undefined,
  };
}

/**
 * Resolves once this tab holds the browser database, and stays held for the page's life; rejects
 * with `OTHER_TAB_MESSAGE` while another tab holds it (a later call asks again).
 */
export function claimTabLock(environment: TabLockEnvironment = pageEnvironment()): Promise<void> {
  if (!held) {
    const attempt = claim(environment).then((granted) => {
      if (!granted) throw new Error(OTHER_TAB_MESSAGE);
    });
    attempt.catch(() => {
      if (held === attempt) held = undefined;
    });
    held = attempt;
  }
  return held;
}

/** Forgets this page's claim (module tests start each case afresh). */
export function forgetTabLock(): void {
  held = undefined;
  holderChannel?.close();
  holderChannel = undefined;
}

async function claim({ locks, channel }: TabLockEnvironment): Promise<boolean> {
  if (locks) return claimWithWebLocks(locks);
  if (channel) return claimOverChannel(channel(TAB_LOCK_NAME));
  return true;
}

function claimWithWebLocks(locks: LockManager): Promise<boolean> {
  return new Promise<boolean>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { ifAvailable: true }, (lock) => {
        resolve(lock !== null);
        // Returning a promise that never settles keeps the lock until the page goes away.
        return lock ? new Promise<never>(() => undefined) : undefined;
      })
      .catch(reject);
  });
}

function claimOverChannel(channel: BroadcastChannel): Promise<boolean> {
  const id = `${Date.now()}-${Math.random()}`;
  return new Promise<boolean>((resolve) => {
    let refused = false;
    channel.onmessage = (event: MessageEvent<ChannelMessage>) => {
      const message = event.data;
      if (message?.type === 'held') refused = true;
      if (message?.type !== 'query' || refused) return;
      // Two tabs asking at the same moment: the smaller id wins. A tab that opened its channel
      // after our query never saw it, so the winner repeats its own to the loser.
      if (message.id < id) refused = true;
      else channel.postMessage({ type: 'query', id } satisfies ChannelMessage);
    };
    channel.postMessage({ type: 'query', id } satisfies ChannelMessage);
    setTimeout(() => {
      if (refused) {
        channel.close();
        resolve(false);
        return;
      }
      holderChannel = channel;
      channel.onmessage = (event: MessageEvent<ChannelMessage>) => {
        if (event.data?.type === 'query') channel.postMessage({ type: 'held' } satisfies ChannelMessage);
      };
      resolve(true);
    }, CHANNEL_WAIT_MS);
  });
}
