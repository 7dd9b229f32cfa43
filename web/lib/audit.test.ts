import { beforeEach, describe, expect, it, vi } from 'vitest';
import { listarUsuarios as listarUsuariosEn } from '../domain/identidad/usuarios';
import { baseActual, nuevaBase } from './test-support/base-prueba';
import { auditLog, listarAudit } from './audit';
import { useAuth } from './auth-store';
import { crearUsuario } from './usuarios';

vi.mock('./db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

const listarUsuarios = async () => listarUsuariosEn(await baseActual());

beforeEach(async () => {
  await nuevaBase();
  useAuth.setState({ usuario: null, cargando: false });
});

async function datosGuardados(): Promise<Array<string | null>> {
  const { db } = await import('./db');
  const filas = await (await db()).select<{ datos_json: string | null }>('SELECT datos_json FROM audit_log ORDER BY id');
  return filas.map((f) => f.datos_json);
}

describe('auditLog', () => {
  it('stores an action without a signed-in user with no user, and lists it without a name', async () => {
    await auditLog('caja.cerrar', 'turno_caja', 4, { diferencia: -1500.5 });
    const [entrada] = await listarAudit();
    expect(entrada).toMatchObject({ accion: 'caja.cerrar', entidad: 'turno_caja', entidad_id: 4, usuario: null });
    expect(entrada.created_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  });

  it('records the user signed in at the moment of the call, by name in the list', async () => {
    const [admin] = await listarUsuarios();
    useAuth.setState({ usuario: admin });
    await auditLog('factura.emitir', 'factura', 12, { cufe: null });
    expect((await listarAudit())[0].usuario).toBe('Administrador Local');
  });

  it('serialises details compactly: none is NULL, empty is "{}", undefined members are left out', async () => {
    await auditLog('a.uno');
    await auditLog('a.dos', null, null, {});
    await auditLog('a.tres', 'x', 1, { email: 'a@b.co', rol: undefined, n: 2 });
    expect(await datosGuardados()).toEqual([null, '{}', '{"email":"a@b.co","n":2}']);
  });

  it('never rejects, whatever goes wrong', async () => {
    const circular: Record<string, unknown> = {};
    circular.yo = circular;
    await expect(auditLog('a.b', 'x', 1, circular)).resolves.toBeUndefined();

    const { db } = await import('./db');
    await (await db()).execute('DROP TABLE audit_log');
    await expect(auditLog('usuario.login', 'usuario', 1)).resolves.toBeUndefined();
  });
});

describe('listarAudit', () => {
  it('gives at most the limit, newest first', async () => {
    for (let i = 1; i <= 60; i++) await auditLog(`prueba.${i}`);
    const entradas = await listarAudit(50);
    expect(entradas).toHaveLength(50);
    expect(entradas[0].accion).toBe('prueba.60');
    expect(entradas[49].accion).toBe('prueba.11');
    expect((await listarAudit()).length).toBe(60);
  });

  it('names the user through the join, and a missing user as null', async () => {
    const ana = await crearUsuario({ nombre: 'Ana', email: 'ana@x.co', rol: 'cajero' });
    const { db } = await import('./db');
    const handle = await db();
    await handle.execute('INSERT INTO audit_log (usuario_id, accion) VALUES ($1, $2)', [ana, 'x.uno']);
    // A user id that names no row: possible where references are not enforced.
    await handle.execute('PRAGMA foreign_keys = OFF');
    await handle.execute('INSERT INTO audit_log (usuario_id, accion) VALUES ($1, $2)', [999, 'x.dos']);
    expect((await listarAudit()).map((e) => [e.accion, e.usuario])).toEqual([
      ['x.dos', null],
      ['x.uno', 'Ana'],
    ]);
  });
});
