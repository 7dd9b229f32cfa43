// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { getConfig } from '../domain/ajustes/configuracion';
import { baseActual, contextoDePrueba, escrituraAjena, nuevaBase } from './test-support/base-prueba';
import {
  crearEmpresa,
  requireEmpresaActiva,
  useCargarEmpresaActiva,
  useEmpresa,
  useEmpresaActiva,
  useEmpresasList,
  useModulosActivos,
  useTipoNegocio,
} from './empresa';
import { VERTICALES } from '../domain/empresas/verticales';

vi.mock('../lib/db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));
// The test database brings its own engine; the page's loader resolves the engine
// file from a file URL, which the simulated browser environment does not have.
vi.mock('../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('motor de la página no disponible')) }));

let queryClient: QueryClient;

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: true, fallo: null, intentosFallidos: 0 });
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});

afterEach(() => {
  cleanup();
  queryClient.clear();
});

function envoltorio({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}

/** What a page would read of the active company, plus one query of its own. */
function usePaginaDePrueba() {
  useCargarEmpresaActiva();
  const empresa = useEmpresa();
  const tipo = useTipoNegocio();
  const modulos = useModulosActivos();
  const lista = useEmpresasList();
  const propia = useQuery({
    queryKey: ['pagina-de-prueba'],
    queryFn: async () => requireEmpresaActiva(),
    enabled: empresa.empresaId !== null,
  });
  return { ...empresa, tipo, modulos, lista: lista.data ?? [], propia: propia.data };
}

async function guardada(): Promise<string | null> {
  return getConfig(await baseActual(), 'empresa_activa_id');
}

describe('active-company hooks', () => {
  it('on a database without companies: nothing active, no row, the general preset', async () => {
    const { result } = renderHook(usePaginaDePrueba, { wrapper: envoltorio });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.empresaId).toBeNull();
    expect(result.current.empresa).toBeUndefined();
    expect(result.current.tipo).toBe('general');
    expect([...result.current.modulos]).toEqual([...VERTICALES.general.modulos]);
    expect(await guardada()).toBeNull();
  });

  it('loads the stored company and reads its vertical and modules', async () => {
    const id = await crearEmpresa({
      nit: '1',
      razon_social: 'Fonda',
      regimen: 'simple',
      responsable_iva: 0,
      tipo_negocio: 'restaurante',
      modulos: '["mesas","caja","nada"]',
    });
    useEmpresaActiva.setState({ activaId: null, loading: true });

    const { result } = renderHook(usePaginaDePrueba, { wrapper: envoltorio });
    await waitFor(() => expect(result.current.empresa?.id).toBe(id));
    expect(result.current.empresa).toMatchObject({ razon_social: 'Fonda', moneda: 'COP', cloud_id: null });
    expect(result.current.tipo).toBe('restaurante');
    expect([...result.current.modulos]).toEqual(['mesas', 'caja']);
  });

  it('tries a load that failed again until the database answers, and keeps why meanwhile', async () => {
    const h = await baseActual();
    await h.execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (4, '4', 'Cuatro', 'simple')");
    // Nothing chosen yet: the load must store its choice, and another program holds the write lock.
    escrituraAjena.held = true;
    const { result } = renderHook(usePaginaDePrueba, { wrapper: envoltorio });
    await waitFor(() => expect(useEmpresaActiva.getState().intentosFallidos).toBe(1));
    expect(result.current).toMatchObject({ empresaId: null, loading: true });
    expect(String(useEmpresaActiva.getState().fallo)).toContain('database is locked');
    // Tried again by itself, with nothing else happening on the page.
    await waitFor(() => expect(useEmpresaActiva.getState().intentosFallidos).toBe(2));

    escrituraAjena.held = false;
    await waitFor(() => expect(result.current.empresaId).toBe(4));
    expect(useEmpresaActiva.getState()).toMatchObject({ loading: false, fallo: null, intentosFallidos: 0 });
    expect(await guardada()).toBe('4');
  });

  it('cambiar stores the new company and every query reloads for it', async () => {
    const b = await crearEmpresa({ nit: '2', razon_social: 'B Servicios', regimen: 'simple', responsable_iva: 0, tipo_negocio: 'servicios' });
    const a = await crearEmpresa({ nit: '3', razon_social: 'A Tienda', regimen: 'simple', responsable_iva: 0, tipo_negocio: 'tienda_barrio' });
    useEmpresaActiva.setState({ activaId: null, loading: true });

    const { result } = renderHook(usePaginaDePrueba, { wrapper: envoltorio });
    await waitFor(() => expect(result.current.propia).toBe(a));
    expect(result.current.lista.map((e) => e.razon_social)).toEqual(['A Tienda', 'B Servicios']);
    expect(result.current.tipo).toBe('tienda_barrio');

    await act(() => result.current.cambiar(contextoDePrueba(), b));
    expect(await guardada()).toBe(String(b));
    await waitFor(() => expect(result.current.propia).toBe(b));
    expect(result.current.empresa?.id).toBe(b);
    expect(result.current.tipo).toBe('servicios');
    expect(result.current.modulos.has('inventario')).toBe(false);
  });
});
