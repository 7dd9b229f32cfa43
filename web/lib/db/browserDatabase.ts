// The database of the web application outside the desktop window: SQLite compiled to WebAssembly
// (sql.js) holding the whole database in memory, with a copy of the file image kept in the
// browser's storage (imageStore.ts) and saved 300 ms after the last write.
import type { Database, SqlJsStatic, SqlValue } from 'sql.js';
import { DbImageStore, type StoredImage } from './imageStore';
import { IMAGE_SET_ASIDE_MESSAGE, SAVE_FAILED_MESSAGE, raiseDbNotice } from './notices';
import { loadSqlEngine } from './sqlEngine';
import { claimTabLock } from './tabLock';
import type { DbBackend, DbExecuteResult, DbRow, DbValue } from './types';

export interface BrowserMigration {
  version: number;
  sql: string;
}

export const SAVE_DELAY_MS = 300;
export const SAVE_WARNING = 'No se pudo persistir BD en localStorage:';

let registry: BrowserMigration[] = [];

/** Replaces the migrations that `runMigrations` applies (in the given, ascending, order). */
export function registerMigrations(migrations: readonly BrowserMigration[]): void {
  registry = [...migrations];
}

export interface CompiledStatement {
  sql: string;
  params: Array<number | string | null>;
}

/**
 * Turns `$n` placeholders into `?`, one per occurrence from left to right, each bound to the n-th
 * value of `params` (null when absent or undefined). SQL quoting is not looked at: callers never
 * write `$` and digits inside string literals.
 */
export function compile(sql: string, params: readonly DbValue[] = []): CompiledStatement {
  const bound: Array<number | string | null> = [];
  const text = sql.replace(/\$(\d+)/g, (_placeholder, digits: string) => {
    bound.push(params[Number(digits) - 1] ?? null);
    return '?';
  });
  return { sql: text, params: bound };
}

// sql.js binds a number outside 32 bits as a REAL; the desktop bridge binds any whole JSON number
// as an INTEGER. Passing such numbers as 64-bit integers keeps both runtimes storing the same type.
function engineValue(value: number | string | null): SqlValue {
  if (typeof value === 'number' && Number.isSafeInteger(value) && (value | 0) !== value) {
    return BigInt(value) as unknown as SqlValue;
  }
  return value;
}

export interface BrowserDatabaseOptions {
  engine?: () => Promise<SqlJsStatic>;
  store?: DbImageStore;
  claimTab?: () => Promise<void>;
}

/** Reads the stored image (none when absent or unreadable; an unreadable one is kept aside). */
export function loadDbImage(store: DbImageStore): Promise<StoredImage> {
  return store.load();
}

/** Exports the database file image and stores it, replacing the previous one. */
export function saveDbImage(database: Database, store: DbImageStore): Promise<void> {
  const image = database.export();
  // Exporting may reopen the engine's connection, which starts with foreign keys off.
  database.run('PRAGMA foreign_keys = ON');
  return store.save(image);
}

export class BrowserDatabase implements DbBackend {
  /** A write has happened since the last successful save. */
  private dirty = false;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private transactionOpen = false;

  private constructor(
    readonly db: Database,
    private readonly store: DbImageStore,
  ) {}

  /** Engine loaded, stored image opened (or a new database), pending migrations applied. */
  static async load(options: BrowserDatabaseOptions = {}): Promise<BrowserDatabase> {
    await (options.claimTab ?? claimTabLock)();
    const engine = await (options.engine ?? loadSqlEngine)();
    const store = options.store ?? new DbImageStore();
    const image = await loadDbImage(store);
    const database = image.bytes ? new engine.Database(image.bytes) : new engine.Database();
    let instance: BrowserDatabase;
    try {
      // The engine opens every database with enforcement off; deletes must cascade as on the desktop.
      database.run('PRAGMA foreign_keys = ON');
      instance = new BrowserDatabase(database, store);
      instance.runMigrations();
    } catch (error) {
      database.close();
      throw error;
    }
    if (image.setAsideKey) raiseDbNotice('image-set-aside', IMAGE_SET_ASIDE_MESSAGE);
    instance.saveWhenPageHides();
    return instance;
  }

  async select<T = DbRow>(sql: string, params: readonly DbValue[] = []): Promise<T[]> {
    const compiled = compile(sql, params);
    const statement = this.db.prepare(compiled.sql);
    try {
      statement.bind(compiled.params.map(engineValue));
      const rows: T[] = [];
      while (statement.step()) rows.push(statement.getAsObject() as T);
      return rows;
    } finally {
      statement.free();
    }
  }

  async execute(sql: string, params: readonly DbValue[] = []): Promise<DbExecuteResult> {
    const compiled = compile(sql, params);
    const statement = this.db.prepare(compiled.sql);
    try {
      statement.bind(compiled.params.map(engineValue));
      statement.step();
    } finally {
      statement.free();
    }
    const rowsAffected = this.db.getRowsModified();
    const lastInsertId = this.db.exec('SELECT last_insert_rowid() as id')[0]?.values[0]?.[0] as number | undefined;
    this.scheduleSave();
    return { rowsAffected, lastInsertId };
  }

  /** Applies the registered migrations above the highest recorded version, then schedules a save. */
  runMigrations(): void {
    this.db.run('CREATE TABLE IF NOT EXISTS _schema_version (version INTEGER PRIMARY KEY);');
    const current = Number(this.db.exec('SELECT MAX(version) as v FROM _schema_version')[0]?.values[0]?.[0] ?? 0);
    for (const migration of registry) {
      if (migration.version <= current) continue;
      this.db.exec(migration.sql);
      this.db.run('INSERT INTO _schema_version (version) VALUES (?)', [migration.version]);
    }
    this.scheduleSave();
  }

  /** Marks the database unsaved and (re)starts the save timer: one save 300 ms after the last write. */
  scheduleSave(): void {
    this.dirty = true;
    if (this.saveTimer !== undefined) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = undefined;
      void this.saveNow();
    }, SAVE_DELAY_MS);
  }

  transactionState(open: boolean): void {
    this.transactionOpen = open;
    if (!open && this.dirty && this.saveTimer === undefined) this.scheduleSave();
  }

  /**
   * Saves at once when something is unsaved. Never inside a transaction: the image would carry
   * half of it; the statement that ends the transaction schedules the next save.
   */
  saveNow(): Promise<void> {
    if (!this.dirty || this.transactionOpen || !this.store.available) return Promise.resolve();
    this.dirty = false;
    try {
      return saveDbImage(this.db, this.store).catch((error: unknown) => this.saveFailed(error));
    } catch (error) {
      this.saveFailed(error);
      return Promise.resolve();
    }
  }

  // The data stays marked unsaved, so the next write (or the page hiding) tries again.
  private saveFailed(error: unknown): void {
    this.dirty = true;
    console.warn(SAVE_WARNING, error);
    raiseDbNotice('save-failed', SAVE_FAILED_MESSAGE);
  }

  // A save still pending when the page is hidden or closed is written at once.
  private saveWhenPageHides(): void {
    if (typeof window === 'undefined' || typeof document === 'undefined') return;
    const flush = () => {
      if (this.transactionOpen) return;
      if (this.saveTimer !== undefined) clearTimeout(this.saveTimer);
      this.saveTimer = undefined;
      void this.saveNow();
    };
    window.addEventListener('pagehide', flush);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') flush();
    });
  }
}
