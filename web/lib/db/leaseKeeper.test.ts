import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { JournalStore, LEASE_MS, LEASE_RENEW_MS } from './journalStore';
import { LEASE_ASK_MS, LeaseKeeper, type LeaseClock, type LeaseEvent } from './leaseKeeper';
import { RETURNING_LEASE, keepReturningLease } from './returningTab';
import { leaseChannels, type TestLeaseChannel } from './testing/leaseChannels';

/** The work IndexedDB and the channels have under way, done (tasks of their own, not timers). */
async function settle() {
  for (let i = 0; i < 30; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

/**
 * One clock for the whole browser, moved by the test. Each tab reads it through a view of its own
 * whose timers can be held back, as a loaded machine holds back a worker's timers while the
 * worker still hears its messages.
 */
function browserClock() {
  let now = Date.UTC(2024, 4, 1, 12, 0, 0);
  let next = 0;
  const timers = new Map<number, { at: number; work: () => void; view: { held: boolean } }>();
  return {
    now: () => now,
    view() {
      const state = { held: false };
      const clock: LeaseClock & { hold(): void; letGo(): void } = {
        now: () => now,
        setTimeout: (work, ms) => {
          next += 1;
          timers.set(next, { at: now + ms, work, view: state });
          return next;
        },
        clearTimeout: (handle) => void timers.delete(handle as number),
        hold: () => {
          state.held = true;
        },
        letGo: () => {
          state.held = false;
        },
      };
      return clock;
    },
    /** Moves the clock by `ms` in small steps, firing every timer that falls due and is not held. */
    async pass(ms: number, step = 50) {
      for (let done = 0; done < ms; done += step) {
        now += step;
        for (const [handle, timer] of [...timers]) {
          if (timer.at > now || timer.view.held) continue;
          timers.delete(handle);
          timer.work();
        }
        await settle();
      }
    },
  };
}

/** A browser's origin: its IndexedDB, its channels and its clock. */
function origin() {
  return { idb: new IDBFactory(), channels: leaseChannels(), clock: browserClock() };
}

interface Tab {
  keeper: LeaseKeeper;
  events: LeaseEvent['t'][];
  clock: ReturnType<ReturnType<typeof browserClock>['view']>;
  channel: TestLeaseChannel;
}

/** The keeper of a page of tab `id` (a reload is another page of the same tab). */
function page(at: ReturnType<typeof origin>, id: string): Tab {
  const events: LeaseEvent['t'][] = [];
  const clock = at.clock.view();
  const channel = at.channels.open();
  const keeper = new LeaseKeeper(new JournalStore(at.idb), id, (event) => events.push(event.t), clock, () => channel);
  return { keeper, events, clock, channel };
}

const holder = async (at: { idb: IDBFactory }) => (await new JournalStore(at.idb).lease())?.pestana;

/** The page is killed: it renews nothing and answers nobody. */
function kill(tab: Tab) {
  tab.clock.hold();
  tab.channel.deaf = true;
}

/** The page unloads (closed or reloaded): its lease is marked, its keeper gone. */
async function unload(tab: Tab) {
  tab.keeper.release();
  await settle();
  tab.keeper.stop();
}

/** The start page's first line of a tab loading again keeps `tab`'s lease, on a clock of its own, until `stopped`. */
function firstLineKeeps(at: ReturnType<typeof origin>, tab: string, stopped: () => boolean) {
  const firstLine = at.clock.view();
  const keeping = keepReturningLease(at.idb, tab, RETURNING_LEASE, stopped, {
    now: firstLine.now,
    later: (work, ms) => void firstLine.setTimeout(work, ms),
  });
  return { firstLine, keeping };
}

describe('the lease of a tab that lives', () => {
  it('stays with it while its renewals come late: a tab that asks is answered and refused', async () => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim();
    await settle();
    expect(a.events).toEqual(['claimed']);

    // The machine is loaded: A's renewals are held back well past the lease's term, while A's
    // worker still hears and answers.
    a.clock.hold();
    await at.clock.pass(3 * LEASE_MS);
    const lease = await new JournalStore(at.idb).lease();
    expect(lease && lease.hasta < at.clock.now()).toBe(true);

    const b = page(at, 'B');
    const claiming = b.keeper.claim();
    await at.clock.pass(LEASE_ASK_MS + LEASE_MS);
    await claiming;
    expect(b.events).toEqual(['waiting', 'refused']);
    expect(b.channel.posted).toContainEqual({ t: 'ask', tab: 'A' });
    expect(await holder(at)).toBe('A');

    // Its renewals come at last and find the lease still its own.
    a.clock.letGo();
    await at.clock.pass(2 * LEASE_RENEW_MS);
    expect(a.events).toEqual(['claimed']);
    expect((await new JournalStore(at.idb).lease())?.hasta).toBeGreaterThan(at.clock.now());
  });

  it('goes to a waiting tab once the holder answers nothing (crashed) and its lease lapsed', async () => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim();
    kill(a);

    const b = page(at, 'B');
    const asked = at.clock.now();
    const claiming = b.keeper.claim();
    await at.clock.pass(LEASE_ASK_MS - 100);
    expect(b.events).toEqual(['waiting']);
    await at.clock.pass(LEASE_WATCH_STEPS);
    await claiming;
    expect(b.events).toEqual(['waiting', 'claimed']);
    expect(await holder(at)).toBe('B');
    expect(at.clock.now() - asked).toBeLessThanOrEqual(LEASE_ASK_MS + LEASE_WATCH_STEPS);
  });
});

/** Time enough for a waiting tab to look again once what it waits for is due. */
const LEASE_WATCH_STEPS = 1_000;

