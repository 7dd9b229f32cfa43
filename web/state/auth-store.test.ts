import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as usuarios from '../domain/identidad/usuarios';
import { abrirSesion, usuarioDeSesion } from '../domain/identidad/sesiones';
import { almacenLocalDePrueba, baseActual, contextoDePrueba, nuevaBase, pendientes, retenerLecturas } from './test-support/base-prueba';
import { SESION_USUARIO_KEY, setLogoutNube, useAuth } from './auth-store';
import { PERMISOS } from './permisos';

vi.mock('../lib/db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

let almacen: Storage;

const crearUsuario = (datos: usuarios.NuevoUsuario) => usuarios.crearUsuario(contextoDePrueba(), datos);
const setActivo = (id: number, activo: boolean) => usuarios.setActivo(contextoDePrueba(), id, activo);
const setPin = (id: number, pin: string | null) => usuarios.setPin(contextoDePrueba(), id, pin);
const listarUsuarios = async () => usuarios.listarUsuarios(await baseActual());

beforeEach(async () => {
  await nuevaBase();
  almacen = almacenLocalDePrueba();
  vi.stubGlobal('localStorage', almacen);
  useAuth.setState({ usuario: null, cargando: true });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

async function adminId(): Promise<number> {
  return (await listarUsuarios())[0].id;
}

/** Whose live session the device remembers, or null. */
async function recordado(): Promise<number | null> {
  const token = almacen.getItem(SESION_USUARIO_KEY);
  return token === null ? null : usuarioDeSesion(await baseActual(), token);
}

const sesiones = async () =>
  Number((await (await baseActual()).select<{ n: number }>('SELECT COUNT(*) AS n FROM usuario_sesion'))[0].n);

async function filasAudit() {
  await pendientes();
  const { db } = await import('../lib/db');
  return (await db()).select<{ usuario_id: number | null; accion: string; entidad: string; entidad_id: number; datos_json: string | null }>(
    'SELECT usuario_id, accion, entidad, entidad_id, datos_json FROM audit_log ORDER BY id',
  );
}

describe('can', () => {
  it('answers false for every key while nobody is signed in', () => {
    expect(PERMISOS.some((p) => useAuth.getState().can(p))).toBe(false);
  });

  it('follows the signed-in role', async () => {
    await useAuth.getState().bootstrap();
    expect(useAuth.getState().can('usuarios')).toBe(true);
    const cajero = await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    await useAuth.getState().login(cajero, '');
    expect(useAuth.getState().can('vender')).toBe(true);
    expect(useAuth.getState().can('reportes')).toBe(false);
  });
});

describe('bootstrap', () => {
  type Preparar = () => Promise<number | null>;
  const casos: Array<[string, Preparar]> = [
    ['a new database signs in the seeded administrator', async () => adminId()],
    [
      'two active users without PIN and nothing remembered sign in nobody',
      async () => {
        await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
        return null;
      },
    ],
    [
      'one active user with a PIN and nothing remembered signs in nobody',
      async () => {
        await setPin(await adminId(), '1234');
        return null;
      },
    ],
    [
      'a remembered session of an active user is signed in without a PIN',
      async () => {
        const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1111' });
        almacen.setItem(SESION_USUARIO_KEY, await abrirSesion(await baseActual(), ana));
        return ana;
      },
    ],
    [
      'a remembered session of a user since deactivated is not signed in, and nobody else with two users left',
      async () => {
        const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
        await crearUsuario({ nombre: 'Luis', email: 'luis@x.co', rol: 'cajero' });
        almacen.setItem(SESION_USUARIO_KEY, await abrirSesion(await baseActual(), ana));
        await setActivo(ana, false);
        return null;
      },
    ],
    [
      'a remembered session of a user since deactivated falls to the lone user without PIN',
      async () => {
        const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
        almacen.setItem(SESION_USUARIO_KEY, await abrirSesion(await baseActual(), ana));
        await setActivo(ana, false);
        return adminId();
      },
    ],
    [
      'a remembered value that is no session matches nobody',
      async () => {
        almacen.setItem(SESION_USUARIO_KEY, 'abc');
        return adminId();
      },
    ],
    [
      "a user's id written in by hand (the administrator's, as a cashier would) signs nobody in",
      async () => {
        await setPin(await adminId(), '1234');
        await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1111' });
        almacen.setItem(SESION_USUARIO_KEY, String(await adminId()));
        return null;
      },
    ],
    [
      "the hash of a live session, copied from the database, signs nobody in",
      async () => {
        await setPin(await adminId(), '1234');
        const h = await baseActual();
        await abrirSesion(h, await adminId());
        const [{ token_hash }] = await h.select<{ token_hash: string }>('SELECT token_hash FROM usuario_sesion');
        almacen.setItem(SESION_USUARIO_KEY, token_hash);
        return null;
      },
    ],
  ];

  it.each(casos)('%s', async (_caso, preparar) => {
    const esperado = await preparar();
    await useAuth.getState().bootstrap();
    const { usuario, cargando } = useAuth.getState();
    expect(cargando).toBe(false);
    expect(usuario?.id ?? null).toBe(esperado);
    // The device remembers a live session of whoever was signed in, and nothing when nobody was.
    expect(await recordado()).toBe(esperado);
    if (esperado === null) expect(almacen.getItem(SESION_USUARIO_KEY)).toBeNull();
  });

  it('asks a forged value for the PIN without counting it as a wrong PIN', async () => {
    const admin = await adminId();
    await setPin(admin, '1234');
    await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1111' });
    for (const falso of [String(admin), ` ${admin}`, '1.0', '']) {
      almacen.setItem(SESION_USUARIO_KEY, falso);
      await useAuth.getState().bootstrap();
      expect(useAuth.getState().usuario, falso).toBeNull();
    }
    const [intentos] = await (await baseActual()).select("SELECT valor FROM configuracion WHERE clave = 'pin_intentos'");
    expect(intentos ?? null).toBeNull();
    // The right PIN still works at once.
    expect(await useAuth.getState().login(admin, '1234')).toBe(true);
  });

  it('opens one session when the router and the gate start it together', async () => {
    await Promise.all([useAuth.getState().bootstrap(), useAuth.getState().bootstrap()]);
    expect(await sesiones()).toBe(1);
    expect(await recordado()).toBe(await adminId());
    // A later start keeps that session.
    await useAuth.getState().bootstrap();
    expect(await sesiones()).toBe(1);
  });

  it('leaves the remembered id alone when nobody can be signed in', async () => {
    await setPin(await adminId(), '1234');
    await useAuth.getState().bootstrap();
    expect(almacen.getItem(SESION_USUARIO_KEY)).toBeNull();
  });

  // The start-up decision reads the database first; on a busy machine its answers come after the
  // person has already signed out. It must then neither show its user nor remember a session.
  const inicios: Array<[string, () => Promise<void>]> = [
    ['the lone user without PIN, nothing remembered', async () => {}],
    [
      'the lone user without PIN, remembered',
      async () => {
        await useAuth.getState().bootstrap();
      },
    ],
    [
      'a user with a PIN, remembered',
      async () => {
        const admin = await adminId();
        await setPin(admin, '1234');
        expect(await useAuth.getState().login(admin, '1234')).toBe(true);
      },
    ],
  ];

  it.each(inicios)('started before a sign-out, signs nobody in after it: %s', async (_caso, preparar) => {
    await preparar();
    // A new page start, the last one's state gone.
    useAuth.setState({ usuario: null, cargando: true });
    const soltar = retenerLecturas({ respuestasTarde: true });
    const arranque = useAuth.getState().bootstrap();
    await pendientes();
    useAuth.getState().logout();
    soltar();
    await arranque;

    expect(useAuth.getState()).toMatchObject({ usuario: null, cargando: false });
    expect(almacen.getItem(SESION_USUARIO_KEY)).toBeNull();
    await vi.waitFor(async () => expect(await sesiones()).toBe(0));
  });

  it('started before a sign-in, leaves the one who signed in', async () => {
    const admin = await adminId();
    const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1111' });
    await setPin(admin, '1234');
    expect(await useAuth.getState().login(admin, '1234')).toBe(true);
    useAuth.setState({ usuario: null, cargando: true });

    const soltar = retenerLecturas();
    const arranque = useAuth.getState().bootstrap();
    await pendientes();
    const ingreso = useAuth.getState().login(ana, '1111');
    soltar();
    await Promise.all([arranque, ingreso]);

    expect(useAuth.getState().usuario?.id).toBe(ana);
    expect(await recordado()).toBe(ana);
  });

  it('does not touch last_login_at when it signs in the lone user', async () => {
    await useAuth.getState().bootstrap();
    expect(useAuth.getState().usuario?.last_login_at).toBeNull();
  });
});

describe('login', () => {
  it('with the right PIN stamps last_login_at, remembers the id and writes usuario.login', async () => {
    const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    expect(await useAuth.getState().login(ana, '1234')).toBe(true);

    const { usuario } = useAuth.getState();
    expect(usuario?.id).toBe(ana);
    expect(usuario?.last_login_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(almacen.getItem(SESION_USUARIO_KEY)).toMatch(/^[0-9a-f]{64}$/);
    expect(await recordado()).toBe(ana);
    expect(await filasAudit()).toEqual([
      { usuario_id: ana, accion: 'usuario.login', entidad: 'usuario', entidad_id: ana, datos_json: null },
    ]);
  });

  it('with a wrong PIN answers false and writes nothing', async () => {
    const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    expect(await useAuth.getState().login(ana, '4321')).toBe(false);

    expect(useAuth.getState().usuario).toBeNull();
    expect(almacen.getItem(SESION_USUARIO_KEY)).toBeNull();
    expect((await listarUsuarios()).find((u) => u.id === ana)?.last_login_at).toBeNull();
    expect(await filasAudit()).toEqual([]);
  });

  it('after three wrong PINs refuses even the right one while the wait runs, saying how long', async () => {
    const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    for (let i = 0; i < 3; i++) expect(await useAuth.getState().login(ana, '0000')).toBe(false);
    await expect(useAuth.getState().login(ana, '1234')).rejects.toThrow(/^Demasiados intentos con PIN incorrecto\. Esperá \d+ s/);
    expect(useAuth.getState().usuario).toBeNull();
  });

  it('lets a user without PIN in with any text, and keeps an inactive user out', async () => {
    const luis = await crearUsuario({ nombre: 'Luis', email: 'luis@x.co', rol: 'cajero' });
    expect(await useAuth.getState().login(luis, '')).toBe(true);
    expect(await useAuth.getState().login(luis, 'cualquier cosa')).toBe(true);

    const eva = await crearUsuario({ nombre: 'Eva', email: 'eva@x.co', rol: 'cajero', pin: '1234' });
    await setActivo(eva, false);
    expect(await useAuth.getState().login(eva, '1234')).toBe(false);
    expect(useAuth.getState().usuario?.id).toBe(luis);
    // Each sign-in ended this device's earlier session: one is left, Luis's.
    expect(await sesiones()).toBe(1);
    expect(await recordado()).toBe(luis);
  });
});

describe('entrarComoCloud', () => {
  const nube = { email: 'dueña@nube.co', nombre: 'Dueña' };

  it('signs in the first active user of the cloud role and records the cloud details', async () => {
    const cont1 = await crearUsuario({ nombre: 'Cont', email: 'cont@x.co', rol: 'contador' });
    await crearUsuario({ nombre: 'Cont 2', email: 'cont2@x.co', rol: 'contador' });
    expect(await useAuth.getState().entrarComoCloud(nube, 'contador')).toBe(true);
    expect(useAuth.getState()).toMatchObject({ cargando: false, usuario: { id: cont1 } });
    expect(await recordado()).toBe(cont1);
    const [fila] = await filasAudit();
    expect(fila).toEqual({
      usuario_id: cont1,
      accion: 'usuario.login_nube',
      entidad: 'usuario',
      entidad_id: cont1,
      datos_json: '{"email":"dueña@nube.co","rol":"contador"}',
    });
    expect((await listarUsuarios()).find((u) => u.id === cont1)?.last_login_at).toBeNull();
  });

  it('never signs in a higher role than the cloud role: it goes down the role order', async () => {
    const admin = await adminId();
    const caja = await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    const lector = await crearUsuario({ nombre: 'Lector', email: 'lector@x.co', rol: 'solo_lectura' });
    const cont = await crearUsuario({ nombre: 'Cont', email: 'cont@x.co', rol: 'contador' });
    await setActivo(cont, false);

    const casos: [string | null, number | null][] = [
      ['admin', admin],
      ['contador', caja],
      ['cajero', caja],
      ['solo_lectura', lector],
      ['dueño', lector],
    ];
    for (const [rol, esperado] of casos) {
      expect(await useAuth.getState().entrarComoCloud(nube, rol)).toBe(true);
      expect([rol, useAuth.getState().usuario?.id]).toEqual([rol, esperado]);
    }

    await setActivo(lector, false);
    useAuth.setState({ usuario: null });
    expect(await useAuth.getState().entrarComoCloud(nube, 'solo_lectura')).toBe(false);
    expect(useAuth.getState().usuario).toBeNull();
  });

  it('without a cloud role takes the first active administrator, then the first active user', async () => {
    const admin = await adminId();
    const otroAdmin = await crearUsuario({ nombre: 'Admin 2', email: 'a2@x.co', rol: 'admin' });
    const caja = await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });

    expect(await useAuth.getState().entrarComoCloud(nube)).toBe(true);
    expect(useAuth.getState().usuario?.id).toBe(admin);

    await setActivo(admin, false);
    await setActivo(otroAdmin, false);
    expect(await useAuth.getState().entrarComoCloud(nube)).toBe(true);
    expect(useAuth.getState().usuario?.id).toBe(caja);

    const filas = await filasAudit();
    expect(filas.at(-1)?.datos_json).toBe('{"email":"dueña@nube.co"}');
  });

  it('answers false and touches nothing when no user is active', async () => {
    await setActivo(await adminId(), false);
    almacen.setItem(SESION_USUARIO_KEY, '42');
    expect(await useAuth.getState().entrarComoCloud(nube, 'admin')).toBe(false);
    expect(almacen.getItem(SESION_USUARIO_KEY)).toBe('42');
    expect(useAuth.getState().usuario).toBeNull();
    expect(await filasAudit()).toEqual([]);
  });
});

describe('logout', () => {
  it('forgets the user, signs out of the cloud, and the next start shows the login again', async () => {
    const cerrarNube = vi.fn(async () => {});
    setLogoutNube(cerrarNube);
    const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero', pin: '1234' });
    await useAuth.getState().login(ana, '1234');
    const copia = almacen.getItem(SESION_USUARIO_KEY) as string;

    useAuth.getState().logout();
    expect(useAuth.getState().usuario).toBeNull();
    expect(almacen.getItem(SESION_USUARIO_KEY)).toBeNull();
    expect(cerrarNube).toHaveBeenCalledOnce();

    await useAuth.getState().bootstrap();
    expect(useAuth.getState().usuario).toBeNull();
    // The session ended in the database: a copy of its token, put back, opens nothing.
    await vi.waitFor(async () => expect(await sesiones()).toBe(0));
    almacen.setItem(SESION_USUARIO_KEY, copia);
    await useAuth.getState().bootstrap();
    expect(useAuth.getState().usuario).toBeNull();
  });

  it('does not fail when the cloud sign-out does', async () => {
    setLogoutNube(async () => {
      throw new Error('sin red');
    });
    useAuth.getState().logout();
    await pendientes();
    expect(useAuth.getState().usuario).toBeNull();
  });
});
