// The database of the web application outside the desktop window: SQLite compiled to WebAssembly
// (sql.js), held whole in memory by a dedicated worker that also saves its file image to IndexedDB
// and journals the committed statements there until an image holds them (engineHost.ts,
// imageStore.ts, journalStore.ts). This is the page's side of it: it claims the tab, forwards the
// statements, tells the user about storage problems, and keeps what is not durable yet.
//
// A committed write is answered only once it is durable (the journal in IndexedDB holds it): a page
// told that a sale is recorded never loses it to a crash. A page that closes before that cannot wait
// for the journal: the browser stops its worker (and drops any IndexedDB write of a page that goes
// away) at once. So the page keeps, in order, every statement that changed the database and is not
// durable yet, and when it is hidden or closed writes that list to local storage, which the browser
// keeps even then. The next load replays it after the saved image and the journal, each statement
// with the clock it had.
import type { SqlJsStatic } from 'sql.js';
import { type BrowserMigration, type JournalEntry, type Stamped, type StampedExecute } from './engineCore';
import {
  errorFromShape,
  SAVE_DELAY_MS,
  type EnginePort,
  type ErrorShape,
  type GroupAnswer,
  type HostMessage,
  type OpenedAnswer,
  type PageMessage,
  type SavePhase,
  type WorkerFailure,
} from './engineHost';
import { JournalStore } from './journalStore';
import { LeaseKeeper, type LeaseEvent, type LeaseRequest } from './leaseKeeper';
import { IMAGE_SET_ASIDE_MESSAGE, SAVE_FAILED_MESSAGE, raiseDbNotice, setDatabaseHeld, setWaitingForLease } from './notices';
import { startEngineWorker, startLeaseWorker, takeEarlyEngineWorker, takeEarlyLeaseWorker, type StartedWorker } from './earlyStart';
import { JOURNAL_KEY } from './storageKeys';
import {
  claimTabLock,
  OTHER_TAB_MESSAGE,
  tabHoldsLease,
  tabIdentity,
  tabLostLease,
  tabRefused,
  type TabLockState,
} from './tabLock';
import { stopReturningLease } from './returningTab';
import type { DbBackend, DbExecuteResult, DbGroupResult, DbRow, DbStatement, DbValue, StatementOptions } from './types';

export { compile, type BrowserMigration, type CompiledStatement, type JournalEntry } from './engineCore';
export { SAVE_DELAY_MS };
export type { EnginePort, WorkerFailure } from './engineHost';

export const SAVE_WARNING = 'No se pudo persistir BD en localStorage:';

export { JOURNAL_KEY };
/** Prefix of the keys under which a journal that could not be replayed is kept aside. */
export const REFUSED_JOURNAL_KEY = 'qelo:db:v1:pendiente:sin-aplicar';

/** Beyond this many unsaved statements (saves keep failing) the page stops keeping them. */
export const JOURNAL_LIMIT = 5_000;

let registry: BrowserMigration[] = [];

/** Replaces the migrations that a load applies (in the given, ascending, order). */
export function registerMigrations(migrations: readonly BrowserMigration[]): void {
  registry = [...migrations];
}

export interface SaveReport {
  phase: SavePhase;
  /** Position of the last statement the image holds. */
  position: number;
}

