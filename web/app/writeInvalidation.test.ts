import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { createDataLayer } from '../lib/db/dataLayer';
import type { DbBackend } from '../lib/db/types';
import { DB_WRITE_EVENT } from '../lib/db';
import { invalidateAfterWrites } from './writeInvalidation';

/** A back end that answers every statement at once; only the write events matter here. */
const backend: DbBackend = {
  select: async () => [],
  execute: async () => ({ rowsAffected: 1, lastInsertId: 1 }),
};

let target: EventTarget;
let queryClient: QueryClient;
let invalidate: ReturnType<typeof vi.spyOn>;
let stop: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  target = new EventTarget();
  queryClient = new QueryClient();
  invalidate = vi.spyOn(queryClient, 'invalidateQueries');
  stop = invalidateAfterWrites(target, queryClient);
});

afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('invalidation after writes', () => {
  it('ten writes within 100 ms through the data layer cause one invalidation, 240 ms after the first', async () => {
    const layer = createDataLayer({ open: async () => backend, eventTarget: () => target });
    const handle = await layer.db();
    for (let i = 0; i < 10; i += 1) {
      await handle.execute('UPDATE cliente SET nombre = $1', [`n${i}`]);
      await vi.advanceTimersByTimeAsync(10);
    }
    // 100 ms have passed since the first write.
    await vi.advanceTimersByTimeAsync(139);
    expect(invalidate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invalidate).toHaveBeenCalledTimes(1);
    expect(invalidate).toHaveBeenCalledWith();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(invalidate).toHaveBeenCalledTimes(1);
  });

  it('a long burst of events invalidates once, 120 ms after its last event', async () => {
    for (let t = 0; t <= 1_000; t += 100) {
      target.dispatchEvent(new Event(DB_WRITE_EVENT));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(invalidate).not.toHaveBeenCalled();
    // The last event was 100 ms ago.
    await vi.advanceTimersByTimeAsync(19);
    expect(invalidate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invalidate).toHaveBeenCalledTimes(1);
  });

  it('marks every cached query stale', async () => {
    queryClient.setQueryData(['onboarding'], true);
    queryClient.setQueryData(['usuarios-login'], []);
    target.dispatchEvent(new Event(DB_WRITE_EVENT));
    await vi.advanceTimersByTimeAsync(120);
    expect(queryClient.getQueryState(['onboarding'])?.isInvalidated).toBe(true);
    expect(queryClient.getQueryState(['usuarios-login'])?.isInvalidated).toBe(true);
  });

  it('after stopping, neither a new event nor a pending timer invalidates', async () => {
    target.dispatchEvent(new Event(DB_WRITE_EVENT));
    stop();
    target.dispatchEvent(new Event(DB_WRITE_EVENT));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(invalidate).not.toHaveBeenCalled();
  });
});
