// Cloud sign-in end to end: the real client library against a fake cloud service on 127.0.0.1,
// the cloud company store, and what the session handler does to the local database.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Session } from '@supabase/supabase-js';
import { almacenLocalDePrueba, contextoDePrueba, nuevaBase, pendientes } from '../test-support/base-prueba';
import type { DbHandle } from '../../lib/db';
import { usarNubeFalsa } from './testing/usarNubeFalsa';
import { hashPin } from '../../domain/identidad/usuarios';

vi.mock('../../lib/db', () => import('../test-support/base-prueba').then((m) => m.moduloDbDePrueba));

const nube = usarNubeFalsa();
let cliente: typeof import('./cliente');
let store: typeof import('./empresa-nube-store');
let sesion: typeof import('./sesion');
let sync: typeof import('./sync');
let auth: typeof import('../auth-store');
let empresa: typeof import('../empresa');
let usuarios: typeof import('../usuarios');
let base: DbHandle;
let almacen: Storage;

beforeAll(async () => {
  cliente = await import('./cliente');
  store = await import('./empresa-nube-store');
  sesion = await import('./sesion');
  sync = await import('./sync');
  auth = await import('../auth-store');
  empresa = await import('../empresa');
  usuarios = await import('../usuarios');
});

beforeEach(async () => {
  base = await nuevaBase();
  almacen = almacenLocalDePrueba();
  vi.stubGlobal('localStorage', almacen);
  // As after a page start that found nobody remembered on this device.
  auth.useAuth.setState({ usuario: null, cargando: false });
  empresa.useEmpresaActiva.setState({ activaId: null, loading: true });
  store.useEmpresaNube.getState().limpiar();

  nube.agregarUsuario({ id: 'u-1', email: 'duena@nube.co', password: 'secreta', metadata: { full_name: 'Dueña Pérez' } });
  nube.agregar(
    'empresa',
    { id: 'e-1', nombre: 'Tienda Nube', nit: '900555-3', tipo_negocio: 'tienda_barrio', plan: 'pro', created_at: '2026-01-02' },
    { id: 'e-2', nombre: 'Otra Nube', nit: null, tipo_negocio: null, plan: null, created_at: '2026-01-01' },
  );
});

afterEach(async () => {
  await (await cliente.clienteNube())?.auth.signOut({ scope: 'local' });
});

/** Subscribes the handler as the router does and keeps every run it starts. */
function escuchar() {
  const corridas: Promise<void>[] = [];
  const terminar = cliente.onSesionNube((s) => {
    const corrida = sesion.alCambiarSesionNube(s);
    corridas.push(corrida);
    return corrida;
  });
  return {
    terminar,
    async fin() {
      await pendientes();
      await Promise.all(corridas);
    },
  };
}

async function filasAudit() {
  await pendientes();
  return base.select<{ accion: string; entidad_id: number; datos_json: string }>(
    'SELECT accion, entidad_id, datos_json FROM audit_log ORDER BY id',
  );
}

describe('usuarioDeSesion', () => {
  const conUsuario = (email: string | undefined, meta: Record<string, unknown>) =>
    ({ user: { id: 'x', email, user_metadata: meta } }) as unknown as Session;

  it.each([
    ['full name first', conUsuario('a@b.co', { full_name: 'Ana Ruiz', name: 'Ana' }), { email: 'a@b.co', nombre: 'Ana Ruiz' }],
    ['then name', conUsuario('a@b.co', { full_name: '', name: 'Ana' }), { email: 'a@b.co', nombre: 'Ana' }],
    ['then the e-mail before the at sign', conUsuario('pedro.gil@b.co', { full_name: 7 }), { email: 'pedro.gil@b.co', nombre: 'pedro.gil' }],
    ['then "Usuario"', conUsuario(undefined, {}), { email: '', nombre: 'Usuario' }],
  ])('%s', (_caso, s, esperado) => {
    expect(cliente.usuarioDeSesion(s)).toEqual(esperado);
  });

  it('answers null without a session or a user', () => {
    expect(cliente.usuarioDeSesion(null)).toBeNull();
    expect(cliente.usuarioDeSesion({} as Session)).toBeNull();
  });
});