describe('a page that goes away', () => {
  it.each([
    ['without Web Locks', false],
    ['with Web Locks, the waiting tab holding the lock', true],
  ])('and loads again in the same tab gets its lease back first, before a tab that waits for it (%s)', async (_, locks) => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim();
    await at.clock.pass(LEASE_RENEW_MS);

    // A reload: this page goes, a new one of the same tab comes below.
    await unload(a);
    const b = page(at, 'B');
    const waiting = b.keeper.claim();
    await at.clock.pass(LEASE_MS / 4);
    expect(b.events).toEqual(['waiting']);

    // The new page of the same tab: where another page holds the Web Lock, it may take only its own lease.
    const reloaded = page(at, 'A');
    await reloaded.keeper.claim(locks);
    expect(reloaded.events).toEqual(['claimed']);
    await at.clock.pass(2 * LEASE_MS);
    await waiting;
    expect(b.events).toEqual(['waiting', 'refused']);
    expect(await holder(at)).toBe('A');
    expect(reloaded.events).toEqual(['claimed']);
  });

  it.each([
    ['without Web Locks', false],
    ['with Web Locks, the waiting tab holding the lock', true],
  ])(
    "and loads again in the same tab gets its lease back however late its code claims it: the start page's first line keeps it meanwhile (%s)",
    async (_, locks) => {
      const at = origin();
      const a = page(at, 'A');
      await a.keeper.claim();
      await at.clock.pass(LEASE_RENEW_MS);
      await unload(a);

      // The new page's first line of script runs; its code, which claims the lease, comes late.
      let claimed = false;
      const { keeping } = firstLineKeeps(at, 'A', () => claimed);
      const b = page(at, 'B');
      const waiting = b.keeper.claim();
      await at.clock.pass(3 * LEASE_MS);
      await waiting;
      expect(b.events).toEqual(['waiting', 'refused']);
      // A tab that asks long after the page went is refused as well.
      const c = page(at, 'C');
      const asking = c.keeper.claim();
      await at.clock.pass(2 * LEASE_MS);
      await asking;
      expect(c.events).toEqual(['waiting', 'refused']);
      expect(await holder(at)).toBe('A');

      const reloaded = page(at, 'A');
      await reloaded.keeper.claim(locks);
      claimed = true;
      expect(reloaded.events).toEqual(['claimed']);
      await at.clock.pass(2 * LEASE_RENEW_MS);
      await keeping;
      expect(await new JournalStore(at.idb).lease()).toEqual({ pestana: 'A', hasta: expect.any(Number) });
    },
  );

  it("that loads again but goes before its code claims the lease leaves it to a waiting tab once the first line's last stamp runs out", async () => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim();
    await unload(a);
    const { firstLine, keeping } = firstLineKeeps(at, 'A', () => false);
    const b = page(at, 'B');
    const refused = b.keeper.claim();
    await at.clock.pass(2 * LEASE_MS);
    await refused;
    expect(b.events).toEqual(['waiting', 'refused']);

    // Closed: its first line renews nothing more, and the refused tab's next try takes the lease.
    firstLine.hold();
    const left = at.clock.now();
    const again = page(at, 'B');
    const claiming = again.keeper.claim();
    await at.clock.pass(LEASE_MS + LEASE_WATCH_STEPS);
    await claiming;
    expect(again.events).toEqual(['waiting', 'claimed']);
    expect(await holder(at)).toBe('B');
    expect(at.clock.now() - left).toBeLessThanOrEqual(LEASE_MS + LEASE_WATCH_STEPS);
    // What the first line had under way ends with it.
    firstLine.letGo();
    await at.clock.pass(LEASE_RENEW_MS);
    await keeping;
    expect(await holder(at)).toBe('B');
  });

  it('for good leaves its lease to a waiting tab once the time kept for its tab to come back runs out', async () => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim();
    const left = at.clock.now();
    await unload(a);

    const b = page(at, 'B');
    const claiming = b.keeper.claim();
    await at.clock.pass(LEASE_MS - 100);
    expect(b.events).toEqual(['waiting']);
    await at.clock.pass(LEASE_WATCH_STEPS);
    await claiming;
    expect(b.events).toEqual(['waiting', 'claimed']);
    // Its page said it went: nobody was asked after it.
    expect(b.channel.posted).toEqual([]);
    expect(at.clock.now() - left).toBeLessThanOrEqual(LEASE_MS + LEASE_WATCH_STEPS);
  });

  it('while waiting for the lease takes nothing after it is gone', async () => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim();
    kill(a);
    const b = page(at, 'B');
    const claiming = b.keeper.claim();
    await at.clock.pass(LEASE_RENEW_MS);
    // Closed while it waits: its keeper goes with its page.
    b.keeper.stop();
    await at.clock.pass(3 * LEASE_ASK_MS);
    await claiming;
    expect(b.events).toEqual(['waiting']);
    expect(await holder(at)).toBe('A');
  });
});

describe('a tab that may take only a free lease (another living page holds the Web Lock)', () => {
  it("is refused at once by another tab's lease, asking nothing, and takes a free one or its own", async () => {
    const at = origin();
    const a = page(at, 'A');
    await a.keeper.claim(true);
    expect(a.events).toEqual(['claimed']);
    const b = page(at, 'B');
    await b.keeper.claim(true);
    expect(b.events).toEqual(['refused']);
    expect(b.channel.posted).toEqual([]);
    const again = page(at, 'A');
    await again.keeper.claim(true);
    expect(again.events).toEqual(['claimed']);
  });
});
