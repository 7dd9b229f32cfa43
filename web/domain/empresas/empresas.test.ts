import { beforeEach, describe, expect, it } from 'vitest';
import type { DataLayer } from '../../lib/db/dataLayer';
import { openTestDataLayer } from '../../lib/db/testing';
import type { DbHandle, DbValue } from '../../lib/db/types';
import { getConfig, setConfig } from '../ajustes/configuracion';
import { SIN_PERMISO, SIN_USUARIO, type Contexto } from '../contexto';
import { esDuplicado, mensajeDeError } from '../errores';
import type { Rol } from '../identidad/permisos';
import { crearResolucion, reservarNumeroFactura } from '../ventas/resolucion';
import {
  AVISO_BORRAR_EMPRESA,
  COMPARTIDAS_ENTRE_EMPRESAS,
  NO_BORRAR_UNICA,
  QUEDAN_SIN_EMPRESA,
  SE_BORRAN_CON_LA_EMPRESA,
  SE_SUELTAN_DE_LA_EMPRESA,
  borrarEmpresa,
  cambiarEmpresaActiva,
  crearEmpresa,
  EMPRESA_NO_EXISTE,
  fijarEmpresaActiva,
  SOLO_LECTURA_NO_CAMBIA_EMPRESA,
  guardarDatosEmpresa,
  leerEmpresa,
  empresaActivaVigente,
  resolverEmpresaActiva,
  vincularEmpresaNube,
  type Empresa,
  type EmpresaDeLaNube,
} from './empresas';
import { diaTienda } from '../tiempoDePrueba';

let datos: DataLayer;
let h: DbHandle;

beforeEach(async () => {
  datos = await openTestDataLayer();
  h = await datos.db();
});

function ctx(rol: Rol | null = 'admin', empresaId: number | null = null): Contexto {
  return { datos, empresaId, actor: rol ? { id: 1, nombre: 'Ana', rol } : null, permisos: null };
}

const activaGuardada = () => getConfig(h, 'empresa_activa_id');

/** Inserts companies with the given ids, as a database that has seen deletions would hold. */
async function empresasConIds(...ids: number[]): Promise<void> {
  for (const id of ids) {
    await h.execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES ($1, $2, $3, 'simple')", [
      id,
      `nit-${id}`,
      `Empresa ${id}`,
    ]);
  }
}

async function empresas(): Promise<Empresa[]> {
  return h.select<Empresa>('SELECT * FROM empresa ORDER BY id');
}

const base = { nit: '900111222', razon_social: 'Tienda Uno SAS', regimen: 'comun', responsable_iva: 1 as const };

describe('resolverEmpresaActiva', () => {
  it('leaves a database without companies with no active company and stores nothing', async () => {
    expect(await datos.transaction((tx) => resolverEmpresaActiva(tx))).toBeNull();
    expect(await activaGuardada()).toBeNull();
  });

  it('makes the lowest id active and stores it when nothing was chosen', async () => {
    await empresasConIds(7, 3);
    expect(await datos.transaction((tx) => resolverEmpresaActiva(tx))).toBe(3);
    expect(await activaGuardada()).toBe('3');
  });

  it('keeps a stored id whose company exists', async () => {
    await empresasConIds(3, 7);
    await setConfig(h, 'empresa_activa_id', '7');
    expect(await datos.transaction((tx) => resolverEmpresaActiva(tx))).toBe(7);
  });

  it.each([
    ['a deleted company', '7'],
    ['empty text', ''],
    ['text that is no id', 'siete'],
  ])('falls back to the lowest existing id and stores it for %s', async (_caso, guardado) => {
    await empresasConIds(4, 9);
    await setConfig(h, 'empresa_activa_id', guardado);
    expect(await datos.transaction((tx) => resolverEmpresaActiva(tx))).toBe(4);
    expect(await activaGuardada()).toBe('4');
  });
});