describe('e-mail sign-in', () => {
  it('signs in, sends the key, and the handler signs in the local user of the cloud role and links the company', async () => {
    nube.agregar('perfil', { id: 'u-1', es_superadmin: false });
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'contador', empresa_id: 'e-1' }, { perfil_id: 'u-1', rol: 'cajero', empresa_id: 'borrada' });
    const contador = await usuarios.crearUsuario({ nombre: 'Contadora', email: 'c@x.co', rol: 'contador' });
    const escucha = escuchar();

    const s = await cliente.loginConCorreo('duena@nube.co', 'secreta');
    expect(s.user.email).toBe('duena@nube.co');
    await escucha.fin();
    escucha.terminar();

    const token = nube.peticiones.find((p) => p.ruta === '/auth/v1/token');
    expect(token?.params.get('grant_type')).toBe('password');
    expect(token?.headers.apikey).toBe(import.meta.env.VITE_CLOUD_ANON_KEY);

    expect(store.useEmpresaNube.getState()).toMatchObject({
      cargado: true,
      esSuperadmin: false,
      activaId: 'e-1',
      empresas: [{ id: 'e-1', nombre: 'Tienda Nube', nit: '900555-3', tipo_negocio: 'tienda_barrio', plan: 'pro', rol: 'contador' }],
    });
    expect(auth.useAuth.getState().usuario?.id).toBe(contador);

    const [local] = await base.select<{ id: number; nit: string; dv: string; subtipo_negocio: string }>(
      "SELECT id, nit, dv, subtipo_negocio FROM empresa WHERE cloud_id = 'e-1'",
    );
    expect(local).toMatchObject({ nit: '900555', dv: '3', subtipo_negocio: 'tienda_barrio' });
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(local.id);

    // The handler started a sync of the linked company; an accountant leaves the company row alone.
    await sync.cloudSyncAll(local.id);
    expect(nube.rest('GET', 'cliente')[0].params.get('empresa_id')).toBe('eq.e-1');
    expect(nube.rest('PATCH', 'empresa')).toEqual([]);

    expect((await filasAudit()).filter((f) => f.accion === 'usuario.login_nube')).toContainEqual({
      accion: 'usuario.login_nube',
      entidad_id: contador,
      datos_json: '{"email":"duena@nube.co","rol":"contador"}',
    });
  });

  it('says a wrong password in Spanish, with the service\'s words as detail, and signs nobody in', async () => {
    const escucha = escuchar();
    await expect(cliente.loginConCorreo('duena@nube.co', 'mala')).rejects.toMatchObject({
      message: 'El correo o la contraseña no son correctos. Revisalos y probá de nuevo.',
      detalle: 'HTTP 400 · invalid_credentials · Invalid login credentials',
    });
    await escucha.fin();
    escucha.terminar();
    expect(auth.useAuth.getState().usuario).toBeNull();
    expect(await cliente.getSesionNube()).toBeNull();
  });

  it('with no cloud company signs the local administrator in, and links and syncs nothing', async () => {
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await escucha.fin();
    escucha.terminar();

    expect(store.useEmpresaNube.getState()).toMatchObject({ cargado: true, empresas: [], activaId: null });
    expect(auth.useAuth.getState().usuario?.rol).toBe('admin');
    expect(await base.select('SELECT id FROM empresa')).toEqual([]);
    expect(nube.rest('PATCH')).toEqual([]);
  });
});

