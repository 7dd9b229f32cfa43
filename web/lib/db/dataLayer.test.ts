import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createDataLayer,
  DB_WRITE_EVENT,
  GROUP_CUT_SHORT_MESSAGE,
  selectWrites,
  TRANSACTION_ENDED_MESSAGE,
  WRITE_EVENT_DELAY_MS,
  type DataLayer,
} from './dataLayer';
import { DB_OPENED_EVENT } from './notices';
import type { DbBackend, DbExecuteResult, DbHandle } from './types';

/** A back end that records what reaches it and fails where told. */
function recordingBackend(failOn: Record<string, unknown> = {}) {
  const log: string[] = [];
  const backend: DbBackend = {
    async select(sql) {
      log.push(`select ${sql}`);
      if (sql in failOn) throw failOn[sql];
      return [];
    },
    async execute(sql): Promise<DbExecuteResult> {
      log.push(sql);
      if (sql in failOn) throw failOn[sql];
      return { rowsAffected: 1, lastInsertId: 1 };
    },
    transactionState(open) {
      log.push(open ? '<open>' : '<closed>');
    },
  };
  return { backend, log };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('db', () => {
  it('shares one opening among the calls made while it runs, then answers at once', async () => {
    const { backend } = recordingBackend();
    const open = vi.fn(async () => backend);
    const layer = createDataLayer({ open });
    const handles = await Promise.all([layer.db(), layer.db(), layer.db()]);
    expect(open).toHaveBeenCalledTimes(1);
    expect(new Set(handles).size).toBe(1);
    expect(await layer.db()).toBe(handles[0]);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('rejects every waiting call when the opening fails, and tries again on the next call', async () => {
    const { backend } = recordingBackend();
    const failure = new Error('motor no disponible');
    const open = vi.fn<() => Promise<DbBackend>>().mockRejectedValueOnce(failure).mockResolvedValue(backend);
    const layer = createDataLayer({ open });
    const results = await Promise.allSettled([layer.db(), layer.getConfig('x'), layer.setConfig('x', '1')]);
    expect(results.map((r) => (r.status === 'rejected' ? r.reason : 'ok'))).toEqual([failure, failure, failure]);
    await expect(layer.db()).resolves.toBeDefined();
    expect(open).toHaveBeenCalledTimes(2);
  });

  it('tells the page once, when an opening succeeds: a page that failed to open may show the app then', async () => {
    const { backend } = recordingBackend();
    const open = vi.fn<() => Promise<DbBackend>>().mockRejectedValueOnce(new Error('otra pestaña')).mockResolvedValue(backend);
    const events = new EventTarget();
    const opened = vi.fn();
    events.addEventListener(DB_OPENED_EVENT, opened);
    const layer = createDataLayer({ open, eventTarget: () => events });
    await expect(layer.db()).rejects.toThrow('otra pestaña');
    expect(opened).not.toHaveBeenCalled();
    await layer.db();
    await layer.db();
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

describe('failures', () => {
  // The desktop bridge refuses with its bare text; what reaches a page must be an Error of that
  // very text, as the browser engine's refusals are, or the page shows the engine's English as is.
  const busy = 'database is locked';
  const groupBackend = (): DbBackend => ({
    ...recordingBackend().backend,
    async runGroup(statements) {
      return { answers: statements.length > 1 ? [{ rowsAffected: 0, lastInsertId: 0 }] : [], failure: { error: busy } };
    },
  });

  it.each<[string, () => Promise<DbBackend>, (layer: DataLayer) => Promise<unknown>]>([
    ['a select', async () => recordingBackend({ 'SELECT * FROM mesa': busy }).backend, async (l) => (await l.db()).select('SELECT * FROM mesa')],
    ['an execute', async () => recordingBackend({ 'INSERT x': busy }).backend, async (l) => (await l.db()).execute('INSERT x')],
    [
      'a setting read',
      async () => recordingBackend({ 'SELECT valor FROM configuracion WHERE clave = $1': busy }).backend,
      (l) => l.getConfig('empresa_activa_id'),
    ],
    [
      'a transaction that cannot begin',
      async () => recordingBackend({ 'BEGIN IMMEDIATE': busy }).backend,
      (l) => l.transaction((tx) => tx.execute('INSERT x')),
    ],
    ['a transaction whose group fails', async () => groupBackend(), (l) => l.transaction(async (tx) => {
      void tx.execute('INSERT uno');
      await tx.execute('INSERT dos');
    })],
    ['the opening', () => Promise.reject(busy), (l) => l.db()],
  ])('%s refused with a bare text rejects with an Error of that text', async (_case, open, call) => {
    const layer = createDataLayer({ open, eventTarget: () => undefined });
    const error = await call(layer).then(
      () => {
        throw new Error('se esperaba un rechazo');
      },
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(busy);
  });

  it('keeps a refusal that is already an Error as it is', async () => {
    const failure = new Error('UNIQUE constraint failed: cliente.numero_documento');
    const layer = createDataLayer({ open: async () => recordingBackend({ 'INSERT x': failure }).backend });
    await expect((await layer.db()).execute('INSERT x')).rejects.toBe(failure);
  });
});

describe('write event', () => {
  it('is not raised without a window, nor for a failed write', async () => {
    vi.useFakeTimers();
    const { backend } = recordingBackend({ 'INSERT mala': new Error('falla') });
    const events = new EventTarget();
    const listener = vi.fn();
    events.addEventListener(DB_WRITE_EVENT, listener);
    const quiet = createDataLayer({ open: async () => backend, eventTarget: () => undefined });
    await (await quiet.db()).execute('INSERT buena');
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => events });
    await expect((await layer.db()).execute('INSERT mala')).rejects.toThrow('falla');
    await vi.advanceTimersByTimeAsync(1000);
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('a select that writes', () => {
  const reserva = 'UPDATE resolucion_dian SET consecutivo_actual = consecutivo_actual + 1 WHERE activa = 1 RETURNING *';

  it.each([
    [reserva, true],
    ['  -- reserva\n insert into t (a) values (1) returning id', true],
    ['DELETE FROM t WHERE id = $1 RETURNING id', true],
    ['REPLACE INTO t (a) VALUES (1) RETURNING a', true],
    ['WITH x AS (SELECT 1 AS n) UPDATE t SET a = (SELECT n FROM x) RETURNING a', true],
    ['SELECT * FROM t', false],
    ["SELECT 'UPDATE t SET a = 1 RETURNING a' AS texto", false],
    ['/* UPDATE */ SELECT replace(nombre, \'a\', \'b\') FROM t', false],
    ['WITH x AS (SELECT 1 AS n) SELECT n FROM x', false],
    ['PRAGMA foreign_keys', false],
  ])('%s writes: %s', (sql, writes) => {
    expect(selectWrites(sql)).toBe(writes);
  });

  it('raises the write event on the shared handle, and marks a transaction of such selects as a write', async () => {
    vi.useFakeTimers();
    const { backend } = recordingBackend();
    const events = new EventTarget();
    const listener = vi.fn();
    events.addEventListener(DB_WRITE_EVENT, listener);
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => events });
    const h = await layer.db();

    await h.select('SELECT * FROM resolucion_dian');
    await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS * 2);
    expect(listener).not.toHaveBeenCalled();

    await h.select(reserva);
    await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS);
    expect(listener).toHaveBeenCalledTimes(1);

    await layer.transaction(async (tx) => {
      await tx.select(reserva);
    });
    await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS);
    expect(listener).toHaveBeenCalledTimes(2);

    await layer.transaction(async (tx) => {
      await tx.select('SELECT 1');
    });
    await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS * 2);
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe('transaction', () => {
  it('wraps the statements in BEGIN IMMEDIATE and COMMIT and tells the back end', async () => {
    const { backend, log } = recordingBackend();
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => undefined });
    await layer.transaction(async (tx) => {
      await tx.execute('INSERT a');
      await tx.select('SELECT a');
    });
    expect(log).toEqual(['<open>', 'BEGIN IMMEDIATE', 'INSERT a', 'select SELECT a', 'COMMIT', '<closed>']);
  });

  it('keeps the first error when the rollback fails too, and rolls back a failed commit', async () => {
    const rollbackFailure = 'cannot rollback - no transaction is active';
    const { backend, log } = recordingBackend({ 'INSERT a': 'disk I/O error', ROLLBACK: rollbackFailure });
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => undefined });
    await expect(layer.transaction((tx) => tx.execute('INSERT a'))).rejects.toEqual(new Error('disk I/O error'));
    expect(log.slice(-3)).toEqual(['INSERT a', 'ROLLBACK', '<closed>']);

    const committing = recordingBackend({ COMMIT: 'FOREIGN KEY constraint failed' });
    const other = createDataLayer({ open: async () => committing.backend, eventTarget: () => undefined });
    await expect(other.transaction((tx) => tx.execute('INSERT b'))).rejects.toEqual(new Error('FOREIGN KEY constraint failed'));
    expect(committing.log).toEqual(['<open>', 'BEGIN IMMEDIATE', 'INSERT b', 'COMMIT', 'ROLLBACK', '<closed>']);
  });

  it('runs none of the function\'s statements when BEGIN fails, and rolls nothing back', async () => {
    const failOn: Record<string, unknown> = { 'BEGIN IMMEDIATE': 'database is locked' };
    const { backend, log } = recordingBackend(failOn);
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => undefined });
    const seen: unknown[] = [];
    const fn = async (tx: DbHandle) => {
      await tx.execute('INSERT a').catch((error: unknown) => seen.push(error));
      // Caught above, yet the transaction is doomed: this one never reaches the database either.
      await tx.execute('INSERT b').catch((error: unknown) => seen.push(error));
    };
    const error = await layer.transaction(fn).catch((e: unknown) => e);
    expect(error).toEqual(new Error('database is locked'));
    expect(seen).toEqual([error, error]);
    expect(log).toEqual(['<open>', 'BEGIN IMMEDIATE', '<closed>']);
    delete failOn['BEGIN IMMEDIATE'];
    await layer.transaction(async (tx) => tx.execute('INSERT tras'));
    expect(log.at(-2)).toBe('COMMIT');
  });
});

/**
 * A back end that runs groups in one call, as the desktop bridge does: each call is logged as the
 * list of its statements; a statement in `failOn` fails and stops its group.
 */
function groupingBackend(failOn: Record<string, unknown> = {}) {
  const calls: string[][] = [];
  let ids = 0;
  const answer = (sql: string, rows: boolean) =>
    rows ? [{ sql }] : { rowsAffected: 1, lastInsertId: sql.startsWith('INSERT') ? (ids += 1) : ids };
  const backend: DbBackend = {
    async select(sql) {
      calls.push([`select ${sql}`]);
      if (sql in failOn) throw failOn[sql];
      return answer(sql, true) as never[];
    },
    async execute(sql) {
      calls.push([sql]);
      if (sql in failOn) throw failOn[sql];
      return answer(sql, false) as DbExecuteResult;
    },
    async runGroup(statements) {
      calls.push(statements.map(({ sql, rows }) => (rows ? `select ${sql}` : sql)));
      const answers: Awaited<ReturnType<NonNullable<DbBackend['runGroup']>>>['answers'] = [];
      for (const { sql, rows } of statements) {
        if (sql in failOn) return { answers, failure: { error: failOn[sql] } };
        answers.push(answer(sql, rows) as DbExecuteResult);
      }
      return { answers };
    },
  };
  return { backend, calls };
}

describe('transaction over a back end that runs groups', () => {
  const open = (backend: DbBackend) => createDataLayer({ open: async () => backend, eventTarget: () => undefined });

  it('sends BEGIN with the first statement, statements awaited together in one call, the unawaited ones with COMMIT', async () => {
    const { backend, calls } = groupingBackend();
    const value = await open(backend).transaction(async (tx) => {
      const [a, b] = await Promise.all([tx.select('SELECT a'), tx.execute('INSERT b')]);
      void tx.execute('INSERT c');
      const d = await tx.select('SELECT d');
      void tx.execute('INSERT e');
      void tx.execute('UPDATE f');
      return { a, b, d };
    });
    expect(value).toEqual({ a: [{ sql: 'SELECT a' }], b: { rowsAffected: 1, lastInsertId: 1 }, d: [{ sql: 'SELECT d' }] });
    expect(calls).toEqual([
      ['BEGIN IMMEDIATE', 'select SELECT a', 'INSERT b'],
      ['INSERT c', 'select SELECT d'],
      ['INSERT e', 'UPDATE f', 'COMMIT'],
    ]);
  });

  it('sends a function that awaits nothing in one call with BEGIN and COMMIT; its answers are read afterwards', async () => {
    const { backend, calls } = groupingBackend();
    const { primera } = await open(backend).transaction(async (tx) => {
      const primera = tx.execute('INSERT a');
      void tx.execute('INSERT b');
      return { primera };
    });
    expect(calls).toEqual([['BEGIN IMMEDIATE', 'INSERT a', 'INSERT b', 'COMMIT']]);
    expect(await primera).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(calls).toHaveLength(1);
  });

  it('stops a group at a failing statement: nothing after it runs, every later statement rejects with its error, one rollback', async () => {
    const failure = 'UNIQUE constraint failed: cliente.numero_documento';
    const { backend, calls } = groupingBackend({ 'INSERT dos': failure });
    const seen: unknown[] = [];
    const error = await open(backend)
      .transaction(async (tx) => {
        void tx.execute('INSERT uno');
        void tx.execute('INSERT dos');
        const tres = tx.execute('INSERT tres');
        await tx.select('SELECT cuatro').catch((e: unknown) => seen.push(e));
        await tres.catch((e: unknown) => seen.push(e));
        // Caught, yet the transaction is doomed: this statement is never sent.
        await tx.execute('INSERT cinco').catch((e: unknown) => seen.push(e));
        return 'listo';
      })
      .catch((e: unknown) => e);
    expect(error).toEqual(new Error(failure));
    expect(seen).toEqual([error, error, error]);
    expect(calls).toEqual([['BEGIN IMMEDIATE', 'INSERT uno', 'INSERT dos', 'INSERT tres', 'select SELECT cuatro'], ['ROLLBACK']]);
  });

  it.each([
    ['a failing COMMIT', { COMMIT: 'FOREIGN KEY constraint failed' }, 'FOREIGN KEY constraint failed'],
    ['a failing last write', { 'INSERT b': 'CHECK constraint failed' }, 'CHECK constraint failed'],
  ])('rolls back after %s sent with the commit', async (_case, failOn, text) => {
    const { backend, calls } = groupingBackend(failOn);
    await expect(
      open(backend).transaction(async (tx) => {
        await tx.execute('INSERT a');
        void tx.execute('INSERT b');
      }),
    ).rejects.toEqual(new Error(text));
    expect(calls).toEqual([['BEGIN IMMEDIATE', 'INSERT a'], ['INSERT b', 'COMMIT'], ['ROLLBACK']]);
  });

  it('drops the statements nobody awaited when the function throws, and sends nothing for a function that ran none', async () => {
    const { backend, calls } = groupingBackend();
    const layer = open(backend);
    const thrown = new Error('No hay caja abierta');
    await expect(
      layer.transaction(async (tx) => {
        await tx.execute('INSERT a');
        void tx.execute('INSERT nunca');
        throw thrown;
      }),
    ).rejects.toBe(thrown);
    expect(calls).toEqual([['BEGIN IMMEDIATE', 'INSERT a'], ['ROLLBACK']]);

    calls.length = 0;
    await expect(layer.transaction(() => Promise.reject(thrown))).rejects.toBe(thrown);
    expect(await layer.transaction(() => 'nada')).toBe('nada');
    expect(calls).toEqual([]);
  });

  it('fails a group the back end answered only in part without a reason, and rolls back what began', async () => {
    const { backend, calls } = groupingBackend();
    const runGroup = backend.runGroup!.bind(backend);
    backend.runGroup = async (statements) => ({ answers: (await runGroup(statements)).answers.slice(0, 1) });
    const error = await open(backend)
      .transaction(async (tx) => {
        await Promise.all([tx.execute('INSERT a'), tx.execute('INSERT b')]);
      })
      .catch((e: unknown) => e);
    expect((error as Error).message).toBe(GROUP_CUT_SHORT_MESSAGE);
    expect(calls).toEqual([['BEGIN IMMEDIATE', 'INSERT a', 'INSERT b'], ['ROLLBACK']]);
  });

  it('refuses the handle once the transaction ended, and answers later calls of the page', async () => {
    const { backend, calls } = groupingBackend();
    const layer = open(backend);
    let kept!: DbHandle;
    await layer.transaction((tx) => {
      kept = tx;
      void tx.execute('INSERT a');
    });
    await expect(kept.execute('INSERT tarde')).rejects.toThrow(TRANSACTION_ENDED_MESSAGE);
    expect(await (await layer.db()).select('SELECT x')).toEqual([{ sql: 'SELECT x' }]);
    expect(calls).toEqual([['BEGIN IMMEDIATE', 'INSERT a', 'COMMIT'], ['select SELECT x']]);
  });
});
