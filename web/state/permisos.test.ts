import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setConfig } from '../domain/ajustes/configuracion';
import { baseActual, nuevaBase } from './test-support/base-prueba';
import {
  PERMISOS,
  PERMISOS_DEFAULT,
  cargarPermisos,
  initPermisos,
  normalizarPermisos,
  permisosDeRol,
  rolPuede,
} from './permisos';

vi.mock('../lib/db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

describe('normalizarPermisos', () => {
  it.each([
    ['null', null],
    ['a string', 'x'],
    ['a number', 7],
    ['an array', ['vender']],
    ['an empty object', {}],
  ])('gives the built-in table for %s', (_caso, valor) => {
    expect(normalizarPermisos(valor)).toEqual({
      admin: [...PERMISOS],
      contador: [...PERMISOS_DEFAULT.contador],
      cajero: [...PERMISOS_DEFAULT.cajero],
      solo_lectura: [...PERMISOS_DEFAULT.solo_lectura],
    });
  });

  it('always gives admin all 14 keys in catalogue order', () => {
    expect(normalizarPermisos({ admin: ['caja'] }).admin).toEqual([...PERMISOS]);
    expect(normalizarPermisos({ admin: [] }).admin).toHaveLength(14);
  });

  it('lets an empty list take every permission from a role', () => {
    expect(normalizarPermisos({ cajero: [] }).cajero).toEqual([]);
  });

  it('keeps the built-in list for a member that is missing or not a list', () => {
    const r = normalizarPermisos({ cajero: 'vender', contador: null });
    expect(r.cajero).toEqual(PERMISOS_DEFAULT.cajero);
    expect(r.contador).toEqual(PERMISOS_DEFAULT.contador);
  });

  it('drops unknown keys but keeps order and repeats, and ignores unknown roles', () => {
    const r = normalizarPermisos({ solo_lectura: ['volar', 'caja', 3, 'reportes', 'caja'], gerente: ['ajustes'] });
    expect(r.solo_lectura).toEqual(['caja', 'reportes', 'caja']);
    expect(Object.keys(r)).toEqual(['admin', 'contador', 'cajero', 'solo_lectura']);
  });
});

describe('built-in table', () => {
  it('answers the usual role questions', () => {
    expect(rolPuede('cajero', 'vender')).toBe(true);
    expect(rolPuede('cajero', 'reportes')).toBe(false);
    expect(rolPuede('contador', 'caja')).toBe(false);
    expect(rolPuede('contador', 'ajustes')).toBe(false);
    expect(permisosDeRol('solo_lectura')).toEqual(['reportes', 'cartera']);
    expect(PERMISOS.every((p) => rolPuede('admin', p))).toBe(true);
  });
});

describe('stored override', () => {
  beforeEach(async () => {
    await nuevaBase();
  });

  async function guardar(valor: string) {
    await setConfig(await baseActual(), 'roles_permisos', valor);
  }

  it('loads the built-in table without a row, for empty text and for text that is not JSON', async () => {
    expect(await cargarPermisos()).toEqual(normalizarPermisos(null));
    await guardar('');
    expect(await cargarPermisos()).toEqual(normalizarPermisos(null));
    await guardar('{no es json');
    expect(await cargarPermisos()).toEqual(normalizarPermisos(null));
    await guardar('[["caja"]]');
    expect(await cargarPermisos()).toEqual(normalizarPermisos(null));
  });

  it('uses the built-in table until initPermisos has finished, the override after', async () => {
    vi.resetModules();
    const fresco = await import('./permisos');
    await guardar('{"cajero":[]}');
    expect(fresco.rolPuede('cajero', 'vender')).toBe(true);
    const carga = fresco.initPermisos();
    expect(fresco.rolPuede('cajero', 'vender')).toBe(true);
    await carga;
    expect(fresco.rolPuede('cajero', 'vender')).toBe(false);
    expect(fresco.permisosDeRol('cajero')).toEqual([]);
  });

  it('loads a stored map normalised, with admin always in full, and makes it current', async () => {
    await setConfig(
      await baseActual(),
      'roles_permisos',
      JSON.stringify({ admin: ['caja'], contador: ['caja', 'ajustes'], cajero: [], solo_lectura: ['reportes'] }),
    );
    await initPermisos();
    expect(rolPuede('contador', 'ajustes')).toBe(true);
    expect(rolPuede('cajero', 'vender')).toBe(false);
    expect(rolPuede('admin', 'usuarios')).toBe(true);
    expect((await cargarPermisos()).admin).toEqual([...PERMISOS]);
  });

  it('keeps the current map when the settings store cannot be read', async () => {
    await setConfig(await baseActual(), 'roles_permisos', JSON.stringify({ ...normalizarPermisos(null), cajero: ['caja'] }));
    await initPermisos();
    const { db } = await import('../lib/db');
    await (await db()).execute('DROP TABLE configuracion');

    await expect(initPermisos()).resolves.toBeUndefined();
    expect(permisosDeRol('cajero')).toEqual(['caja']);
  });
});
