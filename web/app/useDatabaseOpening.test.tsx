// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { almacenLocalDePrueba, nuevaBase } from '../state/test-support/base-prueba';
import { useAuth } from '../state/auth-store';
import { useEmpresaActiva } from '../state/empresa';
import { detalleDeError, mensajeDeError } from '../domain/errores';
import { DB_OPENED_EVENT, OTHER_TAB_MESSAGE } from '../lib/db/notices';
import { APERTURA_FALLIDA, useDatabaseOpening } from './useDatabaseOpening';

// The page's data layer over the test database, except while `apertura.falla` holds a text: then
// opening fails with it, as the engine's own error would.
const apertura = vi.hoisted(() => ({ falla: null as string | null }));

vi.mock('../lib/db', async () => {
  const { moduloDbDePrueba } = await import('../state/test-support/base-prueba');
  const abrir = () => (apertura.falla ? Promise.reject(new Error(apertura.falla)) : moduloDbDePrueba.db());
  return {
    ...moduloDbDePrueba,
    db: abrir,
    transaction: async <T,>(fn: Parameters<typeof moduloDbDePrueba.transaction<T>>[0]) =>
      (await abrir(), moduloDbDePrueba.transaction(fn)),
  };
});

let queryClient: QueryClient;

beforeEach(async () => {
  await nuevaBase();
  vi.stubGlobal('localStorage', almacenLocalDePrueba());
  useAuth.setState({ usuario: null, cargando: true });
  useEmpresaActiva.setState({ activaId: null, loading: true });
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  apertura.falla = null;
  vi.unstubAllGlobals();
});

function abrir() {
  return renderHook(() => useDatabaseOpening(), {
    wrapper: ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
    ),
  });
}

describe('useDatabaseOpening', () => {
  it('reads the local user at mount and reports nothing when the database opens', async () => {
    const { result } = abrir();
    await waitFor(() => expect(useAuth.getState().cargando).toBe(false));
    expect(useAuth.getState().usuario?.nombre).toBe('Administrador Local');
    expect(result.current.error).toBeNull();
  });

  it('tells a database that cannot be opened in Spanish, the engine text as the detail, and "retry" opens it once it can', async () => {
    apertura.falla = 'file is not a database';
    const { result } = abrir();
    await waitFor(() => expect(detalleDeError(result.current.error)).toBe('file is not a database'));
    expect(mensajeDeError(result.current.error)).toMatch(/^El archivo de la base de datos está dañado\./);
    expect(useAuth.getState().cargando).toBe(true);

    // Still failing: the failure comes back.
    act(() => result.current.retry());
    expect(result.current.error).toBeNull();
    await waitFor(() => expect(detalleDeError(result.current.error)).toBe('file is not a database'));

    apertura.falla = null;
    act(() => result.current.retry());
    await waitFor(() => expect(useAuth.getState().cargando).toBe(false));
    expect(result.current.error).toBeNull();
    expect(useAuth.getState().usuario?.nombre).toBe('Administrador Local');
    await waitFor(() => expect(useEmpresaActiva.getState().loading).toBe(false));
  });

  it('reports a users table that cannot be read instead of loading for good', async () => {
    const { db } = await import('../lib/db');
    await (await db()).execute('ALTER TABLE usuario RENAME TO usuario_roto');
    const { result } = abrir();
    await waitFor(() => expect(detalleDeError(result.current.error)).toMatch(/no such table: usuario/));
    expect(mensajeDeError(result.current.error)).toMatch(/^Los datos no coinciden con esta versión de QELO App/);
  });

  // Every way the opening fails reads as a Spanish sentence first, what the engine or the browser
  // said under the detail; the refusal of a second tab is such a sentence already.
  it.each([
    ['a migration that cannot apply', 'table bodega already exists', /^Los datos guardados no coinciden con esta versión/],
    ['an engine the browser cannot load', 'Aborted(both async and sync fetching of the wasm failed)', /^El navegador no pudo cargar el motor/],
    ['a full disk', 'QuotaExceededError: The quota has been exceeded.', /^No queda espacio para guardar los datos/],
    ['a text no rule knows', 'Uncaught RangeError: Maximum call stack size exceeded', APERTURA_FALLIDA],
  ])('tells %s in Spanish with the raw text as its detail', async (_caso, crudo, frase) => {
    apertura.falla = crudo;
    const { result } = abrir();
    await waitFor(() => expect(result.current.error).not.toBeNull());
    expect(mensajeDeError(result.current.error)).toMatch(frase);
    expect(detalleDeError(result.current.error)).toBe(crudo);
  });

  it('a refused tab whose database a later read opened shows the app, nobody pressing anything', async () => {
    apertura.falla = OTHER_TAB_MESSAGE;
    const { result } = abrir();
    await waitFor(() => expect(result.current.error?.message).toBe(OTHER_TAB_MESSAGE));
    expect(useAuth.getState().cargando).toBe(true);

    // The other tab closed, and some read of this page opened the database.
    apertura.falla = null;
    act(() => void window.dispatchEvent(new Event(DB_OPENED_EVENT)));
    await waitFor(() => expect(useAuth.getState().cargando).toBe(false));
    expect(result.current.error).toBeNull();
    expect(useAuth.getState().usuario?.nombre).toBe('Administrador Local');
  });

  it('shows the refusal of a second tab as it is, with no detail', async () => {
    apertura.falla = OTHER_TAB_MESSAGE;
    const { result } = abrir();
    await waitFor(() => expect(result.current.error?.message).toBe(OTHER_TAB_MESSAGE));
    expect(detalleDeError(result.current.error)).toBeNull();
  });
});
