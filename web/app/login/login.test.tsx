// @vitest-environment jsdom
// The login screen and the sign-in gate over a real, freshly migrated database.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { ToastProvider } from '../../components';
import { setActivo as setActivoEn } from '../../domain/identidad/usuarios';
import { almacenLocalDePrueba, contextoDePrueba, nuevaBase } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { dejarAvisoDeIngreso, useAvisoDeIngreso } from '../../state/aviso-de-ingreso';
import { crearUsuario } from '../../state/usuarios';
import { AuthGate } from './AuthGate';
import { LoginScreen } from './LoginScreen';

const entorno = vi.hoisted(() => ({ escritorio: false, nube: false }));
const nube = vi.hoisted(() => ({
  loginConCorreo: vi.fn<(email: string, password: string) => Promise<unknown>>(),
  loginConGoogle: vi.fn<() => Promise<void>>(),
}));

vi.mock('../../state/nube/config', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  get CLOUD_ENABLED() {
    return entorno.nube;
  },
}));
vi.mock('../../state/nube/cliente', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  loginConCorreo: nube.loginConCorreo,
  loginConGoogle: nube.loginConGoogle,
}));

vi.mock('../../lib/db', async () => {
  const { moduloDbDePrueba } = await import('../../state/test-support/base-prueba');
  return {
    ...moduloDbDePrueba,
    get IS_DESKTOP() {
      return entorno.escritorio;
    },
  };
});
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('motor no disponible')) }));

let queryClient: QueryClient;

const setActivo = (id: number, activo: boolean) => setActivoEn(contextoDePrueba(), id, activo);

beforeEach(async () => {
  await nuevaBase();
  entorno.escritorio = false;
  entorno.nube = false;
  nube.loginConCorreo.mockReset();
  nube.loginConGoogle.mockReset();
  vi.stubGlobal('localStorage', almacenLocalDePrueba());
  useAuth.setState({ usuario: null, cargando: false });
  useAvisoDeIngreso.setState({ aviso: null });
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.unstubAllGlobals();
});

function Proveedores({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={queryClient}>
      <ToastProvider>{children}</ToastProvider>
    </QueryClientProvider>
  );
}

function abrirLogin() {
  return render(<LoginScreen />, { wrapper: Proveedores });
}

const filaDe = (nombre: string) => screen.findByRole('button', { name: new RegExp(nombre) });
const toast = (titulo: string) =>
  screen.findAllByRole('status').then((all) => all.find((el) => el.textContent?.includes(titulo)));

