// Entry of the small worker that keeps the tab's lease on the browser database (leaseKeeper.ts):
// a thread of its own, which no statement of the engine's worker can hold up.
import { JournalStore } from './journalStore';
import { LeaseKeeper, type LeaseEvent, type LeaseRequest } from './leaseKeeper';

interface WorkerScope {
  indexedDB?: IDBFactory;
  postMessage(message: LeaseEvent): void;
  onmessage: ((event: MessageEvent<LeaseRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
let keeper: LeaseKeeper | undefined;

scope.onmessage = ({ data }) => {
  if (data.t === 'claim') {
    if (keeper || !scope.indexedDB) {
      scope.postMessage({ t: 'claimed', held: false });
      return;
    }
    keeper = new LeaseKeeper(new JournalStore(scope.indexedDB), data.tab, (event) => scope.postMessage(event));
    void keeper.claim(data.onlyFree);
  } else if (data.t === 'release') {
    keeper?.release();
  } else {
    keeper?.stop();
  }
};
