import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nuevaBase } from './test-support/base-prueba';
import { crearUsuario, hashPin, listarUsuarios, setActivo, setPin, setRol, verificarPin } from './usuarios';

vi.mock('./db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

describe('hashPin', () => {
  it.each([
    ['1234', '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4'],
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['ñ', '024bb90888ca89a15a19e9bdd8c712bfb070465fce1ef25e43c170ea44fc5e5f'],
  ])('hashPin(%j) is the lowercase hex SHA-256 of its UTF-8 bytes', async (pin, esperado) => {
    expect(await hashPin(pin)).toBe(esperado);
  });
});

describe('usuarios', () => {
  beforeEach(async () => {
    await nuevaBase();
  });

  async function pinGuardado(id: number): Promise<string | null> {
    const { db } = await import('./db');
    const [fila] = await (await db()).select<{ pin_hash: string | null }>(
      'SELECT pin_hash FROM usuario WHERE id = $1',
      [id],
    );
    return fila.pin_hash;
  }

  it('lists the seeded administrator of a new database, without its hash', async () => {
    const usuarios = await listarUsuarios();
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
    const id = await crearUsuario({ nombre: '  Ana Pérez ', email: '  Ana@Tienda.CO ', rol: 'cajero', pin: '4321' });
    const ana = (await listarUsuarios()).find((u) => u.id === id);
    expect(ana).toMatchObject({ nombre: 'Ana Pérez', email: 'ana@tienda.co', rol: 'cajero', color: 'brand', activo: 1 });
    expect(ana?.tiene_pin).toBe(true);
    expect(await pinGuardado(id)).toBe(await hashPin('4321'));

    const sinPin = await crearUsuario({ nombre: 'Luis', email: 'luis@x.co', rol: 'contador', pin: '', color: 'coral' });
    expect(await pinGuardado(sinPin)).toBeNull();
    expect((await listarUsuarios()).find((u) => u.id === sinPin)?.color).toBe('coral');
  });

  it.each([
    [{ nombre: '   ', email: '' }, 'Falta el nombre'],
    [{ nombre: 'Ana', email: ' \t ' }, 'Falta el email'],
  ])('refuses %j with "%s" and writes nothing', async (datos, mensaje) => {
    await expect(crearUsuario({ ...datos, rol: 'cajero' })).rejects.toThrow(mensaje);
    expect(await listarUsuarios()).toHaveLength(1);
  });

  it('passes the database refusal of an e-mail that differs only in capitals', async () => {
    await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
    await expect(crearUsuario({ nombre: 'Otra Ana', email: 'ANA@X.CO', rol: 'cajero' })).rejects.toThrow(/UNIQUE/);
    expect(await listarUsuarios()).toHaveLength(2);
  });

  it('changes role, PIN and active flag; an empty PIN removes it', async () => {
    const id = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
    await setRol(id, 'contador');
    await setPin(id, '9999');
    await setActivo(id, false);
    let ana = (await listarUsuarios()).find((u) => u.id === id);
    expect(ana).toMatchObject({ rol: 'contador', tiene_pin: true, activo: 0 });

    await setPin(id, '');
    await setActivo(id, true);
    ana = (await listarUsuarios()).find((u) => u.id === id);
    expect(ana).toMatchObject({ tiene_pin: false, activo: 1 });
    expect(await pinGuardado(id)).toBeNull();

    await setPin(id, '1');
    await setPin(id, null);
    expect(await pinGuardado(id)).toBeNull();
  });

  it('passes the database refusal of a role outside the four', async () => {
    const [admin] = await listarUsuarios();
    // @ts-expect-error a role that the type does not allow either
    await expect(setRol(admin.id, 'gerente')).rejects.toThrow(/CHECK/);
  });

  it('checks a PIN against active users only', async () => {
    const conPin = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    const sinPin = await crearUsuario({ nombre: 'Luis', email: 'luis@x.co', rol: 'cajero' });
    const inactivo = await crearUsuario({ nombre: 'Eva', email: 'eva@x.co', rol: 'cajero', pin: '1234' });
    await setActivo(inactivo, false);

    expect(await verificarPin(conPin, '1234')).toBe(true);
    expect(await verificarPin(conPin, '12345')).toBe(false);
    expect(await verificarPin(conPin, '')).toBe(false);
    expect(await verificarPin(sinPin, '')).toBe(true);
    expect(await verificarPin(sinPin, 'lo que sea')).toBe(true);
    expect(await verificarPin(inactivo, '1234')).toBe(false);
    expect(await verificarPin(9999, '1234')).toBe(false);
  });
});
