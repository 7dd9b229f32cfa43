// The SQLite engine of the browser database: sql.js with the WebAssembly file shipped in the build.
// Nothing is fetched from another host: if the shipped file cannot be loaded, the load fails.
import initSqlJs, { type SqlJsStatic } from 'sql.js';
import wasmUrl from 'sql.js/dist/sql-wasm.wasm?url';

let engine: Promise<SqlJsStatic> | undefined;

/** The page's one engine instance; a failed initialisation is forgotten so a later call retries. */
export function loadSqlEngine(): Promise<SqlJsStatic> {
  engine ??= initSqlJs({ locateFile: () => wasmUrl }).catch((error: unknown) => {
    engine = undefined;
    throw error;
  });
  return engine;
}
