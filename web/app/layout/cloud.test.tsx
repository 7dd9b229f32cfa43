// @vitest-environment jsdom
// The cloud pieces of the frame against a fake cloud service on 127.0.0.1 through the real
// client library: the sync status pill and the cloud company switcher.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter } from 'react-router-dom';
import { ToastProvider } from '../../components';
import { listarUsuarios } from '../../domain/identidad/usuarios';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { almacenLocalDePrueba, nuevaBase, retenerLecturas } from '../../state/test-support/base-prueba';
import { DB_WRITE_EVENT, type DbHandle } from '../../lib/db';
import type { EmpresaNube } from '../../state/nube-tipos';
import { entrarEnNube, usarNubeFalsa } from '../../state/nube/testing/usarNubeFalsa';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));

const nube = usarNubeFalsa();

let pill: typeof import('./CloudSyncStatus');
let dialogo: typeof import('../login/PinNubeDialog');
let switcher: typeof import('./EmpresaSwitcher');
let store: typeof import('../../state/nube/empresa-nube-store');
let cliente: typeof import('../../state/nube/cliente');
let empresa: typeof import('../../state/empresa');
let auth: typeof import('../../state/auth-store');
let usuarios: typeof import('../../state/usuarios');
let sync: typeof import('../../state/nube/sync');
let base: DbHandle;
let queryClient: QueryClient;

beforeAll(async () => {
  pill = await import('./CloudSyncStatus');
  dialogo = await import('../login/PinNubeDialog');
  switcher = await import('./EmpresaSwitcher');
  store = await import('../../state/nube/empresa-nube-store');
  cliente = await import('../../state/nube/cliente');
  empresa = await import('../../state/empresa');
  auth = await import('../../state/auth-store');
  usuarios = await import('../../state/usuarios');
  sync = await import('../../state/nube/sync');
});

beforeEach(async () => {
  base = await nuevaBase();
  vi.stubGlobal('localStorage', almacenLocalDePrueba());
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  empresa.useEmpresaActiva.setState({ activaId: null, loading: true });
  store.useEmpresaNube.getState().limpiar();
  auth.useAuth.setState({ usuario: null, cargando: false });
});

afterEach(async () => {
  cleanup();
  queryClient.clear();
  vi.restoreAllMocks();
  await (await cliente.clienteNube())?.auth.signOut({ scope: 'local' });
});

function conProveedores(ui: ReactNode) {
  return render(
    <QueryClientProvider client={queryClient}>
      <MemoryRouter>
        <ToastProvider>{ui}</ToastProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

async function empresaActiva(cloudId: string | null): Promise<number> {
  const id = await empresa.crearEmpresa({ nit: `9${Math.floor(Math.random() * 1e6)}`, razon_social: 'Tienda', regimen: 'comun', responsable_iva: 0 });
  await base.execute('UPDATE empresa SET cloud_id = $1 WHERE id = $2', [cloudId, id]);
  empresa.useEmpresaActiva.setState({ activaId: id, loading: false });
  return id;
}

async function agregarCliente(empresaId: number, numero: string) {
  await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', $2, 'X')", [
    empresaId,
    numero,
  ]);
}

