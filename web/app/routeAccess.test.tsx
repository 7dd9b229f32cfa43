// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, matchRoutes } from 'react-router-dom';
import { cleanup, render, screen } from '@testing-library/react';
import { nuevaBase } from '../state/test-support/base-prueba';
import { useAuth } from '../state/auth-store';
import { initPermisos, normalizarPermisos, usePermisos, type Rol } from '../state/permisos';
import { NAV_ALL } from './layout/nav';
import { RouteAccess, permisoDeRuta } from './routeAccess';
import { SCREENS, normalizarRuta, rutaParaRouter, screenOfPath } from './screens';
import { ROLES, rolPuede } from '../state/permisos';

vi.mock('../lib/db', () => import('../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));

beforeEach(async () => {
  await nuevaBase();
  await initPermisos();
});

afterEach(() => {
  cleanup();
  useAuth.setState({ usuario: null });
});

function signIn(rol: Rol) {
  useAuth.setState({
    usuario: { id: 7, email: 'x@y.co', nombre: 'Quien Sea', rol, activo: 1, color: 'brand', last_login_at: null, tiene_pin: false },
    cargando: false,
  });
}

function abrir(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <RouteAccess>
        <p>la página</p>
      </RouteAccess>
    </MemoryRouter>,
  );
}

describe('permisoDeRuta', () => {
  it.each([
    ['/', null],
    ['/usuarios', 'usuarios'],
    ['/ajustes', 'ajustes'],
    ['/facturas', 'vender'],
    ['/facturas/12', 'vender'],
    ['/facturasx', null],
    ['/comanda/3', 'vender'],
    ['/clientes/5', 'clientes'],
    ['/por-pagar', 'gastos'],
    ['/banco', 'reportes'],
    ['/ayuda', null],
    ['/preguntar', 'reportes'],
    ['/empresa', 'empresas'],
    ['/empresas', 'empresas'],
    ['/resoluciones', 'ajustes'],
    ['/margenes', 'reportes'],
    ['/certificados', 'reportes'],
    ['/proveedores', 'gastos'],
    ['/comanda', null],
    ['/design', null],
  ])('%s needs %s', (path, permiso) => {
    expect(permisoDeRuta(path)).toBe(permiso);
  });

  // The router matches decoded and without regard to case; the guard must see the same screen.
  it.each([
    ['/AJUSTES', 'ajustes'],
    ['/Reportes', 'reportes'],
    ['/RESOLUCIONES', 'ajustes'],
    ['/%61justes', 'ajustes'],
    ['/%41JUSTES/', 'ajustes'],
    ['/ajustes/', 'ajustes'],
    ['//usuarios//', 'usuarios'],
    ['/Facturas/12', 'vender'],
    ['/empresas%2F', null],
    ['/%E0%A4%A', null],
  ])('%s, as the router reads it, needs %s', (path, permiso) => {
    expect(permisoDeRuta(path)).toBe(permiso);
  });

  it('sees, for any spelling of a path, the screen the router shows', () => {
    const rutas = SCREENS.map((s) => ({ path: s.path, screen: s }));
    const spellings = (p: string) => [p, p.toUpperCase(), `${p}/`, p.replace(/[a-z]/, (c) => `%${c.charCodeAt(0).toString(16)}`)];
    for (const { path } of SCREENS) {
      for (const escrita of spellings(path.replace(/:[a-z]+/g, '7'))) {
        const delRouter = matchRoutes(rutas, rutaParaRouter(normalizarRuta(escrita)))?.at(-1)?.route.screen;
        if (delRouter) expect(screenOfPath(escrita), escrita).toBe(delRouter);
      }
    }
  });

  it('asks of every navigation entry what hides the entry', () => {
    for (const item of NAV_ALL) expect(permisoDeRuta(item.to)).toBe(item.permiso ?? null);
  });
});

describe('RouteAccess', () => {
  it.each([
    ['cajero', '/usuarios', 'Solo un administrador puede gestionar usuarios.'],
    ['cajero', '/ajustes', 'Tu usuario no tiene permiso para usar esta sección. Pedile acceso al administrador.'],
    ['cajero', '/reportes', 'Tu usuario no tiene permiso para usar esta sección. Pedile acceso al administrador.'],
    ['solo_lectura', '/facturas/3', 'Tu usuario no tiene permiso para usar esta sección. Pedile acceso al administrador.'],
    ['contador', '/usuarios', 'Solo un administrador puede gestionar usuarios.'],
    ['cajero', '/%61justes', 'Tu usuario no tiene permiso para usar esta sección. Pedile acceso al administrador.'],
    ['solo_lectura', '/RESOLUCIONES/', 'Tu usuario no tiene permiso para usar esta sección. Pedile acceso al administrador.'],
  ] as const)('a %s at %s sees "Sin acceso"', (rol, path, descripcion) => {
    signIn(rol);
    abrir(path);
    expect(screen.getByRole('heading', { name: 'Sin acceso' })).toBeTruthy();
    expect(screen.getByText(descripcion)).toBeTruthy();
    expect(screen.queryByText('la página')).toBeNull();
  });

  it.each([
    ['cajero', '/pos'],
    ['cajero', '/'],
    ['cajero', '/ayuda'],
    ['admin', '/usuarios'],
    ['solo_lectura', '/reportes'],
  ] as const)('a %s at %s sees the page', (rol, path) => {
    signIn(rol);
    abrir(path);
    expect(screen.getByText('la página')).toBeTruthy();
  });

  it('refuses a cashier the company data page, where the NIT and razón social are edited', () => {
    signIn('cajero');
    abrir('/empresa');
    expect(screen.getByRole('heading', { name: 'Sin acceso' })).toBeTruthy();
    expect(screen.queryByText('la página')).toBeNull();
  });

  // Every screen of the list, in the navigation or not, opened by address as every role: the page
  // shows exactly when the role holds the screen's permission.
  it.each(ROLES)('guards every screen of the list for a %s', (rol) => {
    signIn(rol);
    for (const { path, permiso } of SCREENS) {
      const concreto = path.replace(/:[a-z]+/g, '7');
      abrir(concreto);
      const permitido = permiso === undefined || rolPuede(rol, permiso);
      expect({ path: concreto, ve: screen.queryByText('la página') !== null }).toEqual({ path: concreto, ve: permitido });
      cleanup();
    }
  });

  it('follows a change of the permissions in force', () => {
    const mapa = normalizarPermisos(null);
    mapa.cajero = [...mapa.cajero, 'usuarios'];
    usePermisos.setState({ mapa });
    signIn('cajero');
    abrir('/usuarios');
    expect(screen.getByText('la página')).toBeTruthy();
  });
});