describe('empresaActivaVigente', () => {
  it.each<[string, number[], string | null, number | null | undefined]>([
    ['no company at all', [], null, null],
    ['a stored id whose company exists', [3, 7], '7', 7],
    ['nothing chosen yet', [7, 3], null, undefined],
    ['a deleted company', [4, 9], '7', undefined],
    ['text that is no id', [4, 9], 'siete', undefined],
  ])('answers for %s without writing: the id, null, or undefined when it must be repaired', async (_caso, ids, guardado, esperado) => {
    await empresasConIds(...ids);
    if (guardado !== null) await setConfig(h, 'empresa_activa_id', guardado);
    const escrituras: string[] = [];
    const soloLectura: DbHandle = {
      select: (sql, params) => h.select(sql, params),
      execute: async (sql) => {
        escrituras.push(sql);
        throw new Error('database is locked');
      },
    };
    expect(await empresaActivaVigente(soloLectura)).toBe(esperado);
    expect(escrituras).toEqual([]);
    expect(await activaGuardada()).toBe(guardado);
  });
});

describe('crearEmpresa', () => {
  it('creates a general company with the preset and makes it active', async () => {
    await empresasConIds(1);
    const id = await crearEmpresa(ctx('admin', 1), { ...base, nombre_comercial: 'Uno' });
    expect(id).toBeGreaterThan(1);
    expect(await activaGuardada()).toBe(String(id));
    expect((await empresas()).find((e) => e.id === id)).toMatchObject({
      nit: '900111222',
      dv: null,
      razon_social: 'Tienda Uno SAS',
      nombre_comercial: 'Uno',
      regimen: 'comun',
      responsable_iva: 1,
      tipo_negocio: 'general',
      subtipo_negocio: 'general',
      modulos: null,
      cloud_id: null,
    });
  });

  it('stores the canonical type beside the chosen vertical, and the given modules', async () => {
    const id = await crearEmpresa(ctx(), { ...base, dv: '3', tipo_negocio: 'tienda_barrio', modulos: '["pos"]' });
    expect((await empresas()).find((e) => e.id === id)).toMatchObject({
      dv: '3',
      tipo_negocio: 'retail',
      subtipo_negocio: 'tienda_barrio',
      modulos: '["pos"]',
    });
  });

  it('is refused for a repeated NIT, said in Spanish, and leaves the active company alone', async () => {
    const primera = await crearEmpresa(ctx(), base);
    const intento = crearEmpresa(ctx('admin', primera), { ...base, razon_social: 'Otra' });
    await expect(intento).rejects.toThrow(/UNIQUE/);
    const error = await intento.catch((e: unknown) => e);
    expect(esDuplicado(error)).toBe(true);
    expect(mensajeDeError(error)).toBe('Ya existe una empresa con ese NIT');
    expect(await empresas()).toHaveLength(1);
    expect(await activaGuardada()).toBe(String(primera));
  });

  it.each(['cajero', 'solo_lectura', null] as const)('is refused to %s before anything is written', async (rol) => {
    await expect(crearEmpresa(ctx(rol), base)).rejects.toThrow(rol ? SIN_PERMISO : 'Iniciá sesión');
    expect(await empresas()).toHaveLength(0);
  });
});

