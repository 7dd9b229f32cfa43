import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHANNEL_WAIT_MS, OTHER_TAB_MESSAGE, TAB_LOCK_NAME } from './tabLock';

type TabLockModule = typeof import('./tabLock');

/** Each call gives the module as a new tab would load it: state of its own. */
async function newTab(): Promise<TabLockModule> {
  vi.resetModules();
  return import('./tabLock');
}

/** Web Locks of one browser: a lock is held until its callback's promise settles. */
function browserLocks() {
  const held = new Map<string, () => void>();
  const locks = {
    async request(name: string, _options: LockOptions, callback: (lock: Lock | null) => unknown) {
      if (held.has(name)) return callback(null);
      let release!: () => void;
      held.set(name, () => release());
      const released = new Promise<void>((resolve) => (release = resolve));
      const result = callback({ name, mode: 'exclusive' } as Lock);
      await Promise.race([result, released]);
      held.delete(name);
      return result;
    },
  } as unknown as LockManager;
  return { locks, closeHolder: (name: string) => held.get(name)?.() };
}

/** BroadcastChannels of one browser: a message reaches every other open channel of the name. */
function browserChannels() {
  const open = new Set<{ name: string; channel: BroadcastChannel }>();
  return (name: string): BroadcastChannel => {
    const channel = {
      onmessage: null as ((event: MessageEvent) => void) | null,
      postMessage(data: unknown) {
        for (const other of open) {
          if (other.name === name && other.channel !== channel) {
            queueMicrotask(() => other.channel.onmessage?.call(other.channel, { data } as MessageEvent));
          }
        }
      },
      close() {
        for (const entry of open) if (entry.channel === channel) open.delete(entry);
      },
    } as unknown as BroadcastChannel;
    open.add({ name, channel });
    return channel;
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('with Web Locks', () => {
  it('lets one tab hold the database; another is told so until the holder goes away', async () => {
    const browser = browserLocks();
    const first = await newTab();
    const second = await newTab();
    await expect(first.claimTabLock({ locks: browser.locks })).resolves.toBeUndefined();
    await expect(first.claimTabLock({ locks: browser.locks })).resolves.toBeUndefined();
    await expect(second.claimTabLock({ locks: browser.locks })).rejects.toThrow(OTHER_TAB_MESSAGE);

    browser.closeHolder(TAB_LOCK_NAME);
    await vi.waitFor(() => expect(second.claimTabLock({ locks: browser.locks })).resolves.toBeUndefined());
  });
});

describe('over a BroadcastChannel', () => {
  it('lets a later tab learn that another one holds the database', async () => {
    const channel = browserChannels();
    const first = await newTab();
    const second = await newTab();
    const claimed = first.claimTabLock({ channel });
    await vi.advanceTimersByTimeAsync(CHANNEL_WAIT_MS);
    await expect(claimed).resolves.toBeUndefined();

    const refused = second.claimTabLock({ channel });
    const outcome = expect(refused).rejects.toThrow(OTHER_TAB_MESSAGE);
    await vi.advanceTimersByTimeAsync(CHANNEL_WAIT_MS);
    await outcome;
  });

  it('gives the database to exactly one of two tabs that ask at the same moment', async () => {
    const channel = browserChannels();
    const tabs = [await newTab(), await newTab()];
    const claims = Promise.allSettled(tabs.map((tab) => tab.claimTabLock({ channel })));
    await vi.advanceTimersByTimeAsync(CHANNEL_WAIT_MS);
    const outcomes = (await claims).map((result) => result.status);
    expect(outcomes.sort()).toEqual(['fulfilled', 'rejected']);
  });
});

it('claims nothing where there are no tabs at all', async () => {
  const tab = await newTab();
  await expect(tab.claimTabLock({})).resolves.toBeUndefined();
});
