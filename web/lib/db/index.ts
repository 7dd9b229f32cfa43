// The data layer: the only road from the web application to its database. Inside the desktop
// window it speaks to the host's SQL bridge; in a plain browser it runs the in-browser database.
// Each back end is a module of its own, fetched only where it is used.
import { createDataLayer, DB_WRITE_EVENT } from './dataLayer';
import { findHostBridge } from './hostBridge';
import type { DbBackend } from './types';

export { DB_WRITE_EVENT };
export { DB_NOTICE_EVENT, DB_OPENED_EVENT, DB_OPENING_EVENT, dbNotices, isWaitingForLease, type DbNotice } from './notices';
export type { DbBackend, DbCell, DbExecuteResult, DbHandle, DbRow, DbValue } from './types';

/** True when the page runs inside the desktop window; settled once, when this module loads. */
export const IS_DESKTOP: boolean = findHostBridge() !== undefined;

/** The name under which the desktop host keeps (and has already opened) the database. */
export const DESKTOP_DATABASE = 'sqlite:qelo.db';

async function openBackend(): Promise<DbBackend> {
  if (IS_DESKTOP) {
    const { openDesktopDatabase } = await import('./sqlBridgeClient');
    return openDesktopDatabase(DESKTOP_DATABASE);
  }
  const [{ BrowserDatabase, registerMigrations }, { BROWSER_MIGRATIONS }, { EMPTY_IMAGE_URL }] = await Promise.all([
    import('./browserDatabase'),
    import('./migrations'),
    import('virtual:qelo-base-vacia'),
  ]);
  registerMigrations(BROWSER_MIGRATIONS);
  return BrowserDatabase.load({ emptyImage: EMPTY_IMAGE_URL ?? undefined });
}

const layer = createDataLayer({ open: openBackend });

export const db = layer.db;
export const getConfig = layer.getConfig;
export const setConfig = layer.setConfig;
export const transaction = layer.transaction;
export const withoutForeignKeys = layer.withoutForeignKeys;
export const whenDurable = layer.whenDurable;

/** The data layer's members in one frozen object, for modules that load it on demand. */
export const dbModule = Object.freeze({
  DB_WRITE_EVENT,
  IS_DESKTOP,
  db,
  getConfig,
  setConfig,
  transaction,
  withoutForeignKeys,
  whenDurable,
});