describe('a cloud sign-in that cannot finish on this device', () => {
  /** Everything of the local database a cloud sign-in could change. */
  async function estadoLocal() {
    await pendientes();
    return {
      empresas: await base.select('SELECT * FROM empresa ORDER BY id'),
      activa: await base.select("SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'"),
      audit: await base.select('SELECT * FROM audit_log ORDER BY id'),
      clientes: await base.select('SELECT * FROM cliente ORDER BY id'),
      productos: await base.select('SELECT * FROM producto ORDER BY id'),
    };
  }

  it('changes nothing when no local user has the cloud role or one with less access, and says why', async () => {
    // The device has only its administrator and a company of its own.
    await empresa.crearEmpresa({ nit: '800100200', razon_social: 'Local', regimen: 'comun', responsable_iva: 0 });
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'cajero', empresa_id: 'e-1' });
    nube.agregar('cliente', { empresa_id: 'e-1', tipo_documento: 'CC', numero_documento: '77', nombre: 'De la nube' });
    nube.agregar('producto', { empresa_id: 'e-1', codigo: 'P-1', nombre: 'Café' });
    const antes = await estadoLocal();
    expect(antes.empresas).toHaveLength(1);
    sesion.useIngresoNube.setState({ rechazo: null });
    const escucha = escuchar();

    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await vi.waitFor(() => expect(sesion.useIngresoNube.getState().rechazo).not.toBeNull());
    await vi.waitFor(async () => expect(await cliente.getSesionNube()).toBeNull());
    await escucha.fin();
    escucha.terminar();

    expect(sesion.useIngresoNube.getState().rechazo).toBe(
      'Tu cuenta de la nube es Cajero en esta empresa, y en este equipo no hay ningún usuario activo con ese rol ni con uno de menos acceso. Pedile al administrador que cree uno en Ajustes → Usuarios y permisos.',
    );
    expect(await estadoLocal()).toEqual(antes);
    expect(auth.useAuth.getState().usuario).toBeNull();
    expect(almacen.getItem(auth.SESION_USUARIO_KEY)).toBeNull();
    // Signed out of the cloud again, with no company kept or offered.
    expect(store.useEmpresaNube.getState()).toMatchObject({ esSuperadmin: false, empresas: [], activaId: null });
    expect(nube.rest().filter((p) => !['perfil', 'membership'].includes(p.ruta.split('/').pop() ?? ''))).toEqual([]);
  });

  it('signs in the user of a lower role, never of a higher one, and writes the sign-in entry', async () => {
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'contador', empresa_id: 'e-1' });
    const lectora = await usuarios.crearUsuario({ nombre: 'Lectora', email: 'l@x.co', rol: 'solo_lectura' });
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await escucha.fin();
    escucha.terminar();

    expect(auth.useAuth.getState().usuario?.id).toBe(lectora);
    // Signed in as a read-only user, it may not move the active company of this device.
    expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-1'")).toHaveLength(0);
    expect((await filasAudit()).filter((f) => f.accion === 'usuario.login_nube')).toEqual([
      { accion: 'usuario.login_nube', entidad_id: lectora, datos_json: '{"email":"duena@nube.co","rol":"contador"}' },
    ]);
  });

  it.each([
    ['solo_lectura', 'Tu cuenta de la nube es Solo lectura en esta empresa, y en este equipo no hay ningún usuario activo con ese rol. '],
    ['dueño', 'Tu cuenta de la nube tiene en esta empresa un rol que esta versión no conoce ("dueño"): solo puede entrar como un usuario de Solo lectura'],
    [null, 'No hay usuarios activos en este equipo para entrar con tu cuenta de la nube.'],
  ])('says why for the role %s', (rol, comienzo) => {
    expect(sesion.motivoSinUsuarioParaNube(rol).startsWith(comienzo)).toBe(true);
  });
});

