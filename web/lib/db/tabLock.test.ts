// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { OTHER_TAB_MESSAGE, TAB_ID_KEY, TAB_LOCK_NAME, type TabLockEnvironment } from './tabLock';
import { memoryStorage } from './testing/memoryStorage';

type TabLockModule = typeof import('./tabLock');

/** Each call gives the module as a new page would load it: state of its own. */
async function newTab(): Promise<TabLockModule> {
  vi.resetModules();
  return import('./tabLock');
}

/**
 * The Web Locks of one browser, for one exclusive lock: held until the holder's callback promise
 * settles or its page goes; other requests queue in order, `ifAvailable` ones are answered null.
 */
function browserLocks() {
  interface Request {
    page: number;
    grant: () => void;
  }
  let holder: { page: number; end: () => void } | undefined;
  const queue: Request[] = [];
  const next = () => {
    if (holder) return;
    queue.shift()?.grant();
  };
  let pages = 0;
  const page = (): TabLockEnvironment & { close(): void; requests: number } => {
    pages += 1;
    const id = pages;
    const environment = {
      requests: 0,
      hidden: () => false,
      locks: {
        request(name: string, options: LockOptions, callback: (lock: Lock | null) => unknown) {
          environment.requests += 1;
          expect(name).toBe(TAB_LOCK_NAME);
          if (options.ifAvailable && (holder || queue.length > 0)) return Promise.resolve(callback(null));
          return new Promise((resolve, reject) => {
            const request: Request = {
              page: id,
              grant: () => {
                let end!: () => void;
                const ended = new Promise<void>((done) => (end = done));
                holder = { page: id, end };
                const result = callback({ name, mode: 'exclusive' } as Lock);
                void Promise.race([Promise.resolve(result), ended]).then(() => {
                  if (holder?.page === id) holder = undefined;
                  resolve(undefined);
                  next();
                });
              },
            };
            options.signal?.addEventListener('abort', () => {
              const at = queue.indexOf(request);
              if (at >= 0) queue.splice(at, 1);
              reject(new DOMException('aborted', 'AbortError'));
            });
            queue.push(request);
            next();
          });
        },
      } as unknown as LockManager,
      close() {
        const at = queue.findIndex((request) => request.page === id);
        if (at >= 0) queue.splice(at, 1);
        if (holder?.page === id) holder.end();
      },
    };
    return environment;
  };
  return { page, holder: () => holder?.page };
}

describe('with Web Locks', () => {
  it('lets one page hold the lock; another is told a living page has it, and gets it once the holder goes', async () => {
    const browser = browserLocks();
    const [first, second] = [browser.page(), browser.page()];
    const [one, two] = [await newTab(), await newTab()];
    await expect(one.claimTabLock(first)).resolves.toBe('held');
    await expect(one.claimTabLock(first)).resolves.toBe('held');
    await expect(two.claimTabLock(second)).resolves.toBe('elsewhere');

    first.close();
    await vi.waitFor(() => expect(browser.holder()).toBeUndefined());
    await expect(two.claimTabLock(second)).resolves.toBe('held');
  });

  it('a page refused the lease lets the lock go to the page whose reload took the lease back, which queued for it', async () => {
    const browser = browserLocks();
    const [waiting, reloaded] = [browser.page(), browser.page()];
    const [refusedTab, reloadedTab] = [await newTab(), await newTab()];
    // The waiting tab got the lock as the holder's page unloaded; the reload found it held.
    await expect(refusedTab.claimTabLock(waiting)).resolves.toBe('held');
    await expect(reloadedTab.claimTabLock(reloaded)).resolves.toBe('elsewhere');
    reloadedTab.tabHoldsLease('elsewhere', reloaded);
    expect(browser.holder()).toBe(1);

    refusedTab.tabRefused('held');
    await vi.waitFor(() => expect(browser.holder()).toBe(2));
    await expect(reloadedTab.claimTabLock(reloaded)).resolves.toBe('held');
    // Queued in view behind it, the refused tab hears when that page goes.
    const turn = refusedTab.waitForTabLock(undefined, waiting);
    reloaded.close();
    await expect(turn).resolves.toBe(true);
  });

  it('a refusal of a claim made without the lock keeps the lock the page was granted meanwhile', async () => {
    const browser = browserLocks();
    const [first, second] = [browser.page(), browser.page()];
    const [one, two] = [await newTab(), await newTab()];
    await one.claimTabLock(first);
    // A read tried again in the background claims while the holder lives; the tab's wait in view
    // gets the lock as the holder closes, before that claim is refused.
    const background = await two.claimTabLock(second);
    const turn = two.waitForTabLock(undefined, second);
    first.close();
    await expect(turn).resolves.toBe(true);
    two.tabRefused(background);
    expect(browser.holder()).toBe(2);
    await expect(two.claimTabLock(second)).resolves.toBe('held');
  });

  it('a page that lost the lease lets the lock go', async () => {
    const browser = browserLocks();
    const [first, second] = [browser.page(), browser.page()];
    const [one, two] = [await newTab(), await newTab()];
    await expect(one.claimTabLock(first)).resolves.toBe('held');
    one.tabLostLease();
    await vi.waitFor(() => expect(browser.holder()).toBeUndefined());
    await expect(two.claimTabLock(second)).resolves.toBe('held');
  });
});

it('claims no lock where there are no Web Locks: the lease decides', async () => {
  const tab = await newTab();
  await expect(tab.claimTabLock({})).resolves.toBe('none');
});

describe('a page refused the database', () => {
  it.each([
    ['with Web Locks', true],
    ['without Web Locks', false],
  ])('asks nothing while out of sight, and asks again once in view (%s)', async (_, withLocks) => {
    const browser = browserLocks();
    const page = browser.page();
    let hidden = false;
    const environment: TabLockEnvironment = { locks: withLocks ? page.locks : undefined, hidden: () => hidden };
    const tab = await newTab();
    tab.tabRefused(await tab.claimTabLock(environment));
    const asked = page.requests;

    // A read of its screens tried again in the background: refused at once, nothing asked.
    hidden = true;
    await expect(tab.claimTabLock(environment)).rejects.toThrow(OTHER_TAB_MESSAGE);
    expect(page.requests).toBe(asked);
    hidden = false;
    await expect(tab.claimTabLock(environment)).resolves.toBe(withLocks ? 'held' : 'none');

    // Once it holds the lease it is a page like any other, in sight or not.
    tab.tabHoldsLease('held', environment);
    hidden = true;
    await expect(tab.claimTabLock(environment)).resolves.toBe(withLocks ? 'held' : 'none');
  });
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

  it('is one for the whole page, however often it claims the database', async () => {
    const tab = await newTab();
    const storage = memoryStorage();
    expect(tab.tabIdentity(storage)).toBe(tab.tabIdentity(storage));
  });
});
