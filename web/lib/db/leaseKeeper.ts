// The tab's lease on the browser database (tabLock.ts, journalStore.ts): taken before the database
// opens and renewed every second for as long as the tab holds it. It runs where no SQL runs (a small
// worker of its own, or the page's thread where there are no workers), so that no statement, however
// long it holds the engine, keeps the lease from being renewed. The engine still checks the lease in
// the same IndexedDB transaction as every journal write: a tab that lost it makes nothing durable,
// whenever it hears of the loss.
//
// Whether the holder lives is told by the holder itself, not by the clock alone: a keeper that holds
// the lease answers every tab that asks after it on a broadcast channel of the origin, and a tab that
// finds another tab's lease takes it over only once that lease lapsed and its holder left its
// questions unanswered for a whole lease's time. Renewals that come late (a busy disk, a loaded
// machine) so never hand a living tab's database to another one; a tab that crashed or was killed
// answers nothing, and its lease is taken within a few seconds. The lease of a page that went away
// (closed, reloaded) is marked so: the same tab loading again takes it back at once, and another
// tab takes it once the mark runs out, without asking.
import { JournalStore, LEASE_MS, LEASE_RENEW_MS, sameLease, type Lease } from './journalStore';

/** How often a tab waiting for a lease looks at it again and asks its holder whether it lives. */
export const LEASE_WATCH_MS = 500;

/**
 * A holder that answers nothing for this long, from the first question, is gone (crashed, killed,
 * frozen): a living holder answers within moments, whatever holds up its renewals.
 */
export const LEASE_ASK_MS = LEASE_MS;

/** Name of the broadcast channel on which tabs ask after the holder of the lease. */
export const LEASE_CHANNEL = 'qelo:db:arriendo';

export type LeaseEvent =
  /** Another tab's lease stands: waiting to see whether its holder lives. */
  | { t: 'waiting' }
  /** The lease is this tab's (`held` false: IndexedDB cannot be used, so there is none to hold). */
  | { t: 'claimed'; held: boolean }
  /** Another tab holds the database and is alive. */
  | { t: 'refused' }
  /** Another tab took the lease after this one had it. */
  | { t: 'lost' };

/** What the keepers of one origin say to one another: a question after `tab`, or its answer. */
export type LeaseTalk = { t: 'ask'; tab: string } | { t: 'alive'; tab: string };

/** The part of a `BroadcastChannel` the keeper uses. */
export interface LeaseChannel {
  postMessage(message: LeaseTalk): void;
  onmessage: ((event: { data: LeaseTalk }) => void) | null;
  close(): void;
}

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

/** The origin's channel, where the browser has one (else the clock alone tells a lease's end). */
function realChannel(): LeaseChannel | undefined {
  try {
    return typeof BroadcastChannel === 'function' ? (new BroadcastChannel(LEASE_CHANNEL) as unknown as LeaseChannel) : undefined;
  } catch {
    return undefined;
  }
}

export class LeaseKeeper {
  private timer: unknown;
  private stopped = false;
  private held = false;
  /** Renewals go on: false once the page went away. */
  private renewing = true;
  private readonly channel: LeaseChannel | undefined;
  /** The holder this tab waits on, and whether it answered since this tab first asked. */
  private asking: { tab: string; answered: boolean } | undefined;
  /** Ends the wait between two looks at the lease (an answer comes, or the keeper stops). */
  private wake: (() => void) | undefined;
  /** The clock's reading at the moment a lease is written. */
  private readonly now = () => this.clock.now();

  constructor(
    private readonly store: JournalStore,
    private readonly tab: string,
    private readonly tell: (event: LeaseEvent) => void,
    private readonly clock: LeaseClock = realClock,
    channel: () => LeaseChannel | undefined = realChannel,
  ) {
    this.channel = channel();
    if (this.channel) this.channel.onmessage = ({ data }) => this.hear(data);
  }

  /**
   * Takes the lease or, while another tab's lease stands, waits until its holder shows it lives
   * (refused) or is gone (taken). `onlyFree`: another living page holds the origin's Web Lock, so
   * any other tab's lease is alive; only a free lease, or this tab's own, is taken. Tells the outcome.
   */
  async claim(onlyFree = false): Promise<void> {
    let seen: Lease | undefined;
    let askedAt: number | undefined;
    try {
      for (;;) {
        if (this.stopped) return;
        const { taken, lease } = await this.store.claim(this.tab, this.now);
        if (taken) break;
        if (this.stopped) return;
        if (!lease) continue;
        // Renewed, marked, taken by someone else, or answered: its holder, or a newer one, lives.
        if (onlyFree || (seen && !sameLease(seen, lease)) || (this.asking?.tab === lease.pestana && this.asking.answered)) {
          this.refuse();
          return;
        }
        if (!seen) this.tell({ t: 'waiting' });
        seen = lease;
        const now = this.clock.now();
        // A page that went away answers nothing; its mark says how long its tab may come back.
        let until = lease.hasta;
        if (!lease.saliendo && this.channel) {
          if (this.asking?.tab !== lease.pestana) this.asking = { tab: lease.pestana, answered: false };
          askedAt ??= now;
          this.channel.postMessage({ t: 'ask', tab: lease.pestana });
          until = Math.max(until, askedAt + LEASE_ASK_MS);
        }
        if (until <= now) {
          if (await this.store.takeOver(this.tab, lease, this.now)) break;
          // Changed meanwhile: the next look tells by whom.
          continue;
        }
        await this.pause(Math.min(LEASE_WATCH_MS, until - now + 1));
      }
    } catch {
      // Where IndexedDB fails, the journal does too: there is nothing to guard.
      this.asking = undefined;
      this.tell({ t: 'claimed', held: false });
      return;
    }
    this.asking = undefined;
    this.held = true;
    this.tell({ t: 'claimed', held: true });
    this.scheduleRenewal();
  }

  /**
   * The page goes away: its lease is marked so, for the same tab to take it back at once if it
   * loads again, and for another tab to take it a few seconds later without asking after it.
   * Nothing is renewed after it.
   */
  release(): void {
    if (!this.held || this.stopped) return;
    this.clearTimer();
    this.renewing = false;
    void this.store.release(this.tab, this.now).catch(() => undefined);
  }

  /** Renews no more and answers nobody (the database was closed, or the page is gone); the lease lapses by itself. */
  stop(): void {
    this.stopped = true;
    this.clearTimer();
    this.wake?.();
    this.channel?.close();
  }

  private hear(message: LeaseTalk): void {
    if (message.t === 'ask') {
      if (message.tab === this.tab && this.held && !this.stopped) this.channel?.postMessage({ t: 'alive', tab: this.tab });
    } else if (this.asking?.tab === message.tab) {
      this.asking.answered = true;
      this.wake?.();
    }
  }

  private refuse(): void {
    this.asking = undefined;
    this.stop();
    this.tell({ t: 'refused' });
  }

  private pause(ms: number): Promise<void> {
    return new Promise<void>((resolve) => {
      const handle = this.clock.setTimeout(() => done(), ms);
      const done = () => {
        this.clock.clearTimeout(handle);
        this.wake = undefined;
        resolve();
      };
      this.wake = done;
    });
  }

  private clearTimer(): void {
    if (this.timer !== undefined) this.clock.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private scheduleRenewal(): void {
    if (this.stopped || !this.renewing) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = undefined;
      if (!this.renewing) return;
      this.store.renew(this.tab, this.now).then(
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
export type LeaseRequest = { t: 'claim'; tab: string; onlyFree: boolean } | { t: 'release' } | { t: 'stop' };
