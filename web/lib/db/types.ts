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

/** One SQL statement per call; `$1`, `$2`, ... take the values of `params` in order. */
export interface DbHandle {
  select<T = DbRow>(sql: string, params?: readonly DbValue[]): Promise<T[]>;
  execute(sql: string, params?: readonly DbValue[]): Promise<DbExecuteResult>;
}

/** What a back end offers the data layer besides the handle itself. */
export interface DbBackend extends DbHandle {
  /**
   * Told when a transaction opens and when it ends (committed or rolled back), so the back end
   * can hold back work that must not happen inside one, such as exporting the database image.
   */
  transactionState?(open: boolean): void;
}
