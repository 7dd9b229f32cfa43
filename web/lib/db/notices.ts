// Problems of the browser's storage that the user must hear about. Some happen while the database
// loads, before any screen listens, so the latest of each kind is also kept for later readers.

/** Window event whose `detail` is a `DbNotice`. */
export const DB_NOTICE_EVENT = 'qelo:db-notice';

export const SAVE_FAILED_MESSAGE = 'No se pudieron guardar los cambios en este navegador';
/** Another tab of this browser holds the database: this one cannot open it, nor go on with it. */
export const OTHER_TAB_MESSAGE =
  'QELO App ya está abierta en otra pestaña de este navegador. Cerrala y recargá esta página para seguir acá.';
export const IMAGE_SET_ASIDE_MESSAGE =
  'Los datos guardados en este navegador no se pudieron abrir. Quedó una copia aparte y se empezó una base de datos nueva.';

export type DbNoticeKind = 'save-failed' | 'image-set-aside' | 'other-tab';

export interface DbNotice {
  kind: DbNoticeKind;
  message: string;
  /** The browser's or the engine's own text of the failure behind it, when there is one. */
  detail?: string;
}

const latest = new Map<DbNoticeKind, DbNotice>();

export function raiseDbNotice(kind: DbNoticeKind, message: string, detail?: string): void {
  const notice: DbNotice = detail ? { kind, message, detail } : { kind, message };
  latest.set(kind, notice);
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(DB_NOTICE_EVENT, { detail: notice }));
}

/** The latest notice of each kind raised during this page load. */
export function dbNotices(): DbNotice[] {
  return [...latest.values()];
}

/**
 * Window event raised when the page's database opens. A page whose first opening failed (another
 * tab held it) may open it later without anyone pressing a button: it then shows the app.
 */
export const DB_OPENED_EVENT = 'qelo:db-abierta';

/** Window event raised when the database starts or stops waiting for another tab's lease to run out. */
export const DB_OPENING_EVENT = 'qelo:db-abriendo';

let waitingForLease = false;

/** The database waits for the lease of a tab that is gone (crashed, killed) to run out before it opens. */
export function setWaitingForLease(waiting: boolean): void {
  if (waitingForLease === waiting) return;
  waitingForLease = waiting;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(DB_OPENING_EVENT));
}

export function isWaitingForLease(): boolean {
  return waitingForLease;
}

/**
 * Window event raised when this page learns whether it holds the database: it took the tab's lease
 * (which comes long before the database has opened), or another tab of this browser has it.
 */
export const DB_HELD_EVENT = 'qelo:db-tenida';

let held: boolean | undefined;

/** This page holds the database (`true`), or another tab does (`false`). */
export function setDatabaseHeld(value: boolean): void {
  if (held === value) return;
  held = value;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(DB_HELD_EVENT));
}

/** Whether this page holds the database; undefined until its first claim has been answered. */
export function isDatabaseHeld(): boolean | undefined {
  return held;
}