export interface BrowserDatabaseOptions {
  /** The engine, for the database run on this thread (module tests); a worker loads its own. */
  engine?: () => Promise<SqlJsStatic>;
  /** IndexedDB for the database run on this thread; none means nothing is saved there. */
  indexedDB?: IDBFactory;
  /** The page's local storage; none means no journal and no image of an earlier version. */
  local?: () => Storage;
  /**
   * Claims the tab before the database opens (tabLock.ts): what the page knows of the origin's
   * Web Lock ('none', the lease alone deciding, when it answers nothing).
   */
  claimTab?: () => Promise<TabLockState | void>;
  /** The identity under which this page holds the lease (a tab's own, kept across reloads, by default). */
  tabId?: string;
  /** Where the engine runs: a worker (the default in a browser) or this thread. */
  runIn?: 'worker' | 'thread';
  /** The road to the engine, instead of the one `runIn` gives (tests that hold the engine). */
  enginePort?: () => EnginePort;
  saveDelayMs?: number;
  /** Bytes of image per millisecond of quiet before a save (see SAVE_QUIET_BYTES_PER_MS). */
  saveQuietBytesPerMs?: number;
  /** Opens a copy of this image instead of the stored one (tests and benchmarks start from it). */
  seed?: Uint8Array;
  /**
   * Address of the migrated empty database the build ships: a first start opens it instead of
   * running every migration (those it lacks still run).
   */
  emptyImage?: string;
  /** Told when a save starts and ends (a benchmark or a test watches the saves with it). */
  onSave?: (report: SaveReport) => void;
  now?: () => Date;
}

interface Pending {
  /** The statements of the call (one, or a group's), whose stamps come with the answer. */
  statements: Array<{ sql: string; params: DbValue[] }>;
  /** Its statements are kept already (its answer waits until they are durable). */
  kept?: boolean;
  /** The parts of the rows of a read answered in parts, as they came. */
  parts?: unknown[][];
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

function pageLocalStorage(): (() => Storage) | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : () => localStorage;
  } catch {
    return undefined;
  }
}

/** The engine's worker: the one the page started at its first line (earlyStart.ts), else a new one. */
function workerPort(): EnginePort {
  const worker = takeEarlyEngineWorker() ?? startEngineWorker();
  return {
    post: (message) => worker.post(message),
    listen(handler) {
      worker.listen(
        (data) => handler(data as HostMessage),
        (event) => handler({ t: 'worker-error', message: event.message || 'El proceso de la base de datos se detuvo.' }),
      );
    },
    close: () => worker.terminate(),
  };
}

async function threadPort(options: BrowserDatabaseOptions, local: boolean): Promise<EnginePort> {
  const { inThreadPort } = await import('./inThreadHost');
  const indexedDB = 'indexedDB' in options ? options.indexedDB : pageIndexedDb();
  return inThreadPort({ engine: options.engine, indexedDB, localStorage: local, now: options.now });
}

function pageIndexedDb(): IDBFactory | undefined {
  try {
    return typeof indexedDB === 'undefined' ? undefined : indexedDB;
  } catch {
    return undefined;
  }
}

/** The tab's lease, kept off the engine's thread (leaseKeeper.ts). */
interface TabLease {
  /** Whether the lease is held (false where IndexedDB cannot be used: there is none). */
  held: boolean;
  stop(): void;
}

/**
 * Claims the lease for `tab`, in a worker of its own when `inWorker` (else on this thread), and
 * keeps it renewed until the page goes away, when it is marked so. While another tab's lease runs
 * out the user is told that the app is opening. Rejects with `OTHER_TAB_MESSAGE` when another tab
 * holds the database and is alive; `lost` is called if another tab takes it later. The page hears
 * each outcome (`setDatabaseHeld`) as it comes, long before the database has opened. `lock` is what
 * the page knows of the origin's Web Lock (tabLock.ts), which follows the lease.
 */
