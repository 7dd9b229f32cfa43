import { describe, expect, it } from 'vitest';
import { PERMISOS_DEFAULT, type Permiso, type Rol } from '../../state/permisos';
import { modulosActivos, type Subtipo } from '../../components/verticales';
import {
  NAV_ALL,
  NAV_GROUPS,
  NAV_PRIMARY,
  NAV_SECONDARY,
  filtrarNavItems,
  isNavItemActive,
  pageTitle,
  routeColor,
  userInitials,
  type NavContext,
} from './nav';

const canDeRol = (rol: Rol) => (permiso: Permiso) => PERMISOS_DEFAULT[rol].includes(permiso);

function ctx(overrides: Partial<NavContext> & { subtipo?: Subtipo } = {}): NavContext {
  const subtipo = overrides.subtipo ?? 'general';
  return {
    modulos: modulosActivos(subtipo, null),
    subtipo,
    empresas: 1,
    esSuperadmin: false,
    can: canDeRol('admin'),
    ...overrides,
  };
}

const labels = (c: NavContext, items = NAV_ALL) => filtrarNavItems(items, c).map((i) => i.label);
const paths = (c: NavContext, items = NAV_ALL) => filtrarNavItems(items, c).map((i) => i.to);

describe('the navigation entries', () => {
  it('lists every primary entry ungrouped and every secondary one under a known group', () => {
    expect(NAV_PRIMARY.every((i) => i.grupo === undefined)).toBe(true);
    expect(NAV_SECONDARY.every((i) => i.grupo !== undefined && NAV_GROUPS.includes(i.grupo))).toBe(true);
    // pageTitle relies on no entry being a prefix of another one.
    for (const a of NAV_ALL)
      for (const b of NAV_ALL) if (a !== b && a.to !== '/') expect(b.to.startsWith(a.to)).toBe(false);
  });
});

describe('filtrarNavItems', () => {
  it.each([
    {
      caso: 'a cashier with the default permissions sees no Banco and no Reportes',
      c: ctx({ can: canDeRol('cajero') }),
      sin: ['/banco', '/reportes', '/preguntar', '/nomina', '/ajustes', '/inventario'],
      con: ['/', '/pos', '/facturas', '/caja', '/gastos', '/cartera', '/ayuda'],
    },
    {
      caso: 'read-only users keep the entries that need no permission',
      c: ctx({ can: canDeRol('solo_lectura') }),
      sin: ['/pos', '/facturas', '/gastos', '/clientes', '/ajustes'],
      con: ['/', '/preguntar', '/cartera', '/banco', '/reportes', '/ayuda'],
    },
    {
      caso: 'without mesas among the modules neither Mesas nor Menú show, even with every permission',
      c: ctx({ modulos: new Set(['pos', 'facturas', 'cocina', 'productos']) }),
      sin: ['/mesas', '/menu', '/caja', '/reportes'],
      con: ['/', '/pos', '/facturas', '/cocina', '/productos', '/preguntar', '/ajustes', '/ayuda'],
    },
    {
      caso: 'a restaurant has no Productos although the module is on',
      c: ctx({ subtipo: 'restaurante' }),
      sin: ['/productos', '/cotizaciones'],
      con: ['/mesas', '/cocina', '/menu', '/inventario'],
    },
    {
      caso: 'one company and no super-admin hides Empresas',
      c: ctx({ empresas: 1 }),
      sin: ['/empresas'],
      con: ['/ajustes'],
    },
    {
      caso: 'two companies show Empresas',
      c: ctx({ empresas: 2 }),
      sin: [],
      con: ['/empresas'],
    },
    {
      caso: 'a cloud super-admin sees Empresas with one company',
      c: ctx({ empresas: 1, esSuperadmin: true }),
      sin: [],
      con: ['/empresas'],
    },
    {
      caso: 'two companies still need the empresas permission',
      c: ctx({ empresas: 2, can: canDeRol('cajero') }),
      sin: ['/empresas'],
      con: [],
    },
    {
      caso: 'with nobody signed in the permission step keeps everything',
      c: ctx({ can: null, empresas: 2 }),
      sin: [],
      con: ['/banco', '/reportes', '/ajustes', '/empresas', '/nomina'],
    },
  ])('$caso', ({ c, sin, con }) => {
    const visibles = paths(c);
    for (const to of sin) expect(visibles).not.toContain(to);
    for (const to of con) expect(visibles).toContain(to);
  });

  it('keeps the given order and applies the vertical labels only to module entries', () => {
    expect(labels(ctx({ subtipo: 'restaurante' }), NAV_PRIMARY)).toEqual([
      'Inicio',
      'Mesas',
      'Vender / Domicilios',
      'Facturas',
      'Preguntar',
    ]);
    expect(labels(ctx({ subtipo: 'restaurante' }))).toContain('Insumos');
    expect(labels(ctx({ subtipo: 'tienda_barrio' }))).toContain('Fiado');
    expect(labels(ctx({ subtipo: 'servicios' }))).toContain('Servicios');
    expect(labels(ctx({ subtipo: 'general' }))).toEqual(
      expect.arrayContaining(['Vender', 'Inventario', 'Cartera', 'Productos']),
    );
  });

  it('never changes the listed entries themselves', () => {
    filtrarNavItems(NAV_ALL, ctx({ subtipo: 'restaurante' }));
    expect(NAV_PRIMARY.find((i) => i.to === '/pos')?.label).toBe('Vender');
  });
});

describe('pageTitle', () => {
  it.each([
    ['/facturas/12', 'Facturas'],
    ['/facturas', 'Facturas'],
    ['/', 'Inicio'],
    ['/pos', 'Vender'],
    ['/clientes/5', 'Clientes'],
    ['/usuarios', 'QELO App'],
    ['/empresa', 'QELO App'],
    ['/comanda/3', 'QELO App'],
    ['/nada', 'QELO App'],
  ])('%s gives %s', (path, title) => {
    expect(pageTitle(path)).toBe(title);
  });
});

describe('isNavItemActive', () => {
  it.each([
    [{ to: '/clientes' }, '/clientes', true],
    [{ to: '/clientes' }, '/clientes/5', true],
    [{ to: '/caja' }, '/cajas', false],
    [{ to: '/', end: true }, '/', true],
    [{ to: '/', end: true }, '/pos', false],
  ])('%o on %s is %s', (item, path, activo) => {
    expect(isNavItemActive(item, path)).toBe(activo);
  });
});

describe('routeColor', () => {
  it('gives the listed class and slate for anything else', () => {
    expect(routeColor('/pos')).toBe('text-emerald-500');
    expect(routeColor('/ajustes')).toBe('text-slate-500');
    expect(routeColor('/usuarios')).toBe('text-slate-500');
    expect(routeColor('constructor')).toBe('text-slate-500');
  });
});

describe('userInitials', () => {
  it.each([
    ['Ana María Pérez', 'AM'],
    ['Luis', 'L'],
    ['álvaro  Ruiz', 'Á'],
    ['', ''],
  ])('%j gives %j', (nombre, iniciales) => {
    expect(userInitials(nombre)).toBe(iniciales);
  });
});
