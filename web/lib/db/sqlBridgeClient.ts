// Page side of the desktop host's SQL bridge. Loaded only inside the desktop window.
import { findHostBridge } from './hostBridge';
import type { DbBackend, DbExecuteResult, DbGroupResult, DbRow, DbStatement, DbValue } from './types';

/** The host's `invoke`: a command name and its argument object; rejects with the error text. */
export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

function hostInvoke(): Invoke {
  const bridge = findHostBridge();
  if (!bridge) throw new Error('Esta página no corre dentro de la ventana de QELO App.');
  return (command, args) => bridge.invoke(command, args);
}

// The bridge gets JSON: an undefined value must arrive as null, not vanish from the list.
const jsonValues = (values: readonly DbValue[]) => values.map((value) => (value === undefined ? null : value));

export class SqlBridgeClient implements DbBackend {
  /** `path` is the connection name under which the bridge keeps the database. */
  private constructor(
    readonly path: string,
    private readonly invoke: Invoke,
  ) {}

  /** Asks the bridge for the database `path` ("sqlite:qelo.db"), opened by the host at start-up. */
  static async load(path: string, invoke: Invoke = hostInvoke()): Promise<SqlBridgeClient> {
    const name = await invoke('plugin:sql|load', { db: path });
    return new SqlBridgeClient(typeof name === 'string' ? name : path, invoke);
  }

  async select<T>(query: string, values: readonly DbValue[] = []): Promise<T[]> {
    return (await this.invoke('plugin:sql|select', { db: this.path, query, values: jsonValues(values) })) as T[];
  }

  async execute(query: string, values: readonly DbValue[] = []): Promise<DbExecuteResult> {
    const [rowsAffected, lastInsertId] = (await this.invoke('plugin:sql|execute', {
      db: this.path,
      query,
      values: jsonValues(values),
    })) as [number, number];
    return { rowsAffected, lastInsertId };
  }

  /**
   * Statements in one call: `execute` with `statements` in place of `query`. The bridge runs them
   * in order and stops at the first failure; its answer holds the answer of each statement that
   * ran and the failure's text, the very text a call of its own rejects with.
   */
  async runGroup(statements: readonly DbStatement[]): Promise<DbGroupResult> {
    const answer = (await this.invoke('plugin:sql|execute', {
      db: this.path,
      statements: statements.map(({ sql, params, rows }) => ({ query: sql, values: jsonValues(params), rows })),
    })) as { results: unknown[]; error?: string };
    const answers = answer.results.map((result, i) => {
      if (statements[i]?.rows) return result as DbRow[];
      const [rowsAffected, lastInsertId] = result as [number, number];
      return { rowsAffected, lastInsertId };
    });
    return answer.error === undefined ? { answers } : { answers, failure: { error: answer.error } };
  }

  /** The application never closes its database; offered for completeness of the bridge. */
  async close(path: string = this.path): Promise<boolean> {
    return (await this.invoke('plugin:sql|close', { db: path })) as boolean;
  }
}

/**
 * The page's connection to the desktop database. A transaction an earlier page of the window
 * left open (a reload in the middle of one) is ended by the window host before this page's first
 * request reaches the bridge.
 */
export function openDesktopDatabase(path: string, invoke?: Invoke): Promise<SqlBridgeClient> {
  return SqlBridgeClient.load(path, invoke);
}