describe('guardarDatosEmpresa', () => {
  it('stores the values as they stand: an emptied field as empty text, an untouched one stays NULL', async () => {
    const id = await crearEmpresa(ctx(), { ...base, nombre_comercial: 'Uno' });
    const fila = (await leerEmpresa(h, id)) as Empresa;
    await guardarDatosEmpresa(ctx('contador', id), id, {
      antes: fila,
      ahora: { ...fila, nombre_comercial: '', ciudad_codigo: '11001', responsable_iva: 1 },
    });
    expect(await leerEmpresa(h, id)).toMatchObject({
      nombre_comercial: '',
      ciudad_codigo: '11001',
      responsable_iva: 1,
      direccion: null,
      logo_base64: null,
    });
  });

  it('writes only the columns the page changed: one another writer changed since it was read stays; none changed, nothing written', async () => {
    const id = await crearEmpresa(ctx(), { ...base, nombre_comercial: 'Uno' });
    const leida = (await leerEmpresa(h, id)) as Empresa;
    await h.execute("UPDATE empresa SET telefono = '3001234567', updated_at = '2026-01-01 08:00:00' WHERE id = $1", [id]);

    await guardarDatosEmpresa(ctx('admin', id), id, { antes: leida, ahora: { ...leida } });
    expect(await leerEmpresa(h, id)).toMatchObject({ telefono: '3001234567', updated_at: '2026-01-01 08:00:00' });
    await guardarDatosEmpresa(ctx('admin', id), id, { antes: leida, ahora: { ...leida, direccion: 'Calle 10 # 5-32' } });
    expect(await leerEmpresa(h, id)).toMatchObject({ telefono: '3001234567', direccion: 'Calle 10 # 5-32', nombre_comercial: 'Uno' });
  });

  it('is refused for the NIT of another company, and for a cashier', async () => {
    await crearEmpresa(ctx(), base);
    const id = await crearEmpresa(ctx(), { ...base, nit: '800', razon_social: 'Otra' });
    const fila = (await leerEmpresa(h, id)) as Empresa;
    const intento = guardarDatosEmpresa(ctx('admin', id), id, { antes: fila, ahora: { ...fila, nit: '900111222' } });
    await expect(intento).rejects.toThrow(/UNIQUE/);
    expect(mensajeDeError(await intento.catch((e: unknown) => e))).toBe('Ya existe una empresa con ese NIT');
    await expect(guardarDatosEmpresa(ctx('cajero', id), id, { antes: fila, ahora: { ...fila, razon_social: 'Cambiada' } })).rejects.toThrow(
      SIN_PERMISO,
    );
    expect(await leerEmpresa(h, id)).toMatchObject({ nit: '800', razon_social: 'Otra' });
  });
});

describe('cambiarEmpresaActiva', () => {
  it('stores the chosen company for a signed-in role that writes', async () => {
    await empresasConIds(2, 5);
    for (const rol of ['admin', 'contador', 'cajero'] as const) {
      await fijarEmpresaActiva(h, 2);
      await cambiarEmpresaActiva(ctx(rol, 2), 5);
      expect(await activaGuardada(), rol).toBe('5');
    }
  });

  it.each([
    ['nobody signed in', null, 5, SIN_USUARIO],
    ['a read-only user', 'solo_lectura', 5, SOLO_LECTURA_NO_CAMBIA_EMPRESA],
    ['a company that does not exist', 'admin', 9, EMPRESA_NO_EXISTE],
  ] as const)('refuses %s and leaves the shared choice alone', async (_caso, rol, id, mensaje) => {
    await empresasConIds(2, 5);
    await fijarEmpresaActiva(h, 2);
    await expect(cambiarEmpresaActiva(ctx(rol, 2), id)).rejects.toThrow(mensaje);
    expect(await activaGuardada()).toBe('2');
  });
});

