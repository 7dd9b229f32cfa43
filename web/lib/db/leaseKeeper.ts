// The tab's lease on the browser database (tabLock.ts, journalStore.ts): taken before the database
// opens and renewed every second for as long as the tab holds it. It runs where no SQL runs (a small
// worker of its own, or the page's thread where there are no workers), so that no statement, however
// long it holds the engine, keeps the lease from being renewed. The engine still checks the lease in
// the same IndexedDB transaction as every journal write: a tab that lost it makes nothing durable,
// whenever it hears of the loss.
//
// A tab that finds another tab's lease does not give up at once: a tab that crashed or was killed
// leaves a lease that nobody renews, and it lapses within a few seconds. The new tab watches it: if
// it is renewed, its holder is alive and the new tab is refused; if it runs out, the new tab takes it.
import { JournalStore, LEASE_RENEW_MS, type Lease } from './journalStore';

/** How often a tab waiting for a lease looks at it again (a live holder renews it every second). */
export const LEASE_WATCH_MS = 500;

export type LeaseEvent =
  /** Another tab's lease stands: waiting to see whether it runs out. */
  | { t: 'waiting' }
  /** The lease is this tab's (`held` false: IndexedDB cannot be used, so there is none to hold). */
  | { t: 'claimed'; held: boolean }
  /** Another tab holds the database and is alive. */
  | { t: 'refused' }
  /** Another tab took the lease after this one had it. */
  | { t: 'lost' };

export interface LeaseClock {
  now(): number;
  setTimeout(work: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** The globals, looked up at each call (tests replace them). */
const realClock: LeaseClock = {
  now: () => Date.now(),
  setTimeout: (work, ms) => setTimeout(work, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class LeaseKeeper {
  private timer: unknown;
  private stopped = false;
  private released = false;
  private held = false;

  constructor(
    private readonly store: JournalStore,
    private readonly tab: string,
    private readonly tell: (event: LeaseEvent) => void,
    private readonly clock: LeaseClock = realClock,
  ) {}

  /**
   * Takes the lease (`takeOver`: no other tab of the origin can be alive) or, while another tab's
   * lease stands, waits until it is renewed (refused) or runs out (taken). Tells the outcome.
   */
  async claim(takeOver: boolean): Promise<void> {
    let seen: Lease | undefined;
    try {
      for (;;) {
        if (this.stopped) return;
        if (await this.store.claim(this.tab, takeOver, this.clock.now())) break;
        const lease = await this.store.lease();
        if (!lease) continue;
        if (seen && (lease.pestana !== seen.pestana || lease.hasta !== seen.hasta)) {
          this.tell({ t: 'refused' });
          return;
        }
        if (!seen) this.tell({ t: 'waiting' });
        seen = lease;
        const left = Math.max(0, lease.hasta - this.clock.now()) + 1;
        await new Promise<void>((resolve) => this.clock.setTimeout(resolve, Math.min(LEASE_WATCH_MS, left)));
      }
    } catch {
      // Where IndexedDB fails, the journal does too: there is nothing to guard.
      this.tell({ t: 'claimed', held: false });
      return;
    }
    this.held = true;
    this.tell({ t: 'claimed', held: true });
    this.scheduleRenewal();
  }

  /**
   * The page goes away: the lease goes at once, so that a new tab need not wait for it. A page
   * that comes back (kept for going back) takes it again at its next renewal if nobody took it.
   */
  release(): void {
    if (!this.held || this.stopped) return;
    this.released = true;
    void this.store.release(this.tab).catch(() => undefined);
  }

  /** Renews no more (the database was closed); the lease lapses by itself. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== undefined) this.clock.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private scheduleRenewal(): void {
    if (this.stopped) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = undefined;
      this.store.renew(this.tab, this.released, this.clock.now()).then(
        (held) => {
          if (held) {
            this.scheduleRenewal();
          } else if (!this.stopped) {
            this.stop();
            this.tell({ t: 'lost' });
          }
        },
        () => this.scheduleRenewal(),
      );
    }, LEASE_RENEW_MS);
  }
}

/** What the page says to the keeper when it runs in a worker of its own. */
export type LeaseRequest = { t: 'claim'; tab: string; takeOver: boolean } | { t: 'release' } | { t: 'stop' };
