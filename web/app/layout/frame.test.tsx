// @vitest-environment jsdom
// The frame's pieces over a real, freshly migrated database: what the navigation shows for a
// user and a company, the command palette's keys, and the local company switcher.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Suspense, lazy, type ReactNode } from 'react';
import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { getConfig } from '../../domain/ajustes/configuracion';
import { ToastProvider } from '../../components';
import { baseActual, nuevaBase, retenerLecturas } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { crearEmpresa, useCargarEmpresaActiva, useEmpresaActiva } from '../../state/empresa';
import type { Rol } from '../../state/permisos';
import { AppLayout } from './AppLayout';
import { CommandPalette, useCommandShortcut } from './CommandPalette';
import { EmpresaLocalSwitcher } from './EmpresaSwitcher';
import { MenuSheet } from './MenuSheet';
import { Sidebar } from './Sidebar';
import { NAV_ALL, NAV_PRIMARY } from './nav';
import { paginaPerezosa } from './PantallaSinCargar';
import { useNavItems } from './useNavItems';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('motor no disponible')) }));

let queryClient: QueryClient;

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: true });
  useAuth.setState({ usuario: null, cargando: false });
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  document.body.style.overflow = '';
});

function signIn(rol: Rol) {
  useAuth.setState({
    usuario: { id: 1, email: 'a@b.co', nombre: 'Ana María Pérez', rol, activo: 1, color: 'brand', last_login_at: null, tiene_pin: false },
  });
}

function Location() {
  return <p data-testid="ruta">{useLocation().pathname}</p>;
}

function Providers({ children, path = '/' }: { children: ReactNode; path?: string }) {
  return (
    <QueryClientProvider client={queryClient}>
      <ToastProvider>
        <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
          <Routes>
            <Route
              path="*"
              element={
                <>
                  {children}
                  <Location />
                </>
              }
            />
          </Routes>
        </MemoryRouter>
      </ToastProvider>
    </QueryClientProvider>
  );
}

const empresa = (nit: string, razon_social: string, extra: Record<string, unknown> = {}) =>
  crearEmpresa({ nit, razon_social, regimen: 'comun', responsable_iva: 1, ...extra });

function useEntradas() {
  useCargarEmpresaActiva();
  return useNavItems(NAV_ALL)?.map((item) => item.label);
}

describe('useNavItems', () => {
  it('follows the signed-in role: a cashier sees no Banco and no Reportes', async () => {
    await empresa('900', 'Tienda');
    signIn('admin');
    const { result } = renderHook(useEntradas, { wrapper: Providers });
    await waitFor(() => expect(result.current).toEqual(expect.arrayContaining(['Banco', 'Reportes', 'Ajustes'])));

    act(() => signIn('cajero'));
    expect(result.current).not.toContain('Banco');
    expect(result.current).not.toContain('Reportes');
    expect(result.current).toContain('Caja');
  });

  it('follows the active company: a restaurant, then a second company brings Empresas', async () => {
    await empresa('901', 'Fonda', { tipo_negocio: 'restaurante' });
    signIn('admin');
    const { result } = renderHook(useEntradas, { wrapper: Providers });
    await waitFor(() => expect(result.current).toContain('Insumos'));
    expect(result.current).toEqual(expect.arrayContaining(['Mesas', 'Menú', 'Vender / Domicilios']));
    expect(result.current).not.toContain('Productos');
    expect(result.current).not.toContain('Empresas');

    await act(async () => {
      await empresa('902', 'Almacén', { tipo_negocio: 'retail' });
      await queryClient.invalidateQueries();
    });
    await waitFor(() => expect(result.current).toContain('Empresas'));
    expect(result.current).toContain('Productos');
    expect(result.current).not.toContain('Mesas');
  });

  it('hides Mesas and Menú when the company turned the tables module off', async () => {
    await empresa('903', 'Fonda', { tipo_negocio: 'restaurante', modulos: '["pos","cocina","productos"]' });
    signIn('admin');
    const { result } = renderHook(() => {
      useCargarEmpresaActiva();
      return useNavItems(NAV_PRIMARY)?.map((i) => i.to);
    }, { wrapper: Providers });
    await waitFor(() => expect(result.current).toEqual(['/', '/pos', '/preguntar']));
  });
});