describe('vincularEmpresaNube', () => {
  const nube = (cambios: Partial<EmpresaDeLaNube> = {}): EmpresaDeLaNube => ({
    id: 'a1b2c3d4-e5f6-4711-8899-aabbccddeeff',
    nombre: 'Panadería La Nube',
    nit: '900123456-7',
    tipo_negocio: 'restaurante',
    ...cambios,
  });

  it('creates a mirror split from the cloud NIT, linked and active, with nobody signed in yet', async () => {
    const id = await vincularEmpresaNube(ctx(null), nube());
    expect(id).toBeGreaterThan(0);
    expect(await activaGuardada()).toBe(String(id));
    expect((await empresas())[0]).toMatchObject({
      id,
      nit: '900123456',
      dv: '7',
      razon_social: 'Panadería La Nube',
      nombre_comercial: 'Panadería La Nube',
      regimen: 'comun',
      responsable_iva: 0,
      tipo_negocio: 'restaurante',
      subtipo_negocio: 'restaurante',
      modulos: null,
      cloud_id: 'a1b2c3d4-e5f6-4711-8899-aabbccddeeff',
    });
  });

  it.each([
    ['a NIT that a local company already has', { nit: '900123456-7' }, { nit: '900123456-a1b2c3', dv: '7' }],
    ['no NIT', { nit: null }, { nit: 'cloud-a1b2c3d4', dv: null }],
    ['an empty NIT', { nit: '' }, { nit: 'cloud-a1b2c3d4', dv: null }],
    ['a NIT with two dashes', { nit: '800-1-99' }, { nit: '800', dv: '1' }],
    ['a vertical stored only by its key', { tipo_negocio: 'tienda_barrio' }, { tipo_negocio: 'retail', subtipo_negocio: 'tienda_barrio' }],
    ['an unknown type', { tipo_negocio: 'panaderia' }, { tipo_negocio: 'general', subtipo_negocio: 'general' }],
  ])('with %s', async (caso, cambios, esperado) => {
    if (caso.startsWith('a NIT that')) await crearEmpresa(ctx(), { ...base, nit: '900123456' });
    const id = await vincularEmpresaNube(ctx(), nube(cambios));
    expect((await empresas()).find((e) => e.id === id)).toMatchObject(esperado);
  });

  it('only re-activates an existing mirror on a second call, without refreshing it', async () => {
    const id = await vincularEmpresaNube(ctx(), nube());
    const otra = await crearEmpresa(ctx(), base);
    expect(await activaGuardada()).toBe(String(otra));

    expect(await vincularEmpresaNube(ctx(), nube({ nombre: 'Nombre Nuevo', nit: '111-2', tipo_negocio: 'servicios' }))).toBe(id);
    expect(await empresas()).toHaveLength(2);
    expect(await activaGuardada()).toBe(String(id));
    expect((await empresas()).find((e) => e.id === id)).toMatchObject({ razon_social: 'Panadería La Nube', nit: '900123456' });
  });

  it('passes the refusal of a cloud company without a name and activates nothing', async () => {
    await expect(vincularEmpresaNube(ctx(), nube({ nombre: null as unknown as string }))).rejects.toThrow(/NOT NULL/);
    expect(await empresas()).toHaveLength(0);
    expect(await activaGuardada()).toBeNull();
  });
});

describe('borrarEmpresa', () => {
  it('refuses to delete the only company and keeps it', async () => {
    await empresasConIds(2);
    await expect(borrarEmpresa(ctx('admin', 2), 2)).rejects.toThrow(NO_BORRAR_UNICA);
    expect(NO_BORRAR_UNICA).toBe('No podés borrar la única empresa. Creá otra primero.');
    expect(await empresas()).toHaveLength(1);
  });

  it('gives the active role to the lowest company left when the active one goes', async () => {
    await empresasConIds(2, 5, 9);
    await setConfig(h, 'empresa_activa_id', '2');
    expect(await borrarEmpresa(ctx('admin', 2), 2)).toBe(5);
    expect((await empresas()).map((e) => e.id)).toEqual([5, 9]);
    expect(await activaGuardada()).toBe('5');
  });

  it('leaves the active company alone when another one goes', async () => {
    await empresasConIds(2, 5, 9);
    await setConfig(h, 'empresa_activa_id', '2');
    expect(await borrarEmpresa(ctx('admin', 2), 9)).toBe(2);
    expect(await activaGuardada()).toBe('2');
  });

  it('is refused to a role without "empresas"', async () => {
    await empresasConIds(2, 5);
    await expect(borrarEmpresa(ctx('cajero', 2), 5)).rejects.toThrow(SIN_PERMISO);
    expect(await empresas()).toHaveLength(2);
  });
});

