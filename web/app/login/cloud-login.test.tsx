// @vitest-environment jsdom
// The e-mail sign-in of the login screen through the real cloud client, against a fake cloud
// service on 127.0.0.1, with the session handler installed as the root installs it.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ToastProvider } from '../../components';
import { almacenLocalDePrueba, nuevaBase } from '../../state/test-support/base-prueba';
import type { DbHandle } from '../../lib/db';
import { iniciarNubeFalsa, type NubeFalsa } from '../../state/nube/testing/nubeFalsa';
import { configurarNube } from '../../state/nube/testing/configurar';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('motor no disponible')) }));

let nube: NubeFalsa;
let base: DbHandle;
let modulos: {
  LoginScreen: typeof import('./LoginScreen').LoginScreen;
  PinNubeDialog: typeof import('./PinNubeDialog').PinNubeDialog;
  useCloudRuntime: typeof import('../../state/nube/useCloudRuntime').useCloudRuntime;
  useRechazoNube: typeof import('./useRechazoNube').useRechazoNube;
  useAuth: typeof import('../../state/auth-store').useAuth;
  crearUsuario: typeof import('../../state/usuarios').crearUsuario;
  cliente: typeof import('../../state/nube/cliente');
  sync: typeof import('../../state/nube/sync');
};

beforeAll(async () => {
  nube = await iniciarNubeFalsa();
  configurarNube(nube.url);
  modulos = {
    LoginScreen: (await import('./LoginScreen')).LoginScreen,
    PinNubeDialog: (await import('./PinNubeDialog')).PinNubeDialog,
    useCloudRuntime: (await import('../../state/nube/useCloudRuntime')).useCloudRuntime,
    useRechazoNube: (await import('./useRechazoNube')).useRechazoNube,
    useAuth: (await import('../../state/auth-store')).useAuth,
    crearUsuario: (await import('../../state/usuarios')).crearUsuario,
    cliente: await import('../../state/nube/cliente'),
    sync: await import('../../state/nube/sync'),
  };
});

afterAll(async () => {
  await (await modulos.cliente.clienteNube())?.auth.stopAutoRefresh();
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  await nube.cerrar();
});

beforeEach(async () => {
  nube.reiniciar();
  base = await nuevaBase();
  vi.stubGlobal('localStorage', almacenLocalDePrueba());
  modulos.useAuth.setState({ usuario: null, cargando: false });
});

afterEach(async () => {
  cleanup();
  await (await modulos.cliente.clienteNube())?.auth.signOut({ scope: 'local' });
});

function Raiz({ children }: { children: ReactNode }) {
  modulos.useCloudRuntime();
  modulos.useRechazoNube();
  return (
    <>
      {children}
      <modulos.PinNubeDialog />
    </>
  );
}

function pantalla(queryClient: QueryClient) {
  return render(
    <QueryClientProvider client={queryClient}>
      <ToastProvider>
        <Raiz>
          <modulos.LoginScreen />
        </Raiz>
      </ToastProvider>
    </QueryClientProvider>,
  );
}

function entrarConCorreo(correo: string, clave: string) {
  fireEvent.click(screen.getByRole('button', { name: 'Entrar con correo y contraseña' }));
  fireEvent.change(screen.getByPlaceholderText('Correo'), { target: { value: correo } });
  fireEvent.change(screen.getByPlaceholderText('Contraseña'), { target: { value: clave } });
  fireEvent.click(screen.getByRole('button', { name: 'Entrar con correo' }));
}