async function claimLease(
  tab: string,
  lock: TabLockState,
  inWorker: boolean,
  indexedDB: IDBFactory | undefined,
  lost: () => void,
): Promise<TabLease> {
  let worker: StartedWorker | undefined;
  if (inWorker) {
    try {
      worker = takeEarlyLeaseWorker() ?? startLeaseWorker();
    } catch {
      // Refused: the lease is kept on this thread.
    }
  }
  let keeper: LeaseKeeper | undefined;
  let post: (request: LeaseRequest) => void = () => undefined;
  const claimed = new Promise<boolean>((resolve, reject) => {
    const hear = (event: LeaseEvent) => {
      if (event.t === 'waiting') {
        setWaitingForLease(true);
        return;
      }
      setWaitingForLease(false);
      // Claimed or refused: the start page's keeping of a returning tab's lease has done its part.
      stopReturningLease();
      if (event.t === 'claimed') {
        tabHoldsLease(lock);
        resolve(event.held);
      } else if (event.t === 'refused') {
        tabRefused(lock);
        setDatabaseHeld(false);
        reject(new Error(OTHER_TAB_MESSAGE));
      } else {
        tabLostLease();
        setDatabaseHeld(false);
        lost();
      }
    };
    const onlyFree = lock === 'elsewhere';
    if (worker) {
      const running = worker;
      // A worker that cannot start leaves the lease to this thread.
      running.listen((data) => hear(data as LeaseEvent), () => {
        running.terminate();
        if (keeper) return;
        keeper = indexedDB ? new LeaseKeeper(new JournalStore(indexedDB), tab, hear) : undefined;
        if (keeper) void keeper.claim(onlyFree);
        else resolve(false);
      });
      post = (request) => running.post(request);
      post({ t: 'claim', tab, onlyFree });
    } else if (indexedDB) {
      keeper = new LeaseKeeper(new JournalStore(indexedDB), tab, hear);
      void keeper.claim(onlyFree);
    } else {
      resolve(false);
    }
  });
  let held: boolean;
  try {
    held = await claimed;
  } catch (error) {
    worker?.terminate();
    throw error;
  }
  // Held, or there is none to hold (no IndexedDB, so no journal to guard): the database is this tab's.
  setDatabaseHeld(true);
  const release = () => (keeper ? keeper.release() : post({ t: 'release' }));
  // Gone for good (not kept for going back): the lease is marked so, for this tab to take it back
  // at once if it loads again, and another tab a few seconds later.
  if (held && typeof window !== 'undefined') {
    window.addEventListener('pagehide', (event) => {
      if (!event.persisted) release();
    });
  }
  return {
    held,
    stop: () => {
      keeper?.stop();
      post({ t: 'stop' });
      worker?.terminate();
    },
  };
}

/** Reads the journal that an earlier page load left, or none. */
function readJournal(local: (() => Storage) | undefined): { entries: JournalEntry[]; text: string | null } {
  let text: string | null = null;
  try {
    text = local?.().getItem(JOURNAL_KEY) ?? null;
    const parsed = JSON.parse(text ?? 'null') as { entradas?: unknown } | null;
    if (Array.isArray(parsed?.entradas)) return { entries: parsed.entradas as JournalEntry[], text };
  } catch {
    // Unreadable: nothing to replay.
  }
  return { entries: [], text };
}

export class BrowserDatabase implements DbBackend {
  private readonly pending = new Map<number, Pending>();
  private calls = 0;
  /** Statements that changed the database and are not durable yet (in no saved image, not in the journal), in order. */
  private unsaved: JournalEntry[] = [];
  /** Some statements were dropped from `unsaved`: a journal would miss them until this position is durable. */
  private journalBrokenUntil = 0;
  /** Position of the last statement whose answer reached the page. */
  private position = 0;
  /** Position of the last statement a saved image holds. */
  private savedPosition = 0;
  /** Position up to which every statement is durable, in a saved image or in the journal. */
  private durablePosition = 0;
  /** A journal is in local storage and must go once a saved image holds it. */
  private journalStored = false;
  /** The database was migrated, moved or replayed when it opened, and no save has ended since. */
  private firstSaveDue = false;
  /** The last save failed and the user was told; cleared by the next save that works. */
  private saveFailing = false;
  private waiters: Array<{ position: number; image: boolean; resolve: () => void; reject?: (error: Error) => void }> = [];
  /** Whether this database is saved anywhere (IndexedDB was available when it opened). */
  private saves = false;
  /** The worker is gone: every call fails with this. */
  private broken: Error | undefined;
  /** The tab's lease, when one is kept (none for a database opened from a seed). */
  private lease: TabLease | undefined;

