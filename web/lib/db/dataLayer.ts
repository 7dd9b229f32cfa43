// The data layer proper: one shared handle per page load, the write event, the settings store
// and transactions, over whichever back end `open` gives. index.ts builds the page's instance.
import type { DbBackend, DbExecuteResult, DbHandle, DbValue } from './types';

/** Plain window event raised after writes; the query cache refreshes every view on it. */
export const DB_WRITE_EVENT = 'qelo:db-write';

/** A burst of writes yields one event this long after its first write. */
export const WRITE_EVENT_DELAY_MS = 120;

/** Text of the error when enforcement cannot be switched off (a transaction is open on the connection). */
export const FOREIGN_KEYS_STAY_ON_MESSAGE =
  'No se pudo suspender la verificación de referencias: hay una transacción abierta en la base de datos.';

/** Text of the error of a transaction handle used after its transaction ended. */
export const TRANSACTION_ENDED_MESSAGE = 'La transacción ya terminó: no se puede seguir usando.';

export interface DataLayer {
  /** The shared handle; the first call opens the back end, a failed opening is forgotten. */
  db(): Promise<DbHandle>;
  /** The stored text of a setting, or null when the key has no row or a NULL value. */
  getConfig(clave: string): Promise<string | null>;
  /** Inserts or replaces a setting, stamping `updated_at`. */
  setConfig(clave: string, valor: string): Promise<void>;
  /**
   * Runs `fn` inside one SQLite transaction: every statement made through the handle it gets
   * commits together or not at all. If `fn` throws or any of its statements fails, everything is
   * rolled back and the error reaches the caller unchanged. Meanwhile every other call of the
   * page waits, so `fn` must use only the handle it is given (a `db()` handle or another
   * `transaction` awaited inside `fn` would wait for `fn` itself).
   */
  transaction<T>(fn: (tx: DbHandle) => Promise<T> | T): Promise<T>;
  /**
   * Runs `fn` alone on the connection, outside any transaction, with foreign-key enforcement off,
   * and turns enforcement back on afterwards: for replacing whole tables, where clearing one must
   * not cascade into another. `fn` groups its statements with its own savepoints; a savepoint it
   * leaves open is committed when it returns and rolled back when it throws. Every other call of
   * the page waits meanwhile, and nothing is saved half-way.
   */
  withoutForeignKeys<T>(fn: (h: DbHandle) => Promise<T>): Promise<T>;
}

export interface DataLayerOptions {
  /** Opens the back end. */
  open: () => Promise<DbBackend>;
  /** Where the write event is dispatched: the page's window unless told otherwise. */
  eventTarget?: () => EventTarget | undefined;
}

const pageWindow = (): EventTarget | undefined => (typeof window === 'undefined' ? undefined : window);

// Quoted text and comments, blanked before looking at a statement's words.
const QUOTED_OR_COMMENT = /'(?:[^']|'')*'|"(?:[^"]|"")*"|`[^`]*`|\[[^\]]*\]|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)/g;

/**
 * Whether a statement sent through `select` changes rows: an INSERT, UPDATE, DELETE or REPLACE
 * (usually with RETURNING, such as a counter advanced and read in one statement), or one behind
 * a WITH clause. Such a select counts as a write like any execute.
 */
