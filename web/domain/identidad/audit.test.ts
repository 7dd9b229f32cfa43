import { beforeEach, describe, expect, it } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { openTestDataLayer } from '../../lib/db/testing';
import { auditLog, listarAudit } from './audit';

let h: DbHandle;

beforeEach(async () => {
  h = await (await openTestDataLayer()).db();
});

async function datosGuardados(): Promise<Array<string | null>> {
  const filas = await h.select<{ datos_json: string | null }>('SELECT datos_json FROM audit_log ORDER BY id');
  return filas.map((f) => f.datos_json);
}

describe('auditLog', () => {
  it('stores an action without a user, and lists it without a name', async () => {
    await auditLog(h, null, 'caja.cerrar', 'turno_caja', 4, { diferencia: -1500.5 });
    const [entrada] = await listarAudit(h);
    expect(entrada).toMatchObject({ accion: 'caja.cerrar', entidad: 'turno_caja', entidad_id: 4, usuario: null });
    expect(entrada.created_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  });

  it('serialises details compactly: none is NULL, empty is "{}", undefined members are left out', async () => {
    await auditLog(h, null, 'a.uno');
    await auditLog(h, null, 'a.dos', null, null, {});
    await auditLog(h, null, 'a.tres', 'x', 1, { email: 'a@b.co', rol: undefined, n: 2 });
    expect(await datosGuardados()).toEqual([null, '{}', '{"email":"a@b.co","n":2}']);
  });

  it('never rejects outside a transaction, whatever goes wrong', async () => {
    const circular: Record<string, unknown> = {};
    circular.yo = circular;
    await expect(auditLog(h, null, 'a.b', 'x', 1, circular)).resolves.toBeUndefined();

    await h.execute('DROP TABLE audit_log');
    await expect(auditLog(h, 1, 'usuario.login', 'usuario', 1)).resolves.toBeUndefined();
  });
});

describe('listarAudit', () => {
  it('gives at most the limit, newest first', async () => {
    for (let i = 1; i <= 60; i++) await auditLog(h, null, `prueba.${i}`);
    const entradas = await listarAudit(h, 50);
    expect(entradas).toHaveLength(50);
    expect(entradas[0].accion).toBe('prueba.60');
    expect(entradas[49].accion).toBe('prueba.11');
    expect((await listarAudit(h)).length).toBe(60);
  });

  it('names the user through the join, and a missing user as null', async () => {
    const { lastInsertId: ana } = await h.execute(
      "INSERT INTO usuario (nombre, email, rol) VALUES ('Ana', 'ana@x.co', 'cajero')",
    );
    await auditLog(h, Number(ana), 'x.uno');
    // A user id that names no row: possible where references are not enforced.
    await h.execute('PRAGMA foreign_keys = OFF');
    await h.execute('INSERT INTO audit_log (usuario_id, accion) VALUES ($1, $2)', [999, 'x.dos']);
    expect((await listarAudit(h)).map((e) => [e.accion, e.usuario])).toEqual([
      ['x.dos', null],
      ['x.uno', 'Ana'],
    ]);
  });
});
