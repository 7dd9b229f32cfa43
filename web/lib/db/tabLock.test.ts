// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OTHER_TAB_MESSAGE, TAB_ID_KEY, TAB_LOCK_NAME } from './tabLock';
import { memoryStorage } from './testing/memoryStorage';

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
    await expect(first.claimTabLock({ locks: browser.locks })).resolves.toBe(true);
    await expect(first.claimTabLock({ locks: browser.locks })).resolves.toBe(true);
    await expect(second.claimTabLock({ locks: browser.locks })).rejects.toThrow(OTHER_TAB_MESSAGE);

    browser.closeHolder(TAB_LOCK_NAME);
    await vi.waitFor(() => expect(second.claimTabLock({ locks: browser.locks })).resolves.toBe(true));
  });
});

it('claims no lock where there are no Web Locks: the lease decides', async () => {
  const tab = await newTab();
  await expect(tab.claimTabLock({})).resolves.toBe(false);
});

describe('the identity of a tab', () => {
  it('is kept by a reload, and new for a new tab or a copy of a live one', async () => {
    const storage = memoryStorage();
    const first = (await newTab()).tabIdentity(storage);
    // A copy of the live tab (its session storage duplicated) is another tab.
    const copy = memoryStorage({ [TAB_ID_KEY]: storage.getItem(TAB_ID_KEY) as string });
    expect((await newTab()).tabIdentity(copy)).not.toBe(first);
    // The page goes away and loads again in the same tab.
    window.dispatchEvent(new Event('pagehide'));
    expect((await newTab()).tabIdentity(storage)).toBe(first);
    expect((await newTab()).tabIdentity(memoryStorage())).not.toBe(first);
  });
});
