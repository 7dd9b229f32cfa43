// Entry of the dedicated worker that holds the browser database (engineHost.ts): the page talks to
// it with messages only.
import { EngineHost, type PageMessage } from './engineHost';
import { loadSqlEngine } from './sqlEngine';

interface WorkerScope {
  indexedDB?: IDBFactory;
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent<PageMessage>) => void) | null;
}

const scope = self as unknown as WorkerScope;
const host = new EngineHost((message) => scope.postMessage(message), {
  engine: loadSqlEngine,
  indexedDB: scope.indexedDB,
  localStorage: true,
});
scope.onmessage = (event) => host.receive(event.data);
