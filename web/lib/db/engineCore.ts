// The SQLite engine of the browser database, with nothing around it: one sql.js database, the
// `$n` placeholders, statements, migrations, the file image, and the numbering of the statements
// that change the database. It runs wherever the database lives (a worker, or the page's own
// thread where there are no workers) and knows nothing of storage or of the page.
import type { Database, SqlJsStatic, SqlValue } from 'sql.js';
import { LIVE_IMAGE_MEMBER } from './liveImage.build';
import type { DbExecuteResult, DbRow, DbValue } from './types';

export interface BrowserMigration {
  version: number;
  sql: string;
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

/**
 * A statement that changed (or may have changed) the database, as the page keeps it until a saved
 * image holds it: replaying the list on that image gives the same database again.
 */
export interface JournalEntry {
  /** Position of the statement in the database's history (1, 2, 3, ... over every page load). */
  n: number;
  sql: string;
  params: DbValue[];
  /** Clock of the engine when the statement ran, so CURRENT_TIMESTAMP comes out the same. */
  at: number;
  /** Not a statement: the migrations up to this version ran here (`sql` is empty). */
  migrateTo?: number;
}

/** What a statement that changed the database adds to its answer. */
export interface Stamped {
  /** Position given to the statement; absent when it changed nothing. */
  n?: number;
  at?: number;
  /**
   * Statements to journal before this one, in order, with their positions: the transaction
   * control held back until this first change of its transaction (or the ROLLBACK that a failure
   * made SQLite run by itself).
   */
  before?: JournalEntry[];
}

/** What a statement does to the journal: opens or ends a transaction, only reads, or changes. */
export type StatementKind = 'control' | 'read' | 'change';

// Quoted text and comments, blanked before looking at a statement's words.
export const QUOTED_OR_COMMENT = /'(?:[^']|'')*'|"(?:[^"]|"")*"|`[^`]*`|\[[^\]]*\]|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)/g;
const CONTROL_WORDS = new Set(['BEGIN', 'COMMIT', 'END', 'ROLLBACK', 'SAVEPOINT', 'RELEASE']);
// Pragmas that only report, whatever their argument (a table name...).
const REPORTING_PRAGMAS = new Set([
  'collation_list', 'compile_options', 'database_list', 'foreign_key_check', 'foreign_key_list', 'function_list',
  'index_info', 'index_list', 'index_xinfo', 'integrity_check', 'module_list', 'pragma_list', 'quick_check',
  'table_info', 'table_list', 'table_xinfo',
]);
// Pragmas that report a setting when given no value (and change it when given one).
const SETTING_PRAGMAS = new Set([
  'application_id', 'auto_vacuum', 'cache_size', 'data_version', 'defer_foreign_keys', 'encoding', 'foreign_keys',
  'freelist_count', 'journal_mode', 'page_count', 'page_size', 'schema_version', 'synchronous', 'user_version',
]);

/**
 * The kind of the (first) statement of `sql`, from its words alone. Anything not known to be a
 * read or transaction control counts as a change: DDL and pragma writes fire no row hook, and a
 * statement wrongly left out of the journal would be lost on replay.
 */
