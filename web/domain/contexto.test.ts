import { beforeEach, describe, expect, it } from 'vitest';
import type { DataLayer } from '../lib/db/dataLayer';
import { openTestDataLayer } from '../lib/db/testing';
import { getConfig, setConfig } from './ajustes/configuracion';
import { comando, consulta, SIN_EMPRESA_ACTIVA, SIN_PERMISO, exigirEmpresa, type Contexto } from './contexto';
import { auditLog } from './identidad/audit';
import type { Rol } from './identidad/permisos';

let datos: DataLayer;

beforeEach(async () => {
  datos = await openTestDataLayer();
});

function ctx(rol: Rol | null, empresaId: number | null = 1): Contexto {
  return { datos, empresaId, actor: rol ? { id: 1, nombre: 'Ana', rol } : null, permisos: null };
}

const insertarProveedor = (doc: string) => (tx: Parameters<Parameters<typeof comando>[2]>[0]) =>
  tx.execute("INSERT INTO proveedor (tipo_documento, numero_documento, nombre) VALUES ('NIT', $1, 'Prov')", [doc]);

async function contar(): Promise<{ proveedores: number; audit: number; config: string | null }> {
  const h = await datos.db();
  const [p] = await h.select<{ n: number }>('SELECT COUNT(*) AS n FROM proveedor');
  const [a] = await h.select<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE accion = 'prueba.compuesta'");
  return { proveedores: Number(p.n), audit: Number(a.n), config: await getConfig(h, 'prueba_clave') };
}

describe('comando', () => {
  it('commits two rows, a setting and the audit entry together, and a read issued meanwhile sees the result', async () => {
    let lecturaMientras: Promise<{ n: number }[]> | undefined;
    await comando(ctx('admin'), 'ajustes', async (tx, actor) => {
      await insertarProveedor('1')(tx);
      // A read through the shared handle, issued while the transaction is open, must wait for it
      // rather than deadlock or see half of it.
      lecturaMientras = datos.db().then((h) => h.select<{ n: number }>('SELECT COUNT(*) AS n FROM proveedor'));
      await insertarProveedor('2')(tx);
      await setConfig(tx, 'prueba_clave', 'sí');
      await auditLog(tx, actor?.id ?? null, 'prueba.compuesta', 'proveedor', 2, { n: 2 });
    });
    expect(Number((await lecturaMientras!)[0].n)).toBe(2);
    expect(await contar()).toEqual({ proveedores: 2, audit: 1, config: 'sí' });
  });

  it('leaves none of them when the command fails after writing', async () => {
    await expect(
      comando(ctx('admin'), 'ajustes', async (tx, actor) => {
        await insertarProveedor('1')(tx);
        await setConfig(tx, 'prueba_clave', 'sí');
        await auditLog(tx, actor?.id ?? null, 'prueba.compuesta');
        throw new Error('falla forzada');
      }),
    ).rejects.toThrow('falla forzada');
    expect(await contar()).toEqual({ proveedores: 0, audit: 0, config: null });
  });

  it('leaves none of them when a statement fails even though the command caught its error', async () => {
    await expect(
      comando(ctx('admin'), 'ajustes', async (tx) => {
        await setConfig(tx, 'prueba_clave', 'sí');
        await tx.execute('INSERT INTO tabla_que_no_existe VALUES (1)').catch(() => undefined);
      }),
    ).rejects.toThrow();
    expect(await contar()).toEqual({ proveedores: 0, audit: 0, config: null });
  });

  it.each([
    ['cajero', 'ajustes', SIN_PERMISO],
    ['solo_lectura', 'vender', SIN_PERMISO],
    [null, 'vender', 'Iniciá sesión para continuar.'],
  ] as const)('refuses a %s without %s before touching the database', async (rol, permiso, mensaje) => {
    let corrio = false;
    await expect(
      comando(ctx(rol), permiso, async () => {
        corrio = true;
      }),
    ).rejects.toThrow(mensaje);
    await expect(consulta(ctx(rol), permiso, async () => 1)).rejects.toThrow(mensaje);
    expect(corrio).toBe(false);
  });

  it('follows a permission map that grants what the built-in table does not', async () => {
    const c = { ...ctx('cajero'), permisos: { admin: [], contador: [], cajero: ['ajustes' as const], solo_lectura: [] } };
    await expect(comando(c, 'ajustes', async () => 'hecho')).resolves.toBe('hecho');
    await expect(comando(c, 'vender', async () => 'hecho')).rejects.toThrow(SIN_PERMISO);
  });

  it('asks for an active company where one is needed', () => {
    expect(() => exigirEmpresa(ctx('admin', null))).toThrow(SIN_EMPRESA_ACTIVA);
    expect(exigirEmpresa(ctx('admin', 4))).toBe(4);
  });
});
