// The side of the browser database that holds the engine: it answers the page's statements and
// saves the database image, in a dedicated worker so that neither a query, an export nor a save
// ever holds up the page (or, where there are no workers, on the page's thread through the same
// messages). Everything it needs from the page (local storage, which workers lack) it asks for.
//
// Saving: a write starts (or restarts) a 300 ms timer; when it fires, the image is exported and
// written in one durable transaction. One save at a time: writes made meanwhile are in the next
// save, which starts as soon as the running one ends. Never inside a transaction: the image would
// carry half of it; the end of the transaction schedules the save.
//
// Until an image holds them, the statements that changed the database are also written to a
// journal in IndexedDB (journalStore.ts) the moment they are committed: a few records in a database
// of their own, durable in milliseconds whatever the size of the database. A committed write is
// answered only once it is durable, so a page told that a sale is recorded never loses it to a
// crash. Each commit's journal write starts at once, never behind another write or a save (IndexedDB
// keeps them in order), and a save waits for the journal writes under way before it exports, so that
// the export, which holds this thread, never delays their answers.
import type { SqlJsStatic } from 'sql.js';
import {
  EngineDatabase,
  StampedError,
  type BrowserMigration,
  type JournalEntry,
  type LiveImage,
  type Stamped,
  type StampedExecute,
} from './engineCore';
import {
  DbImageStore,
  imageInSlices,
  isSqliteImage,
  OtherHistory,
  type LocalImageStorage,
  type SaveLineage,
  type StoredImage,
} from './imageStore';
import { JournalStore, LeaseLost } from './journalStore';
import { OTHER_TAB_MESSAGE, randomId } from './tabLock';
import type { DbValue } from './types';

export const SAVE_DELAY_MS = 300;

/**
 * Writing a large image to disk slows every other write to the browser's storage while it lasts
 * (the journal's too, so the confirmation of the next sale): a large database is saved once its
 * writes pause for longer, a millisecond of quiet per this many bytes of image (10 s at 100 MB).
 * The journal keeps every write durable meanwhile.
 */
export const SAVE_QUIET_BYTES_PER_MS = 10_000;

/** However short the pauses, an image is saved once this many statements follow the saved one. */
export const SAVE_AFTER_STATEMENTS = 2_000;

/**
 * A transaction that changes more than this many statements (a restore of years of a shop) is
 * not journaled: its statements would take more memory than the database, and more time to write
 * than its image. From then on nothing is journaled until an image holds every statement left out;
 * the commit is answered once that image is saved.
 */
export const JOURNAL_LIMIT_IN_TRANSACTION = 5_000;

/**
 * A write answered before it is durable (`laterDurable`) is journaled with the next write, or on its
 * own after this long when none comes.
 */
export const LATER_DURABLE_MS = 1_000;

/**
 * A read of many rows is answered in parts of about this many values each, a message per part:
 * the page takes each in (a task of its own) in a few milliseconds, where thousands of rows in one
 * message held a slow computer's page for a tenth of a second (4 916 customers at five years).
 */
export const VALUES_PER_PART = 10_000;

/** An error as it crosses from the engine to the page: its text, and the stamp of its statement. */
export interface ErrorShape {
  message: string;
  /** The error's name where it tells something (a storage quota exceeded). */
  name?: string;
  stamp?: Stamped;
}