describe('CloudSyncStatus', () => {
  beforeEach(async () => {
    sync.useEstadoSyncNube.setState({ fallas: {} });
    await entrarEnNube(nube, { miembroDe: { 'emp-1': 'admin' } });
  });

  it('shows that the cloud refused the last run, and why, until a run goes through', async () => {
    nube.filas('membership')[0].rol = 'solo_lectura';
    const id = await empresaActiva('emp-1');
    await agregarCliente(id, '1');
    conProveedores(<pill.CloudSyncStatus />);

    fireEvent.click(await screen.findByRole('button', { name: 'Nube · 1 por subir' }));
    const boton = await screen.findByRole('button', { name: 'Nube · No se pudo sincronizar' });
    expect(boton.title).toMatch(/^1 por subir\. La nube no aceptó los datos de la empresa.* Tocá para reintentar\.$/);
    // The reason is on show under the pill; the other refusals and the service's words, under "Detalle".
    expect(screen.getByText(/^La nube no aceptó los datos de la empresa/).tagName).toBe('P');
    const detalle = screen.getByText('Detalle').closest('details') as HTMLElement;
    expect(detalle.textContent).toMatch(/La nube no aceptó los clientes: tu cuenta de la nube no tiene permiso/);
    expect(detalle.textContent).toMatch(/new row violates row-level security policy for table "cliente"/);
    expect(nube.filas('cliente')).toEqual([]);

    nube.filas('membership')[0].rol = 'admin';
    fireEvent.click(boton);
    await screen.findByRole('button', { name: 'Nube · Al día' });
  });

  describe('for a role that may not change the company', () => {
    beforeEach(async () => {
      await (await cliente.clienteNube())?.auth.signOut({ scope: 'local' });
      await entrarEnNube(nube, {
        usuario: { id: 'u-caja', email: 'caja@nube.co', password: 'secreta' },
        miembroDe: { 'emp-2': 'cajero' },
      });
      // As after a cloud sign-in: the cloud companies are loaded, with the cashier's role.
      await store.useEmpresaNube.getState().cargar();
      nube.peticiones.length = 0;
    });

    it("says the company is up to date once the cashier's customer went up, leaving the company row alone", async () => {
      const id = await empresaActiva('emp-2');
      await agregarCliente(id, '1');
      conProveedores(<pill.CloudSyncStatus />);

      fireEvent.click(await screen.findByRole('button', { name: 'Nube · 1 por subir' }));
      const boton = await screen.findByRole('button', { name: 'Nube · Al día' });
      expect(boton.title).toBe('Sincronizar ahora');
      expect(nube.filas('cliente')).toEqual([expect.objectContaining({ empresa_id: 'emp-2', numero_documento: '1' })]);
      expect(nube.rest('PATCH', 'empresa')).toEqual([]);

      // Again, and again nothing is reported.
      fireEvent.click(boton);
      await waitFor(() => expect(nube.rest('GET', 'gasto')).toHaveLength(2));
      await screen.findByRole('button', { name: 'Nube · Al día' });
    });

    it('still reports a refused change of the rows the role may change', async () => {
      const id = await empresaActiva('emp-2');
      await agregarCliente(id, '1');
      // The cloud took the cashier's writing rights after the companies were loaded.
      nube.filas('membership').find((m) => m.perfil_id === 'u-caja')!.rol = 'solo_lectura';
      conProveedores(<pill.CloudSyncStatus />);

      fireEvent.click(await screen.findByRole('button', { name: 'Nube · 1 por subir' }));
      const boton = await screen.findByRole('button', { name: 'Nube · No se pudo sincronizar' });
      expect(boton.title).toMatch(/^1 por subir\. La nube no aceptó los clientes: tu cuenta de la nube no tiene permiso.* Tocá para reintentar\.$/);
      expect(nube.filas('cliente')).toEqual([]);
      expect(nube.rest('PATCH', 'empresa')).toEqual([]);
    });
  });

  it('counts what waits, syncs on a click, and then shows the company is up to date', async () => {
    const id = await empresaActiva('emp-1');
    for (const n of ['1', '2', '3']) await agregarCliente(id, n);
    conProveedores(<pill.CloudSyncStatus />);

    const boton = await screen.findByRole('button', { name: 'Nube · 3 por subir' });
    expect(boton.title).toBe('Sincronizar ahora');

    const soltar = nube.retener('POST', '/rest/v1/cliente');
    try {
      fireEvent.click(boton);
      await screen.findByText('Sincronizando…');
      await waitFor(() => expect(nube.rest('POST', 'cliente')).toHaveLength(1));
      // A second click while the pill's own run lasts starts nothing.
      fireEvent.click(screen.getByRole('button'));
    } finally {
      soltar();
    }

    await screen.findByText('Nube · Al día');
    expect(nube.rest('POST', 'cliente')).toHaveLength(1);
    expect(nube.rest('PATCH', 'empresa')).toHaveLength(1);
  });

  it('shows the count of the company on show, not of the one its run synced before a switch', async () => {
    const otra = await empresaActiva('emp-2');
    for (const n of ['1', '2']) await agregarCliente(otra, n);
    const id = await empresaActiva('emp-1');
    await agregarCliente(id, '1');
    conProveedores(<pill.CloudSyncStatus />);

    const soltar = nube.retener('POST', '/rest/v1/cliente');
    try {
      fireEvent.click(await screen.findByRole('button', { name: 'Nube · 1 por subir' }));
      await waitFor(() => expect(nube.rest('POST', 'cliente')).toHaveLength(1));
      // Another company is chosen while the first one's rows go up.
      act(() => empresa.useEmpresaActiva.setState({ activaId: otra }));
    } finally {
      soltar();
    }

    // Once the run has ended, the pill tells the company on show.
    const boton = await screen.findByRole('button', { name: /^Nube · / });
    expect(boton.textContent).toBe('Nube · 2 por subir');
    expect(nube.filas('cliente')).toEqual([expect.objectContaining({ empresa_id: 'emp-1', numero_documento: '1' })]);
  });

  it("shows nothing of the last company's count after a switch, until the new one's is read", async () => {
    const otra = await empresaActiva('emp-2');
    const id = await empresaActiva('emp-1');
    await agregarCliente(id, '1');
    const { container } = conProveedores(<pill.CloudSyncStatus />);
    await screen.findByRole('button', { name: 'Nube · 1 por subir' });

    const soltar = retenerLecturas();
    act(() => empresa.useEmpresaActiva.setState({ activaId: otra }));
    expect(container.innerHTML).toBe('');
    soltar();
    await screen.findByRole('button', { name: 'Nube · Al día' });
  });

  it('says it is syncing while a run it did not start, the first download of a new mirror, is under way', async () => {
    const id = await empresaActiva('emp-1');
    nube.agregar(
      'cliente',
      ...Array.from({ length: 1502 }, (_, i) => ({ empresa_id: 'emp-1', tipo_documento: 'CC', numero_documento: String(5000 + i), nombre: `C ${i}` })),
    );
    const soltar = nube.retener('GET', '/rest/v1/cliente');
    let corrida: Promise<void> = Promise.resolve();
    try {
      // As the sign-in handler does after linking the company, with nothing on this device yet.
      corrida = sync.cloudSyncAll(id);
      conProveedores(<pill.CloudSyncStatus />);
      const boton = await screen.findByRole('button', { name: 'Sincronizando…' });
      await waitFor(() => expect(nube.rest('GET', 'cliente')).toHaveLength(1));
      expect(screen.queryByText('Nube · Al día')).toBeNull();
      expect(boton.textContent).toBe('Sincronizando…');
    } finally {
      soltar();
    }
    await corrida;
    await screen.findByRole('button', { name: 'Nube · Al día' });
    expect((await base.select('SELECT id FROM cliente WHERE empresa_id = $1', [id])).length).toBe(1502);
  });

  it('keeps what a run had to tell under the pill, though the company is up to date, until it is dismissed', async () => {
    sync.useEstadoSyncNube.setState({ avisos: {} });
    const id = await empresaActiva('emp-1');
    const aviso = { frase: 'La factura SETP1 que se anuló en este equipo quedó aceptada.', detalle: 'SETP1: en la nube aceptada' };
    sync.useEstadoSyncNube.setState({ avisos: { [id]: [aviso] } });
    conProveedores(<pill.CloudSyncStatus />);

    await screen.findByRole('button', { name: 'Nube · Al día' });
    const nota = screen.getByRole('note', { name: 'Avisos de la nube' });
    expect(within(nota).getByText(aviso.frase).tagName).toBe('P');
    expect(within(nota).getByText('Detalle').closest('details')?.textContent).toContain('SETP1: en la nube aceptada');

    // A run that has nothing to say leaves it there.
    fireEvent.click(screen.getByRole('button', { name: 'Nube · Al día' }));
    await screen.findByText('Sincronizando…');
    await screen.findByRole('button', { name: 'Nube · Al día' });
    expect(within(screen.getByRole('note', { name: 'Avisos de la nube' })).getByText(aviso.frase)).toBeTruthy();

    fireEvent.click(within(nota).getByRole('button', { name: 'Entendido' }));
    await waitFor(() => expect(screen.queryByRole('note', { name: 'Avisos de la nube' })).toBeNull());
  });

  it('follows the database writes and the browser going offline', async () => {
    const id = await empresaActiva('emp-1');
    conProveedores(<pill.CloudSyncStatus />);
    await screen.findByText('Nube · Al día');

    // The test database raises no write event of its own; the page's data layer does after writes.
    await agregarCliente(id, '7');
    act(() => void window.dispatchEvent(new Event(DB_WRITE_EVENT)));
    await screen.findByText('Nube · 1 por subir');

    vi.spyOn(window.navigator, 'onLine', 'get').mockReturnValue(false);
    act(() => void window.dispatchEvent(new Event('offline')));
    const boton = await screen.findByRole('button', { name: 'Nube · Sin conexión' });
    expect(boton.title).toBe('Sin conexión — se sincroniza al volver');

    // Offline, a click makes no cloud call.
    fireEvent.click(boton);
    await screen.findByText('Nube · Sin conexión');
    expect(nube.peticiones).toEqual([]);
  });

  it('shows only the icon, named for assistive technology, when collapsed', async () => {
    await empresaActiva('emp-1');
    conProveedores(<pill.CloudSyncStatus colapsado />);
    const boton = await screen.findByRole('button', { name: 'Nube · Al día' });
    expect(boton.textContent).toBe('');
  });

  it('disappears for a company without a cloud link', async () => {
    await empresaActiva('emp-1');
    const { container } = conProveedores(<pill.CloudSyncStatus />);
    await screen.findByText('Nube · Al día');
    await act(() => empresaActiva(null));
    await waitFor(() => expect(container.innerHTML).toBe(''));
    expect(nube.peticiones).toEqual([]);
  });

  it.each([
    [true, 0, 'Nube · Al día'],
    [true, 12, 'Nube · 12 por subir'],
    [false, 12, 'Nube · Sin conexión'],
  ])('text for online %s with %i waiting: %s', (online, n, texto) => {
    expect(pill.textoEstadoNube(online, n)).toBe(texto);
  });

  it.each([
    [true, 'Nube · No se pudo sincronizar'],
    [false, 'Nube · Sin conexión'],
  ])('text after a refused run, online %s: %s', (online, texto) => {
    expect(pill.textoEstadoNube(online, 3, { frase: 'rechazado', detalle: null })).toBe(texto);
  });
});

