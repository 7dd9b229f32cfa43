import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { SIN_PERMISO, type Contexto } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  DOMINIO_USUARIO,
  PinEnEspera,
  crearUsuario,
  esAdministradorActivo,
  esUsuarioActivo,
  esperaTrasFallos,
  hashPin,
  ingresarConPin,
  insertarUsuario,
  listarUsuarios,
  marcarIngreso,
  setActivo,
  setPin,
  setRol,
  verificarPin,
} from './usuarios';
import { abrirSesion, usuarioDeSesion } from './sesiones';

describe('hashPin', () => {
  it.each([
    ['1234', '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4'],
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['ñ', '024bb90888ca89a15a19e9bdd8c712bfb070465fce1ef25e43c170ea44fc5e5f'],
  ])('hashPin(%j) is the lowercase hex SHA-256 of its UTF-8 bytes', async (pin, esperado) => {
    expect(await hashPin(pin)).toBe(esperado);
  });

  it('gives the same hash where the browser offers no digest (not a secure context)', async () => {
    const conDigest = await hashPin('1234');
    vi.stubGlobal('crypto', { getRandomValues: globalThis.crypto.getRandomValues.bind(globalThis.crypto) });
    try {
      expect(globalThis.crypto.subtle).toBeUndefined();
      expect(await hashPin('1234')).toBe(conDigest);
      expect(await hashPin('1234')).toBe('03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('usuarios', () => {
  let e: Escenario;
  let h: DbHandle;
  let admin: Contexto;

  beforeEach(async () => {
    e = await escenario();
    h = e.h;
    admin = e.ctx('admin');
  });

  async function pinGuardado(id: number): Promise<string | null> {
    const [fila] = await h.select<{ pin_hash: string | null }>('SELECT pin_hash FROM usuario WHERE id = $1', [id]);
    return fila.pin_hash;
  }

  // Whatever a stored `activo` holds, sign-in, the PIN check, a remembered session and the sign-in
  // list agree on whether the user is enabled: 1 alone enables (a text the column stores as the
  // number 1, such as "1" or "1 ", is that 1).
  it.each([
    [1, true],
    ['1', true],
    [0, false],
    [0.5, false],
    ['sí', false],
    ['NaN', false],
    ['1 ', true],
    [2, false],
  ])('a user stored with activo %j is enabled: %s, by every rule alike', async (activo, habilitado) => {
    const id = await insertarUsuario(h, { nombre: 'Caja', email: 'caja@x.co', rol: 'admin' });
    await h.execute('UPDATE usuario SET activo = $1 WHERE id = $2', [activo, id]);
    const fila = (await listarUsuarios(h)).find((u) => u.id === id)!;
    const sesion = await abrirSesion(h, id);
    expect({
      lista: esUsuarioActivo(fila),
      administrador: esAdministradorActivo(fila),
      pin: await verificarPin(h, id, ''),
      sesion: (await usuarioDeSesion(h, sesion)) === id,
    }).toEqual({ lista: habilitado, administrador: habilitado, pin: habilitado, sesion: habilitado });
  });

  it.each([
    ['activo', 1, null],
    ['activo', 0, null],
    ['activo', 0.5, 'solo puede ser 1 (activo) o 0 (inactivo)'],
    ['activo', '1', 'solo puede ser 1 (activo) o 0 (inactivo)'],
    ['activo', null, 'solo puede ser 1 (activo) o 0 (inactivo)'],
    ['rol', 'cajero', null],
    ['rol', 'ADMIN', 'solo puede ser uno de los roles admin, contador, cajero, solo_lectura'],
    ['pin_hash', null, null],
    ['pin_hash', '', null],
    ['pin_hash', '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4', null],
    ['pin_hash', '1234', expect.stringMatching(/^solo puede estar vacío \(sin PIN\)/)],
    ['pin_hash', '03AC674216F3E15C761EE1A5E255F067953623C8B388B4459E13F978D7C846F4', expect.stringMatching(/^solo puede/)],
  ] as const)('the domain of %s takes %j: %s', (columna, valor, motivo) => {
    expect(DOMINIO_USUARIO[columna](valor)).toEqual(motivo);
  });

  it('lists the seeded administrator of a new database, without its hash', async () => {
    const usuarios = await listarUsuarios(h);
    expect(usuarios).toHaveLength(1);
    expect(usuarios[0]).toMatchObject({
      nombre: 'Administrador Local',
      rol: 'admin',
      activo: 1,
      color: 'brand',
      tiene_pin: false,
      last_login_at: null,
    });
    expect(Object.keys(usuarios[0]).sort()).toEqual(
      ['activo', 'color', 'email', 'id', 'last_login_at', 'nombre', 'rol', 'tiene_pin'].sort(),
    );
  });

  it('creates a user with trimmed name, trimmed lower-case e-mail, hashed PIN and default colour', async () => {
    const id = await crearUsuario(admin, { nombre: '  Ana Pérez ', email: '  Ana@Tienda.CO ', rol: 'cajero', pin: '4321' });
    const ana = (await listarUsuarios(h)).find((u) => u.id === id);
    expect(ana).toMatchObject({ nombre: 'Ana Pérez', email: 'ana@tienda.co', rol: 'cajero', color: 'brand', activo: 1 });
    expect(ana?.tiene_pin).toBe(true);
    expect(await pinGuardado(id)).toBe(await hashPin('4321'));

    const sinPin = await crearUsuario(admin, { nombre: 'Luis', email: 'luis@x.co', rol: 'contador', pin: '', color: 'coral' });
    expect(await pinGuardado(sinPin)).toBeNull();
    expect((await listarUsuarios(h)).find((u) => u.id === sinPin)?.color).toBe('coral');
  });

  it.each([
    [{ nombre: '   ', email: '' }, 'Falta el nombre'],
    [{ nombre: 'Ana', email: ' \t ' }, 'Falta el email'],
  ])('refuses %j with "%s" and writes nothing', async (datos, mensaje) => {
    await expect(crearUsuario(admin, { ...datos, rol: 'cajero' })).rejects.toThrow(mensaje);
    expect(await listarUsuarios(h)).toHaveLength(1);
  });

  it('passes the database refusal of an e-mail that differs only in capitals', async () => {
    await crearUsuario(admin, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
    await expect(crearUsuario(admin, { nombre: 'Otra Ana', email: 'ANA@X.CO', rol: 'cajero' })).rejects.toThrow(/UNIQUE/);
    expect(await listarUsuarios(h)).toHaveLength(2);
  });

  it('changes role, PIN and active flag; an empty PIN removes it', async () => {
    const id = await crearUsuario(admin, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
    await setRol(admin, id, 'contador');
    await setPin(admin, id, '9999');
    await setActivo(admin, id, false);
    let ana = (await listarUsuarios(h)).find((u) => u.id === id);
    expect(ana).toMatchObject({ rol: 'contador', tiene_pin: true, activo: 0 });

    await setPin(admin, id, '');
    await setActivo(admin, id, true);
    ana = (await listarUsuarios(h)).find((u) => u.id === id);
    expect(ana).toMatchObject({ tiene_pin: false, activo: 1 });
    expect(await pinGuardado(id)).toBeNull();

    await setPin(admin, id, '1');
    await setPin(admin, id, null);
    expect(await pinGuardado(id)).toBeNull();
  });

  it('passes the database refusal of a role outside the four', async () => {
    const [primero] = await listarUsuarios(h);
    // @ts-expect-error a role that the type does not allow either
    await expect(setRol(admin, primero.id, 'gerente')).rejects.toThrow(/CHECK/);
  });

  it('lets only a role holding "usuarios" manage users, and follows an override that grants it', async () => {
    const id = await insertarUsuario(h, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1' });
    const cajero = e.ctx('cajero');
    await expect(crearUsuario(cajero, { nombre: 'Eva', email: 'eva@x.co', rol: 'admin' })).rejects.toThrow(SIN_PERMISO);
    await expect(setRol(cajero, id, 'admin')).rejects.toThrow(SIN_PERMISO);
    await expect(setPin(cajero, id, null)).rejects.toThrow(SIN_PERMISO);
    await expect(setActivo(e.ctx('contador'), id, false)).rejects.toThrow(SIN_PERMISO);
    expect((await listarUsuarios(h)).find((u) => u.id === id)).toMatchObject({ rol: 'cajero', tiene_pin: true, activo: 1 });

    const concedido = e.ctx('cajero', {
      permisos: { admin: [], contador: [], cajero: ['usuarios'], solo_lectura: [] },
    });
    await setRol(concedido, id, 'contador');
    expect((await listarUsuarios(h)).find((u) => u.id === id)?.rol).toBe('contador');
  });

  it('checks a PIN against active users only', async () => {
    const conPin = await crearUsuario(admin, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    const sinPin = await crearUsuario(admin, { nombre: 'Luis', email: 'luis@x.co', rol: 'cajero' });
    const inactivo = await crearUsuario(admin, { nombre: 'Eva', email: 'eva@x.co', rol: 'cajero', pin: '1234' });
    await setActivo(admin, inactivo, false);

    expect(await verificarPin(h, conPin, '1234')).toBe(true);
    expect(await verificarPin(h, conPin, '12345')).toBe(false);
    expect(await verificarPin(h, conPin, '')).toBe(false);
    expect(await verificarPin(h, sinPin, '')).toBe(true);
    expect(await verificarPin(h, sinPin, 'lo que sea')).toBe(true);
    expect(await verificarPin(h, inactivo, '1234')).toBe(false);
    expect(await verificarPin(h, 9999, '1234')).toBe(false);
  });

  it('ends the sessions of a deactivated user: turned on again, they sign in anew', async () => {
    const ana = await crearUsuario(admin, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    const luis = await crearUsuario(admin, { nombre: 'Luis', email: 'luis@x.co', rol: 'cajero', pin: '9999' });
    const deAna = await abrirSesion(h, ana);
    const deLuis = await abrirSesion(h, luis);

    await setActivo(admin, ana, false);
    await setActivo(admin, ana, true);

    expect(await usuarioDeSesion(h, deAna)).toBeNull();
    expect(await usuarioDeSesion(h, deLuis)).toBe(luis);
  });

  it('makes a user wait, longer each time, after a few wrong PINs, per user and across a new session, until a new PIN', async () => {
    const ana = await crearUsuario(admin, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    const luis = await crearUsuario(admin, { nombre: 'Luis', email: 'luis@x.co', rol: 'cajero', pin: '9999' });
    let ahora = Date.parse('2025-05-15T12:00:00Z');
    const intento = (id: number, pin: string) =>
      ingresarConPin(h, id, pin, ahora).then(
        (ok) => (ok ? 'entra' : 'incorrecto'),
        (e: unknown) => (e instanceof PinEnEspera ? `espera ${e.segundos}` : String(e)),
      );
    const pasos: Array<[number, number, string, string]> = [
      // [seconds later, user, PIN, outcome]
      [0, ana, '0000', 'incorrecto'],
      [1, ana, '0000', 'incorrecto'],
      [1, ana, '0000', 'incorrecto'],
      [1, ana, '1234', 'espera 29'],
      [0, luis, '9999', 'entra'],
      [29, ana, '0000', 'incorrecto'],
      [10, ana, '1234', 'espera 50'],
      [50, ana, '1111', 'incorrecto'],
      [119, ana, '1234', 'espera 1'],
      [1, ana, '1234', 'entra'],
      [0, ana, '0000', 'incorrecto'],
      [0, ana, '1234', 'entra'],
    ];
    const vistos: string[] = [];
    for (const [segundos, id, pin] of pasos) {
      ahora += segundos * 1000;
      vistos.push(await intento(id, pin));
    }
    expect(vistos).toEqual(pasos.map((p) => p[3]));
    // The count lives in the database: whoever reads it next (a reloaded page, another device) sees it.
    for (let i = 0; i < 3; i++) await intento(ana, '0000');
    expect(await ingresarConPin(e.h, ana, '1234', ahora + 1000).catch((err: unknown) => err)).toBeInstanceOf(PinEnEspera);
    // A new PIN set by the administrator ends the wait at once, and the count starts over;
    // another user's wait is left as it is.
    for (let i = 0; i < 3; i++) await intento(luis, '0000');
    await setPin(admin, ana, '4321');
    expect(await intento(ana, '4321')).toBe('entra');
    expect(await intento(ana, '0000')).toBe('incorrecto');
    expect(await intento(luis, '9999')).toMatch(/^espera /);
    expect(esperaTrasFallos(2)).toBe(0);
    expect([3, 4, 5, 20].map(esperaTrasFallos)).toEqual([30_000, 60_000, 120_000, 15 * 60_000]);
    expect(new PinEnEspera(125).message).toBe('Demasiados intentos con PIN incorrecto. Esperá 3 min para volver a intentar.');
  });

  it('stamps a sign-in on that user only', async () => {
    const ana = await crearUsuario(admin, { nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
    await marcarIngreso(h, ana);
    const usuarios = await listarUsuarios(h);
    expect(usuarios.find((u) => u.id === ana)?.last_login_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    expect(usuarios.find((u) => u.id !== ana)?.last_login_at).toBeNull();
  });
});