export function statementKind(sql: string): StatementKind {
  const text = sql.replace(QUOTED_OR_COMMENT, ' ').replace(/^[\s;]+/, '').split(';')[0] ?? '';
  const first = /^[\s(]*([A-Za-z]+)/.exec(text)?.[1]?.toUpperCase();
  if (first === undefined) return 'change';
  if (CONTROL_WORDS.has(first)) return 'control';
  if (first === 'SELECT' || first === 'VALUES' || first === 'EXPLAIN') return 'read';
  if (first === 'WITH') {
    // The statement is the one after the common table expressions: what stands outside brackets.
    let outer = text;
    for (let inner = outer.replace(/\([^()]*\)/g, ' '); inner !== outer; inner = outer.replace(/\([^()]*\)/g, ' ')) outer = inner;
    const main = /\b(SELECT|VALUES|INSERT|UPDATE|DELETE|REPLACE)\b/i.exec(outer)?.[1]?.toUpperCase();
    return main === 'SELECT' || main === 'VALUES' ? 'read' : 'change';
  }
  if (first === 'PRAGMA') {
    const pragma = /^\s*PRAGMA\s+(?:[A-Za-z_]\w*\s*\.\s*)?([A-Za-z_]\w*)\s*([=(])?/i.exec(text);
    const name = pragma?.[1]?.toLowerCase() ?? '';
    const argument = pragma?.[2];
    if (argument !== '=' && REPORTING_PRAGMAS.has(name)) return 'read';
    if (argument === undefined && SETTING_PRAGMAS.has(name)) return 'read';
  }
  return 'change';
}

export type StampedExecute = DbExecuteResult & Stamped;

/** An engine error carrying the stamp of the statement that failed after changing something. */
export class StampedError extends Error {
  constructor(
    message: string,
    readonly stamp: Stamped,
  ) {
    super(message);
  }
}

/** The database file as the engine holds it: its bytes (up to `size()`, read only) between statements. */
export interface LiveImage {
  bytes(): Uint8Array;
  size(): number;
  /** Gives the file room for `capacity` bytes without moving it again until it outgrows them. */
  reserve(capacity: number): void;
}

/** The file system grows a large file by an eighth at a time; the room given at opening is the same. */
const GROWTH_ROOM = 1.125;

type EngineWithLiveImage = SqlJsStatic & { [LIVE_IMAGE_MEMBER]?: (file: string) => LiveImage };

/** A transaction-control statement not journaled yet. */
interface HeldStatement {
  sql: string;
  params: DbValue[];
  at: number;
}

export class EngineDatabase {
  /** Position of the last statement that changed the database. */
  position: number;
  private changedRows = 0;
  /**
   * Transaction control run since the last journaled statement, while no journaled transaction is
   * open: it takes positions only once its transaction changes something (then it is journaled
   * first); a transaction that only read ends with it dropped, leaving nothing to save or replay.
   */
  private held: HeldStatement[] = [];
  /** A transaction whose statements are journaled is open: its control statements are journaled too. */
  private journaledOpen = false;

  constructor(
    readonly db: Database,
    position = 0,
    private readonly engine?: SqlJsStatic,
  ) {
    this.position = position;
    // The engine opens every database with enforcement off; deletes must cascade as on the desktop.
    db.run('PRAGMA foreign_keys = ON');
    // A select may write too (an UPDATE ... RETURNING): the row hook tells which statements did.
    db.updateHook(() => {
      this.changedRows += 1;
    });
  }

  /**
   * A transaction of statements that changed the database is open (or transaction control waits
   * to learn whether its transaction changes anything): nothing of it is committed yet.
   */
  get inTransaction(): boolean {
    return this.journaledOpen || this.held.length > 0;
  }

  static open(engine: SqlJsStatic, image: Uint8Array | null, position = 0): EngineDatabase {
    const database = image ? new engine.Database(image) : new engine.Database();
    try {
      const opened = new EngineDatabase(database, position, engine);
      // The copy the file's first growth would make, made now, while the app is opening, rather
      // than in the first sale (see liveImage.build.ts).
      const live = opened.liveImage();
      if (live && image) live.reserve(Math.ceil(live.size() * GROWTH_ROOM));
      return opened;
    } catch (error) {
      database.close();
      throw error;
    }
  }

  select<T = DbRow>(sql: string, params: readonly DbValue[] = []): { rows: T[] } & Stamped {
    const before = this.changedRows;
    const at = Date.now();
    let rows: T[];
    try {
      const compiled = compile(sql, params);
      const statement = this.db.prepare(compiled.sql);
      try {
        statement.bind(compiled.params.map(engineValue));
        rows = [];
        while (statement.step()) rows.push(statement.getAsObject() as T);
      } finally {
        statement.free();
      }
    } catch (error) {
      throw this.failure(error, sql, params, this.changedRows !== before, at);
    }
    // A select may write too (an UPDATE ... RETURNING): its kind or the row hook tells.
    return { rows, ...this.stamp(sql, params, this.changedRows !== before, at, false) };
  }

  /**
   * Runs one statement. Whether it counts as a change goes by its kind (DDL and pragma writes
   * fire no row hook), or by the row hook.
   */
  execute(sql: string, params: readonly DbValue[] = []): StampedExecute {
    const before = this.changedRows;
    const at = Date.now();
    try {
      const compiled = compile(sql, params);
      const statement = this.db.prepare(compiled.sql);
      try {
        statement.bind(compiled.params.map(engineValue));
        statement.step();
      } finally {
        statement.free();
      }
    } catch (error) {
      throw this.failure(error, sql, params, this.changedRows !== before, at);
    }
    const rowsAffected = this.db.getRowsModified();
    const lastInsertId = this.db.exec('SELECT last_insert_rowid() as id')[0]?.values[0]?.[0] as number | undefined;
    return { rowsAffected, lastInsertId, ...this.stamp(sql, params, this.changedRows !== before, at, false) };
  }

  /**
   * Runs statements of an earlier page load again, in order, each with the clock it had then.
   * A statement that failed then fails again the same way; its error is of no interest now.
   * A transaction the list leaves open was never committed, so it is rolled back.
   */
  replay(entries: readonly JournalEntry[], migrations: readonly BrowserMigration[]): void {
    for (const entry of entries) {
      const { migrateTo } = entry;
      if (migrateTo !== undefined) {
        withClock(entry.at, () => this.runMigrations(migrations.filter((migration) => migration.version <= migrateTo)));
      } else {
        try {
          withClock(entry.at, () => this.execute(entry.sql, entry.params));
        } catch {
          // As it happened the first time.
        }
      }
      this.position = entry.n;
    }
    try {
      this.db.run('ROLLBACK');
    } catch {
      // No transaction was left open.
    }
    this.held = [];
    this.journaledOpen = false;
    this.db.run('PRAGMA foreign_keys = ON');
  }

  /**
   * Applies the migrations above the highest recorded version. When any ran, that counts as one
   * change of the database: the answer is its journal entry.
   */
  migrate(migrations: readonly BrowserMigration[]): JournalEntry | null {
    const at = Date.now();
    if (!this.runMigrations(migrations)) return null;
    this.position += 1;
    const migrateTo = Math.max(...migrations.map((migration) => migration.version));
    return { n: this.position, sql: '', params: [], at, migrateTo };
  }

  /** Applies the migrations above the highest recorded version; true when any ran. */
  runMigrations(migrations: readonly BrowserMigration[]): boolean {
    this.db.run('CREATE TABLE IF NOT EXISTS _schema_version (version INTEGER PRIMARY KEY);');
    const current = Number(this.db.exec('SELECT MAX(version) as v FROM _schema_version')[0]?.values[0]?.[0] ?? 0);
    let ran = false;
    for (const migration of migrations) {
      if (migration.version <= current) continue;
      this.db.exec(migration.sql);
      this.db.run('INSERT INTO _schema_version (version) VALUES (?)', [migration.version]);
      ran = true;
    }
    return ran;
  }

  /** The database file image (a copy); fails while a write transaction is open. */
  export(): Uint8Array {
    return this.db.export();
  }

  /**
   * The database file itself, where the engine offers it (see liveImage.build.ts): between
   * statements, outside any transaction, its bytes are the database's image. Null elsewhere.
   */
  liveImage(): LiveImage | null {
    const open = (this.engine as EngineWithLiveImage | undefined)?.[LIVE_IMAGE_MEMBER];
    const filename = (this.db as Database & { filename?: string }).filename;
    if (!open || typeof filename !== 'string') return null;
    try {
      const live = open(filename);
      return typeof live.bytes().subarray === 'function' ? live : null;
    } catch {
      return null;
    }
  }

  /** The size of the database file, in bytes. */
  byteSize(): number {
    const live = this.liveImage();
    if (live) return live.size();
    const [pages, size] = ['page_count', 'page_size'].map((pragma) => Number(this.db.exec(`PRAGMA ${pragma}`)[0]?.values[0]?.[0] ?? 0));
    return (pages ?? 0) * (size ?? 0);
  }

  /** No transaction is open: the file holds every committed change and nothing else. */
  idle(): boolean {
    return !this.inTransaction && this.inAutocommit();
  }

  close(): void {
    this.db.close();
  }

  /**
   * Gives the statement that just ran its position when it changed the database, or when it is
   * transaction control inside a journaled transaction; first the held control statements of its
   * transaction take theirs.
   */
  private stamp(sql: string, params: readonly DbValue[], hooked: boolean, at: number, failed: boolean): Stamped {
    const kind = statementKind(sql);
    const changed = kind === 'change' || hooked;
    // Invariant: a transaction is open exactly when something is held or a journaled one is open.
    const mayBeOpen = this.held.length > 0 || this.journaledOpen;
    if (!changed && kind === 'control' && !this.journaledOpen) {
      this.held.push({ sql, params: [...params], at });
      // Ended (or never begun): the transaction changed nothing, and the journal needs none of it.
      if (this.inAutocommit()) this.held = [];
      return {};
    }
    if (!changed && kind !== 'control') {
      // A failure may have made SQLite roll the transaction back by itself.
      if (failed && mayBeOpen && this.inAutocommit()) {
        const ended = this.journaledOpen;
        this.held = [];
        this.journaledOpen = false;
        if (ended) {
          this.position += 1;
          return { before: [{ n: this.position, sql: 'ROLLBACK', params: [], at }] };
        }
      }
      return {};
    }
    const released = this.held.map((statement) => ({ ...statement, n: (this.position += 1) }));
    this.held = [];
    this.position += 1;
    const stamped: Stamped = { n: this.position, at };
    if (released.length > 0) stamped.before = released;
    // Only control statements end a transaction, and failures (which SQLite may end it with).
    if (mayBeOpen) this.journaledOpen = kind === 'control' || failed ? !this.inAutocommit() : true;
    return stamped;
  }

  private failure(error: unknown, sql: string, params: readonly DbValue[], hooked: boolean, at: number): Error {
    const message = error instanceof Error ? error.message : String(error);
    return new StampedError(message, this.stamp(sql, params, hooked, at, true));
  }

  /**
   * No transaction is open. The engine offers no direct question for it; BEGIN fails exactly when
   * one is open, and an empty transaction begun and rolled back leaves nothing behind.
   */
  private inAutocommit(): boolean {
    try {
      this.db.run('BEGIN');
    } catch {
      return false;
    }
    this.db.run('ROLLBACK');
    return true;
  }
}

/**
 * Runs `work` with the engine's clock pinned: SQLite asks the host for the time through
 * `Date.now`, so CURRENT_TIMESTAMP and 'now' in a replayed statement give the original time.
 */
export function withClock<T>(at: number, work: () => T): T {
  const real = Date.now;
  Date.now = () => at;
  try {
    return work();
  } finally {
    Date.now = real;
  }
}