describe('the navigation before the active company is read', () => {
  it('draws no entry from stand-ins: a restaurant with two companies never shows a shop\'s entries, nor lacks Empresas', async () => {
    await empresa('905', 'Fonda', { tipo_negocio: 'restaurante' });
    await empresa('906', 'Fonda Dos', { tipo_negocio: 'restaurante' });
    signIn('admin');
    const soltar = retenerLecturas({ respuestasTarde: true });
    function Marco() {
      useCargarEmpresaActiva();
      return (
        <>
          <Sidebar colapsado={false} onToggle={() => undefined} onOpenPalette={() => undefined} />
          <CommandPalette open onClose={() => undefined} />
        </>
      );
    }
    render(
      <Providers>
        <Marco />
      </Providers>,
    );
    const secciones = screen.getByRole('navigation', { name: 'Secciones' });
    await waitFor(() => expect(within(secciones).getByRole('status', { name: 'Cargando datos' })).toBeTruthy());
    expect(within(secciones).queryAllByRole('link')).toEqual([]);
    expect(screen.queryAllByRole('option')).toEqual([]);
    expect(screen.queryByText(/Sin resultados/)).toBeNull();

    soltar();
    await within(secciones).findByRole('link', { name: 'Mesas' });
    expect(within(secciones).getByRole('link', { name: 'Empresas' })).toBeTruthy();
    expect(within(secciones).queryByRole('link', { name: 'Productos' })).toBeNull();
    expect(screen.getAllByRole('option').length).toBeGreaterThan(0);
  });
});