it('asks the PIN of the local user of the cloud role, then signs them in and links the cloud company', async () => {
  nube.agregarUsuario({ id: 'u-1', email: 'caja@nube.co', password: 'secreta' });
  nube.agregar('perfil', { id: 'u-1', es_superadmin: false });
  nube.agregar('empresa', { id: 'e-1', nombre: 'Tienda Nube', nit: '900', tipo_negocio: 'retail', plan: null });
  nube.agregar('membership', { perfil_id: 'u-1', rol: 'cajero', empresa_id: 'e-1' });
  const cajero = await modulos.crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero', pin: '1234' });
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  pantalla(queryClient);
  entrarConCorreo(' caja@nube.co ', 'secreta');

  // The cloud account stands for the local cashier, whose PIN protects them: nothing opens before it.
  const dialogo = await screen.findByRole('dialog', { name: 'Ingresá el PIN de Caja' });
  expect(dialogo.textContent).toContain('Tu cuenta de la nube (caja@nube.co) entra en este equipo como Caja, Cajero.');
  fireEvent.change(screen.getByLabelText('PIN'), { target: { value: '9999' } });
  fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
  await screen.findByText('PIN incorrecto');
  expect(modulos.useAuth.getState().usuario).toBeNull();
  expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-1'")).toEqual([]);
  fireEvent.change(screen.getByLabelText('PIN'), { target: { value: '1234' } });
  fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
  await waitFor(() => expect(modulos.useAuth.getState().usuario?.id).toBe(cajero));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  await waitFor(async () => expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-1'")).toHaveLength(1));
  const [{ id }] = await base.select<{ id: number }>("SELECT id FROM empresa WHERE cloud_id = 'e-1'");
  await modulos.sync.cloudSyncAll(id);
  expect(nube.rest('GET', 'cliente')[0].params.get('empresa_id')).toBe('eq.e-1');
  // The cloud lets only an administrator change the company: a cashier's sync leaves it alone.
  expect(nube.rest('PATCH', 'empresa')).toEqual([]);
  expect(modulos.sync.useEstadoSyncNube.getState().fallas[id]).toBeUndefined();
  queryClient.clear();
});

it('says in Spanish that the password is wrong, with the service\'s own text under the detail', async () => {
  nube.agregarUsuario({ id: 'u-1', email: 'caja@nube.co', password: 'secreta' });
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  pantalla(queryClient);
  entrarConCorreo('caja@nube.co', 'otra');

  const aviso = await screen.findByText('El correo o la contraseña no son correctos. Revisalos y probá de nuevo.');
  const toast = aviso.closest('[role="status"]') as HTMLElement;
  expect(toast.textContent).toContain('No se pudo iniciar sesión');
  expect(toast.querySelector('details')?.textContent).toBe('DetalleHTTP 400 · invalid_credentials · Invalid login credentials');
  queryClient.clear();
});

it('says a failure of the sign-in service in a Spanish sentence, its status and words under the detail', async () => {
  nube.agregarUsuario({ id: 'u-1', email: 'caja@nube.co', password: 'secreta' });
  nube.fallar('POST', '/auth/v1/token', 500, {});
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  pantalla(queryClient);
  entrarConCorreo('caja@nube.co', 'secreta');

  const aviso = await screen.findByText('El servicio de la nube tuvo un error (500). Probá de nuevo en unos minutos.');
  const toast = aviso.closest('[role="status"]') as HTMLElement;
  expect(toast.textContent).toContain('No se pudo iniciar sesión');
  expect(toast.querySelector('details')?.textContent).toBe('DetalleHTTP 500 · {}');
  expect(modulos.useAuth.getState().usuario).toBeNull();
  queryClient.clear();
});

it('with no local user of the cloud role or a lower one, stays on the login screen, says why and changes nothing', async () => {
  nube.agregarUsuario({ id: 'u-1', email: 'caja@nube.co', password: 'secreta' });
  nube.agregar('empresa', { id: 'e-1', nombre: 'Tienda Nube', nit: '900', tipo_negocio: 'retail', plan: null });
  nube.agregar('membership', { perfil_id: 'u-1', rol: 'cajero', empresa_id: 'e-1' });
  nube.agregar('cliente', { empresa_id: 'e-1', tipo_documento: 'CC', numero_documento: '5', nombre: 'De la nube' });
  const { crearEmpresa } = await import('../../state/empresa');
  await crearEmpresa({ nit: '800', razon_social: 'Local', regimen: 'comun', responsable_iva: 0 });
  const leer = async () => ({
    empresas: await base.select('SELECT * FROM empresa'),
    config: await base.select("SELECT clave, valor FROM configuracion WHERE clave = 'empresa_activa_id'"),
    audit: await base.select('SELECT * FROM audit_log'),
    clientes: await base.select('SELECT * FROM cliente'),
  });
  const antes = await leer();
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  pantalla(queryClient);
  entrarConCorreo('caja@nube.co', 'secreta');

  await screen.findByText(/^Tu cuenta de la nube es Cajero en esta empresa, y en este equipo no hay ningún usuario activo/);
  await waitFor(async () => expect(await modulos.cliente.getSesionNube()).toBeNull());
  expect(screen.getByText('Iniciá sesión')).toBeTruthy();
  expect(modulos.useAuth.getState().usuario).toBeNull();
  expect(await leer()).toEqual(antes);
  queryClient.clear();
});
