// The data layer proper: one shared handle per page load, the write event, the settings store
// and transactions, over whichever back end `open` gives. index.ts builds the page's instance.
import { QUOTED_OR_COMMENT } from './engineCore';
import { DB_OPENED_EVENT } from './notices';
import type {
  DbBackend,
  DbExecuteResult,
  DbGroupHandle,
  DbGroupResult,
  DbHandle,
  DbRow,
  DbStatement,
  DbValue,
  StatementOptions,
} from './types';

/** Plain window event raised after writes; the query cache refreshes every view on it. */
export const DB_WRITE_EVENT = 'qelo:db-write';

/** A burst of writes yields one event this long after its first write. */
export const WRITE_EVENT_DELAY_MS = 120;

/** Text of the error when enforcement cannot be switched off (a transaction is open on the connection). */
export const FOREIGN_KEYS_STAY_ON_MESSAGE =
  'No se pudo suspender la verificación de referencias: hay una transacción abierta en la base de datos.';

/** Text of the error of a group of statements the back end answered only in part, giving no reason. */
export const GROUP_CUT_SHORT_MESSAGE = 'La base de datos no respondió a todas las sentencias enviadas juntas.';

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
   *
   * The statements reach the database in groups, in call order: one is sent when something waits
   * for its answer, together with every statement issued before it and in the same turn; BEGIN
   * goes with the first group and the statements nobody waited for go with COMMIT. A write whose
   * result `fn` does not need may so be issued without awaiting it (`void tx.execute(...)`): it
   * still commits or fails with the rest, and its answer can be read once the transaction has
   * resolved (`fn` may return the statement's promise inside an object): a function that awaits
   * nothing reaches the database in one call. After a failed statement nothing more of `fn` runs.
   */
  transaction<T>(fn: (tx: DbHandle) => Promise<T> | T): Promise<T>;
  /**
   * Runs `fn` alone on the connection, outside any transaction, with foreign-key enforcement off,
   * and turns enforcement back on afterwards: for replacing whole tables, where clearing one must
   * not cascade into another. `fn` groups its statements with its own savepoints; a savepoint it
   * leaves open is committed when it returns and rolled back when it throws. Every other call of
   * the page waits meanwhile, and nothing is saved half-way. Its handle also sends many statements
   * in one call (`runGroup`).
   */
  withoutForeignKeys<T>(fn: (h: DbGroupHandle) => Promise<T>): Promise<T>;
  /**
   * Resolves once every write made so far survives a reload of the page; rejects with the
   * reason when it cannot be saved. For work that must not be reported done before then.
   */
  whenDurable(): Promise<void>;
}

export interface DataLayerOptions {
  /** Opens the back end. */
  open: () => Promise<DbBackend>;
  /** Where the write event is dispatched: the page's window unless told otherwise. */
  eventTarget?: () => EventTarget | undefined;
}

const pageWindow = (): EventTarget | undefined => (typeof window === 'undefined' ? undefined : window);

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

/**
 * A failure of the back end as the callers get it: an Error whose message is the back end's own
 * text, unchanged. The desktop bridge rejects with its bare text and the browser engine with an
 * Error; a bare text reaches a page's error toast as a description to show as it stands, so the
 * bridge's English ("database is locked") would be shown instead of the app's Spanish sentence.
 */
export function asError(error: unknown): unknown {
  return typeof error === 'string' ? new Error(error) : error;
}

function rethrowAsError(error: unknown): never {
  throw asError(error);
}

