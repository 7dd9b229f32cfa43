// Entry of the dedicated worker that holds the browser database (engineHost.ts): the page talks to
// it with messages only.
import { EngineHost, type PageMessage } from './engineHost';
import { loadSqlEngine } from './sqlEngine';

interface WorkerScope {
  indexedDB?: IDBFactory;
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent<PageMessage>) => void) | null;
}

// The worker exists to run the engine: it starts fetching and compiling it at once, before the page
// asks for the database (a failure is tried again then).
loadSqlEngine().catch(() => undefined);

const scope = self as unknown as WorkerScope;
const host = new EngineHost((message) => scope.postMessage(message), {
  engine: loadSqlEngine,
  indexedDB: scope.indexedDB,
  localStorage: true,
});
scope.onmessage = (event) => host.receive(event.data);