describe('what deleting a company takes with it', () => {
  it('names exactly the tables whose reference to the company cascades', async () => {
    const tablas = await h.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table'");
    const cascada: string[] = [];
    for (const { name } of tablas) {
      const refs = await h.select<{ table: string; on_delete: string }>(
        'SELECT "table", on_delete FROM pragma_foreign_key_list($1)',
        [name],
      );
      for (const ref of refs) {
        if (ref.table !== 'empresa') continue;
        // A reference without cascade would make the deletion fail instead; none exists.
        expect(ref.on_delete).toBe('CASCADE');
        // The per-user company roles are read and written by nothing the user sees.
        if (name !== 'usuario_empresa') cascada.push(name);
      }
    }
    // Each either goes with its company or, being every company's, is filed under one that stays.
    const nombradas = [...SE_BORRAN_CON_LA_EMPRESA.map(([t]) => t), ...COMPARTIDAS_ENTRE_EMPRESAS.map((c) => c.tabla)];
    expect(nombradas.sort()).toEqual(cascada.sort());
    for (const [tabla] of QUEDAN_SIN_EMPRESA) expect(cascada).not.toContain(tabla);
  });

  it('keeps the DIAN resolution every company numbers from when the first company goes, active and numbering on', async () => {
    const alfa = await crearEmpresa(ctx(), { ...base, nit: '900000001', razon_social: 'Alfa' });
    // Filed under the first company, as every new resolution is.
    const resolucion = await crearResolucion(ctx('admin', alfa), {
      prefijo: 'SETP',
      numero_resolucion: '18760000001',
      // Within its validity on the day the test runs: an expired range numbers nothing.
      fecha_resolucion: diaTienda(-30),
      desde: 1,
      hasta: 100,
      vigencia_meses: 24,
      activa: true,
    });
    const beta = await crearEmpresa(ctx(), { ...base, nit: '900000002', razon_social: 'Beta' });
    const gamma = await crearEmpresa(ctx(), { ...base, nit: '900000003', razon_social: 'Gamma' });
    await (await datos.db()).execute('UPDATE resolucion_dian SET consecutivo_actual = 7');
    await cambiarEmpresaActiva(ctx('admin', gamma), beta);

    expect(await borrarEmpresa(ctx('admin', beta), alfa)).toBe(beta);

    // Filed now under the lowest company left, the one new resolutions go under.
    expect(await h.select('SELECT id, empresa_id, activa, consecutivo_actual FROM resolucion_dian')).toEqual([
      { id: resolucion, empresa_id: beta, activa: 1, consecutivo_actual: 7 },
    ]);
    expect((await reservarNumeroFactura(h)).numero).toBe('SETP8');
    // And again when that one goes too: never lost while a company is left.
    await borrarEmpresa(ctx('admin', gamma), beta);
    expect(await h.select('SELECT empresa_id FROM resolucion_dian')).toEqual([{ empresa_id: gamma }]);
    await expect(borrarEmpresa(ctx('admin', gamma), gamma)).rejects.toThrow(NO_BORRAR_UNICA);
    expect(await h.select('SELECT empresa_id FROM resolucion_dian')).toEqual([{ empresa_id: gamma }]);
  });

  it('says truthfully what goes and what stays', () => {
    expect(AVISO_BORRAR_EMPRESA).toBe(
      'Se borran esta empresa y sus cotizaciones, facturas recurrentes, presupuestos, bodegas, turnos de caja, ' +
        'comprobantes de caja y pagos entrantes. Sus clientes, productos, facturas, gastos, proveedores, empleados, ' +
        'nóminas, mesas y pedidos quedan guardados en este dispositivo, pero ya no se ven en ninguna empresa; los ' +
        'movimientos de inventario quedan con sus productos, sin bodega. Las resoluciones DIAN, los usuarios y los ' +
        'ajustes son de todas las empresas y se quedan. Para una limpieza total, usá Ajustes → Borrar datos.',
    );
  });

  it('removes those rows and keeps the others under the old id, as the confirmation says', async () => {
    const queda = await crearEmpresa(ctx(), base);
    const id = await crearEmpresa(ctx(), { ...base, nit: '800', razon_social: 'Otra' });
    await h.execute(
      "INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual) VALUES ($1, 'FE', '1876', '2026-01-01', 1, 100, 0)",
      [id],
    );
    await h.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1', 'Ana')", [id]);

    await h.execute("INSERT INTO cotizacion (empresa_id, numero, fecha) VALUES ($1, 'COT-1', '2026-03-01')", [id]);

    expect(await borrarEmpresa(ctx('admin', id), id)).toBe(queda);
    expect(await h.select('SELECT id FROM cotizacion WHERE empresa_id = $1', [id])).toHaveLength(0);
    expect(await h.select('SELECT id FROM cliente WHERE empresa_id = $1', [id])).toHaveLength(1);
    expect(await h.select('SELECT empresa_id FROM resolucion_dian')).toEqual([{ empresa_id: queda }]);
    expect(AVISO_BORRAR_EMPRESA).toContain('Se borran esta empresa y sus cotizaciones');
    expect(AVISO_BORRAR_EMPRESA).toContain('clientes');
    expect(AVISO_BORRAR_EMPRESA).not.toContain('se conservan sus datos');
  });
});