/** `backend` whose every failure reaches the data layer as `asError` makes it. */
function withErrorObjects(backend: DbBackend): DbBackend {
  const { runGroup, transactionState, whenDurable } = backend;
  return {
    select: <T>(sql: string, params?: readonly DbValue[], options?: StatementOptions) =>
      backend.select<T>(sql, params, options).catch(rethrowAsError),
    execute: (sql: string, params?: readonly DbValue[], options?: StatementOptions) =>
      backend.execute(sql, params, options).catch(rethrowAsError),
    runGroup: runGroup
      ? async (statements) => {
          const result = await runGroup.call(backend, statements).catch(rethrowAsError);
          return result.failure ? { ...result, failure: { error: asError(result.failure.error) } } : result;
        }
      : undefined,
    transactionState: transactionState ? (isOpen) => transactionState.call(backend, isOpen) : undefined,
    whenDurable: whenDurable ? () => whenDurable.call(backend).catch(rethrowAsError) : undefined,
  };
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
      select: async <T>(sql: string, params: readonly DbValue[] = [], options?: StatementOptions) => {
        const rows = await gate.shared(() => opened.select<T>(sql, params, options));
        if (selectWrites(sql)) scheduleWriteEvent();
        return rows;
      },
      execute: async (sql: string, params: readonly DbValue[] = [], options?: StatementOptions) => {
        const result = await gate.shared(() => opened.execute(sql, params, options));
        scheduleWriteEvent();
        return result;
      },
    };
  }

  function db(): Promise<DbHandle> {
    if (handle) return Promise.resolve(handle);
    opening ??= open().then(
      (raw) => {
        const opened = withErrorObjects(raw);
        backend = opened;
        handle = withWriteEvent(opened);
        eventTarget()?.dispatchEvent(new Event(DB_OPENED_EVENT));
        return handle;
      },
      (error: unknown) => {
        opening = undefined;
        throw asError(error);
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

  async function withoutForeignKeys<T>(fn: (h: DbGroupHandle) => Promise<T>): Promise<T> {
    await db();
    const opened = backend as DbBackend;
    const result = await gate.exclusive(() => runWithoutForeignKeys(opened, fn));
    if (result.wrote) scheduleWriteEvent();
    return result.value;
  }

  async function whenDurable(): Promise<void> {
    await db();
    await backend?.whenDurable?.();
  }

  return { db, getConfig, setConfig, transaction, withoutForeignKeys, whenDurable };
}

async function runWithoutForeignKeys<T>(
  backend: DbBackend,
  fn: (h: DbGroupHandle) => Promise<T>,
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
  const tx = new BatchedTransaction(backend);
  backend.transactionState?.(true);
  try {
    try {
      const value = await fn(tx.handle);
      await tx.commit();
      return { value, wrote: tx.wrote };
    } catch (error) {
      // After some errors SQLite has rolled back by itself; the error that matters is the first.
      await tx.abandon();
      throw error;
    }
  } finally {
    backend.transactionState?.(false);
  }
}

/**
 * Runs a group on the back end: in one call where it can, else one call per statement. An answer
 * that stops short always says why: a back end that answered fewer statements than it got without
 * saying why failed all the same, for a transaction's groups and a session's alike.
 */
async function runGroup(backend: DbBackend, statements: readonly DbStatement[]): Promise<DbGroupResult> {
  if (backend.runGroup && statements.length > 1) {
    let result: DbGroupResult;
    try {
      result = await backend.runGroup(statements);
    } catch (error) {
      // The call itself failed (the bridge refused it as a whole): none of its statements ran.
      return { answers: [], failure: { error } };
    }
    if (!result.failure && result.answers.length < statements.length) return { ...result, failure: { error: new Error(GROUP_CUT_SHORT_MESSAGE) } };
    return result;
  }
  return runOneByOne(backend, statements);
}

/** Whether a statement of a group changes rows. */
const writes = (statement: DbStatement) => !statement.rows || selectWrites(statement.sql);

/** Runs a group one statement at a time, up to the first that fails. */
export async function runOneByOne(
  backend: Pick<DbBackend, 'select' | 'execute'>,
  statements: readonly DbStatement[],
): Promise<DbGroupResult> {
  const answers: DbGroupResult['answers'] = [];
  for (const { sql, params, rows } of statements) {
    try {
      answers.push(rows ? await backend.select<DbRow>(sql, params) : await backend.execute(sql, params));
    } catch (error) {
      return { answers, failure: { error } };
    }
  }
  return { answers };
}

/**
 * A statement's promise that tells its transaction when someone waits for it (`await`, `then`,
 * `catch`, `Promise.all`...): only then must the statement reach the database before the commit.
 */
class AwaitedStatement<T> extends Promise<T> {
  // Derived promises are plain ones: only the statement's own promise calls for a flush.
  static get [Symbol.species](): PromiseConstructor {
    return Promise;
  }

  private demand: (() => void) | undefined;

  constructor(
    executor: (resolve: (value: T) => void, reject: (error: unknown) => void) => void,
    demand: () => void,
  ) {
    super(executor);
    this.demand = demand;
  }

  override then<R1 = T, R2 = never>(
    onFulfilled?: ((value: T) => R1 | PromiseLike<R1>) | null,
    onRejected?: ((reason: unknown) => R2 | PromiseLike<R2>) | null,
  ): Promise<R1 | R2> {
    const demand = this.demand;
    this.demand = undefined;
    demand?.();
    return super.then(onFulfilled, onRejected);
  }
}

interface QueuedStatement {
  statement: DbStatement;
  resolve(answer: unknown): void;
  reject(error: unknown): void;
}

/**
 * The handle given to a transaction's function. Every statement through the desktop window's
 * bridge is a round trip, so the statements travel in groups: a statement waits in a queue until
 * someone waits for its answer, and then goes, in the same call, with every statement queued
 * before it (and with those issued in the same turn, such as the members of one `Promise.all`).
 * BEGIN goes with the first group, and the statements nobody waited for go with COMMIT. The order
 * on the connection is always the order of the calls.
 *
 * A failed statement dooms the transaction even when `fn` caught its error: nothing after it runs
 * (a statement that never ran rejects with the same error) and the transaction rejects with it.
 */
class BatchedTransaction {
  wrote = false;
  private failure: { error: unknown } | undefined;
  private ended = false;
  /** BEGIN has been sent (in the first group). */
  private beginSent = false;
  /** BEGIN succeeded: the end must roll back unless it commits. */
  private begun = false;
  private queue: QueuedStatement[] = [];
  private flushPending = false;
  /** The last group sent; groups go one after another, each after the previous one's answer. */
  private sending: Promise<void> = Promise.resolve();
  readonly handle: DbHandle;

  constructor(private readonly backend: DbBackend) {
    this.handle = {
      select: <T>(sql: string, params: readonly DbValue[] = []) => this.enqueue<T[]>(sql, params, true),
      execute: (sql: string, params: readonly DbValue[] = []) => this.enqueue<DbExecuteResult>(sql, params, false),
    };
  }

  private enqueue<R>(sql: string, params: readonly DbValue[], rows: boolean): Promise<R> {
    if (this.ended) return Promise.reject(new Error(TRANSACTION_ENDED_MESSAGE));
    let queued!: QueuedStatement;
    const answer = new AwaitedStatement<R>(
      (resolve, reject) => {
        queued = { statement: { sql, params, rows }, resolve: resolve as (answer: unknown) => void, reject };
      },
      () => this.scheduleFlush(),
    );
    // A statement nobody waits for is not an unhandled rejection: its failure reaches the caller
    // of the transaction. (Promise.prototype.then itself, so that this is no demand.)
    void Promise.prototype.then.call(answer, undefined, () => undefined);
    this.queue.push(queued);
    return answer;
  }

  /** Sends the queue once this turn's statements have joined it. */
  private scheduleFlush(): void {
    if (this.flushPending) return;
    this.flushPending = true;
    queueMicrotask(() => {
      this.flushPending = false;
      void this.flush();
    });
  }

  /** Sends what is queued, after the groups already sent, with `last` (COMMIT) at its end. */
  private flush(last?: string): Promise<void> {
    const items = this.queue.splice(0);
    const group = this.sending.then(() => this.send(items, last));
    this.sending = group;
    return group;
  }

  private async send(items: QueuedStatement[], last?: string): Promise<void> {
    if (this.failure) {
      for (const item of items) item.reject(this.failure.error);
      return;
    }
    const statements = items.map((item) => item.statement);
    const withBegin = !this.beginSent && (statements.length > 0 || last !== undefined);
    if (withBegin) statements.unshift({ sql: 'BEGIN IMMEDIATE', params: [], rows: false });
    if (last !== undefined) statements.push({ sql: last, params: [], rows: false });
    if (statements.length === 0) return;
    this.beginSent ||= withBegin;
    const { answers, failure } = await runGroup(this.backend, statements);
    if (withBegin && answers.length > 0) this.begun = true;
    if (failure) this.failure ??= failure;
    const offset = withBegin ? 1 : 0;
    items.forEach((item, k) => {
      const position = k + offset;
      if (failure && position >= answers.length) {
        item.reject(failure.error);
        return;
      }
      if (writes(item.statement)) this.wrote = true;
      item.resolve(answers[position]);
    });
  }

  /** Waits until no group is under way, including groups sent while waiting. */
  private async settle(): Promise<void> {
    for (let last = this.sending; ; last = this.sending) {
      await last;
      // A statement's answer may lead its awaiting code to queue and wait for another.
      await Promise.resolve();
      if (last === this.sending && !this.flushPending) return;
    }
  }

  /** Sends what is left with COMMIT; rejects with the first failure of any statement. */
  async commit(): Promise<void> {
    await this.settle();
    this.throwIfFailed();
    this.ended = true;
    // A function that ran no statement began nothing and has nothing to commit.
    if (!this.beginSent && this.queue.length === 0) return;
    await this.flush('COMMIT');
    this.throwIfFailed();
  }

  private throwIfFailed(): void {
    if (this.failure) throw this.failure.error;
  }

  /** Ends without committing: statements never sent are dropped, a begun transaction is rolled back. */
  async abandon(): Promise<void> {
    this.ended = true;
    await this.settle();
    const dropped = this.queue.splice(0);
    for (const item of dropped) item.reject(this.failure?.error ?? new Error(TRANSACTION_ENDED_MESSAGE));
    if (this.begun) await this.backend.execute('ROLLBACK').catch(() => undefined);
  }
}

/** The handle given to a transaction's function, and what it learns about its statements. */
class OpenTransaction {
  wrote = false;
  private failure: { error: unknown } | undefined;
  private ended = false;
  private readonly inFlight = new Set<Promise<unknown>>();
  readonly handle: DbGroupHandle;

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
      // A failed statement is the group's answer, not a failure of the call: the caller goes on.
      runGroup: (statements) =>
        this.track(async (): Promise<DbGroupResult> => {
          const result = await runGroup(backend, statements);
          if (statements.slice(0, result.answers.length).some(writes)) this.wrote = true;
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