describe('CommandPalette', () => {
  async function abrir(path = '/') {
    await empresa('904', 'Tienda');
    signIn('admin');
    const onClose = vi.fn();
    function Abierta() {
      useCargarEmpresaActiva();
      return <CommandPalette open onClose={onClose} />;
    }
    render(
      <Providers path={path}>
        <Abierta />
      </Providers>,
    );
    // The entries come once the company and the list of companies are read.
    await waitFor(() => expect(screen.queryAllByRole('option')).not.toEqual([]));
    return { onClose, campo: screen.getByRole('textbox', { name: 'Buscar páginas y acciones' }) };
  }

  const seleccionado = () => screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true');
  const key = (k: string) => fireEvent.keyDown(window, { key: k });

  it('lists Reportes alone among the pages for "iva" and goes there on Enter', async () => {
    const { onClose, campo } = await abrir();
    fireEvent.change(campo, { target: { value: 'iva' } });
    const paginas = screen.getByRole('group', { name: 'Ir a…' });
    expect(within(paginas).getAllByRole('option').map((o) => o.textContent)).toEqual(['Reportes']);
    key('Enter');
    expect(screen.getByTestId('ruta').textContent).toBe('/reportes');
    expect(onClose).toHaveBeenCalled();
  });

  it('finds nothing for "caja " and Enter then does nothing', async () => {
    const { onClose, campo } = await abrir('/facturas');
    fireEvent.change(campo, { target: { value: 'caja ' } });
    expect(screen.queryAllByRole('option')).toEqual([]);
    expect(screen.getByText('Sin resultados para “caja ”')).toBeTruthy();
    key('Enter');
    expect(screen.getByTestId('ruta').textContent).toBe('/facturas');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('moves the selection with the arrows, stopping at both ends, and resets it on typing', async () => {
    const { campo } = await abrir();
    const total = screen.getAllByRole('option').length;
    expect(seleccionado()?.textContent).toBe('Inicio');
    key('ArrowUp');
    expect(seleccionado()?.textContent).toBe('Inicio');
    key('ArrowDown');
    expect(seleccionado()?.textContent).toBe('VenderF1 F9');
    key('ArrowDown');
    expect(seleccionado()?.textContent).toBe('Facturas');
    for (let i = 0; i < total + 3; i++) key('ArrowDown');
    expect(seleccionado()?.textContent).toBe('Centro de ayuda');
    fireEvent.change(campo, { target: { value: 'gasto' } });
    expect(seleccionado()?.textContent).toBe('Gastos');
    key('ArrowDown');
    key('Enter');
    expect(screen.getByTestId('ruta').textContent).toBe('/gastos');
  });

  it('shows the sections in order with the create actions and the help centre', async () => {
    await abrir();
    expect(screen.getAllByRole('group').map((g) => g.getAttribute('aria-label'))).toEqual(['Ir a…', 'Crear', 'Ayuda']);
    expect(within(screen.getByRole('group', { name: 'Ayuda' })).getByRole('option').textContent).toBe('Centro de ayuda');
  });
});

describe('useCommandShortcut', () => {
  it('calls back on Ctrl+K and Cmd+K only, suppressing the browser action', () => {
    const onShortcut = vi.fn();
    const { unmount } = renderHook(() => useCommandShortcut(onShortcut));
    const ctrl = new KeyboardEvent('keydown', { key: 'K', ctrlKey: true, cancelable: true });
    window.dispatchEvent(ctrl);
    expect(ctrl.defaultPrevented).toBe(true);
    fireEvent.keyDown(window, { key: 'k', metaKey: true });
    fireEvent.keyDown(window, { key: 'k' });
    fireEvent.keyDown(window, { key: 'j', ctrlKey: true });
    expect(onShortcut).toHaveBeenCalledTimes(2);
    unmount();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(onShortcut).toHaveBeenCalledTimes(2);
  });
});

describe('EmpresaLocalSwitcher', () => {
  function Switcher() {
    useCargarEmpresaActiva();
    return <EmpresaLocalSwitcher />;
  }

  it('shows nothing with a single company', async () => {
    await empresa('905', 'Única');
    const { container } = render(
      <Providers>
        <Switcher />
      </Providers>,
    );
    await waitFor(() => expect(useEmpresaActiva.getState().activaId).not.toBeNull());
    await act(() => queryClient.refetchQueries());
    expect(container.querySelector('button')).toBeNull();
  });

  it('offers "Crear empresa" when two companies exist but none is active', async () => {
    await empresa('906', 'Una');
    await empresa('907', 'Otra');
    useEmpresaActiva.setState({ activaId: null, loading: false });
    render(
      <Providers>
        <EmpresaLocalSwitcher />
      </Providers>,
    );
    expect((await screen.findByRole('link', { name: 'Crear empresa' })).getAttribute('href')).toBe('/empresas');
  });

  it('switches the active company and reloads the open views', async () => {
    signIn('cajero');
    const b = await empresa('800', 'Beta SAS', { dv: '' });
    const a = await empresa('700', 'Alfa SAS', { dv: '3', nombre_comercial: 'Alfa' });
    render(
      <Providers>
        <Switcher />
      </Providers>,
    );
    const boton = await screen.findByRole('button', { name: /Alfa/ });
    expect(boton.textContent).toContain('NIT 700-3');
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries');

    fireEvent.click(boton);
    const lista = screen.getByRole('listbox', { name: 'Empresas' });
    expect(within(lista).getAllByRole('option').map((o) => o.textContent)).toEqual(['AlfaNIT 700', 'Beta SASNIT 800']);
    expect(within(lista).getByRole('option', { selected: true }).textContent).toContain('Alfa');
    expect(screen.getByRole('link', { name: 'Agregar empresa' }).getAttribute('href')).toBe('/empresas');

    fireEvent.click(within(lista).getByRole('button', { name: /Beta SAS/ }));
    await waitFor(() => expect(screen.queryByRole('listbox')).toBeNull());
    expect(useEmpresaActiva.getState().activaId).toBe(b);
    expect(await getConfig(await baseActual(), 'empresa_activa_id')).toBe(String(b));
    expect(invalidate).toHaveBeenCalled();
    const nuevo = await screen.findByRole('button', { name: /Beta SAS/ });
    expect(nuevo.textContent).toContain('NIT 800');
    expect(nuevo.textContent).not.toContain('NIT 800-');
    expect(a).not.toBe(b);
  });

  it('tells a read-only user why the shared company stays as it is, and keeps the list open', async () => {
    signIn('solo_lectura');
    const b = await empresa('801', 'Beta SAS');
    const a = await empresa('701', 'Alfa SAS');
    render(
      <Providers>
        <Switcher />
      </Providers>,
    );
    fireEvent.click(await screen.findByRole('button', { name: /Alfa SAS/ }));
    fireEvent.click(within(screen.getByRole('listbox', { name: 'Empresas' })).getByRole('button', { name: /Beta SAS/ }));
    expect(await screen.findByText(/^Tu usuario es de solo lectura: no puede cambiar la empresa activa/)).toBeTruthy();
    expect(screen.getByRole('listbox', { name: 'Empresas' })).toBeTruthy();
    expect(useEmpresaActiva.getState().activaId).toBe(a);
    expect(await getConfig(await baseActual(), 'empresa_activa_id')).toBe(String(a));
    expect(a).not.toBe(b);
  });
});

describe('Sidebar and Menú sheet', () => {
  it('show the Cocina badge as a pill expanded, a dot collapsed and not at all in the sheet; empty groups have no header', async () => {
    await empresa('908', 'Fonda', { tipo_negocio: 'restaurante' });
    signIn('cajero');
    function Marco({ colapsado }: { colapsado: boolean }) {
      useCargarEmpresaActiva();
      return (
        <>
          <Sidebar colapsado={colapsado} onToggle={() => {}} onOpenPalette={() => {}} />
          <MenuSheet open onClose={() => {}} />
        </>
      );
    }
    const { rerender } = render(
      <Providers path="/cocina">
        <Marco colapsado={false} />
      </Providers>,
    );
    const lateral = () => within(screen.getByRole('complementary', { name: 'Menú lateral' }));
    const cocina = await lateral().findByRole('link', { name: /Cocina/ });
    expect(cocina.textContent).toBe('CocinaNueva');
    expect(cocina.getAttribute('aria-current')).toBe('page');
    // A cashier has neither payroll nor reports: the whole group goes, header included.
    expect(lateral().queryByText('Contabilidad')).toBeNull();
    expect(lateral().getByText('Operación')).toBeTruthy();
    const hoja = within(screen.getByRole('dialog', { name: 'Menú' }));
    expect(hoja.getByRole('link', { name: 'Cocina' }).textContent).toBe('Cocina');
    expect(hoja.queryByText('Operación')).toBeNull();

    rerender(
      <Providers path="/cocina">
        <Marco colapsado />
      </Providers>,
    );
    const colapsada = lateral().getByRole('link', { name: 'Cocina' });
    expect(colapsada.getAttribute('title')).toBe('Cocina');
    expect(colapsada.textContent).toBe('');
    expect(colapsada.querySelector('.bg-violet-500')).not.toBeNull();
    expect(lateral().queryByText('Operación')).toBeNull();
    expect(lateral().getByTitle('Operación')).toBeTruthy();
  });
});

describe('Menú sheet on a phone', () => {
  it('names who is signed in and signs out from there', async () => {
    await empresa('909', 'Tienda');
    signIn('cajero');
    const cerrar = vi.fn();
    render(
      <Providers>
        <MenuSheet open onClose={cerrar} />
      </Providers>,
    );
    const hoja = within(screen.getByRole('dialog', { name: 'Menú' }));
    expect(hoja.getByText('Ana María Pérez')).toBeTruthy();
    expect(hoja.getByText('Cajero')).toBeTruthy();
    fireEvent.click(hoja.getByRole('button', { name: 'Cerrar sesión' }));
    expect(cerrar).toHaveBeenCalledTimes(1);
    expect(useAuth.getState().usuario).toBeNull();
  });
});

describe('a screen whose files cannot be fetched (opened offline, never opened online)', () => {
  it('says inside the frame that it needs the network once, with the way back; a retry shows it', async () => {
    let sinRed = true;
    const CajaPage = lazy(
      paginaPerezosa(async () => {
        if (sinRed) throw new TypeError('Failed to fetch dynamically imported module: http://192.168.1.20:8787/assets/CajaPage-x.js');
        return { default: () => <p>Pantalla de caja</p> };
      }),
    );
    const pantalla = (ruta: string) =>
      render(
        <MemoryRouter initialEntries={[ruta]}>
          <nav aria-label="Principal">Inicio · Caja</nav>
          <Suspense fallback={null}>
            <Routes>
              <Route path="/caja" element={<CajaPage />} />
              <Route path="/" element={<p>Pantalla de inicio</p>} />
            </Routes>
          </Suspense>
        </MemoryRouter>,
      );
    pantalla('/caja');
    expect(await screen.findByRole('heading', { name: 'Esta pantalla necesita conexión' })).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Principal' })).toBeTruthy();
    fireEvent.click(screen.getByRole('link', { name: 'Volver al inicio' }));
    expect(await screen.findByText('Pantalla de inicio')).toBeTruthy();
    cleanup();

    pantalla('/caja');
    const reintentar = await screen.findByRole('button', { name: 'Reintentar' });
    sinRed = false;
    fireEvent.click(reintentar);
    expect(await screen.findByText('Pantalla de caja')).toBeTruthy();
    cleanup();
    // Loaded once: the screen opens straight away from then on.
    pantalla('/caja');
    expect(await screen.findByText('Pantalla de caja')).toBeTruthy();
  });
});

describe('a screen whose read failed, in the frame', () => {
  function Mesas() {
    const { data: mesas = [] } = useQuery({
      queryKey: ['mesas-del-marco'],
      queryFn: async (): Promise<string[]> => {
        throw new Error('database is locked');
      },
    });
    return <p>{mesas.length === 0 ? 'Aún no tenés mesas' : mesas.join(', ')}</p>;
  }

  it('is not drawn as an empty list: the frame says why in its place', async () => {
    signIn('admin');
    render(
      <Providers path="/mesas">
        <AppLayout>
          <Mesas />
        </AppLayout>
      </Providers>,
    );
    const aviso = await screen.findByRole('alert');
    expect(within(aviso).getByText('No se pudieron leer los datos')).toBeTruthy();
    expect(within(aviso).getByText(/^La base de datos está ocupada con otra operación\./)).toBeTruthy();
    expect(screen.getByText('Aún no tenés mesas').closest('[hidden]')).not.toBeNull();
  });
});
