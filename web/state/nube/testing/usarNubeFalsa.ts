// The fake cloud service a test file shares across its tests, with the build settings of a build
// with cloud features.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { configurarNube } from './configurar';
import { iniciarNubeFalsa, type NubeFalsa } from './nubeFalsa';

/**
 * Starts a fake cloud service before the file's first test, empties it before each test and closes
 * it after the last. Call it at the top of the test file, before the file's own hooks: its start
 * comes before the file's `beforeAll` (which may then load the cloud modules, reading the settings
 * once as the built application does) and its emptying before the file's `beforeEach`.
 *
 * The returned service is usable once the file's hooks run; it stands in for the one started then.
 */
export function usarNubeFalsa(): NubeFalsa {

  let nube: NubeFalsa | undefined;
  const iniciada = (): NubeFalsa => {
    if (!nube) throw new Error('la nube falsa aún no está iniciada');
    return nube;
  };

  beforeAll(async () => {
    nube = await iniciarNubeFalsa();
    configurarNube(nube.url);
  });

  afterAll(async () => {
    await (await (await import('../cliente')).clienteNube())?.auth.stopAutoRefresh();
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
    await nube?.cerrar();
  });

  beforeEach(() => {
    iniciada().reiniciar();
  });

  return new Proxy({} as NubeFalsa, {
    get: (_, propiedad) => Reflect.get(iniciada(), propiedad),
  });
}

export interface Entrada {
  usuario?: { id: string; email: string; password: string; metadata?: Record<string, unknown> };
  /** Cloud companies the person belongs to, with their role; each company row is made if missing. */
  miembroDe?: Record<string, string>;
  superadmin?: boolean;
}

/**
 * Signs a person in through the real client, as the hosted service needs before it answers any
 * table: the account, its profile, its memberships (and their companies). Forgets the requests it
 * made, so a test sees only its own.
 */
export async function entrarEnNube(nube: NubeFalsa, entrada: Entrada = {}): Promise<void> {
  const usuario = entrada.usuario ?? { id: 'u-sync', email: 'sync@nube.co', password: 'secreta' };
  nube.agregarUsuario(usuario, { es_superadmin: entrada.superadmin ?? false });
  for (const [empresaId, rol] of Object.entries(entrada.miembroDe ?? {})) {
    if (!nube.filas('empresa').some((e) => e.id === empresaId)) nube.agregar('empresa', { id: empresaId, nombre: empresaId });
    nube.agregarMiembro(usuario.id, empresaId, rol);
  }
  const cloudClient = await (await import('../cliente')).clienteNube();
  const { error } = await cloudClient!.auth.signInWithPassword({ email: usuario.email, password: usuario.password });
  if (error) throw error;
  nube.peticiones.length = 0;
}
