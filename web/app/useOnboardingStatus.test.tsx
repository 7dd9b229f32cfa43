// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { baseActual, nuevaBase } from '../state/test-support/base-prueba';
import { setConfig as setConfigEn } from '../domain/ajustes/configuracion';
import { ONBOARDING_QUERY_KEY, useOnboardingStatus } from './useOnboardingStatus';

vi.mock('../lib/db', () => import('../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));

const setConfig = async (clave: string, valor: string) => setConfigEn(await baseActual(), clave, valor);

let queryClient: QueryClient;

beforeEach(async () => {
  await nuevaBase();
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});

afterEach(() => {
  cleanup();
  queryClient.clear();
});

let vistos: { loading: boolean; completo: boolean }[];

function abrir() {
  vistos = [];
  return renderHook(
    () => {
      const estado = useOnboardingStatus();
      vistos.push(estado);
      return estado;
    },
    {
      wrapper: ({ children }: { children: ReactNode }) => (
        <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
      ),
    },
  );
}

describe('useOnboardingStatus', () => {
  it.each([
    ['absent', null, false],
    ['"0"', '0', false],
    ['empty', '', false],
    ['" 1"', ' 1', false],
    ['"1"', '1', true],
  ])('with the flag %s: completo %s', async (_caso, valor, completo) => {
    if (valor !== null) await setConfig('onboarding_completo', valor);
    const { result } = abrir();
    expect(result.current).toEqual({ loading: true, completo: false });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.completo).toBe(completo);
  });

  it('after "1" is stored and the query refreshed it is complete, with no loading meanwhile', async () => {
    const { result } = abrir();
    await waitFor(() => expect(result.current.loading).toBe(false));
    const desde = vistos.length;
    await setConfig('onboarding_completo', '1');
    await act(() => queryClient.invalidateQueries({ queryKey: ONBOARDING_QUERY_KEY }));
    await waitFor(() => expect(result.current.completo).toBe(true));
    expect(vistos.slice(desde).some((estado) => estado.loading)).toBe(false);
  });

  it('a query that fails counts as not completed', async () => {
    const { db } = await import('../lib/db');
    await (await db()).execute('DROP TABLE configuracion');
    const { result } = abrir();
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.completo).toBe(false);
    expect(queryClient.getQueryState(ONBOARDING_QUERY_KEY)?.status).toBe('error');
  });
});
