// The broadcast channels of one browser's origin, for tests of the tabs' lease (leaseKeeper.ts): a
// message posted on one channel reaches every other open channel of the same name a moment later, as
// the browser delivers it (a task of its own, not a timer). A channel can be made deaf, as the
// worker of a page that froze or died: it neither hears nor says anything.
import type { LeaseChannel, LeaseTalk } from '../leaseKeeper';

export interface TestLeaseChannel extends LeaseChannel {
  /** Hears and says nothing while true. */
  deaf: boolean;
  /** Every message this channel posted, in order. */
  readonly posted: LeaseTalk[];
}

export interface LeaseChannels {
  /** A new channel, open until closed. */
  open(): TestLeaseChannel;
  /**
   * A stand-in for the global `BroadcastChannel` whose channels are this hub's (the last one made
   * is `latest`).
   */
  readonly BroadcastChannel: new (name: string) => TestLeaseChannel;
  readonly latest: TestLeaseChannel | undefined;
}

export function leaseChannels(): LeaseChannels {
  const open = new Set<TestLeaseChannel>();
  let latest: TestLeaseChannel | undefined;

  function channel(): TestLeaseChannel {
    const made: TestLeaseChannel = {
      deaf: false,
      posted: [],
      onmessage: null,
      postMessage(message) {
        if (made.deaf || !open.has(made)) return;
        made.posted.push(message);
        for (const other of open) {
          if (other === made) continue;
          setImmediate(() => {
            if (open.has(other) && !other.deaf) other.onmessage?.({ data: structuredClone(message) });
          });
        }
      },
      close() {
        open.delete(made);
      },
    };
    open.add(made);
    latest = made;
    return made;
  }

  return {
    open: channel,
    BroadcastChannel: function BroadcastChannel() {
      return channel();
    } as unknown as new (name: string) => TestLeaseChannel,
    get latest() {
      return latest;
    },
  };
}