describe('deleting a company that used its warehouses', () => {
  type Fila = Record<string, unknown>;

  /** Every reference of the schema: table, column, referred table, action on delete. */
  async function referencias() {
    const tablas = await h.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    const refs: { tabla: string; columna: string; de: string; accion: string }[] = [];
    for (const { name } of tablas) {
      const filas = await h.select<{ from: string; table: string; on_delete: string }>(
        'SELECT "from", "table", on_delete FROM pragma_foreign_key_list($1)',
        [name],
      );
      for (const f of filas) refs.push({ tabla: name, columna: f.from, de: f.table, accion: f.on_delete });
    }
    return refs;
  }

  it('lets go first of every reference without action into what the company takes with it', async () => {
    const refs = await referencias();
    // What a company deletion removes: the company and, step by step, whatever cascades from it.
    const seVan = new Set(['empresa']);
    for (let crecio = true; crecio; ) {
      crecio = false;
      for (const r of refs) {
        if (r.accion === 'CASCADE' && seVan.has(r.de) && !seVan.has(r.tabla)) {
          seVan.add(r.tabla);
          crecio = true;
        }
      }
    }
    // A row that stays and names one of those rows without an action of its own blocks the delete.
    const bloquean = refs
      .filter((r) => seVan.has(r.de) && !seVan.has(r.tabla) && ['NO ACTION', 'RESTRICT'].includes(r.accion))
      .map((r) => `${r.tabla}.${r.columna} -> ${r.de}`);
    expect(bloquean.sort()).toEqual(SE_SUELTAN_DE_LA_EMPRESA.map((r) => `${r.tabla}.${r.columna} -> ${r.de}`).sort());
  });

  /** One company's rows in every table a deletion reaches, a stock movement in its warehouse included. */
  async function sembrar(empresaId: number, n: number) {
    const id = async (sql: string, valores: DbValue[]) => Number((await h.execute(sql, valores)).lastInsertId);
    const producto = await id("INSERT INTO producto (empresa_id, codigo, nombre, tipo) VALUES ($1, $2, 'Café', 'producto')", [
      empresaId,
      `P-${n}`,
    ]);
    const bodega = await id("INSERT INTO bodega (empresa_id, nombre, es_principal) VALUES ($1, 'Principal', 1)", [empresaId]);
    await h.execute(
      "INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, bodega_id, motivo) VALUES ($1, 'entrada', 5, $2, 'compra'), ($1, 'salida', 2, $2, 'venta'), ($1, 'ajuste', 1, NULL, NULL)",
      [producto, bodega],
    );
    const cotizacion = await id("INSERT INTO cotizacion (empresa_id, numero, fecha) VALUES ($1, $2, '2026-03-01')", [empresaId, `COT-${n}`]);
    await h.execute(
      "INSERT INTO cotizacion_item (cotizacion_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, 'Café', 1, 100, 100, 100)",
      [cotizacion, producto],
    );
    const recurrente = await id("INSERT INTO factura_recurrente (empresa_id, nombre, proximo) VALUES ($1, 'Arriendo', '2026-04-01')", [empresaId]);
    await h.execute("INSERT INTO factura_recurrente_item (recurrente_id, producto_id, descripcion) VALUES ($1, $2, 'Café')", [recurrente, producto]);
    const turno = await id('INSERT INTO turno_caja (empresa_id) VALUES ($1)', [empresaId]);
    await h.execute("INSERT INTO comprobante_caja (empresa_id, turno_id, tipo, concepto, monto) VALUES ($1, $2, 'ingreso', 'Base', 1000)", [
      empresaId,
      turno,
    ]);
    await h.execute("INSERT INTO presupuesto (empresa_id, categoria) VALUES ($1, 'Arriendo')", [empresaId]);
    await h.execute(
      "INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual) VALUES ($1, 'FE', $2, '2026-01-01', 1, 100, 0)",
      [empresaId, `18760${n}`],
    );
    await h.execute(
      "INSERT INTO pago_entrante (empresa_id, transaccion_id, referencia, estado, monto) VALUES ($1, $2, 'REF', 'pendiente', 100)",
      [empresaId, `TX-${n}`],
    );
    await h.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1', 'Ana')", [empresaId]);
    return { bodega };
  }

  async function todo(): Promise<Record<string, Fila[]>> {
    const tablas = await h.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    const res: Record<string, Fila[]> = {};
    for (const { name } of tablas) res[name] = await h.select<Fila>(`SELECT * FROM "${name}" ORDER BY rowid`);
    return res;
  }

  it('deletes the company whole, in one transaction, its stock movements kept without the warehouse, and no row of another company changes', async () => {
    expect(await h.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
    const queda = await crearEmpresa(ctx(), base);
    const id = await crearEmpresa(ctx(), { ...base, nit: '800', razon_social: 'Otra' });
    await sembrar(queda, 1);
    const { bodega } = await sembrar(id, 2);
    const antes = await todo();

    expect(await borrarEmpresa(ctx('admin', id), id)).toBe(queda);

    const despues = await todo();
    const cotizacionesIdas = new Set(antes.cotizacion.filter((f) => f.empresa_id === id).map((f) => f.id));
    const recurrentesIdas = new Set(antes.factura_recurrente.filter((f) => f.empresa_id === id).map((f) => f.id));
    const esperado: Record<string, Fila[]> = { ...antes };
    esperado.empresa = antes.empresa.filter((f) => f.id !== id);
    for (const [tabla] of SE_BORRAN_CON_LA_EMPRESA) esperado[tabla] = antes[tabla].filter((f) => f.empresa_id !== id);
    esperado.resolucion_dian = antes.resolucion_dian.map((f) => (f.empresa_id === id ? { ...f, empresa_id: queda } : f));
    esperado.cotizacion_item = antes.cotizacion_item.filter((f) => !cotizacionesIdas.has(f.cotizacion_id));
    esperado.factura_recurrente_item = antes.factura_recurrente_item.filter((f) => !recurrentesIdas.has(f.recurrente_id));
    esperado.movimiento_inventario = antes.movimiento_inventario.map((f) => (f.bodega_id === bodega ? { ...f, bodega_id: null } : f));
    // The only setting written: the company left active (the deleted one was).
    esperado.configuracion = despues.configuracion;
    expect(despues).toEqual(esperado);
    expect(despues.movimiento_inventario.filter((f) => f.bodega_id === null)).toHaveLength(4);
    expect(await getConfig(h, 'empresa_activa_id')).toBe(String(queda));
  });

  it('changes nothing when the deletion fails part-way', async () => {
    const queda = await crearEmpresa(ctx(), base);
    const id = await crearEmpresa(ctx(), { ...base, nit: '800', razon_social: 'Otra' });
    await sembrar(queda, 1);
    await sembrar(id, 2);
    await h.execute("CREATE TRIGGER no_borrar BEFORE DELETE ON empresa BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    const antes = await todo();
    await expect(borrarEmpresa(ctx('admin', id), id)).rejects.toThrow('disco lleno');
    expect(await todo()).toEqual(antes);
  });

  it('says in the confirmation that the movements stay with their products', () => {
    expect(AVISO_BORRAR_EMPRESA).toContain('bodegas');
    expect(AVISO_BORRAR_EMPRESA).toContain('los movimientos de inventario quedan con sus productos, sin bodega');
  });
});