  private constructor(
    private readonly port: EnginePort,
    private readonly local: (() => Storage) | undefined,
    private readonly options: BrowserDatabaseOptions,
    readonly runsIn: 'worker' | 'thread',
  ) {
    port.listen((message) => this.receive(message));
  }

  /** Tab claimed, engine loaded, stored image opened (or a new database), journal replayed, migrations applied. */
  static async load(options: BrowserDatabaseOptions = {}): Promise<BrowserDatabase> {
    const lock = (await (options.claimTab ?? claimTabLock)()) ?? 'none';
    const tabId = options.tabId ?? tabIdentity();
    const local = 'local' in options ? options.local : pageLocalStorage();
    const journal = readJournal(local);
    const wantsWorker = (options.runIn ?? (typeof Worker === 'function' ? 'worker' : 'thread')) === 'worker';
    // The lease first: what is read after it is what no other tab will change. A database opened
    // from a seed is saved nowhere and holds none.
    let lostBeforeOpen = false;
    let opened: BrowserDatabase | undefined;
    const lease = options.seed
      ? undefined
      : await claimLease(tabId, lock, wantsWorker && !options.enginePort, 'indexedDB' in options ? options.indexedDB : pageIndexedDb(), () => {
          if (opened) opened.leaseLost();
          else lostBeforeOpen = true;
        });
    const tab = lease?.held ? { id: tabId } : undefined;
    try {
      opened = await BrowserDatabase.open(options, local, journal, tab, wantsWorker);
    } catch (error) {
      lease?.stop();
      throw error;
    }
    opened.lease = lease;
    if (lostBeforeOpen) opened.leaseLost();
    return opened;
  }

  private static async open(
    options: BrowserDatabaseOptions,
    local: (() => Storage) | undefined,
    journal: { entries: JournalEntry[]; text: string | null },
    tab: { id: string } | undefined,
    wantsWorker: boolean,
  ): Promise<BrowserDatabase> {
    if (options.enginePort) return BrowserDatabase.start(options.enginePort(), local, options, journal, tab, 'thread');
    if (wantsWorker) {
      let port: EnginePort | undefined;
      try {
        port = workerPort();
      } catch {
        // The browser refuses the worker: the engine runs on this thread instead.
      }
      if (port) {
        try {
          return await BrowserDatabase.start(port, local, options, journal, tab, 'worker');
        } catch (error) {
          if (!(error instanceof WorkerUnavailable)) throw error;
        }
      }
    }
    return BrowserDatabase.start(await threadPort(options, local !== undefined), local, options, journal, tab, 'thread');
  }

  private static async start(
    port: EnginePort,
    local: (() => Storage) | undefined,
    options: BrowserDatabaseOptions,
    journal: { entries: JournalEntry[]; text: string | null },
    tab: { id: string } | undefined,
    runsIn: 'worker' | 'thread',
  ): Promise<BrowserDatabase> {
    const instance = new BrowserDatabase(port, local, options, runsIn);
    let opened: OpenedAnswer;
    try {
      opened = await instance.call<OpenedAnswer>({
        t: 'open',
        id: 0,
        migrations: registry,
        journal: journal.entries,
        saveDelayMs: options.saveDelayMs,
        saveQuietBytesPerMs: options.saveQuietBytesPerMs,
        seed: options.seed,
        emptyImage: options.emptyImage,
        tab,
      });
    } catch (error) {
      port.close();
      throw error;
    }
    instance.position = opened.position;
    instance.savedPosition = opened.base;
    instance.durablePosition = opened.durable;
    instance.journalStored = journal.text !== null;
    instance.firstSaveDue = opened.saveDue;
    if (opened.journalRefused) {
      instance.setJournalAside(journal.text);
    } else {
      instance.unsaved = journal.entries.filter((entry) => entry.n > opened.durable && entry.n <= opened.position);
    }
    if (opened.migration) instance.unsaved.push(opened.migration);
    if (opened.setAsideKey) raiseDbNotice('image-set-aside', IMAGE_SET_ASIDE_MESSAGE);
    instance.saves = opened.saves;
    if (opened.saves) instance.flushWhenPageHides();
    return instance;
  }

