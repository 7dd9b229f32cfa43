// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter } from 'react-router-dom';
import { cleanup, render, screen } from '@testing-library/react';
import { nuevaBase } from '../lib/test-support/base-prueba';
import { useAuth } from '../lib/auth-store';
import { initPermisos, normalizarPermisos, usePermisos, type Rol } from '../lib/permisos';
import { NAV_ALL } from './layout/nav';
import { RouteAccess, permisoDeRuta } from './routeAccess';
import { SCREENS } from './screens';
import { ROLES, rolPuede } from '../lib/permisos';

vi.mock('../lib/db', () => import('../lib/test-support/base-prueba').then((m) => m.moduloDbDePrueba));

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