export type PageMessage =
  | {
      t: 'open';
      id: number;
      migrations: BrowserMigration[];
      journal: JournalEntry[];
      saveDelayMs?: number;
      saveQuietBytesPerMs?: number;
      /** An image to open instead of the stored one. */
      seed?: Uint8Array;
      /** Address of the migrated empty database, opened when none is stored. */
      emptyImage?: string;
      /** The identity under which the tab holds the lease (taken by the page, see leaseKeeper.ts). */
      tab?: { id: string };
    }
  /** Another tab took the lease: nothing more is made durable here. */
  | { t: 'lost' }
  /** `laterDurable`: answered once run, and made durable with the next write (see StatementOptions). */
  | { t: 'select'; id: number; sql: string; params: DbValue[]; laterDurable?: true }
  | { t: 'execute'; id: number; sql: string; params: DbValue[]; laterDurable?: true }
  | { t: 'group'; id: number; statements: Array<{ sql: string; params: DbValue[]; rows: boolean }> }
  | { t: 'transaction'; open: boolean }
  | { t: 'flush' }
  | { t: 'answer'; id: number; value?: string | null; error?: ErrorShape }
  /**
   * Sent ahead of `open` on a start where nothing is stored: the migrated empty database at this
   * address will be opened, so its fetch starts now.
   */
  | { t: 'prefetch'; emptyImage: string };

export interface OpenedAnswer {
  /** Position of the last statement the loaded image held. */
  base: number;
  /** Position reached after replaying the journal (equal to `base` when nothing was replayed). */
  position: number;
  /** Position up to which every statement is durable (in the image or the journal in IndexedDB). */
  durable: number;
  /** The journal did not follow on from the image and was not replayed. */
  journalRefused: boolean;
  setAsideKey?: string;
  /** There is storage to save to (none in module tests that keep the database in memory). */
  saves: boolean;
  /** The opened database differs from the stored image (migrated, moved or replayed): a save is due. */
  saveDue: boolean;
  /** The migrations that ran at this opening, as a journal entry (none when none ran). */
  migration?: JournalEntry;
}

export type SavePhase = 'start' | 'done' | 'failed';

/** What a group gave: the answers of the statements that ran, the failure that stopped it, and their stamps. */
export interface GroupAnswer {
  answers: unknown[];
  failure?: ErrorShape;
  stamps: Array<Stamped | undefined>;
}

export type HostMessage =
  | { t: 'result'; id: number; value: unknown }
  /** Rows of a read answered in parts, in order, before the `result` that holds the last of them. */
  | { t: 'rows'; id: number; rows: unknown[] }
  /**
   * The stamp of a committed write whose answer waits until it is durable: the page keeps its
   * statements meanwhile, in case it goes away first.
   */
  | { t: 'committed'; id: number; stamp: Stamped }
  /** The same for a group: the stamp of each statement that ran, in order. */
  | { t: 'committed'; id: number; stamps: Array<Stamped | undefined> }
  /** Every statement up to `position` is durable in the journal. */
  | { t: 'journaled'; position: number }
  | { t: 'failure'; id: number; error: ErrorShape }
  | { t: 'ask'; id: number; op: 'getItem' | 'setItem' | 'removeItem'; key: string; value?: string }
  | { t: 'save'; phase: SavePhase; position: number; error?: ErrorShape }
  /** Another tab took the database: nothing more is run or saved here. */
  | { t: 'lost' };

/** The worker stopped or never started (its script could not load, or it crashed). */
export interface WorkerFailure {
  t: 'worker-error';
  message: string;
}

/** The two ends of the road to the engine: a worker, or the same messages on this thread. */
export interface EnginePort {
  post(message: PageMessage): void;
  listen(handler: (message: HostMessage | WorkerFailure) => void): void;
  close(): void;
}

export interface HostEnvironment {
  engine: () => Promise<SqlJsStatic>;
  indexedDB?: IDBFactory;
  /** The page offers its local storage (through `ask` messages). */
  localStorage: boolean;
  now?: () => Date;
  /** The timers of the engine's thread (tests stand in a thread they can hold). */
  timers?: HostTimers;
}

