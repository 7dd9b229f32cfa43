// A build without the anonymous key: every cloud feature is inert and nothing reaches any network.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { almacenLocalDePrueba, nuevaBase, pendientes } from '../test-support/base-prueba';
import type { DbHandle } from '../../lib/db';

vi.mock('../../lib/db', () => import('../test-support/base-prueba').then((m) => m.moduloDbDePrueba));


const fetchEspia = vi.fn(() => Promise.reject(new Error('ninguna llamada debía salir')));
let base: DbHandle;

beforeAll(() => {
  vi.stubEnv('VITE_CLOUD_URL', 'http://127.0.0.1:9');
  vi.stubEnv('VITE_CLOUD_ANON_KEY', '');
  vi.stubGlobal('fetch', fetchEspia);
});

afterAll(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
});

afterEach(() => {
  expect(fetchEspia).not.toHaveBeenCalled();
});

beforeEach(async () => {
  base = await nuevaBase();
  vi.stubGlobal('localStorage', almacenLocalDePrueba());
});

describe('without a cloud key', () => {
  it('has no client, and the sign-in calls refuse or answer nothing', async () => {
    const config = await import('./config');
    const cliente = await import('./cliente');
    expect(config.CLOUD_ENABLED).toBe(false);
    expect(await cliente.clienteNube()).toBeNull();
    expect(await cliente.getSesionNube()).toBeNull();
    await expect(cliente.loginConCorreo('a@b.co', 'x')).rejects.toThrow('Supabase no está configurado');
    await expect(cliente.loginConGoogle()).rejects.toThrow('Supabase no está configurado');
    await expect(cliente.logoutNube()).resolves.toBeUndefined();
    const terminar = cliente.onSesionNube(() => {
      throw new Error('no debía llamarse');
    });
    terminar();
  });

  it('loads an empty cloud company store and signs nobody in on a null session', async () => {
    const { useEmpresaNube } = await import('./empresa-nube-store');
    await useEmpresaNube.getState().cargar();
    expect(useEmpresaNube.getState()).toMatchObject({ cargado: true, esSuperadmin: false, empresas: [], activaId: null });
  });

  it('syncs nothing, even for a company linked earlier', async () => {
    const sync = await import('./sync');
    const { crearEmpresa } = await import('../empresa');
    const id = await crearEmpresa({ nit: '9', razon_social: 'Enlazada', regimen: 'comun', responsable_iva: 0 });
    await base.execute("UPDATE empresa SET cloud_id = 'emp-1' WHERE id = $1", [id]);
    await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1', 'X')", [id]);

    expect(await sync.isEmpresaLinked(id)).toBe(false);
    expect(await sync.cloudPushEmpresa(id)).toBe(false);
    expect(await sync.cloudPushClientes(id)).toBe(0);
    expect(await sync.cloudPullClientes(id)).toBe(0);
    await sync.cloudSyncAll(id);
    expect(await sync.cloudPendingCount(id)).toBe(1);
  });

  it('leaves the local sign-out alone', async () => {
    await import('./cliente');
    const { useAuth } = await import('../auth-store');
    await useAuth.getState().bootstrap();
    useAuth.getState().logout();
    await pendientes();
    expect(useAuth.getState().usuario).toBeNull();
  });
});