  async select<T = DbRow>(sql: string, params: readonly DbValue[] = [], options: StatementOptions = {}): Promise<T[]> {
    const answer = await this.call<{ rows: T[] } & Stamped>({ t: 'select', id: 0, sql, params: [...params], ...relaxed(options) });
    return answer.rows;
  }

  async execute(sql: string, params: readonly DbValue[] = [], options: StatementOptions = {}): Promise<DbExecuteResult> {
    const answer = await this.call<StampedExecute>({ t: 'execute', id: 0, sql, params: [...params], ...relaxed(options) });
    return { rowsAffected: answer.rowsAffected, lastInsertId: answer.lastInsertId };
  }

  /** A transaction's statements in one message to the engine, run there in order. */
  async runGroup(statements: readonly DbStatement[]): Promise<DbGroupResult> {
    const answer = await this.call<GroupAnswer>({
      t: 'group',
      id: 0,
      statements: statements.map(({ sql, params, rows }) => ({ sql, params: [...params], rows })),
    });
    const answers = answer.answers as DbGroupResult['answers'];
    return answer.failure ? { answers, failure: { error: errorFromShape(answer.failure) } } : { answers };
  }

  /**
   * Stops talking to the engine: every later call fails. The app never closes its database (it
   * lives as long as the page); module tests close each one they open so it cannot act later.
   */
  close(): void {
    this.broken ??= new Error('La base de datos se cerró.');
    this.lease?.stop();
    this.port.close();
  }

  /** Another tab took the lease: the engine refuses what is not durable yet, and everything after. */
  private leaseLost(): void {
    if (!this.broken) this.port.post({ t: 'lost' });
  }

  transactionState(open: boolean): void {
    this.port.post({ t: 'transaction', open });
  }

  /** Asks for a save at once (a write still waiting for its timer is saved now). */
  saveNow(): void {
    this.port.post({ t: 'flush' });
  }

  /** Resolves once every statement answered so far is durable: in a saved image or in the journal. */
  whenSaved(): Promise<void> {
    return this.waitFor(false);
  }

  /** Resolves once a saved image holds every statement answered so far. */
  whenImageSaved(): Promise<void> {
    return this.waitFor(true);
  }

  /**
   * Saves at once and resolves when a saved image holds every statement answered so far; rejects
   * when a save fails meanwhile. A database that is saved nowhere has nothing to wait for.
   */
  whenDurable(): Promise<void> {
    if (!this.saves) return Promise.resolve();
    const done = new Promise<void>((resolve, reject) => {
      this.waiters.push({ position: this.position, image: true, resolve, reject });
    });
    this.saveNow();
    this.wakeWaiters();
    return done;
  }

  private waitFor(image: boolean): Promise<void> {
    const waiter = { position: this.position, image, resolve: () => undefined as void };
    const done = new Promise<void>((resolve) => (waiter.resolve = resolve));
    this.waiters.push(waiter);
    this.wakeWaiters();
    return done;
  }

  private wakeWaiters(): void {
    this.waiters = this.waiters.filter((waiter) => {
      const reached = waiter.image ? this.savedPosition : this.durablePosition;
      if (this.firstSaveDue || waiter.position > reached) return true;
      waiter.resolve();
      return false;
    });
  }

  private call<T>(message: PageMessage): Promise<T> {
    if (this.broken) return Promise.reject(this.broken);
    this.calls += 1;
    const id = this.calls;
    return new Promise<T>((resolve, reject) => {
      const statements =
        message.t === 'group' ? message.statements : 'sql' in message ? [{ sql: message.sql, params: message.params }] : [];
      this.pending.set(id, { statements, resolve: resolve as (value: unknown) => void, reject });
      this.port.post({ ...message, id } as PageMessage);
    });
  }

