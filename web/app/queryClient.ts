import { QueryClient } from '@tanstack/react-query';

/** Data counts as fresh this long; refreshes come from the write event, not from focus. */
export const STALE_TIME_MS = 30_000;

/**
 * The page's one query cache. Every query reads the local database, never the network, so the
 * browser's online state must not hold queries back: with the library's default network mode a
 * dropped Wi-Fi would pause every fetch and leave views loading until the connection returned.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: STALE_TIME_MS, refetchOnWindowFocus: false, networkMode: 'always' },
      mutations: { networkMode: 'always' },
    },
  });
}