describe('LoginScreen', () => {
  it('lists the active users in id order with initials, colour and role; without cloud accounts, nothing of the cloud', async () => {
    await crearUsuario({ nombre: 'Carla María Ruiz', email: 'carla@x.co', rol: 'cajero', color: 'coral' });
    const inactivo = await crearUsuario({ nombre: 'Pedro Inactivo', email: 'pedro@x.co', rol: 'contador' });
    await setActivo(inactivo, false);
    await crearUsuario({ nombre: 'Lucía', email: 'lucia@x.co', rol: 'solo_lectura', color: 'inventado' });
    abrirLogin();

    expect(screen.getByRole('heading', { name: 'Iniciá sesión' })).toBeTruthy();
    expect(screen.getByText('Elegí tu usuario')).toBeTruthy();
    await filaDe('Lucía');
    const filas = within(screen.getByRole('list', { name: 'Usuarios' })).getAllByRole('button');
    expect(filas.map((f) => f.textContent)).toEqual([
      'ALAdministrador LocalAdministrador',
      'CMCarla María RuizCajero',
      'LLucíaSolo lectura',
    ]);
    expect(filas[1].querySelector('span')?.className).toContain('bg-accent-coral');
    expect(filas[2].querySelector('span')?.className).toContain('bg-brand-500');

    // Without cloud features there is neither Google nor e-mail sign-in, nor the words that lead to them.
    expect(screen.queryByRole('button', { name: 'Continuar con Google' })).toBeNull();
    expect(screen.queryByText('Entrar con correo y contraseña')).toBeNull();
    expect(screen.queryByText('o con tu usuario')).toBeNull();
    expect(screen.queryByText(/Supabase|docs\/build/)).toBeNull();
    expect(useAuth.getState().usuario).toBeNull();
  });

  it('with cloud features on, the e-mail form signs in with the trimmed address and reports a refusal', async () => {
    entorno.nube = true;
    nube.loginConCorreo.mockRejectedValueOnce(new Error('Invalid login credentials'));
    abrirLogin();
    fireEvent.click(screen.getByRole('button', { name: 'Entrar con correo y contraseña' }));
    const enviar = screen.getByRole('button', { name: 'Entrar con correo' }) as HTMLButtonElement;
    const correo = screen.getByPlaceholderText('Correo') as HTMLInputElement;
    const clave = screen.getByPlaceholderText('Contraseña') as HTMLInputElement;
    expect(correo.autocomplete).toBe('email');
    expect(clave.autocomplete).toBe('current-password');
    expect(enviar.disabled).toBe(true);
    fireEvent.change(correo, { target: { value: '  ana@x.co ' } });
    expect(enviar.disabled).toBe(true);
    fireEvent.change(clave, { target: { value: ' secreta ' } });
    expect(enviar.disabled).toBe(false);
    fireEvent.click(enviar);

    const aviso = await toast('No se pudo iniciar sesión');
    expect(aviso?.textContent).toContain('Invalid login credentials');
    expect(nube.loginConCorreo).toHaveBeenCalledWith('ana@x.co', ' secreta ');
    await waitFor(() => expect(enviar.textContent).toBe('Entrar con correo'));

    // "Cancelar" closes the form and keeps what was typed.
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByPlaceholderText('Correo')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Entrar con correo y contraseña' }));
    // (An e-mail field drops the blanks around its value by itself.)
    expect((screen.getByPlaceholderText('Correo') as HTMLInputElement).value).toBe('ana@x.co');
    expect((screen.getByPlaceholderText('Contraseña') as HTMLInputElement).value).toBe(' secreta ');
  });

  it('with cloud features on, Google starts the provider sign-in and reports a failure to start', async () => {
    entorno.nube = true;
    nube.loginConGoogle.mockRejectedValueOnce(new Error('provider is not enabled'));
    abrirLogin();
    expect(screen.getByText('Entrá con Google o elegí tu usuario')).toBeTruthy();
    expect(screen.getByText('o con tu usuario')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Continuar con Google' }));
    const aviso = await toast('No se pudo iniciar sesión con Google');
    expect(aviso?.textContent).toContain('provider is not enabled');
    expect(nube.loginConGoogle).toHaveBeenCalledTimes(1);
  });

  it('offers the download page in a browser and never in the desktop window', async () => {
    const { unmount } = abrirLogin();
    expect(screen.getByRole('link', { name: 'Descargar app' }).getAttribute('href')).toBe('/download/');
    unmount();
    entorno.escritorio = true;
    abrirLogin();
    expect(screen.getByText('¿Olvidaste tu PIN?')).toBeTruthy();
    expect(screen.queryByText('Descargar app')).toBeNull();
  });

  it('shows the note when no active user exists', async () => {
    await setActivo(1, false);
    abrirLogin();
    await screen.findByText('No hay usuarios activos. Pedile acceso al administrador.');
  });

  it('a user without a PIN signs in with one tap, with no PIN form', async () => {
    const id = await crearUsuario({ nombre: 'Carla Caja', email: 'carla@x.co', rol: 'cajero' });
    abrirLogin();
    fireEvent.click(await filaDe('Carla Caja'));
    await waitFor(() => expect(useAuth.getState().usuario?.id).toBe(id));
    expect(screen.queryByLabelText('PIN')).toBeNull();
  });

  it('a wrong PIN keeps the user chosen with an empty field; the right one signs in', async () => {
    const id = await crearUsuario({ nombre: 'Carla Caja', email: 'carla@x.co', rol: 'cajero', pin: '4321' });
    abrirLogin();
    fireEvent.click(await filaDe('Carla Caja'));
    expect(screen.getByRole('heading', { name: 'Hola, Carla' })).toBeTruthy();
    expect(screen.getByText('Ingresá tu PIN para continuar')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Continuar con Google' })).toBeNull();
    const entrar = screen.getByRole('button', { name: 'Entrar' }) as HTMLButtonElement;
    const pin = screen.getByLabelText('PIN') as HTMLInputElement;
    expect(pin.type).toBe('password');
    expect(pin.inputMode).toBe('numeric');
    expect(entrar.disabled).toBe(true);

    fireEvent.change(pin, { target: { value: '1111' } });
    expect(entrar.disabled).toBe(false);
    fireEvent.click(entrar);
    expect(await toast('PIN incorrecto')).toBeTruthy();
    await waitFor(() => expect(pin.value).toBe(''));
    expect(screen.getByRole('heading', { name: 'Hola, Carla' })).toBeTruthy();
    expect(useAuth.getState().usuario).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Elegir otro usuario' }));
    expect(screen.getByRole('heading', { name: 'Iniciá sesión' })).toBeTruthy();
    fireEvent.click(await filaDe('Carla Caja'));
    fireEvent.change(screen.getByLabelText('PIN'), { target: { value: '4321' } });
    fireEvent.submit(screen.getByLabelText('PIN'));
    await waitFor(() => expect(useAuth.getState().usuario?.id).toBe(id));
  });

  it('signs in with the right PIN where the browser offers no digest (the LAN address)', async () => {
    const id = await crearUsuario({ nombre: 'Carla Caja', email: 'carla@x.co', rol: 'cajero', pin: '1234' });
    vi.stubGlobal('crypto', { getRandomValues: globalThis.crypto.getRandomValues.bind(globalThis.crypto) });
    abrirLogin();
    fireEvent.click(await filaDe('Carla Caja'));
    fireEvent.change(screen.getByLabelText('PIN'), { target: { value: '1234' } });
    fireEvent.submit(screen.getByLabelText('PIN'));
    await waitFor(() => expect(useAuth.getState().usuario?.id).toBe(id));
  });

  it('says what failed when the sign-in fails for another reason than the PIN', async () => {
    await crearUsuario({ nombre: 'Carla Caja', email: 'carla@x.co', rol: 'cajero', pin: '1234' });
    const { login } = useAuth.getState();
    useAuth.setState({ login: () => Promise.reject(new Error('La base de datos no respondió')) });
    try {
      abrirLogin();
      fireEvent.click(await filaDe('Carla Caja'));
      fireEvent.change(screen.getByLabelText('PIN'), { target: { value: '1234' } });
      fireEvent.submit(screen.getByLabelText('PIN'));
      expect(await toast('La base de datos no respondió')).toBeTruthy();
      expect(screen.queryByText('PIN incorrecto')).toBeNull();
    } finally {
      useAuth.setState({ login });
    }
  });

  it('a user switched off after the list loaded is refused like a wrong PIN', async () => {
    const id = await crearUsuario({ nombre: 'Carla Caja', email: 'carla@x.co', rol: 'cajero' });
    abrirLogin();
    const fila = await filaDe('Carla Caja');
    await setActivo(id, false);
    fireEvent.click(fila);
    expect(await toast('PIN incorrecto')).toBeTruthy();
    expect(useAuth.getState().usuario).toBeNull();
  });

  it('shows what the last restore did and kept above both panels until it is closed, and not again', async () => {
    dejarAvisoDeIngreso({
      titulo: 'Backup restaurado',
      resumen: '3 tablas · 40 filas restauradas',
      motivo: 'Los usuarios cambiaron: ingresá de nuevo.',
      avisos: ['Se mantuvo la dirección de facturación electrónica (Factus) de este equipo.'],
    });
    const { unmount } = abrirLogin();
    const aviso = screen.getByRole('region', { name: 'Backup restaurado' });
    expect(aviso.textContent).toContain('3 tablas · 40 filas restauradas');
    expect(within(aviso).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Se mantuvo la dirección de facturación electrónica (Factus) de este equipo.',
    ]);
    fireEvent.click(screen.getByRole('button', { name: '¿Olvidaste tu PIN?' }));
    expect(screen.getByRole('region', { name: 'Backup restaurado' })).toBeTruthy();

    fireEvent.click(within(aviso).getByRole('button', { name: 'Cerrar aviso' }));
    expect(screen.queryByRole('region', { name: 'Backup restaurado' })).toBeNull();
    unmount();
    abrirLogin();
    expect(screen.getByRole('heading', { name: 'Iniciá sesión' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Backup restaurado' })).toBeNull();
  });

  it('"¿Olvidaste tu PIN?" opens the recovery panel and its button returns to the form', async () => {
    abrirLogin();
    fireEvent.click(screen.getByRole('button', { name: '¿Olvidaste tu PIN?' }));
    expect(screen.getByRole('heading', { name: 'Recuperar acceso' })).toBeTruthy();
    expect(screen.getByText('Tu PIN lo administra tu negocio')).toBeTruthy();
    expect(screen.getByText(/que reinicie tu PIN desde/).textContent).toBe(
      'Pedile al administrador que reinicie tu PIN desde Ajustes → Usuarios y permisos (botón PIN de tu usuario).',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Volver a iniciar sesión' }));
    expect(screen.getByRole('heading', { name: 'Iniciá sesión' })).toBeTruthy();
  });
});

describe('AuthGate', () => {
  it('shows "Cargando…" until the users are read, then the login while nobody is signed in', async () => {
    await crearUsuario({ nombre: 'Carla Caja', email: 'carla@x.co', rol: 'cajero' });
    useAuth.setState({ usuario: null, cargando: true });
    render(<AuthGate>la aplicación</AuthGate>, { wrapper: Proveedores });
    expect(screen.getByText('Cargando…')).toBeTruthy();
    await screen.findByRole('heading', { name: 'Iniciá sesión' });
    expect(screen.queryByText('la aplicación')).toBeNull();
  });

  it('shows the application to a signed-in user and the login again after sign-out', async () => {
    useAuth.setState({ usuario: null, cargando: true });
    // The database's one administrator has no PIN: the start signs them in.
    render(<AuthGate>la aplicación</AuthGate>, { wrapper: Proveedores });
    await screen.findByText('la aplicación');
    act(() => useAuth.getState().logout());
    await screen.findByRole('heading', { name: 'Iniciá sesión' });
  });
});