  private receive(message: HostMessage | WorkerFailure): void {
    switch (message.t) {
      case 'rows': {
        const call = this.pending.get(message.id);
        if (call) (call.parts ??= []).push(message.rows);
        return;
      }
      case 'result': {
        const value = message.value as (Stamped & { stamps?: undefined; rows?: unknown[] }) | GroupAnswer;
        const call = this.settle(message.id, value.stamps ?? [value as Stamped]);
        // The parts of its rows came before it, in order.
        if (call?.parts && 'rows' in value) value.rows = ([] as unknown[]).concat(...call.parts, value.rows ?? []);
        call?.resolve(value);
        return;
      }
      case 'committed': {
        const call = this.pending.get(message.id);
        if (call) {
          this.keepStatements(call, 'stamps' in message ? message.stamps : [message.stamp]);
          call.kept = true;
        }
        return;
      }
      case 'failure': {
        const call = this.settle(message.id, [message.error.stamp]);
        call?.reject(errorFromShape(message.error));
        return;
      }
      case 'ask':
        this.answerStorage(message);
        return;
      case 'save':
        this.saveReported(message.phase, message.position, message.error);
        return;
      case 'journaled':
        this.becameDurable(message.position);
        return;
      case 'lost':
        // Another tab has the database now: this one must not go on as if it still had it.
        this.lease?.stop();
        this.broken = new Error(OTHER_TAB_MESSAGE);
        for (const call of this.pending.values()) call.reject(this.broken);
        this.pending.clear();
        raiseDbNotice('other-tab', OTHER_TAB_MESSAGE);
        return;
      case 'worker-error':
        this.broken = new WorkerUnavailable(message.message);
        for (const call of this.pending.values()) call.reject(this.broken);
        this.pending.clear();
    }
  }

  /** Forgets the call and keeps its statement (and the held control before it) when it changed the database. */
  private settle(id: number, stamps: Array<Stamped | undefined>): Pending | undefined {
    const call = this.pending.get(id);
    this.pending.delete(id);
    if (call && !call.kept) this.keepStatements(call, stamps);
    return call;
  }

  /** Keeps what each statement of the call changed: `stamps[i]` is the stamp of its i-th statement. */
  private keepStatements(call: Pending, stamps: ReadonlyArray<Stamped | undefined>): void {
    stamps.forEach((stamp, i) => {
      // Transaction control the engine held back until this first change of its transaction.
      // (Answers of committed writes wait until they are durable, so they may arrive after later ones.)
      for (const entry of stamp?.before ?? []) {
        this.position = Math.max(this.position, entry.n);
        this.keep(entry);
      }
      const statement = call.statements[i];
      if (stamp?.n !== undefined && statement) {
        this.position = Math.max(this.position, stamp.n);
        this.keep({ n: stamp.n, sql: statement.sql, params: statement.params, at: stamp.at ?? Date.now() });
      }
    });
  }

  private keep(entry: JournalEntry): void {
    // A committed write is answered once durable: nothing left to keep for it.
    if (entry.n <= this.durablePosition) return;
    this.unsaved.push(entry);
    if (this.unsaved.length > JOURNAL_LIMIT) {
      this.journalBrokenUntil = entry.n;
      this.unsaved = [];
    }
  }

  private saveReported(phase: SavePhase, position: number, error: ErrorShape | undefined): void {
    if (phase === 'done') {
      this.firstSaveDue = false;
      this.saveFailing = false;
      this.savedPosition = Math.max(this.savedPosition, position);
      this.becameDurable(position);
    } else if (phase === 'failed') {
      console.warn(SAVE_WARNING, errorFromShape(error ?? { message: 'desconocido' }));
      // The user hears once per stretch of failures: while the browser keeps refusing, every later
      // write fails the same way, and a notice they closed must not come back until a save has
      // worked again and a new failure starts. The browser's own words (a full disk says so only in
      // the error's name) go with it, for the notice's detail.
      if (!this.saveFailing) raiseDbNotice('save-failed', SAVE_FAILED_MESSAGE, error && textOfShape(error));
      this.saveFailing = true;
      // Whoever waits for this very save hears that it failed instead of waiting on.
      this.waiters = this.waiters.filter((waiter) => {
        if (!waiter.reject) return true;
        waiter.reject(new Error(SAVE_FAILED_MESSAGE));
        return false;
      });
    }
    this.options.onSave?.({ phase, position });
  }

