// @vitest-environment jsdom
// The page-wide cloud work of the root: a sync of the active company every 20 s, only in a build
// with cloud features.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { almacenLocalDePrueba, nuevaBase } from '../test-support/base-prueba';
import { iniciarNubeFalsa, type NubeFalsa } from './testing/nubeFalsa';
import { configurarNube } from './testing/configurar';

vi.mock('../../lib/db', () => import('../test-support/base-prueba').then((m) => m.moduloDbDePrueba));
// The runs themselves are the sync's own tests; here only when they are asked for matters.
vi.mock('./sync', async (original) => ({ ...(await original<typeof import('./sync')>()), cloudSyncAll: vi.fn(async () => {}) }));


let nube: NubeFalsa;

beforeAll(async () => {
  nube = await iniciarNubeFalsa();
  await nuevaBase();
  vi.stubGlobal('localStorage', almacenLocalDePrueba());
});

afterAll(async () => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  await nube.cerrar();
});

afterEach(() => {
  vi.useRealTimers();
});

async function cargar() {
  vi.resetModules();
  const runtime = await import('./useCloudRuntime');
  const sync = await import('./sync');
  const { useEmpresaActiva } = await import('../empresa');
  const cliente = await import('./cliente');
  return { ...runtime, cloudSyncAll: vi.mocked(sync.cloudSyncAll), useEmpresaActiva, cliente };
}

describe('useCloudRuntime', () => {
  it('installs nothing without a cloud key', async () => {
    vi.stubEnv('VITE_CLOUD_ANON_KEY', '');
    const { useCloudRuntime, cloudSyncAll, useEmpresaActiva } = await cargar();
    useEmpresaActiva.setState({ activaId: 3, loading: false });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });

    renderHook(() => useCloudRuntime());
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(cloudSyncAll).not.toHaveBeenCalled();
    expect(nube.peticiones).toEqual([]);
  });

  it('syncs the active company every 20 s until the root goes away', async () => {
    configurarNube(nube.url);
    const { useCloudRuntime, cloudSyncAll, useEmpresaActiva, cliente } = await cargar();
    useEmpresaActiva.setState({ activaId: 5, loading: false });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });

    const { unmount } = renderHook(() => useCloudRuntime());
    vi.advanceTimersByTime(19_999);
    expect(cloudSyncAll).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(cloudSyncAll.mock.calls).toEqual([[5]]);

    useEmpresaActiva.setState({ activaId: 8 });
    vi.advanceTimersByTime(20_000);
    expect(cloudSyncAll.mock.calls).toEqual([[5], [8]]);

    useEmpresaActiva.setState({ activaId: null });
    vi.advanceTimersByTime(20_000);
    expect(cloudSyncAll).toHaveBeenCalledTimes(2);

    useEmpresaActiva.setState({ activaId: 5 });
    unmount();
    vi.advanceTimersByTime(60_000);
    expect(cloudSyncAll).toHaveBeenCalledTimes(2);
    await (await cliente.clienteNube())?.auth.stopAutoRefresh();
  });
});
