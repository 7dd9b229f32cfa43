import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { JournalStore, LEASE_MS, type Lease } from './journalStore';
import { RETURNING_LEASE, keepReturningLease, returningLeaseScript, type ReturningLeaseClock } from './returningTab';
import { TAB_ID_KEY } from './tabLock';
import { memoryStorage } from './testing/memoryStorage';

/** The work IndexedDB has under way, done (tasks of its own, not timers). */
async function settle() {
  for (let i = 0; i < 30; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

/** A clock moved by the test: `renew()` runs the renewal that is due, if one is. */
function manualClock() {
  let now = Date.UTC(2024, 4, 1, 12, 0, 0);
  const due: Array<() => void> = [];
  const clock: ReturningLeaseClock = { now: () => now, later: (work) => void due.push(work) };
  return {
    clock,
    pending: () => due.length,
    async renew(ms = RETURNING_LEASE.renewMs) {
      now += ms;
      due.shift()?.();
      await settle();
    },
    now: () => now,
  };
}

/** A browser in which tab `holder`'s lease stands as `lease` (an entry of the journal beside it). */
async function browserWithLease(lease: Lease) {
  const idb = new IDBFactory();
  const store = new JournalStore(idb);
  await store.append([{ n: 1, sql: 'SELECT 1', params: [], at: Date.UTC(2024, 4, 1, 12) }]);
  await store.claim(lease.pestana, () => lease.hasta - LEASE_MS);
  if (lease.saliendo) await store.release(lease.pestana, () => lease.hasta - LEASE_MS);
  return { idb, lease: () => store.lease() };
}

describe("the start page's keeping of a returning tab's lease", () => {
  it.each([
    ['marked by the page that went', { pestana: 'A', hasta: Date.UTC(2024, 4, 1, 12, 0, 1), saliendo: true as const }],
    ['left unmarked (its page was killed before it could say it went)', { pestana: 'A', hasta: Date.UTC(2024, 4, 1, 12, 0, 1) }],
  ])("keeps the tab's own lease %s, stamped as left, until stopped", async (_, lease) => {
    const at = await browserWithLease(lease);
    const time = manualClock();
    let stopped = false;
    const keeping = keepReturningLease(at.idb, 'A', RETURNING_LEASE, () => stopped, time.clock);
    await settle();
    for (let round = 0; round < 6; round += 1) {
      expect(await at.lease()).toEqual({ pestana: 'A', hasta: time.now() + LEASE_MS, saliendo: true });
      await time.renew();
    }
    stopped = true;
    const last = await at.lease();
    await time.renew();
    await keeping;
    expect(await at.lease()).toEqual(last);
    expect(time.pending()).toBe(0);
  });

  it("ends at once, writing nothing, when another tab holds the lease, or once one takes it", async () => {
    const other = { pestana: 'B', hasta: Date.UTC(2024, 4, 1, 12, 0, 3) };
    const at = await browserWithLease(other);
    const time = manualClock();
    await keepReturningLease(at.idb, 'A', RETURNING_LEASE, () => false, time.clock);
    expect(await at.lease()).toEqual(other);

    const mine = await browserWithLease({ pestana: 'A', hasta: Date.UTC(2024, 4, 1, 12, 0, 1), saliendo: true });
    const keeping = keepReturningLease(mine.idb, 'A', RETURNING_LEASE, () => false, time.clock);
    await settle();
    // Its page went for good after all, and the waiting tab took the lease once the stamp ran out.
    await new JournalStore(mine.idb).takeOver('B', (await mine.lease())!, () => time.now() + LEASE_MS);
    await time.renew();
    await keeping;
    expect((await mine.lease())?.pestana).toBe('B');
    expect(time.pending()).toBe(0);
  });

  it('makes no database in a browser where no tab has held a lease', async () => {
    const idb = new IDBFactory();
    await keepReturningLease(idb, 'A', RETURNING_LEASE, () => false, manualClock().clock);
    expect(await idb.databases()).toEqual([]);
  });
});

describe("the start page's line", () => {
  /** A page of a browser whose tab `A` holds the lease, and whose session storage holds `identity`. */
  async function pageWith(identity: string | null) {
    const at = await browserWithLease({ pestana: 'A', hasta: Date.now() - 1, saliendo: true });
    const sessionStorage = memoryStorage();
    if (identity !== null) sessionStorage.setItem(TAB_ID_KEY, identity);
    // A browser without workers: the keeping runs on the page's thread.
    const window: Record<string, unknown> = { sessionStorage, indexedDB: at.idb };
    new Function('window', returningLeaseScript())(window);
    await settle();
    return { ...at, window };
  }

  it.each([
    ['a new tab', null, false],
    ['a copy of a living tab', JSON.stringify({ id: 'A', saliendo: false }), false],
    ['another tab reloading', JSON.stringify({ id: 'C', saliendo: true }), false],
    ['unreadable', '{', false],
    ['the same tab loading again', JSON.stringify({ id: 'A', saliendo: true }), true],
  ])("in %s keeps the lease only where it is that tab's own", async (_, identity, kept) => {
    const page = await pageWith(identity);
    const lease = await page.lease();
    expect(lease?.hasta !== undefined && lease.hasta > Date.now()).toBe(kept);
    (page.window[RETURNING_LEASE.handle] as { stop(): void } | undefined)?.stop();
  });

  it('runs from its own text, and stops when the page claims the lease', async () => {
    const page = await pageWith(JSON.stringify({ id: 'A', saliendo: true }));
    const stamped = await page.lease();
    expect(stamped).toMatchObject({ pestana: 'A', saliendo: true });
    (page.window[RETURNING_LEASE.handle] as { stop(): void }).stop();
    // The page's code claims it: the first line's keeping, stopped, never marks it again.
    await new JournalStore(page.idb).claim('A');
    const claimed = await page.lease();
    await new Promise((resolve) => setTimeout(resolve, RETURNING_LEASE.renewMs));
    await settle();
    expect(await page.lease()).toEqual(claimed);
    expect(claimed?.saliendo).toBeUndefined();
  });
});