export interface HostTimers {
  setTimeout(work: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: HostTimers = {
  setTimeout: (work, ms) => setTimeout(work, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The bytes of a database image at `url`, or null when it cannot be had (offline, not an image). */
async function fetchImage(url: string): Promise<Uint8Array | null> {
  try {
    const response = await fetch(url);
    if (!response.ok) return null;
    const bytes = new Uint8Array(await response.arrayBuffer());
    return isSqliteImage(bytes) ? bytes : null;
  } catch {
    return null;
  }
}

function errorShape(error: unknown): ErrorShape {
  if (error instanceof StampedError) return { message: error.message, stamp: error.stamp };
  if (error instanceof Error || error instanceof DOMException) return { message: error.message, name: error.name };
  return { message: String(error) };
}

/** The error an `ErrorShape` stands for. */
export function errorFromShape(shape: ErrorShape): Error {
  const error = new Error(shape.message);
  if (shape.name && shape.name !== 'Error') error.name = shape.name;
  return error;
}

export class EngineHost {
  private database: EngineDatabase | undefined;
  private store: DbImageStore | undefined;
  private saveDelayMs = SAVE_DELAY_MS;
  private saveQuietBytesPerMs = SAVE_QUIET_BYTES_PER_MS;
  private dirty = false;
  private transactionOpen = false;
  private timer: unknown;
  /** Writes answered before durable wait in `unjournaled` until this fires, or the next write. */
  private laterTimer: unknown;
  private saving = false;
  private saveAgain = false;
  /** A save found a transaction begun without telling (a bare BEGIN) open, and waits for its end. */
  private saveBlocked = false;
  private asked = 0;
  private journal: JournalStore | undefined;
  /** Statements answered but not yet written to the journal. */
  private unjournaled: JournalEntry[] = [];
  /** Journal writes under way, oldest first; IndexedDB completes them in that order. */
  private appending: Array<{ first: number; last: number }> = [];
  /** A save waits for the journal writes under way. */
  private saveAfterJournal = false;
  /** Answers of committed writes, sent once every statement up to `position` is durable. */
  private heldAnswers: Array<{ position: number; message: HostMessage }> = [];
  /** The identity under which this tab holds the lease, when it holds one. */
  private leaseTab: string | undefined;
  /** Which stored images a save may replace. */
  private lineage: SaveLineage | undefined;
  /** Another tab took the database. */
  private lost = false;
  /** The last save failed (and no save succeeded since). */
  private lastSaveFailed = false;
  /** Position up to which every statement is durable: in a saved image or in the journal. */
  private durablePosition = 0;
  /**
   * The last statement left out of the journal (`JOURNAL_LIMIT_IN_TRANSACTION`): until an image
   * holds it, the journal takes nothing, since it could not be replayed past the gap.
   */
  private journalGapUntil = 0;
  /** Position of the last statement the saved image holds. */
  private imagePosition = 0;
  private readonly answers = new Map<number, { resolve: (value: string | null) => void; reject: (error: Error) => void }>();
  /** The shipped empty database, fetched ahead (`prefetch`), by address. */
  private readonly prefetched = new Map<string, Promise<Uint8Array | null>>();

  constructor(
    private readonly send: (message: HostMessage) => void,
    private readonly environment: HostEnvironment,
  ) {}

  receive(message: PageMessage): void {
    switch (message.t) {
      case 'open':
        this.open(message).then(
          (value) => this.send({ t: 'result', id: message.id, value }),
          (error: unknown) => this.send({ t: 'failure', id: message.id, error: errorShape(error) }),
        );
        return;
      case 'select':
      case 'execute':
        this.run(message);
        return;
      case 'group':
        this.runGroup(message);
        return;
      case 'transaction':
        this.transactionOpen = message.open;
        if (!message.open) this.writeJournal();
        if (!message.open && this.dirty && this.timer === undefined) this.scheduleSave();
        return;
      case 'flush':
        this.clearTimer();
        if (!this.database?.inTransaction) this.writeJournal();
        this.requestSave();
        return;
      case 'lost':
        this.loseTab();
        return;
      case 'answer': {
        const waiting = this.answers.get(message.id);
        this.answers.delete(message.id);
        if (message.error) waiting?.reject(errorFromShape(message.error));
        else waiting?.resolve(message.value ?? null);
        return;
      }
      case 'prefetch':
        if (!this.prefetched.has(message.emptyImage)) this.prefetched.set(message.emptyImage, fetchImage(message.emptyImage));
    }
  }

  /** The shipped empty database at `url`: the copy fetched ahead, else fetched now. */
  private emptyImage(url: string): Promise<Uint8Array | null> {
    const ahead = this.prefetched.get(url);
    this.prefetched.clear();
    return ahead ?? fetchImage(url);
  }

  private async open(message: Extract<PageMessage, { t: 'open' }>): Promise<OpenedAnswer> {
    if (message.saveDelayMs !== undefined) this.saveDelayMs = message.saveDelayMs;
    if (message.saveQuietBytesPerMs !== undefined) this.saveQuietBytesPerMs = message.saveQuietBytesPerMs;
    const store = new DbImageStore({
      indexedDB: this.environment.indexedDB,
      local: this.environment.localStorage ? this.pageStorage() : undefined,
      now: this.environment.now,
    });
    // The engine compiles while the lease is taken and the image read.
    const loading = this.environment.engine();
    loading.catch(() => undefined);
    const journal = this.environment.indexedDB && !message.seed ? new JournalStore(this.environment.indexedDB) : undefined;
    // The page took the lease before it asked for the database; every journal write checks it.
    const leaseTab = journal ? message.tab?.id : undefined;
    const seeded: StoredImage | undefined = message.seed ? { bytes: message.seed, position: 0 } : undefined;
    // A first start: the migrated empty database the build ships, when it can be had; fetched while
    // the engine still compiles.
    const reading = (seeded ? Promise.resolve(seeded) : store.load()).then(async (stored) => {
      const shipped = stored.bytes === null && message.emptyImage ? await this.emptyImage(message.emptyImage) : null;
      return { stored, shipped };
    });
    const [engine, { stored, shipped }] = await Promise.all([loading, reading]);
    const image: StoredImage = shipped ? { ...stored, bytes: shipped } : stored;
    const kept = (await journal?.after(image.position).catch(() => [])) ?? [];
    const database = EngineDatabase.open(engine, image.bytes, image.position);
    let journalRefused = false;
    let migration: JournalEntry | null;
    try {
      // The statements kept in IndexedDB and those the page kept when it went away, once each.
      const byPosition = new Map<number, JournalEntry>();
      for (const entry of [...kept, ...message.journal]) if (entry.n > image.position) byPosition.set(entry.n, entry);
      const pending = [...byPosition.values()].sort((a, b) => a.n - b.n);
      // They follow on from the image they were kept against, or they are of no use: a gap, or an
      // image that was set aside, means another history.
      const follows = pending.every((entry, index) => entry.n === image.position + index + 1);
      if (pending.length > 0 && follows && !image.setAsideKey) {
        database.replay(pending, message.migrations);
      } else if (pending.length > 0) {
        journalRefused = true;
      }
      // Nothing beyond this point may stay in the journal: new statements take those positions.
      if (kept.some((entry) => entry.n > database.position)) await journal?.dropAbove(database.position).catch(() => undefined);
      this.lineage = { own: randomId(), known: { lineage: image.lineage, position: database.position } };
      migration = database.migrate(message.migrations);
    } catch (error) {
      database.close();
      throw error;
    }
    this.database = database;
    this.store = store;
    this.journal = journal;
    this.leaseTab = leaseTab;
    // Durable so far: the image, and what the journal in IndexedDB held right after it. What only
    // the page had kept (in local storage) goes into the journal now, with the migrations if any ran.
    const inJournal = new Set(kept.map((entry) => entry.n));
    this.durablePosition = image.position;
    this.imagePosition = image.position;
    while (inJournal.has(this.durablePosition + 1) && this.durablePosition < database.position) this.durablePosition += 1;
    if (!journalRefused) {
      this.unjournaled = message.journal.filter((entry) => entry.n > this.durablePosition && entry.n <= database.position);
    }
    if (migration) this.unjournaled.push(migration);
    this.writeJournal();
    if (image.fromLocalStorage) {
      this.dirty = true;
      void this.moveFromLocalStorage(database.position);
    } else if (database.position > image.position + (migration ? 1 : 0)) {
      // A replayed journal is safe only once an image holds it.
      this.dirty = true;
      this.requestSave();
    } else if (migration || shipped) {
      this.scheduleSave();
    }
    return {
      base: image.position,
      position: database.position,
      durable: this.durablePosition,
      journalRefused,
      setAsideKey: image.setAsideKey,
      saves: store.available,
      saveDue: store.available && (image.fromLocalStorage === true || database.position > image.position),
      migration: migration ?? undefined,
    };
  }

  /** Saves the image read from local storage to IndexedDB at once, then forgets the old copy. */
  private async moveFromLocalStorage(position: number): Promise<void> {
    const store = this.store as DbImageStore;
    this.dirty = false;
    this.saving = true;
    this.send({ t: 'save', phase: 'start', position });
    try {
      await store.save(this.exportImage(), position, { onlyIfNone: true, lineage: this.lineage });
      await store.forgetLocalImage();
      this.imageSaved(position);
      this.send({ t: 'save', phase: 'done', position });
    } catch (error) {
      this.dirty = true;
      this.send({ t: 'save', phase: 'failed', position, error: errorShape(error) });
    } finally {
      this.saving = false;
    }
    if (this.saveAgain) this.requestSave();
  }

  private run(message: Extract<PageMessage, { t: 'select' | 'execute' }>): void {
    const database = this.openDatabase(message.id);
    if (!database) return;
    const before = database.position;
    const later = message.laterDurable === true;
    const outcome = this.runStatement(database, message.sql, message.params, message.t === 'select', later);
    const answer: HostMessage =
      'error' in outcome
        ? { t: 'failure', id: message.id, error: outcome.error }
        : { t: 'result', id: message.id, value: outcome.value };
    if (later && database.position !== before && !database.inTransaction) {
      // Its journal entry waits for the next write's (one durable write for both), or for the timer.
      this.send(answer);
      this.scheduleSave();
      this.journalLater();
      return;
    }
    if (answer.t === 'result' && message.t === 'select' && database.position === before) this.sendRowsInParts(answer);
    this.answerChange(database, before, answer, answer.t === 'result', { stamp: outcome.stamp });
  }

  /**
   * Sends the rows of a read that changed nothing in parts (see VALUES_PER_PART), each but the
   * last in a message of its own; the answer keeps the last part.
   */
  private sendRowsInParts(answer: Extract<HostMessage, { t: 'result' }>): void {
    const value = answer.value as { rows: Array<Record<string, unknown>> };
    const { rows } = value;
    const width = Math.max(1, Object.keys(rows[0] ?? {}).length);
    const perPart = Math.max(1, Math.floor(VALUES_PER_PART / width));
    if (rows.length <= perPart) return;
    let start = 0;
    for (; rows.length - start > perPart; start += perPart) this.send({ t: 'rows', id: answer.id, rows: rows.slice(start, start + perPart) });
    answer.value = { ...value, rows: rows.slice(start) };
  }

  /** Journals what waits to be, after a moment, if no write has taken it along by then. */
  private journalLater(): void {
    if (this.laterTimer !== undefined) return;
    this.laterTimer = (this.environment.timers ?? globalTimers).setTimeout(() => {
      this.laterTimer = undefined;
      if (!this.database?.inTransaction) this.writeJournal();
    }, LATER_DURABLE_MS);
  }

  /**
   * Runs a group of statements in order, in this one task, stopping at the first failure: a
   * transaction's statements travel together instead of one message each.
   */
  private runGroup(message: Extract<PageMessage, { t: 'group' }>): void {
    const database = this.openDatabase(message.id);
    if (!database) return;
    const before = database.position;
    const answers: unknown[] = [];
    const stamps: Array<Stamped | undefined> = [];
    let failure: ErrorShape | undefined;
    for (const statement of message.statements) {
      const outcome = this.runStatement(database, statement.sql, statement.params, statement.rows);
      stamps.push(outcome.stamp);
      if ('error' in outcome) {
        failure = outcome.error;
        break;
      }
      const { value } = outcome;
      answers.push(statement.rows ? (value as { rows: unknown }).rows : { rowsAffected: (value as StampedExecute).rowsAffected, lastInsertId: (value as StampedExecute).lastInsertId });
    }
    const value: GroupAnswer = { answers, failure, stamps };
    this.answerChange(database, before, { t: 'result', id: message.id, value }, failure === undefined, { stamps });
  }

  private openDatabase(id: number): EngineDatabase | undefined {
    if (this.database && !this.lost) return this.database;
    const text = this.lost ? OTHER_TAB_MESSAGE : 'La base de datos no está abierta.';
    this.send({ t: 'failure', id, error: { message: text } });
    return undefined;
  }

  /** Runs one statement and queues the journal entries of what it changed. */
  private runStatement(
    database: EngineDatabase,
    sql: string,
    params: DbValue[],
    rows: boolean,
    laterDurable = false,
  ): { value: unknown; stamp?: Stamped } | { error: ErrorShape; stamp?: Stamped } {
    let outcome: { value: unknown; stamp?: Stamped } | { error: ErrorShape; stamp?: Stamped };
    try {
      const value = rows ? database.select(sql, params) : database.execute(sql, params);
      outcome = { value, stamp: value };
    } catch (error) {
      outcome = { error: errorShape(error), stamp: error instanceof StampedError ? error.stamp : undefined };
    }
    const { stamp } = outcome;
    // Transaction control held back until this first change of its transaction goes first.
    this.unjournaled.push(...(stamp?.before ?? []));
    if (stamp?.n !== undefined) this.unjournaled.push({ n: stamp.n, sql, params, at: stamp.at ?? Date.now() });
    if (database.inTransaction && this.unjournaled.length > JOURNAL_LIMIT_IN_TRANSACTION) this.leaveOutOfJournal();
    // Committed (a COMMIT, or a write outside a transaction): to the journal at once, unless it
    // goes along with the next write.
    if (!database.inTransaction && !laterDurable) this.writeJournal();
    return outcome;
  }

  /**
   * Sends the answer of statements that ran. One that committed a change and succeeded is
   * answered only once the journal holds it; the page keeps its statements meanwhile.
   */
  private answerChange(
    database: EngineDatabase,
    before: number,
    answer: HostMessage,
    succeeded: boolean,
    stamps: { stamp?: Stamped } | { stamps: Array<Stamped | undefined> },
  ): void {
    if (database.position === before) {
      this.send(answer);
      // A transaction that changed nothing takes no position, so its end would bring no save:
      // the statements that come while a save waits for it try again.
      if (this.saveBlocked) this.scheduleSave();
      return;
    }
    // Inside a transaction nothing is durable before the commit.
    if (succeeded && !database.inTransaction && this.journal && answer.t === 'result') {
      const plain = (stamp: Stamped | undefined): Stamped | undefined => stamp && { n: stamp.n, at: stamp.at, before: stamp.before };
      const committed: HostMessage =
        'stamps' in stamps
          ? { t: 'committed', id: answer.id, stamps: stamps.stamps.map(plain) }
          : { t: 'committed', id: answer.id, stamp: plain(stamps.stamp) ?? {} };
      this.send(committed);
      this.heldAnswers.push({ position: database.position, message: answer });
    } else {
      this.send(answer);
    }
    this.scheduleSave();
  }

  /**
   * Writes the statements not yet in the journal in one durable transaction of their own, started
   * at once: IndexedDB runs the journal's transactions in the order they were created.
   */
  private writeJournal(): void {
    const journal = this.journal;
    // Those a saved image holds already need no journal.
    this.unjournaled = this.unjournaled.filter((entry) => entry.n > this.durablePosition);
    if (this.journalGapUntil > this.durablePosition) this.leaveOutOfJournal();
    if (!journal || this.unjournaled.length === 0) return;
    const batch = this.unjournaled;
    this.unjournaled = [];
    const write = { first: (batch[0] as JournalEntry).n, last: (batch.at(-1) as JournalEntry).n };
    this.appending.push(write);
    journal.append(batch, this.leaseTab).then(
      () => this.appended(write, true),
      (error: unknown) => (error instanceof LeaseLost ? this.loseTab() : this.appended(write, false)),
    );
  }

  /** Drops the statements not journaled yet: only a saved image will hold them (see `journalGapUntil`). */
  private leaveOutOfJournal(): void {
    const last = this.unjournaled.at(-1);
    if (last) this.journalGapUntil = Math.max(this.journalGapUntil, last.n);
    this.unjournaled = [];
  }

  /** A committed answer waits for an image: the statements before it were left out of the journal. */
  private waitsForImage(): boolean {
    return this.journalGapUntil > this.durablePosition && this.heldAnswers.length > 0;
  }

  private appended(write: { first: number; last: number }, stored: boolean): void {
    this.appending = this.appending.filter((pending) => pending !== write);
    if (this.lost) return;
    if (stored) {
      // Durable only when nothing before it is missing (an earlier write may have failed).
      if (write.first <= this.durablePosition + 1 && write.last > this.durablePosition) {
        this.durablePosition = write.last;
        this.send({ t: 'journaled', position: write.last });
        this.releaseAnswers();
      }
    } else if (this.lastSaveFailed) {
      // Storage refuses everything (no room): the user was told at the failed save. The writes
      // are answered, and the next save comes as usual, not at once for every write.
      this.releaseAnswers(true);
      this.scheduleSave();
    } else {
      // Only a saved image can hold these statements now: save at once.
      this.dirty = true;
      this.clearTimer();
      this.saveAfterJournal = true;
    }
    if (this.appending.length === 0 && this.saveAfterJournal) {
      this.saveAfterJournal = false;
      this.requestSave();
    }
  }

  /** Sends the answers of the writes that are durable now (with `all`, every held answer). */
  private releaseAnswers(all = false): void {
    if (this.heldAnswers.length === 0) return;
    const ready = this.heldAnswers.filter((held) => all || held.position <= this.durablePosition);
    this.heldAnswers = this.heldAnswers.filter((held) => !ready.includes(held));
    for (const held of ready) this.send(held.message);
  }

  /**
   * Another tab holds the database now: the writes not yet durable are refused (their answers say
   * so), and nothing more is run, journaled or saved here.
   */
  private loseTab(): void {
    if (this.lost) return;
    this.lost = true;
    this.clearTimer();
    const refused = this.heldAnswers;
    this.heldAnswers = [];
    for (const held of refused) {
      const id = (held.message as { id: number }).id;
      this.send({ t: 'failure', id, error: { message: OTHER_TAB_MESSAGE } });
    }
    this.send({ t: 'lost' });
  }

  private clearTimer(): void {
    if (this.timer !== undefined) (this.environment.timers ?? globalTimers).clearTimeout(this.timer);
    this.timer = undefined;
  }

  /** Marks the database unsaved and (re)starts the save timer. */
  private scheduleSave(): void {
    this.dirty = true;
    this.saveBlocked = false;
    if (!this.store?.available) return;
    this.clearTimer();
    this.timer = (this.environment.timers ?? globalTimers).setTimeout(() => {
      this.timer = undefined;
      this.requestSave();
    }, this.quietBeforeSave());
  }

  /** How long writes must pause before the image is saved (see SAVE_QUIET_BYTES_PER_MS). */
  private quietBeforeSave(): number {
    const database = this.database;
    if (!database || database.position - this.imagePosition >= SAVE_AFTER_STATEMENTS) return this.saveDelayMs;
    return Math.max(this.saveDelayMs, Math.round(database.byteSize() / this.saveQuietBytesPerMs));
  }

  private requestSave(): void {
    const store = this.store;
    const database = this.database;
    // The page holds the connection for a transaction: the save waits for its end, unless the
    // page waits for this very save to hear that its commit is durable (a transaction left out
    // of the journal) and nothing is open in the engine, which the image's copy checks.
    if (!store?.available || !database || !this.dirty || (this.transactionOpen && !this.waitsForImage()) || this.lost) return;
    if (this.saving) {
      this.saveAgain = true;
      return;
    }
    // The image is taken on this thread: the answers of the journal writes under way go first.
    if (this.appending.length > 0) {
      this.saveAfterJournal = true;
      return;
    }
    const live = database.liveImage();
    let image: Uint8Array | undefined;
    try {
      if (!live) image = this.exportImage();
      else if (!database.idle()) throw new Error('transacción abierta');
    } catch {
      // A transaction begun without telling (a bare BEGIN) is open: its end brings the next try.
      this.saveBlocked = true;
      return;
    }
    const position = database.position;
    this.dirty = false;
    this.saveAgain = false;
    this.saving = true;
    if (image) {
      this.storeImage(store, image, position);
      return;
    }
    // Copied between statements: none waits for more than one slice of it.
    const unchanged = () => !this.lost && database.position === position && database.idle();
    imageInSlices(live as LiveImage, unchanged).then(
      (sliced) => {
        if (sliced) {
          this.storeImage(store, sliced, position);
          return;
        }
        // A write came in the middle: the copy is no image of either state. The save comes again
        // once the writes pause (the timer their own answers started).
        this.saving = false;
        this.saveAgain = false;
        this.dirty = true;
        if (!this.lost && this.timer === undefined) this.scheduleSave();
      },
      (error: unknown) => {
        this.dirty = true;
        this.lastSaveFailed = true;
        this.saveEnded({ t: 'save', phase: 'failed', position, error: errorShape(error) });
      },
    );
  }

  /** Writes the image of the database up to `position` to the store, and tells how it went. */
  private storeImage(store: DbImageStore, image: Uint8Array | Blob, position: number): void {
    this.send({ t: 'save', phase: 'start', position });
    store.save(image, position, { lineage: this.lineage }).then(
      () => {
        this.imageSaved(position);
        this.saveEnded({ t: 'save', phase: 'done', position });
      },
      (error: unknown) => {
        if (error instanceof OtherHistory) {
          // Another tab saved after this one opened: this copy must not replace its work.
          this.saving = false;
          this.loseTab();
          return;
        }
        // Still unsaved: the next write, or the page hiding, tries again. A write waiting for this
        // save (its journal write failed) is answered all the same: the page tells the user that
        // the changes could not be saved, and they stay in memory.
        this.dirty = true;
        this.lastSaveFailed = true;
        this.saveEnded({ t: 'save', phase: 'failed', position, error: errorShape(error) });
        this.releaseAnswers(true);
      },
    );
  }

  /** An image holding every statement up to `position` is stored: the journal lets them go. */
  private imageSaved(position: number): void {
    this.imagePosition = Math.max(this.imagePosition, position);
    this.lastSaveFailed = false;
    this.durablePosition = Math.max(this.durablePosition, position);
    this.releaseAnswers();
    void this.journal?.dropUpTo(position).catch(() => undefined);
  }

  private saveEnded(report: HostMessage): void {
    this.saving = false;
    this.send(report);
    if (this.saveAgain) this.requestSave();
  }

  private exportImage(): Uint8Array {
    return (this.database as EngineDatabase).export();
  }

  private pageStorage(): LocalImageStorage {
    const ask = (op: 'getItem' | 'setItem' | 'removeItem', key: string, value?: string) =>
      new Promise<string | null>((resolve, reject) => {
        this.asked += 1;
        this.answers.set(this.asked, { resolve, reject });
        this.send({ t: 'ask', id: this.asked, op, key, value });
      });
    return {
      getItem: (key) => ask('getItem', key),
      setItem: async (key, value) => {
        await ask('setItem', key, value);
      },
      removeItem: async (key) => {
        await ask('removeItem', key);
      },
    };
  }
}
