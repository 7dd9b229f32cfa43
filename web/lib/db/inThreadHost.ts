// The engine side of the browser database on the page's own thread, for environments without
// workers (module tests under Node, browsers that refuse the worker). It speaks the very messages a
// worker would, copied the way `postMessage` copies them, so both roads behave alike.
import type { SqlJsStatic } from 'sql.js';
import { EngineHost, type EnginePort, type HostMessage, type PageMessage } from './engineHost';
import { loadSqlEngine } from './sqlEngine';

export interface InThreadOptions {
  engine?: () => Promise<SqlJsStatic>;
  indexedDB?: IDBFactory;
  localStorage: boolean;
  now?: () => Date;
}

export function inThreadPort(options: InThreadOptions): EnginePort {
  let deliver: (message: HostMessage) => void = () => undefined;
  const host = new EngineHost((message) => {
    const copy = structuredClone(message);
    queueMicrotask(() => deliver(copy));
  }, {
    engine: options.engine ?? loadSqlEngine,
    indexedDB: options.indexedDB,
    localStorage: options.localStorage,
    now: options.now,
  });
  return {
    post(message: PageMessage) {
      const copy = structuredClone(message);
      queueMicrotask(() => host.receive(copy));
    },
    listen(handler) {
      deliver = handler;
    },
    close() {
      deliver = () => undefined;
    },
  };
}
