// The shapes shared by the data layer and its two back ends.

/** A value bound to a `$n` placeholder: numbers, text or null (undefined binds null). */
export type DbValue = number | string | null | undefined;

/** A value read from a result row. The schema declares only INTEGER, REAL and TEXT columns. */
export type DbCell = number | string | null;

/** One result row, keyed by the result column names exactly as the SQL names them. */
export type DbRow = Record<string, DbCell>;

export interface DbExecuteResult {
  /** Rows that the statement inserted, changed or deleted. */
  rowsAffected: number;
  /** Row id of the most recent insert on the connection; meaningful only after an INSERT. */
  lastInsertId: number | undefined;
}

/** How a statement is answered. */
export interface StatementOptions {
  /**
   * A write that a write right after it completes (the number reserved for the document written
   * next): its answer need not wait until it is durable; it becomes durable with that next write,
   * or on its own a moment later when none comes. Back ends whose every write is durable on commit
   * ignore it.
   */
  durableWithNext?: boolean;
}

/** One SQL statement per call; `$1`, `$2`, ... take the values of `params` in order. */
export interface DbHandle {
  select<T = DbRow>(sql: string, params?: readonly DbValue[], options?: StatementOptions): Promise<T[]>;
  execute(sql: string, params?: readonly DbValue[], options?: StatementOptions): Promise<DbExecuteResult>;
}

/** One statement of a group that a back end runs in one call; `rows`: answered as a select. */
export interface DbStatement {
  sql: string;
  params: readonly DbValue[];
  rows: boolean;
}

/**
 * What a group gave: the answer of each statement that ran, in order (rows for a select, the
 * execute result otherwise). A failure stops the group: `failure` holds the error of the statement
 * at position `answers.length`, exactly as a call of its own rejects with it, and nothing after it ran.
 */
export interface DbGroupResult {
  answers: Array<DbRow[] | DbExecuteResult>;
  failure?: { error: unknown };
}

/**
 * A handle that also runs statements in order in one call, stopping at the first failure, with no
 * transaction of its own: for work that writes many rows, each with its own answer, without a
 * round trip per row.
 */
export interface DbGroupHandle extends DbHandle {
  runGroup(statements: readonly DbStatement[]): Promise<DbGroupResult>;
}

/** What a back end offers the data layer besides the handle itself. */
export interface DbBackend extends DbHandle {
  /**
   * Runs statements in order in one call, stopping at the first failure; no transaction of its
   * own. A back end without it gets its statements one call each.
   */
  runGroup?(statements: readonly DbStatement[]): Promise<DbGroupResult>;
  /**
   * Told when a transaction opens and when it ends (committed or rolled back), so the back end
   * can hold back work that must not happen inside one, such as exporting the database image.
   */
  transactionState?(open: boolean): void;
  /**
   * Resolves once every write answered so far survives a reload (saved at once rather than on
   * its timer); rejects when that save fails. A back end whose writes are durable on commit has
   * none.
   */
  whenDurable?(): Promise<void>;
}