describe('a local user protected by a PIN', () => {
  /** What a cloud sign-in may change on this device. */
  const dispositivo = async () => ({
    usuario: auth.useAuth.getState().usuario?.id ?? null,
    empresas: await base.select('SELECT id, cloud_id FROM empresa ORDER BY id'),
    activa: await base.select("SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'"),
    clientes: await base.select('SELECT id FROM cliente'),
    entradas: (await filasAudit()).filter((f) => f.accion === 'usuario.login_nube').length,
    nube: store.useEmpresaNube.getState().empresas.length,
  });

  beforeEach(async () => {
    // A device whose only company is "Local Dos SAS", its administrator behind PIN 0000.
    await base.execute("UPDATE usuario SET pin_hash = $1 WHERE rol = 'admin'", [await hashPin('0000')]);
    await empresa.crearEmpresa({ nit: '800222', razon_social: 'Local Dos SAS', regimen: 'comun', responsable_iva: 0 });
    // A person who administers only an unrelated cloud company.
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'admin', empresa_id: 'e-1' });
    nube.agregar('cliente', { empresa_id: 'e-1', tipo_documento: 'CC', numero_documento: '5', nombre: 'De la nube' });
  });

  it('is asked for before anything of the device opens; a wrong PIN opens nothing, the right one everything', async () => {
    const antes = await dispositivo();
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await vi.waitFor(() => expect(sesion.useIngresoNube.getState().pin?.usuario.rol).toBe('admin'));
    expect(await dispositivo()).toEqual(antes);

    expect(await sesion.confirmarPinNube('1234')).toBe(false);
    expect(await dispositivo()).toEqual(antes);
    expect(sesion.useIngresoNube.getState().pin).not.toBeNull();

    expect(await sesion.confirmarPinNube('0000')).toBe(true);
    await escucha.fin();
    escucha.terminar();
    expect(sesion.useIngresoNube.getState().pin).toBeNull();
    expect(auth.useAuth.getState().usuario?.rol).toBe('admin');
    const [espejo] = await base.select<{ id: number }>("SELECT id FROM empresa WHERE cloud_id = 'e-1'");
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(espejo.id);
    expect((await dispositivo()).entradas).toBe(1);
  });

  it('given up, leaves the device as it was and ends the cloud session', async () => {
    const antes = await dispositivo();
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await vi.waitFor(() => expect(sesion.useIngresoNube.getState().pin).not.toBeNull());
    sesion.cancelarPinNube();
    await escucha.fin();
    escucha.terminar();
    expect(await dispositivo()).toEqual(antes);
    expect(await cliente.getSesionNube()).toBeNull();
  });

  it('is not asked again of the user this device has signed in already', async () => {
    const [admin] = await base.select<{ id: number }>("SELECT id FROM usuario WHERE rol = 'admin'");
    expect(await auth.useAuth.getState().login(admin.id, '0000')).toBe(true);
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await escucha.fin();
    escucha.terminar();
    expect(sesion.useIngresoNube.getState().pin).toBeNull();
    expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-1'")).toHaveLength(1);
  });
});

describe('a read-only cloud sign-in', () => {
  it('does not move the active company every user of this device shares, nor make a company', async () => {
    const local = await empresa.crearEmpresa({ nit: '800111', razon_social: 'Local Uno', regimen: 'comun', responsable_iva: 0 });
    await usuarios.crearUsuario({ nombre: 'Lectora', email: 'l@x.co', rol: 'solo_lectura' });
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'solo_lectura', empresa_id: 'e-1' });
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await escucha.fin();
    escucha.terminar();

    expect(auth.useAuth.getState().usuario?.rol).toBe('solo_lectura');
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(local);
    expect(await base.select("SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'")).toEqual([{ valor: String(local) }]);
    expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-1'")).toEqual([]);
    expect(sesion.useIngresoNube.getState().aviso).toMatch(/^Tu usuario es de solo lectura: no puede cambiar la empresa activa/);
  });
});

describe('cloud company store', () => {
  async function entrar() {
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
  }

  it('gives a super-administrator every company, oldest first, each as admin', async () => {
    nube.agregar('perfil', { id: 'u-1', es_superadmin: true });
    await entrar();
    await store.useEmpresaNube.getState().cargar();
    const estado = store.useEmpresaNube.getState();
    expect(estado.esSuperadmin).toBe(true);
    expect(estado.empresas.map((e) => [e.id, e.rol])).toEqual([
      ['e-2', 'admin'],
      ['e-1', 'admin'],
    ]);
    expect(estado.activaId).toBe('e-2');
  });

  it('keeps a remembered company that is still offered, else takes the first', async () => {
    nube.agregar('perfil', { id: 'u-1', es_superadmin: true });
    await entrar();
    almacen.setItem(store.EMPRESA_NUBE_ACTIVA_KEY, 'e-1');
    await store.useEmpresaNube.getState().cargar();
    expect(store.empresaNubeActiva()?.id).toBe('e-1');

    almacen.setItem(store.EMPRESA_NUBE_ACTIVA_KEY, 'ya-no-existe');
    await store.useEmpresaNube.getState().cargar();
    expect(store.empresaNubeActiva()?.id).toBe('e-2');
    expect(almacen.getItem(store.EMPRESA_NUBE_ACTIVA_KEY)).toBe('ya-no-existe');

    store.useEmpresaNube.getState().setActiva('e-1');
    expect(almacen.getItem(store.EMPRESA_NUBE_ACTIVA_KEY)).toBe('e-1');
  });

  it('counts failed reads as no super-administrator and no companies', async () => {
    nube.agregar('perfil', { id: 'u-1', es_superadmin: true });
    nube.fallar('GET', '/rest/v1/perfil', 500, { message: 'caída' });
    nube.fallar('GET', '/rest/v1/membership', 500, { message: 'caída' });
    await entrar();
    await store.useEmpresaNube.getState().cargar();
    expect(store.useEmpresaNube.getState()).toMatchObject({ cargado: true, esSuperadmin: false, empresas: [], activaId: null });
  });

  it('without a signed-in user is loaded and empty', async () => {
    await store.useEmpresaNube.getState().cargar();
    expect(store.useEmpresaNube.getState()).toMatchObject({ cargado: true, esSuperadmin: false, empresas: [], activaId: null });
  });
});