  private becameDurable(position: number): void {
    this.durablePosition = Math.max(this.durablePosition, position);
    this.unsaved = this.unsaved.filter((entry) => entry.n > this.durablePosition);
    if (this.journalBrokenUntil <= this.durablePosition) this.journalBrokenUntil = 0;
    if (this.journalStored && this.unsaved.length === 0) this.removeJournal();
    this.wakeWaiters();
  }

  private answerStorage(message: Extract<HostMessage, { t: 'ask' }>): void {
    try {
      const storage = this.local?.();
      if (!storage) throw new Error('Este navegador no ofrece almacenamiento local.');
      let value: string | null = null;
      if (message.op === 'getItem') value = storage.getItem(message.key);
      else if (message.op === 'setItem') storage.setItem(message.key, message.value ?? '');
      else storage.removeItem(message.key);
      this.port.post({ t: 'answer', id: message.id, value });
    } catch (error) {
      const shape = error instanceof Error || error instanceof DOMException ? { message: error.message, name: error.name } : { message: String(error) };
      this.port.post({ t: 'answer', id: message.id, error: shape });
    }
  }

  /**
   * Writes the statements that no saved image holds yet to local storage, where the next load
   * finds them even if this page is gone before its save ends.
   */
  private writeJournal(): void {
    if (!this.local || this.unsaved.length === 0 || this.journalBrokenUntil > this.durablePosition) return;
    try {
      this.local().setItem(JOURNAL_KEY, JSON.stringify({ entradas: this.unsaved }));
      this.journalStored = true;
    } catch (error) {
      console.warn(SAVE_WARNING, error);
    }
  }

  private removeJournal(): void {
    try {
      this.local?.().removeItem(JOURNAL_KEY);
      this.journalStored = false;
    } catch {
      // It holds only statements that a saved image has; the next load skips them.
    }
  }

  private setJournalAside(text: string | null): void {
    if (text === null) return;
    const key = `${REFUSED_JOURNAL_KEY}:${(this.options.now?.() ?? new Date()).toISOString()}`;
    try {
      this.local?.().setItem(key, text);
      this.local?.().removeItem(JOURNAL_KEY);
      this.journalStored = false;
    } catch {
      // Left where it is; a later load refuses it again.
    }
    console.warn(SAVE_WARNING, new Error(`Cambios sin aplicar guardados aparte en ${key}`));
  }

  // When the page is hidden or closed: save at once, and keep what is unsaved where it survives.
  private flushWhenPageHides(): void {
    if (typeof window === 'undefined' || typeof document === 'undefined') return;
    const flush = () => {
      if (this.broken) return;
      this.saveNow();
      this.writeJournal();
    };
    window.addEventListener('pagehide', flush);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') flush();
    });
  }
}

/** The member of a statement's message for a write durable with the next one. */
function relaxed(options: StatementOptions): { laterDurable?: true } {
  return options.durableWithNext ? { laterDurable: true } : {};
}

/** The worker could not run (its script failed to load): the engine runs on the page's thread. */
class WorkerUnavailable extends Error {}

/** "QuotaExceededError: The quota has been exceeded.": the name where it tells more than "Error". */
function textOfShape(shape: ErrorShape): string {
  return shape.name && shape.name !== 'Error' && !shape.message.includes(shape.name) ? `${shape.name}: ${shape.message}` : shape.message;
}
