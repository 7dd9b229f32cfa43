// The SQLite engine of the browser database, with nothing around it: one sql.js database, the
// `$n` placeholders, statements, migrations, the file image, and the numbering of the statements
// that change the database. It runs wherever the database lives (a worker, or the page's own
// thread where there are no workers) and knows nothing of storage or of the page.
import type { Database, SqlJsStatic, SqlValue } from 'sql.js';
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

export class EngineDatabase {
  /** Position of the last statement that changed the database. */
  position: number;
  private changedRows = 0;

  constructor(
    readonly db: Database,
    position = 0,
  ) {
    this.position = position;
    // The engine opens every database with enforcement off; deletes must cascade as on the desktop.
    db.run('PRAGMA foreign_keys = ON');
    // A select may write too (an UPDATE ... RETURNING): the row hook tells which statements did.
    db.updateHook(() => {
      this.changedRows += 1;
    });
  }

  static open(engine: SqlJsStatic, image: Uint8Array | null, position = 0): EngineDatabase {
    const database = image ? new engine.Database(image) : new engine.Database();
    try {
      return new EngineDatabase(database, position);
    } catch (error) {
      database.close();
      throw error;
    }
  }

  select<T = DbRow>(sql: string, params: readonly DbValue[] = []): { rows: T[] } & Stamped {
    const before = this.changedRows;
    const at = Date.now();
    try {
      const compiled = compile(sql, params);
      const statement = this.db.prepare(compiled.sql);
      try {
        statement.bind(compiled.params.map(engineValue));
        const rows: T[] = [];
        while (statement.step()) rows.push(statement.getAsObject() as T);
        return { rows, ...this.stamp(this.changedRows !== before, at) };
      } finally {
        statement.free();
      }
    } catch (error) {
      throw this.failure(error, this.changedRows !== before, at);
    }
  }

  /** Runs one statement; every execute counts as a change (DDL and pragmas fire no row hook). */
  execute(sql: string, params: readonly DbValue[] = []): StampedExecute {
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
      throw this.failure(error, true, at);
    }
    const rowsAffected = this.db.getRowsModified();
    const lastInsertId = this.db.exec('SELECT last_insert_rowid() as id')[0]?.values[0]?.[0] as number | undefined;
    return { rowsAffected, lastInsertId, ...this.stamp(true, at) };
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

  close(): void {
    this.db.close();
  }

  private stamp(changed: boolean, at: number): Stamped {
    if (!changed) return {};
    this.position += 1;
    return { n: this.position, at };
  }

  private failure(error: unknown, changed: boolean, at: number): Error {
    const message = error instanceof Error ? error.message : String(error);
    return new StampedError(message, this.stamp(changed, at));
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