describe('sign-out', () => {
  it('a local logout ends the cloud session and the notification empties the store', async () => {
    nube.agregar('perfil', { id: 'u-1', es_superadmin: true });
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await escucha.fin();
    expect(store.useEmpresaNube.getState().empresas).toHaveLength(2);
    store.useEmpresaNube.getState().setActiva('e-1');

    auth.useAuth.getState().logout();
    await vi.waitFor(() => expect(nube.peticiones.some((p) => p.ruta === '/auth/v1/logout')).toBe(true));
    await vi.waitFor(() => expect(store.useEmpresaNube.getState().cargado).toBe(false));
    await escucha.fin();
    escucha.terminar();

    expect(store.useEmpresaNube.getState()).toMatchObject({ esSuperadmin: false, empresas: [], activaId: null });
    expect(almacen.getItem(store.EMPRESA_NUBE_ACTIVA_KEY)).toBeNull();
    expect(await cliente.getSesionNube()).toBeNull();
  });

  it('forgets the session on this device even when the cloud cannot be told', async () => {
    nube.agregar('perfil', { id: 'u-1', es_superadmin: true });
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await escucha.fin();
    expect(store.useEmpresaNube.getState().cargado).toBe(true);

    nube.fallar('POST', '/auth/v1/logout', 500, { msg: 'sin servicio' });
    await cliente.logoutNube();
    await escucha.fin();
    escucha.terminar();
    expect(await cliente.getSesionNube()).toBeNull();
    expect(store.useEmpresaNube.getState().cargado).toBe(false);
  });
});

describe('what the person does on this device while the cloud answers', () => {
  /** A device with one company of its own, "Local Uno", active; the cloud account administers e-1. */
  async function preparar() {
    const local = await empresa.crearEmpresa({ nit: '800111', razon_social: 'Local Uno', regimen: 'comun', responsable_iva: 0 });
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'admin', empresa_id: 'e-1' });
    return local;
  }

  /** Signs in to the cloud with the companies' read held: the sign-in waits there until `soltar()`. */
  async function ingresoNubeRetenido() {
    const soltar = nube.retener('GET', '/rest/v1/membership');
    const escucha = escuchar();
    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await vi.waitFor(() => expect(nube.peticiones.some((p) => p.ruta === '/rest/v1/membership')).toBe(true));
    return { soltar, escucha };
  }

  const pines: Array<[string, string | null]> = [
    ['an administrator without PIN', null],
    ['an administrator behind a PIN', '0000'],
  ];

  it.each(pines)('a sign-out before the cloud answered is not undone: %s', async (_caso, pin) => {
    const local = await preparar();
    const [admin] = await base.select<{ id: number }>("SELECT id FROM usuario WHERE rol = 'admin'");
    if (pin) await base.execute('UPDATE usuario SET pin_hash = $1 WHERE id = $2', [await hashPin(pin), admin.id]);
    expect(await auth.useAuth.getState().login(admin.id, pin ?? '')).toBe(true);

    const { soltar, escucha } = await ingresoNubeRetenido();
    auth.useAuth.getState().logout();
    await vi.waitFor(() => expect(nube.peticiones.some((p) => p.ruta === '/auth/v1/logout')).toBe(true));
    soltar();
    await escucha.fin();
    escucha.terminar();

    expect(auth.useAuth.getState().usuario).toBeNull();
    expect(almacen.getItem(auth.SESION_USUARIO_KEY)).toBeNull();
    expect(sesion.useIngresoNube.getState().pin).toBeNull();
    expect(store.useEmpresaNube.getState().empresas).toEqual([]);
    expect(await base.select("SELECT id FROM empresa WHERE cloud_id = 'e-1'")).toEqual([]);
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(local);
    expect((await filasAudit()).filter((f) => f.accion === 'usuario.login_nube')).toEqual([]);
  });

  it('a company chosen before the cloud answered stays active; the sign-in itself goes on', async () => {
    await preparar();
    const dos = await empresa.crearEmpresa({ nit: '800222', razon_social: 'Local Dos SAS', regimen: 'comun', responsable_iva: 0 });
    await auth.useAuth.getState().bootstrap();
    const uno = (await base.select<{ id: number }>("SELECT id FROM empresa WHERE razon_social = 'Local Uno'"))[0].id;
    await empresa.useEmpresaActiva.getState().setActiva(contextoDePrueba(), uno);

    const { soltar, escucha } = await ingresoNubeRetenido();
    await empresa.useEmpresaActiva.getState().setActiva(contextoDePrueba(), dos);
    soltar();
    await escucha.fin();
    escucha.terminar();

    expect(auth.useAuth.getState().usuario?.rol).toBe('admin');
    expect(store.useEmpresaNube.getState().empresas.map((e) => e.id)).toEqual(['e-1']);
    expect(empresa.useEmpresaActiva.getState().activaId).toBe(dos);
    expect(await base.select("SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'")).toEqual([{ valor: String(dos) }]);
  });
});