describe('EmpresaSwitcher with cloud accounts', () => {
  const e1: EmpresaNube = { id: 'e-1', nombre: 'Tienda Nube', nit: '900-1', tipo_negocio: 'tienda_barrio', plan: null, rol: 'contador' };
  const e2: EmpresaNube = { id: 'e-2', nombre: 'Servicios Nube', nit: null, tipo_negocio: '', plan: null, rol: 'cajero' };

  function cargarStore(estado: Partial<ReturnType<typeof store.useEmpresaNube.getState>>) {
    store.useEmpresaNube.setState({ cargado: true, esSuperadmin: false, empresas: [], activaId: null, ...estado });
  }

  it('keeps the local variant for a member of one cloud company, which shows nothing with one local company', async () => {
    await empresaActiva(null);
    cargarStore({ empresas: [e1], activaId: 'e-1' });
    const { container } = conProveedores(<switcher.EmpresaSwitcher />);
    await act(() => queryClient.refetchQueries());
    expect(container.innerHTML).toBe('');
  });

  it('shows nothing for a super-admin whose store lists no company', () => {
    cargarStore({ esSuperadmin: true });
    const { container } = conProveedores(<switcher.EmpresaSwitcher />);
    expect(container.innerHTML).toBe('');
  });

  it('shows the first company when the chosen one is not offered, with no row checked', () => {
    cargarStore({ empresas: [e1, e2], activaId: 'otra' });
    conProveedores(<switcher.EmpresaSwitcher />);
    const boton = screen.getByRole('button', { name: /Tienda Nube/ });
    expect(boton.textContent).toContain('Contador');
    fireEvent.click(boton);
    expect(screen.getByText('Tus empresas')).toBeTruthy();
    const filas = screen.getAllByRole('option');
    expect(filas.map((f) => f.getAttribute('aria-selected'))).toEqual(['false', 'false']);
    expect(filas.map((f) => f.textContent)).toEqual(['Tienda NubeContador · Tienda_barrio', 'Servicios NubeCajero']);
    expect(screen.queryByText('Gestionar empresas')).toBeNull();
  });

  it('for a super-admin says so and offers to manage the companies', () => {
    cargarStore({ esSuperadmin: true, empresas: [{ ...e1, rol: 'admin' }], activaId: 'e-1' });
    conProveedores(<switcher.EmpresaSwitcher />);
    const boton = screen.getByRole('button', { name: /Tienda Nube/ });
    expect(boton.textContent).toContain('Superadmin');
    fireEvent.click(boton);
    expect(screen.getByText('Todas las empresas')).toBeTruthy();
    expect(screen.getByRole('option', { selected: true }).textContent).toContain('Tienda Nube');
    expect(screen.getByRole('link', { name: 'Gestionar empresas' }).getAttribute('href')).toBe('/empresas');
  });

  it('choosing a company signs in the local user of its role, links it and makes it active', async () => {
    nube.agregarUsuario({ id: 'u-1', email: 'duena@nube.co', password: 'secreta' });
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    const cajero = await usuarios.crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    cargarStore({ empresas: [e1, e2], activaId: 'e-1' });
    const invalidar = vi.spyOn(queryClient, 'invalidateQueries');
    conProveedores(<switcher.EmpresaSwitcher />);

    fireEvent.click(screen.getByRole('button', { name: /Tienda Nube/ }));
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Servicios Nube'));

    await waitFor(() => expect(screen.queryByRole('listbox')).toBeNull());
    expect(store.useEmpresaNube.getState().activaId).toBe('e-2');
    expect(localStorage.getItem(store.EMPRESA_NUBE_ACTIVA_KEY)).toBe('e-2');
    expect(auth.useAuth.getState().usuario?.id).toBe(cajero);
    const [local] = await base.select<{ id: number }>("SELECT id FROM empresa WHERE cloud_id = 'e-2'");
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(local.id);
    expect(invalidar).toHaveBeenCalled();
    // No sync is started by the choice itself.
    expect(nube.rest()).toEqual([]);
  });

  it("asks the PIN of a protected user the company's role stands for; given up, changes nothing", async () => {
    nube.agregarUsuario({ id: 'u-1', email: 'duena@nube.co', password: 'secreta' });
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    const cajero = await usuarios.crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero', pin: '4321' });
    const contador = await usuarios.crearUsuario({ nombre: 'Conta', email: 'conta@x.co', rol: 'contador' });
    auth.useAuth.setState({ usuario: (await listarUsuarios(base)).find((u) => u.id === contador) ?? null });
    const activa = await empresaActiva('e-1');
    cargarStore({ empresas: [e1, e2], activaId: 'e-1' });
    const antes = await base.select('SELECT * FROM empresa ORDER BY id');
    conProveedores(
      <>
        <switcher.EmpresaSwitcher />
        <dialogo.PinNubeDialog />
      </>,
    );

    fireEvent.click(screen.getByRole('button', { name: /Tienda Nube/ }));
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Servicios Nube'));
    await screen.findByRole('dialog', { name: 'Ingresá el PIN de Caja' });
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(auth.useAuth.getState().usuario?.id).toBe(contador);
    expect(store.useEmpresaNube.getState().activaId).toBe('e-1');
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(activa);
    expect(await base.select('SELECT * FROM empresa ORDER BY id')).toEqual(antes);

    // The list stays open after a choice that did not go through: the same choice again.
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Servicios Nube'));
    await screen.findByRole('dialog', { name: 'Ingresá el PIN de Caja' });
    fireEvent.change(screen.getByLabelText('PIN'), { target: { value: '4321' } });
    fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
    await waitFor(() => expect(auth.useAuth.getState().usuario?.id).toBe(cajero));
    await waitFor(() => expect(store.useEmpresaNube.getState().activaId).toBe('e-2'));
  });

  it('for a read-only user, changes the cloud company but never the active company of this device', async () => {
    nube.agregarUsuario({ id: 'u-1', email: 'duena@nube.co', password: 'secreta' });
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await usuarios.crearUsuario({ nombre: 'Lectora', email: 'l@x.co', rol: 'solo_lectura' });
    const activa = await empresaActiva('e-1');
    cargarStore({ empresas: [e1, { ...e2, rol: 'solo_lectura' }], activaId: 'e-1' });
    conProveedores(<switcher.EmpresaSwitcher />);

    fireEvent.click(screen.getByRole('button', { name: /Tienda Nube/ }));
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Servicios Nube'));
    await waitFor(() => expect(auth.useAuth.getState().usuario?.rol).toBe('solo_lectura'));
    await waitFor(() => expect(store.useEmpresaNube.getState().activaId).toBe('e-2'));
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(activa);
    expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-2'")).toEqual([]);
  });

  it('does not choose a company whose role has no local user, and says why', async () => {
    nube.agregarUsuario({ id: 'u-1', email: 'duena@nube.co', password: 'secreta' });
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    // Only the seeded administrator, signed in for the accountant's company.
    const [admin] = await listarUsuarios(base);
    auth.useAuth.setState({ usuario: admin });
    const activa = await empresaActiva('e-1');
    cargarStore({ empresas: [e1, e2], activaId: 'e-1' });
    localStorage.setItem(store.EMPRESA_NUBE_ACTIVA_KEY, 'e-1');
    const antes = await base.select('SELECT * FROM empresa ORDER BY id');
    conProveedores(<switcher.EmpresaSwitcher />);

    fireEvent.click(screen.getByRole('button', { name: /Tienda Nube/ }));
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Servicios Nube'));

    await screen.findByText(/^Tu cuenta de la nube es Cajero en esta empresa, y en este equipo no hay ningún usuario activo/);
    expect(screen.getByText('No se pudo cambiar de empresa')).toBeTruthy();
    expect(screen.getByRole('listbox')).toBeTruthy();
    expect(store.useEmpresaNube.getState().activaId).toBe('e-1');
    expect(localStorage.getItem(store.EMPRESA_NUBE_ACTIVA_KEY)).toBe('e-1');
    expect(auth.useAuth.getState().usuario?.id).toBe(admin.id);
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(activa);
    expect(await base.select('SELECT * FROM empresa ORDER BY id')).toEqual(antes);
  });
});
