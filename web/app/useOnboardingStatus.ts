import { useQuery } from '@tanstack/react-query';
import { onboardingCompleto } from '../domain/empresas/onboarding';
import { db } from '../lib/db';

export const ONBOARDING_QUERY_KEY = ['onboarding'] as const;

/**
 * Whether the first-run set-up has been completed. A query that failed for good counts as not
 * completed; a refetch does not count as loading.
 */
export function useOnboardingStatus(): { loading: boolean; completo: boolean } {
  const query = useQuery({
    queryKey: ONBOARDING_QUERY_KEY,
    queryFn: async () => onboardingCompleto(await db()),
  });
  return { loading: query.isLoading, completo: query.data === true };
}
