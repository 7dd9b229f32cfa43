import { afterEach, describe, expect, it } from 'vitest';
import { QueryObserver, onlineManager } from '@tanstack/react-query';
import { STALE_TIME_MS, createQueryClient } from './queryClient';

afterEach(() => {
  onlineManager.setOnline(true);
});

describe('the query cache', () => {
  it('keeps data fresh for 30 s and does not refetch on focus', () => {
    const queries = createQueryClient().getDefaultOptions().queries;
    expect(queries?.staleTime).toBe(STALE_TIME_MS);
    expect(STALE_TIME_MS).toBe(30_000);
    expect(queries?.refetchOnWindowFocus).toBe(false);
    // Failed queries keep the library's retries.
    expect(queries?.retry).toBeUndefined();
  });

  it('still reads the local database while the browser reports no network', async () => {
    onlineManager.setOnline(false);
    const client = createQueryClient();
    const observer = new QueryObserver(client, { queryKey: ['sin-red'], queryFn: async () => 'leído' });
    const leido = new Promise((resolve) => {
      const unsubscribe = observer.subscribe((result) => {
        if (result.status === 'success') {
          unsubscribe();
          resolve(result.data);
        }
      });
    });
    expect(observer.getCurrentResult().fetchStatus).toBe('fetching');
    await expect(leido).resolves.toBe('leído');

    const mutation = await client
      .getMutationCache()
      .build(client, { mutationFn: async () => 'escrito' })
      .execute(undefined);
    expect(mutation).toBe('escrito');
  });
});
