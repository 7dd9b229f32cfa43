import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDataLayer, DB_WRITE_EVENT, selectWrites, WRITE_EVENT_DELAY_MS } from './dataLayer';
import type { DbBackend, DbExecuteResult } from './types';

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
    await expect(layer.transaction((tx) => tx.execute('INSERT a'))).rejects.toBe('disk I/O error');
    expect(log.slice(-3)).toEqual(['INSERT a', 'ROLLBACK', '<closed>']);

    const committing = recordingBackend({ COMMIT: 'FOREIGN KEY constraint failed' });
    const other = createDataLayer({ open: async () => committing.backend, eventTarget: () => undefined });
    await expect(other.transaction((tx) => tx.execute('INSERT b'))).rejects.toBe('FOREIGN KEY constraint failed');
    expect(committing.log).toEqual(['<open>', 'BEGIN IMMEDIATE', 'INSERT b', 'COMMIT', 'ROLLBACK', '<closed>']);
  });

  it('does not run the function when BEGIN fails', async () => {
    const failOn: Record<string, unknown> = { 'BEGIN IMMEDIATE': 'database is locked' };
    const { backend, log } = recordingBackend(failOn);
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => undefined });
    const fn = vi.fn();
    await expect(layer.transaction(fn)).rejects.toBe('database is locked');
    expect(fn).not.toHaveBeenCalled();
    expect(log).toEqual(['<open>', 'BEGIN IMMEDIATE', '<closed>']);
    delete failOn['BEGIN IMMEDIATE'];
    await layer.transaction(async (tx) => tx.execute('INSERT tras'));
    expect(log.at(-2)).toBe('COMMIT');
  });
});