export function selectWrites(sql: string): boolean {
  const text = sql.replace(QUOTED_OR_COMMENT, ' ');
  const first = /^[\s(;]*([A-Za-z]+)/.exec(text)?.[1]?.toUpperCase();
  if (first === 'INSERT' || first === 'UPDATE' || first === 'DELETE' || first === 'REPLACE') return true;
  return first === 'WITH' && /\bRETURNING\b/i.test(text);
}

export function createDataLayer({ open, eventTarget = pageWindow }: DataLayerOptions): DataLayer {
  const gate = new TransactionGate();
  let backend: DbBackend | undefined;
  let handle: DbHandle | undefined;
  let opening: Promise<DbHandle> | undefined;
  let writeEventPending = false;

  // A throttle, not a debounce: the first write of a burst arms the timer, later ones fold into it.
  function scheduleWriteEvent(): void {
    const target = eventTarget();
    if (!target || writeEventPending) return;
    writeEventPending = true;
    setTimeout(() => {
      writeEventPending = false;
      target.dispatchEvent(new Event(DB_WRITE_EVENT));
    }, WRITE_EVENT_DELAY_MS);
  }

  function withWriteEvent(opened: DbBackend): DbHandle {
    return {
      select: async <T>(sql: string, params: readonly DbValue[] = []) => {
        const rows = await gate.shared(() => opened.select<T>(sql, params));
        if (selectWrites(sql)) scheduleWriteEvent();
        return rows;
      },
      execute: async (sql: string, params: readonly DbValue[] = []) => {
        const result = await gate.shared(() => opened.execute(sql, params));
        scheduleWriteEvent();
        return result;
      },
    };
  }

  function db(): Promise<DbHandle> {
    if (handle) return Promise.resolve(handle);
    opening ??= open().then(
      (opened) => {
        backend = opened;
        handle = withWriteEvent(opened);
        return handle;
      },
      (error: unknown) => {
        opening = undefined;
        throw error;
      },
    );
    return opening;
  }

  async function getConfig(clave: string): Promise<string | null> {
    const rows = await (await db()).select<{ valor: string | null }>(
      'SELECT valor FROM configuracion WHERE clave = $1',
      [clave],
    );
    return rows[0]?.valor ?? null;
  }

  async function setConfig(clave: string, valor: string): Promise<void> {
    await (await db()).execute(
      'INSERT INTO configuracion (clave, valor, updated_at)\n' +
        'VALUES ($1, $2, CURRENT_TIMESTAMP)\n' +
        'ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor, updated_at = CURRENT_TIMESTAMP',
      [clave, valor],
    );
  }

  async function transaction<T>(fn: (tx: DbHandle) => Promise<T> | T): Promise<T> {
    await db();
    const opened = backend as DbBackend;
    const result = await gate.exclusive(() => runTransaction(opened, fn));
    if (result.wrote) scheduleWriteEvent();
    return result.value;
  }

  async function withoutForeignKeys<T>(fn: (h: DbHandle) => Promise<T>): Promise<T> {
    await db();
    const opened = backend as DbBackend;
    const result = await gate.exclusive(() => runWithoutForeignKeys(opened, fn));
    if (result.wrote) scheduleWriteEvent();
    return result.value;
  }

  return { db, getConfig, setConfig, transaction, withoutForeignKeys };
}

async function runWithoutForeignKeys<T>(
  backend: DbBackend,
  fn: (h: DbHandle) => Promise<T>,
): Promise<{ value: T; wrote: boolean }> {
  const session = new OpenTransaction(backend);
  // Marked as a transaction for the back end: savepoints are open transactions to SQLite.
  backend.transactionState?.(true);
  try {
    await backend.execute('PRAGMA foreign_keys = OFF');
    try {
      // The pragma does nothing inside a transaction; going on would let deletes cascade.
      const [estado] = await backend.select<{ foreign_keys: number }>('PRAGMA foreign_keys');
      if (Number(estado?.foreign_keys) !== 0) throw new Error(FOREIGN_KEYS_STAY_ON_MESSAGE);
      let value: T;
      try {
        value = await fn(session.handle);
      } catch (error) {
        await session.settle();
        session.end();
        await backend.execute('ROLLBACK').catch(() => undefined);
        throw error;
      }
      await session.settle();
      session.end();
      // "No transaction is active" is the usual answer: `fn` released its savepoints.
      await backend.execute('COMMIT').catch(() => undefined);
      return { value, wrote: session.wrote };
    } finally {
      await backend.execute('PRAGMA foreign_keys = ON');
    }
  } finally {
    backend.transactionState?.(false);
  }
}

async function runTransaction<T>(
  backend: DbBackend,
  fn: (tx: DbHandle) => Promise<T> | T,
): Promise<{ value: T; wrote: boolean }> {
  const tx = new OpenTransaction(backend);
  backend.transactionState?.(true);
  try {
    await backend.execute('BEGIN IMMEDIATE');
    try {
      const value = await fn(tx.handle);
      await tx.settle();
      tx.throwIfFailed();
      await backend.execute('COMMIT');
      return { value, wrote: tx.wrote };
    } catch (error) {
      await tx.settle();
      // After some errors SQLite has rolled back by itself; the error that matters is the first.
      await backend.execute('ROLLBACK').catch(() => undefined);
      throw error;
    } finally {
      tx.end();
    }
  } finally {
    backend.transactionState?.(false);
  }
}

/** The handle given to a transaction's function, and what it learns about its statements. */
class OpenTransaction {
  wrote = false;
  private failure: { error: unknown } | undefined;
  private ended = false;
  private readonly inFlight = new Set<Promise<unknown>>();
  readonly handle: DbHandle;

  constructor(backend: DbBackend) {
    this.handle = {
      select: <T>(sql: string, params: readonly DbValue[] = []) =>
        this.track(async () => {
          const rows = await backend.select<T>(sql, params);
          if (selectWrites(sql)) this.wrote = true;
          return rows;
        }),
      execute: (sql: string, params: readonly DbValue[] = []) =>
        this.track(async (): Promise<DbExecuteResult> => {
          const result = await backend.execute(sql, params);
          this.wrote = true;
          return result;
        }),
    };
  }

  private track<R>(call: () => Promise<R>): Promise<R> {
    if (this.ended) return Promise.reject(new Error(TRANSACTION_ENDED_MESSAGE));
    const running = call().catch((error: unknown) => {
      this.failure ??= { error };
      throw error;
    });
    const settled: Promise<unknown> = running.then(
      () => this.inFlight.delete(settled),
      () => this.inFlight.delete(settled),
    );
    this.inFlight.add(settled);
    return running;
  }

  /** Waits for statements that `fn` started without awaiting, so none lands after COMMIT. */
  async settle(): Promise<void> {
    while (this.inFlight.size > 0) await Promise.all(this.inFlight);
  }

  /** A statement that failed dooms the transaction even when `fn` caught its error. */
  throwIfFailed(): void {
    if (this.failure) throw this.failure.error;
  }

  end(): void {
    this.ended = true;
  }
}

/**
 * Ordinary calls run side by side; a transaction runs alone. A transaction first waits for the
 * calls already running, and calls that arrive while one is queued or open wait until it ends.
 */
class TransactionGate {
  private running = 0;
  private queued = 0;
  private lastTransaction: Promise<void> = Promise.resolve();
  private drainWaiters: Array<() => void> = [];

  async shared<T>(call: () => Promise<T>): Promise<T> {
    while (this.queued > 0) await this.lastTransaction;
    this.running += 1;
    try {
      return await call();
    } finally {
      this.running -= 1;
      if (this.running === 0) this.drainWaiters.splice(0).forEach((wake) => wake());
    }
  }

  async exclusive<T>(body: () => Promise<T>): Promise<T> {
    const previous = this.lastTransaction;
    let finished!: () => void;
    this.lastTransaction = new Promise<void>((resolve) => (finished = resolve));
    this.queued += 1;
    try {
      await previous;
      if (this.running > 0) await new Promise<void>((resolve) => this.drainWaiters.push(resolve));
      return await body();
    } finally {
      this.queued -= 1;
      finished();
    }
  }
}
