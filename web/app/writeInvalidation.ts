import { useEffect } from 'react';
import type { QueryClient } from '@tanstack/react-query';
import { DB_WRITE_EVENT } from '../lib/db';

/** Quiet time after the last write event before every query is invalidated. */
export const INVALIDATION_DELAY_MS = 120;

/**
 * Invalidates every query of `queryClient` once writes have been quiet for 120 ms. With the data
 * layer's own 120 ms throttle the first write of a burst refreshes the views about 240 ms later.
 * Returns the function that stops listening.
 */
export function invalidateAfterWrites(target: EventTarget, queryClient: QueryClient): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onWrite = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void queryClient.invalidateQueries();
    }, INVALIDATION_DELAY_MS);
  };
  target.addEventListener(DB_WRITE_EVENT, onWrite);
  return () => {
    target.removeEventListener(DB_WRITE_EVENT, onWrite);
    if (timer !== undefined) clearTimeout(timer);
  };
}

export function useInvalidateAfterWrites(queryClient: QueryClient): void {
  useEffect(() => invalidateAfterWrites(window, queryClient), [queryClient]);
}
