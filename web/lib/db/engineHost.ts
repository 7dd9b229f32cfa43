// The side of the browser database that holds the engine: it answers the page's statements and
// saves the database image, in a dedicated worker so that neither a query, an export nor a save
// ever holds up the page (or, where there are no workers, on the page's thread through the same
// messages). Everything it needs from the page (local storage, which workers lack) it asks for.
//
// Saving: a write starts (or restarts) a 300 ms timer; when it fires, the image is exported and
// written in one durable transaction. One save at a time: writes made meanwhile are in the next
// save, which starts as soon as the running one ends. Never inside a transaction: the image would
// carry half of it; the end of the transaction schedules the save.
import type { SqlJsStatic } from 'sql.js';
import { EngineDatabase, StampedError, type BrowserMigration, type JournalEntry, type Stamped } from './engineCore';
import { DbImageStore, type LocalImageStorage, type StoredImage } from './imageStore';
import type { DbValue } from './types';

export const SAVE_DELAY_MS = 300;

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
      /** An image to open instead of the stored one. */
      seed?: Uint8Array;
    }
  | { t: 'select'; id: number; sql: string; params: DbValue[] }
  | { t: 'execute'; id: number; sql: string; params: DbValue[] }
  | { t: 'transaction'; open: boolean }
  | { t: 'flush' }
  | { t: 'answer'; id: number; value?: string | null; error?: ErrorShape };

export interface OpenedAnswer {
  /** Position of the last statement the loaded image held. */
  base: number;
  /** Position reached after replaying the journal (equal to `base` when nothing was replayed). */
  position: number;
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

export type HostMessage =
  | { t: 'result'; id: number; value: unknown }
  | { t: 'failure'; id: number; error: ErrorShape }
  | { t: 'ask'; id: number; op: 'getItem' | 'setItem' | 'removeItem'; key: string; value?: string }
  | { t: 'save'; phase: SavePhase; position: number; error?: ErrorShape };

export interface HostEnvironment {
  engine: () => Promise<SqlJsStatic>;
  indexedDB?: IDBFactory;
  /** The page offers its local storage (through `ask` messages). */
  localStorage: boolean;
  now?: () => Date;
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
  private dirty = false;
  private transactionOpen = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private saving = false;
  private saveAgain = false;
  private asked = 0;
  private readonly answers = new Map<number, { resolve: (value: string | null) => void; reject: (error: Error) => void }>();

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
      case 'transaction':
        this.transactionOpen = message.open;
        if (!message.open && this.dirty && this.timer === undefined) this.scheduleSave();
        return;
      case 'flush':
        this.clearTimer();
        this.requestSave();
        return;
      case 'answer': {
        const waiting = this.answers.get(message.id);
        this.answers.delete(message.id);
        if (message.error) waiting?.reject(errorFromShape(message.error));
        else waiting?.resolve(message.value ?? null);
      }
    }
  }

  private async open(message: Extract<PageMessage, { t: 'open' }>): Promise<OpenedAnswer> {
    if (message.saveDelayMs !== undefined) this.saveDelayMs = message.saveDelayMs;
    const engine = await this.environment.engine();
    const store = new DbImageStore({
      indexedDB: this.environment.indexedDB,
      local: this.environment.localStorage ? this.pageStorage() : undefined,
      now: this.environment.now,
    });
    const image: StoredImage = message.seed ? { bytes: message.seed, position: 0 } : await store.load();
    const database = EngineDatabase.open(engine, image.bytes, image.position);
    let journalRefused = false;
    let migration: JournalEntry | null;
    try {
      // The journal follows on from the image it was kept against, or it is of no use: a gap, or
      // an image that was set aside, means another history.
      const pending = message.journal.filter((entry) => entry.n > image.position);
      const follows = pending.every((entry, index) => entry.n === image.position + index + 1);
      if (pending.length > 0 && follows && !image.setAsideKey) {
        database.replay(pending, message.migrations);
      } else if (pending.length > 0) {
        journalRefused = true;
      }
      migration = database.migrate(message.migrations);
    } catch (error) {
      database.close();
      throw error;
    }
    this.database = database;
    this.store = store;
    if (image.fromLocalStorage) {
      this.dirty = true;
      void this.moveFromLocalStorage(database.position);
    } else if (database.position > image.position + (migration ? 1 : 0)) {
      // A replayed journal is safe only once an image holds it.
      this.dirty = true;
      this.requestSave();
    } else if (migration) {
      this.scheduleSave();
    }
    return {
      base: image.position,
      position: database.position,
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
      await store.save(this.exportImage(), position, { onlyIfNone: true });
      await store.forgetLocalImage();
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
    const database = this.database;
    if (!database) {
      this.send({ t: 'failure', id: message.id, error: { message: 'La base de datos no está abierta.' } });
      return;
    }
    const before = database.position;
    try {
      const value =
        message.t === 'select' ? database.select(message.sql, message.params) : database.execute(message.sql, message.params);
      this.send({ t: 'result', id: message.id, value });
    } catch (error) {
      this.send({ t: 'failure', id: message.id, error: errorShape(error) });
    } finally {
      if (database.position !== before) this.scheduleSave();
    }
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  /** Marks the database unsaved and (re)starts the save timer. */
  private scheduleSave(): void {
    this.dirty = true;
    if (!this.store?.available) return;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.requestSave();
    }, this.saveDelayMs);
  }

  private requestSave(): void {
    const store = this.store;
    const database = this.database;
    if (!store?.available || !database || !this.dirty || this.transactionOpen) return;
    if (this.saving) {
      this.saveAgain = true;
      return;
    }
    let image: Uint8Array;
    try {
      image = this.exportImage();
    } catch {
      // A transaction begun without telling (a bare BEGIN) is open: its end brings the next try.
      return;
    }
    const position = database.position;
    this.dirty = false;
    this.saveAgain = false;
    this.saving = true;
    this.send({ t: 'save', phase: 'start', position });
    store.save(image, position).then(
      () => this.saveEnded({ t: 'save', phase: 'done', position }),
      (error: unknown) => {
        // Still unsaved: the next write, or the page hiding, tries again.
        this.dirty = true;
        this.saveEnded({ t: 'save', phase: 'failed', position, error: errorShape(error) });
      },
    );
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