describe('notifications that do not change who is signed in', () => {
  it('a token renewal keeps the cashier who took over by PIN and writes no second sign-in entry', async () => {
    nube.agregar('membership', { perfil_id: 'u-1', rol: 'admin', empresa_id: 'e-1' });
    const cajera = await usuarios.crearUsuario({ nombre: 'Cajera', email: 'k@x.co', rol: 'cajero', pin: '1234' });
    const oyente = sesion.crearOyenteSesionNube();
    const corridas: Promise<void>[] = [];
    const terminar = cliente.onSesionNube((s) => {
      const corrida = oyente(s);
      corridas.push(corrida);
      return corrida;
    });
    const fin = async () => {
      await pendientes();
      await Promise.all(corridas);
    };

    await cliente.loginConCorreo('duena@nube.co', 'secreta');
    await fin();
    expect(auth.useAuth.getState().usuario?.rol).toBe('admin');
    expect(await auth.useAuth.getState().login(cajera, '1234')).toBe(true);
    const entradas = async () => (await filasAudit()).filter((f) => f.accion === 'usuario.login_nube').length;
    const antes = await entradas();

    // Two hours on, for the client and the service alike: the client renews its token and notifies.
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() + 2 * 3600_000 });
    try {
      expect(await cliente.getSesionNube()).not.toBeNull();
    } finally {
      vi.useRealTimers();
    }
    await fin();
    terminar();

    const concesiones = nube.peticiones.filter((p) => p.ruta === '/auth/v1/token').map((p) => p.params.get('grant_type'));
    // A request still on its way when the clock jumped may be refused as expired and renew once
    // more: what matters is that renewals, however many, change nobody.
    expect(concesiones[0]).toBe('password');
    expect(concesiones.length).toBeGreaterThan(1);
    expect(concesiones.slice(1).every((g) => g === 'refresh_token')).toBe(true);
    expect(auth.useAuth.getState().usuario?.id).toBe(cajera);
    expect(await entradas()).toBe(antes);
  });

  it('runs the handler only when the person changes, and again after a failed run', async () => {
    const vistas: (string | null)[] = [];
    let fallar = false;
    const oyente = sesion.crearOyenteSesionNube(async (s) => {
      vistas.push(s?.user.id ?? null);
      if (fallar) throw new Error('sin red');
    });
    const de = (id: string) => ({ user: { id } }) as unknown as Session;

    for (const s of [de('a'), de('a'), null, null, de('a'), de('b')]) await oyente(s);
    expect(vistas).toEqual(['a', null, 'a', 'b']);

    fallar = true;
    await expect(oyente(de('c'))).rejects.toThrow('sin red');
    fallar = false;
    await oyente(de('c'));
    expect(vistas).toEqual(['a', null, 'a', 'b', 'c', 'c']);
  });
});
