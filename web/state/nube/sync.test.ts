// The cloud sync against a fake cloud service on 127.0.0.1, through the real client library, over
// a real migrated database.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { contextoDePrueba, nuevaBase } from '../test-support/base-prueba';
import { actualizarProducto, type CambiosProducto } from '../../domain/catalogo/menu-admin';
import { abrirEdicionProducto, edicionProducto } from '../../domain/catalogo/testing/semillas';
import { VUELVE_A_LA_NUBE } from '../../domain/empresas/nube';
import type { DbHandle } from '../../lib/db';
import { entrarEnNube, usarNubeFalsa } from './testing/usarNubeFalsa';

vi.mock('../../lib/db', () => import('../test-support/base-prueba').then((m) => m.moduloDbDePrueba));

const CLOUD_ID = 'emp-nube-1';

const nube = usarNubeFalsa();
let sync: typeof import('./sync');
let store: typeof import('./empresa-nube-store');
let dbMod: typeof import('../../lib/db');
let empresaMod: typeof import('../empresa');
let base: DbHandle;
let empresaId: number;

beforeAll(async () => {
  sync = await import('./sync');
  store = await import('./empresa-nube-store');
  dbMod = await import('../../lib/db');
  empresaMod = await import('../empresa');
});

beforeEach(async () => {
  base = await nuevaBase();
  store.useEmpresaNube.getState().limpiar();
  sync.useEstadoSyncNube.setState({ fallas: {} });
  empresaId = await empresaMod.crearEmpresa({ nit: '900123456', razon_social: 'Tienda Uno', regimen: 'comun', responsable_iva: 0 });
  await base.execute('UPDATE empresa SET cloud_id = $1 WHERE id = $2', [CLOUD_ID, empresaId]);
  await entrarEnNube(nube, { miembroDe: { [CLOUD_ID]: 'admin' } });
});

afterEach(async () => {
  vi.unstubAllGlobals();
  await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
});

/** Customers "Cliente 1" to "Cliente n", documents 1001 upwards, all waiting. */
async function agregarClientes(n: number) {
  await base.execute(
    `WITH RECURSIVE serie(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM serie WHERE i < $2)
     INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre)
     SELECT $1, 'CC', CAST(1000 + i AS TEXT), 'Cliente ' || i FROM serie`,
    [empresaId, n],
  );
}

const pendientesDe = async (tabla: string) =>
  (await base.select<{ id: number }>(`SELECT id FROM ${tabla} WHERE empresa_id = $1 AND cloud_synced <> 1 ORDER BY id`, [empresaId])).map(
    (f) => f.id,
  );

describe('pushes', () => {
  it('uploads 450 waiting customers over two runs, oldest first, with the conflict target', async () => {
    await agregarClientes(450);
    const ids = await pendientesDe('cliente');

    await sync.cloudSyncAll(empresaId);
    const [primera] = nube.rest('POST', 'cliente');
    expect(nube.rest('POST', 'cliente')).toHaveLength(1);
    expect(primera.params.get('on_conflict')).toBe('empresa_id,tipo_documento,numero_documento');
    expect(primera.headers.prefer).toContain('resolution=merge-duplicates');
    const enviados = primera.cuerpo as Record<string, unknown>[];
    expect(enviados).toHaveLength(300);
    expect(enviados[0]).toEqual({
      empresa_id: CLOUD_ID,
      tipo_documento: 'CC',
      numero_documento: '1001',
      nombre: 'Cliente 1',
      email: null,
      telefono: null,
    });
    expect(await pendientesDe('cliente')).toEqual(ids.slice(300));
    expect(await sync.cloudPendingCount(empresaId)).toBe(150);

    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('POST', 'cliente')).toHaveLength(2);
    expect((nube.rest('POST', 'cliente')[1].cuerpo as unknown[]).length).toBe(150);
    expect(await pendientesDe('cliente')).toEqual([]);
    expect(nube.filas('cliente')).toHaveLength(450);
    // What came back down is the same data: nothing is inserted or counted as waiting again.
    expect((await base.select('SELECT id FROM cliente')).length).toBe(450);
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);
  });

  it('marks nothing and leaves cloud_last_sync alone when the upsert fails', async () => {
    await agregarClientes(3);
    nube.fallar('POST', '/rest/v1/cliente', 409, { code: '23505', message: 'duplicate key', details: null, hint: null });

    await expect(sync.cloudPushClientes(empresaId)).rejects.toMatchObject({
      message: 'La nube rechazó la operación (error 409).',
      detalle: expect.stringContaining('duplicate key'),
    });
    await sync.cloudSyncAll(empresaId);

    expect(await pendientesDe('cliente')).toHaveLength(3);
    expect(await sync.cloudPendingCount(empresaId)).toBe(3);
    expect(await dbMod.getConfig('cloud_last_sync')).toBeNull();
  });

  it('writes cloud_last_sync only for runs that moved rows, not for an idle run', async () => {
    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('PATCH', 'empresa')).toHaveLength(1);
    expect(await dbMod.getConfig('cloud_last_sync')).toBeNull();

    await agregarClientes(1);
    await sync.cloudSyncAll(empresaId);
    expect(await dbMod.getConfig('cloud_last_sync')).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('sends the company under its cloud id, by trade name, and says false without a link', async () => {
    Object.assign(nube.filas('empresa')[0], { nombre: 'Viejo', nit: null });
    await base.execute("UPDATE empresa SET nombre_comercial = 'La Tienda', telefono = '300', email = 'a@b.co' WHERE id = $1", [
      empresaId,
    ]);
    expect(await sync.cloudPushEmpresa(empresaId)).toBe(true);
    expect(nube.filas('empresa')[0]).toMatchObject({ nombre: 'La Tienda', nit: '900123456', telefono: '300', email: 'a@b.co' });
    expect(nube.rest('PATCH', 'empresa')[0].params.get('id')).toBe(`eq.${CLOUD_ID}`);
    expect(await dbMod.getConfig('cloud_last_sync')).not.toBeNull();

    nube.fallar('PATCH', '/rest/v1/empresa', 500, { message: 'caída' });
    await expect(sync.cloudPushEmpresa(empresaId)).rejects.toMatchObject({
      message: 'El servicio de la nube tuvo un error (500). Probá de nuevo en unos minutos.',
      detalle: 'HTTP 500 · caída',
    });

    const otra = await empresaMod.crearEmpresa({ nit: '1', razon_social: 'Sin nube', regimen: 'comun', responsable_iva: 0 });
    expect(await sync.cloudPushEmpresa(otra)).toBe(false);
  });

  it('carries a whole invoice as its payload, lines with their product codes', async () => {
    await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'NIT', '800', 'Cliente SA')", [
      empresaId,
    ]);
    await base.execute("INSERT INTO producto (empresa_id, codigo, nombre, tipo) VALUES ($1, 'P-1', 'Café', 'producto')", [empresaId]);
    await base.execute(
      `INSERT INTO factura (empresa_id, numero, prefijo, consecutivo, fecha, cliente_id, medio_pago, subtotal, impuestos_total, total, estado_dian)
       VALUES ($1, 'FE-7', 'FE', 7, '2026-03-01', 1, 'efectivo', 100, 19, 119, 'aceptada')`,
      [empresaId],
    );
    await base.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
       VALUES (1, 1, 'Café', 2, 50, 19, 19, 100, 119), (1, NULL, 'Servicio suelto', 1, 0, 0, 0, 0, 0)`,
    );

    expect(await sync.cloudPushFacturas(empresaId)).toBe(1);
    const [enviada] = nube.rest('POST', 'factura')[0].cuerpo as Record<string, unknown>[];
    expect(nube.rest('POST', 'factura')[0].params.get('on_conflict')).toBe('empresa_id,numero');
    expect(enviada).toMatchObject({
      empresa_id: CLOUD_ID,
      numero: 'FE-7',
      fecha: '2026-03-01',
      cliente_nombre: 'Cliente SA',
      subtotal: 100,
      impuestos: 19,
      total: 119,
      estado: 'aceptada',
      medio_pago: 'efectivo',
      procedencia: null,
    });
    const payload = enviada.payload as Record<string, unknown>;
    expect(Object.keys(payload)).toEqual([
      'prefijo', 'consecutivo', 'fecha', 'fecha_vencimiento', 'forma_pago', 'medio_pago', 'subtotal', 'descuento_total',
      'impuestos_total', 'retenciones_total', 'total', 'notas', 'estado_dian', 'cufe', 'qr_url', 'cliente', 'items',
    ]);
    expect(payload.cliente).toEqual({ tipo_documento: 'NIT', numero_documento: '800', nombre: 'Cliente SA' });
    expect(payload.items).toEqual([
      { codigo: 'P-1', descripcion: 'Café', cantidad: 2, precio_unitario: 50, descuento_pct: 0, iva_tarifa: 19, iva_valor: 19, subtotal: 100, total: 119 },
      { codigo: null, descripcion: 'Servicio suelto', cantidad: 1, precio_unitario: 0, descuento_pct: 0, iva_tarifa: 0, iva_valor: 0, subtotal: 0, total: 0 },
    ]);
    expect(await pendientesDe('factura')).toEqual([]);
  });

  it('gives a waiting expense a sync_uid before its upload and keeps it when the upload fails', async () => {
    await base.execute("INSERT INTO gasto (empresa_id, fecha, categoria, total) VALUES ($1, '2026-03-02', 'arriendo', 500)", [empresaId]);
    nube.fallar('POST', '/rest/v1/gasto');
    await expect(sync.cloudPushGastos(empresaId)).rejects.toThrow();
    const [{ sync_uid: uid }] = await base.select<{ sync_uid: string }>('SELECT sync_uid FROM gasto');
    expect(uid).toMatch(/^[0-9a-f-]{36}$/);

    nube.reiniciar();
    await entrarEnNube(nube, { miembroDe: { [CLOUD_ID]: 'admin' } });
    expect(await sync.cloudPushGastos(empresaId)).toBe(1);
    expect(nube.rest('POST', 'gasto')[0].params.get('on_conflict')).toBe('empresa_id,sync_uid');
    expect(nube.filas('gasto')).toEqual([
      expect.objectContaining({ empresa_id: CLOUD_ID, sync_uid: uid, fecha: '2026-03-02', categoria: 'arriendo', total: 500 }),
    ]);
  });

  it('makes a "g-" uid where the platform has no random UUID', () => {
    vi.stubGlobal('crypto', {});
    expect(sync.newSyncUid()).toMatch(/^g-[0-9a-z]+$/);
  });

  it('uploads products with a boolean active flag, those without a code included', async () => {
    await base.execute(
      "INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta, activo) VALUES ($1, 'A', 'Uno', 'producto', 10, 1), ($1, NULL, 'Dos', 'servicio', 5, 0)",
      [empresaId],
    );
    expect(await sync.cloudPushProductos(empresaId)).toBe(2);
    expect(nube.rest('POST', 'producto')[0].params.get('on_conflict')).toBe('empresa_id,codigo');
    expect(nube.rest('POST', 'producto')[0].cuerpo).toEqual([
      { empresa_id: CLOUD_ID, codigo: 'A', nombre: 'Uno', tipo: 'producto', precio_venta: 10, costo: 0, stock: 0, activo: true },
      { empresa_id: CLOUD_ID, codigo: null, nombre: 'Dos', tipo: 'servicio', precio_venta: 5, costo: 0, stock: 0, activo: false },
    ]);
  });

  it('accepts only the four synced tables when marking rows', async () => {
    await expect(sync.markCloudSynced('usuario; DROP TABLE cliente', [1])).rejects.toThrow('Tabla sin sincronización');
    await agregarClientes(3);
    // Taken by a push, as marking follows an upload.
    await base.execute('UPDATE cliente SET cloud_synced = 2');
    await sync.markCloudSynced('cliente', [1, 3]);
    expect(await pendientesDe('cliente')).toEqual([2]);
  });
});

describe('an edit after a row went up', () => {
  const cambios = (precio: number) => ({
    codigo: 'PE1',
    nombre: 'Café',
    descripcion: null,
    precio_venta: precio,
    costo: 0,
    categoria_menu: null,
    iva_id: null,
    activo: true,
  });
  const editarPrecio = async (id: number, precio: number) =>
    actualizarProducto(contextoDePrueba({ empresaId }), id, await edicionProducto(base, id, cambios(precio)));
  const precioLocal = async () => (await base.select<{ p: number }>('SELECT precio_venta AS p FROM producto'))[0].p;

  it('goes up at the next run, and the pull leaves it as edited', async () => {
    const { lastInsertId } = await base.execute(
      "INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta) VALUES ($1, 'PE1', 'Café', 'producto', 1000)",
      [empresaId],
    );
    const id = Number(lastInsertId);
    await sync.cloudSyncAll(empresaId);
    expect(nube.filas('producto')).toEqual([expect.objectContaining({ codigo: 'PE1', precio_venta: 1000 })]);

    for (const precio of [2000, 3000]) {
      await editarPrecio(id, precio);
      expect(await sync.cloudPendingCount(empresaId)).toBe(1);
      await sync.cloudSyncAll(empresaId);
      expect(await precioLocal()).toBe(precio);
      expect(nube.filas('producto')).toEqual([expect.objectContaining({ codigo: 'PE1', precio_venta: precio })]);
      expect(await sync.cloudPendingCount(empresaId)).toBe(0);
    }
  });

  it('made while its older copy is on its way, is not taken as sent: the next run sends it', async () => {
    const { lastInsertId } = await base.execute(
      "INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta) VALUES ($1, 'PE1', 'Café', 'producto', 1000)",
      [empresaId],
    );
    const id = Number(lastInsertId);
    const soltar = nube.retener('POST', '/rest/v1/producto');
    const corrida = sync.cloudSyncAll(empresaId);
    await vi.waitFor(() => expect(nube.rest('POST', 'producto')).toHaveLength(1));
    await editarPrecio(id, 2000);
    soltar();
    await corrida;

    // The cloud got the older copy; the edit still waits, and the pull did not bring 1000 back.
    expect(nube.filas('producto')).toEqual([expect.objectContaining({ precio_venta: 1000 })]);
    expect(await precioLocal()).toBe(2000);
    expect(await sync.cloudPendingCount(empresaId)).toBe(1);

    await sync.cloudSyncAll(empresaId);
    expect(nube.filas('producto')).toEqual([expect.objectContaining({ precio_venta: 2000 })]);
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);
  });
});

describe('a row changed on this device and on another one', () => {
  const ANTES = '2000-01-01T00:00:00.000Z';
  const DESPUES = '2999-01-01T00:00:00.000Z';
  const avisos = () => sync.useEstadoSyncNube.getState().avisos[empresaId] ?? [];
  beforeEach(() => sync.useEstadoSyncNube.setState({ avisos: {} }));

  /** One row of each kind, sent up, so both sides hold it alike. */
  async function compartidas() {
    await base.execute(
      "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, email, telefono) VALUES ($1, 'CC', '77', 'Ana', 'ana@x.co', '300')",
      [empresaId],
    );
    await base.execute(
      "INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta, costo, stock) VALUES ($1, 'PE1', 'Café', 'producto', 1000, 400, 10)",
      [empresaId],
    );
    await base.execute(
      "INSERT INTO gasto (empresa_id, sync_uid, fecha, categoria, descripcion, subtotal, total) VALUES ($1, 'g-1', '2026-12-01', 'arriendo', 'Local', 500, 500)",
      [empresaId],
    );
    await sync.cloudSyncAll(empresaId);
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);
    nube.peticiones.length = 0;
  }

  const CLAVE = { cliente: 'numero_documento', producto: 'codigo', gasto: 'sync_uid' } as const;
  const VALOR_CLAVE = { cliente: '77', producto: 'PE1', gasto: 'g-1' } as const;
  type Tabla = keyof typeof CLAVE;
  const enNube = (tabla: Tabla) => nube.filas(tabla).find((f) => f[CLAVE[tabla]] === VALOR_CLAVE[tabla])!;
  const local = async (tabla: Tabla, columnas: string) =>
    (await base.select<Record<string, unknown>>(`SELECT ${columnas}, cloud_synced FROM ${tabla} WHERE ${CLAVE[tabla]} = $1`, [VALOR_CLAVE[tabla]]))[0];
  /** An edit on this device, as the screens write one. */
  const editar = (tabla: Tabla, columna: string, valor: unknown) =>
    base.execute(`UPDATE ${tabla} SET ${columna} = $1, ${VUELVE_A_LA_NUBE} WHERE ${CLAVE[tabla]} = $2`, [valor as string, VALOR_CLAVE[tabla]]);
  /** An edit another device made and sent up, at `cuando`. */
  const editarEnNube = (tabla: Tabla, columna: string, valor: unknown, cuando: string) => Object.assign(enNube(tabla), { [columna]: valor, updated_at: cuando });

  it.each([
    // [kind, column changed here, column changed on the other device, their values]
    ['cliente', 'email', 'nombre', 'ana@nuevo.co', 'Ana María'],
    ['cliente', 'telefono', 'email', '311', 'otra@x.co'],
    ['producto', 'precio_venta', 'nombre', 3000, 'Café B'],
    ['producto', 'nombre', 'precio_venta', 'Café B', 3000],
    ['producto', 'costo', 'activo', 450, false],
    ['gasto', 'total', 'categoria', 800, 'servicios'],
    ['gasto', 'descripcion', 'subtotal', 'Local 2', 600],
  ] as const)('a %s keeps both changes: %s from here, %s from the other device', async (tabla, aqui, alla, valorAqui, valorAlla) => {
    await compartidas();
    await editar(tabla, aqui, valorAqui);
    editarEnNube(tabla, alla, valorAlla, ANTES);

    await sync.cloudSyncAll(empresaId);
    expect(enNube(tabla)).toMatchObject({ [aqui]: valorAqui, [alla]: valorAlla });
    const fila = await local(tabla, `${aqui}, ${alla}`);
    expect(fila).toEqual({ [aqui]: valorAqui, [alla]: typeof valorAlla === 'boolean' ? Number(valorAlla) : valorAlla, cloud_synced: 1 });
    // Only the column changed here went up; nothing to tell.
    const [cambio] = nube.rest('PATCH', tabla);
    expect(Object.keys(cambio.cuerpo as object).sort()).toEqual([aqui, 'updated_at'].sort());
    expect(avisos()).toEqual([]);
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);
  });

  it.each([
    ['this side changed it later', ANTES, 3000, 'quedó $ 3.000 de este equipo; se reemplazó $ 2.000 de otro equipo'],
    ['the other side changed it later', DESPUES, 2000, 'quedó $ 2.000 de otro equipo; se reemplazó $ 3.000 de este equipo'],
  ])('a column changed on both keeps the later change when %s, and the pill names the row with the other value', async (_caso, cuandoAlla, queda, detalle) => {
    await compartidas();
    await editar('producto', 'precio_venta', 3000);
    editarEnNube('producto', 'precio_venta', 2000, cuandoAlla);

    await sync.cloudSyncAll(empresaId);
    expect(enNube('producto').precio_venta).toBe(queda);
    expect(await local('producto', 'precio_venta')).toEqual({ precio_venta: queda, cloud_synced: 1 });
    expect(avisos()).toEqual([
      {
        frase: 'El producto «PE1» se cambió a la vez en este equipo y en otro: en precio de venta quedó el cambio más reciente. En el detalle está el valor que se reemplazó.',
        detalle: expect.stringMatching(new RegExp(`^El producto «PE1», precio de venta: ${detalle.replace(/\$ /g, '\\$\\s?').replace(/\./g, '\\.')}$`)),
      },
    ]);
  });

  /** The product's edit screen, opened now on the row as stored. */
  async function abrirEdicion() {
    const [{ id }] = await base.select<{ id: number }>("SELECT id FROM producto WHERE codigo = 'PE1'");
    return { id, antes: await abrirEdicionProducto(base, id) };
  }
  const guardarEdicion = (abierta: Awaited<ReturnType<typeof abrirEdicion>>, cambios: Partial<CambiosProducto>) =>
    actualizarProducto(contextoDePrueba({ empresaId }), abierta.id, { antes: abierta.antes, ahora: { ...abierta.antes, ...cambios } });

  describe('an edit screen open while a pull brings the other device’s price', () => {
    it('that changes only the name keeps that price on both sides, and tells nothing', async () => {
      await compartidas();
      const abierta = await abrirEdicion();
      editarEnNube('producto', 'precio_venta', 3000, ANTES);
      await sync.cloudSyncAll(empresaId);
      expect(await local('producto', 'precio_venta')).toEqual({ precio_venta: 3000, cloud_synced: 1 });

      await guardarEdicion(abierta, { nombre: 'Café B' });
      await sync.cloudSyncAll(empresaId);
      expect(enNube('producto')).toMatchObject({ nombre: 'Café B', precio_venta: 3000 });
      expect(await local('producto', 'nombre, precio_venta')).toEqual({ nombre: 'Café B', precio_venta: 3000, cloud_synced: 1 });
      expect(avisos()).toEqual([]);
    });

    it('that changes the price too keeps the later change, its own, and the pill names the price it replaced', async () => {
      await compartidas();
      const abierta = await abrirEdicion();
      editarEnNube('producto', 'precio_venta', 3000, ANTES);
      await sync.cloudSyncAll(empresaId);

      await guardarEdicion(abierta, { nombre: 'Café B', precio_venta: 2000 });
      await sync.cloudSyncAll(empresaId);
      expect(enNube('producto')).toMatchObject({ nombre: 'Café B', precio_venta: 2000 });
      expect(await local('producto', 'nombre, precio_venta')).toEqual({ nombre: 'Café B', precio_venta: 2000, cloud_synced: 1 });
      expect(avisos()).toEqual([
        {
          frase: 'El producto «PE1» se cambió a la vez en este equipo y en otro: en precio de venta quedó el cambio más reciente. En el detalle está el valor que se reemplazó.',
          detalle: expect.stringMatching(/^El producto «PE1», precio de venta: quedó \$\s?2\.000 de este equipo; se reemplazó \$\s?3\.000 de otro equipo$/),
        },
      ]);
    });

    it('whose price changed underneath by another screen of this device, not sent yet, tells nothing: the cloud never had it', async () => {
      await compartidas();
      const abierta = await abrirEdicion();
      await editar('producto', 'precio_venta', 3000);

      await guardarEdicion(abierta, { precio_venta: 2000 });
      await sync.cloudSyncAll(empresaId);
      expect(enNube('producto')).toMatchObject({ precio_venta: 2000 });
      expect(await local('producto', 'precio_venta')).toEqual({ precio_venta: 2000, cloud_synced: 1 });
      expect(avisos()).toEqual([]);
    });
  });

  it('changed to the same value on both sides goes nowhere and tells nothing', async () => {
    await compartidas();
    await editar('producto', 'precio_venta', 3000);
    editarEnNube('producto', 'precio_venta', 3000, ANTES);
    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('PATCH', 'producto')).toEqual([]);
    expect(await local('producto', 'precio_venta')).toEqual({ precio_venta: 3000, cloud_synced: 1 });
    expect(avisos()).toEqual([]);
  });

  it("sends this device's stock and keeps the other device's price, by the push alone", async () => {
    await compartidas();
    await editar('producto', 'stock', 7);
    editarEnNube('producto', 'precio_venta', 2500, ANTES);
    expect(await sync.cloudPushProductos(empresaId)).toBe(1);
    expect(enNube('producto')).toMatchObject({ stock: 7, precio_venta: 2500 });
    expect(await local('producto', 'stock, precio_venta')).toEqual({ stock: 7, precio_venta: 2500, cloud_synced: 1 });
  });

  it('changed again in the cloud while the push was sending, waits and is merged at the next run', async () => {
    await compartidas();
    await editar('producto', 'precio_venta', 3000);
    const soltar = nube.retener('PATCH', '/rest/v1/producto');
    const corrida = sync.cloudSyncAll(empresaId);
    await vi.waitFor(() => expect(nube.rest('PATCH', 'producto')).toHaveLength(1));
    editarEnNube('producto', 'nombre', 'Café B', ANTES);
    soltar();
    await corrida;
    expect(enNube('producto')).toMatchObject({ nombre: 'Café B', precio_venta: 1000 });
    expect(await sync.cloudPendingCount(empresaId)).toBe(1);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();

    await sync.cloudSyncAll(empresaId);
    expect(enNube('producto')).toMatchObject({ nombre: 'Café B', precio_venta: 3000 });
    expect(await local('producto', 'nombre, precio_venta')).toEqual({ nombre: 'Café B', precio_venta: 3000, cloud_synced: 1 });
  });

  it('keeps the copy both last held while the row waits, through a failed push, and drops it once the row is up', async () => {
    await compartidas();
    const copias = () =>
      base.select<{ tabla: string; valores: string }>(
        `SELECT tabla, (SELECT json_group_object(columna, valor) FROM nube_base_valor v WHERE v.tabla = b.tabla AND v.fila_id = b.fila_id) AS valores
           FROM nube_base b ORDER BY tabla`,
      );
    await editar('producto', 'precio_venta', 3000);
    await editar('producto', 'nombre', 'Café 2');
    expect((await copias()).map((c) => [c.tabla, JSON.parse(c.valores)])).toEqual([
      ['producto', { codigo: 'PE1', nombre: 'Café', tipo: 'producto', precio_venta: 1000, costo: 400, stock: 10, activo: 1 }],
    ]);
    nube.fallar('PATCH', '/rest/v1/producto', 500, { message: 'caída' });
    await sync.cloudSyncAll(empresaId);
    expect((await copias()).length).toBe(1);
    nube.reiniciar();
    await entrarEnNube(nube, { miembroDe: { [CLOUD_ID]: 'admin' } });
    nube.agregar('producto', { empresa_id: CLOUD_ID, codigo: 'PE1', nombre: 'Café', tipo: 'producto', precio_venta: 1000, costo: 400, stock: 10, activo: true, updated_at: ANTES });
    await sync.cloudSyncAll(empresaId);
    expect(enNube('producto')).toMatchObject({ nombre: 'Café 2', precio_venta: 3000 });
    expect(await copias()).toEqual([]);
  });

  it("tells a read-only member's refused change, and keeps it waiting", async () => {
    await compartidas();
    await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
    await entrarEnNube(nube, { usuario: { id: 'u-lee', email: 'lee@nube.co', password: 'secreta' }, miembroDe: { [CLOUD_ID]: 'solo_lectura' } });
    await editar('producto', 'precio_venta', 3000);
    await sync.cloudSyncAll(empresaId);
    expect(enNube('producto').precio_venta).toBe(1000);
    expect(await sync.cloudPendingCount(empresaId)).toBe(1);
    const falla = sync.useEstadoSyncNube.getState().fallas[empresaId];
    expect(`${falla?.frase}\n${falla?.detalle}`).toMatch(/La nube no aceptó los productos: tu cuenta de la nube no tiene permiso para cambiarlos/);
  });
});

/** A one-line sale SETP1 of `total` as a device sends it to the cloud. */
function payloadFactura(p: { total: number; fecha: string; estado: string; cufe?: string | null }) {
  const cufe = p.cufe ?? null;
  return {
    prefijo: 'SETP',
    consecutivo: 1,
    fecha: p.fecha,
    fecha_vencimiento: null,
    forma_pago: 'contado',
    medio_pago: 'efectivo',
    subtotal: p.total,
    descuento_total: 0,
    impuestos_total: 0,
    retenciones_total: 0,
    total: p.total,
    notas: null,
    estado_dian: p.estado,
    cufe,
    qr_url: cufe ? `https://catalogo-vpfe.dian.gov.co/document/searchqr?documentkey=${cufe}` : null,
    cliente: null,
    items: [
      { codigo: null, descripcion: 'Café', cantidad: 1, precio_unitario: p.total, descuento_pct: 0, iva_tarifa: 0, iva_valor: 0, subtotal: p.total, total: p.total },
    ],
  };
}

describe('invoices numbered alike on two devices', () => {
  /** The payload another device sent for a sale of `total` at `fecha`. */
  const payloadDe = (total: number, fecha: string, estado = 'pendiente') => payloadFactura({ total, fecha, estado });

  /** A sale of this device, as the point of sale leaves it. */
  async function ventaLocal(numero: string, total: number, fecha: string, estado = 'pendiente'): Promise<number> {
    const { lastInsertId } = await base.execute(
      `INSERT INTO factura (empresa_id, numero, prefijo, consecutivo, fecha, medio_pago, subtotal, total, estado_dian)
       VALUES ($1, $2, 'SETP', 1, $3, 'efectivo', $4, $4, $5)`,
      [empresaId, numero, fecha, total, estado],
    );
    const id = Number(lastInsertId);
    await base.execute(
      `INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, 'Café', 1, $2, $2, $2)`,
      [id, total],
    );
    return id;
  }

  const marcador = async (id: number) => (await base.select<{ m: number }>('SELECT cloud_synced AS m FROM factura WHERE id = $1', [id]))[0].m;
  const enNube = (numero: string) => nube.filas('factura').filter((f) => f.numero === numero);

  it("never replaces another device's sale: both stay, and the pill names the number", async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'pendiente', payload: payloadDe(1000, '2026-12-31 10:00:00') });
    const id = await ventaLocal('SETP1', 5000, '2026-12-31 10:00:07');

    await sync.cloudSyncAll(empresaId);
    expect(enNube('SETP1')).toEqual([expect.objectContaining({ total: 1000 })]);
    expect((enNube('SETP1')[0].payload as { total: number }).total).toBe(1000);
    expect(await base.select('SELECT total FROM factura WHERE numero = $1', ['SETP1'])).toEqual([{ total: 5000 }]);
    const falla = sync.useEstadoSyncNube.getState().fallas[empresaId];
    expect(falla?.frase).toBe(
      'Dos equipos están usando la misma numeración de facturas: la factura SETP1 de este equipo no se subió a la nube porque otro equipo ya subió una factura distinta con ese número. Se conservan las dos; cada equipo necesita su propia resolución o prefijo.',
    );
    expect(falla?.detalle).toMatch(/^SETP1: en este equipo \$\s?5\.000 del 2026-12-31 10:00:07; en la nube \$\s?1\.000 del 2026-12-31 10:00:00$/);
    // It still waits (counted on the pill), and every run says so again without touching the cloud's.
    expect(await sync.cloudPendingCount(empresaId)).toBe(1);
    expect(await marcador(id)).toBe(3);
    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('PATCH', 'factura')).toEqual([]);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]?.frase).toMatch(/la factura SETP1 de este equipo no se subió/);
  });

  it('sends a DIAN result of its own invoice over the copy it sent before', async () => {
    const id = await ventaLocal('SETP2', 1000, '2026-12-31 11:00:00');
    await sync.cloudSyncAll(empresaId);
    expect(enNube('SETP2')).toEqual([expect.objectContaining({ estado: 'pendiente' })]);

    await base.execute("UPDATE factura SET estado_dian = 'aceptada', cufe = 'CUFE-2', cloud_synced = 0 WHERE id = $1", [id]);
    await sync.cloudSyncAll(empresaId);
    expect(enNube('SETP2')).toEqual([expect.objectContaining({ estado: 'aceptada', payload: expect.objectContaining({ cufe: 'CUFE-2' }) })]);
    // Changed only from the state it was read in.
    expect(nube.rest('PATCH', 'factura')[0].params.get('estado')).toBe('eq.pendiente');
    expect(await marcador(id)).toBe(1);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });

  it('sends the annulment of an invoice pulled from another device, but never takes an annulled one back', async () => {
    nube.agregar(
      'factura',
      { empresa_id: CLOUD_ID, numero: 'SETP3', estado: 'pendiente', payload: payloadDe(3000, '2026-12-30 09:00:00') },
      { empresa_id: CLOUD_ID, numero: 'SETP4', estado: 'anulada', payload: payloadDe(4000, '2026-12-30 09:30:00', 'anulada') },
    );
    const propia = await ventaLocal('SETP4', 4000, '2026-12-30 09:30:00', 'aceptada');
    await sync.cloudSyncAll(empresaId);
    const [{ id: traida }] = await base.select<{ id: number }>("SELECT id FROM factura WHERE numero = 'SETP3'");

    await base.execute("UPDATE factura SET estado_dian = 'anulada', cloud_synced = 0 WHERE id = $1", [traida]);
    await sync.cloudSyncAll(empresaId);
    expect(enNube('SETP3')).toEqual([expect.objectContaining({ estado: 'anulada' })]);
    expect(enNube('SETP4')).toEqual([expect.objectContaining({ estado: 'anulada' })]);
    expect(await marcador(propia)).toBe(1);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });
});

describe('a DIAN validation against an annulment made without the DIAN', () => {
  const CUFE = 'a1b2c3d4e5f6-cufe-de-la-dian';
  const fecha = '2026-12-31 14:00:05';
  const payloadNube = (estado: string, cufe: string | null, extra: Record<string, unknown> = {}) => ({
    ...payloadFactura({ total: 1000, fecha, estado, cufe }),
    ...extra,
  });

  /** This device's copy of the sale SETP1, in `estado` with `cufe`, marked `marca`. */
  async function copiaLocal(estado: string, cufe: string | null, marca: number): Promise<number> {
    const { lastInsertId } = await base.execute(
      `INSERT INTO factura (empresa_id, numero, prefijo, consecutivo, fecha, medio_pago, subtotal, total, estado_dian, cufe, cloud_synced)
       VALUES ($1, 'SETP1', 'SETP', 1, $2, 'efectivo', 1000, 1000, $3, $4, $5)`,
      [empresaId, fecha, estado, cufe, marca],
    );
    const id = Number(lastInsertId);
    await base.execute(
      "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, 'Café', 1, 1000, 1000, 1000)",
      [id],
    );
    return id;
  }

  const local = async (id: number) =>
    (await base.select<{ estado_dian: string; cufe: string | null; cloud_synced: number }>('SELECT estado_dian, cufe, cloud_synced FROM factura WHERE id = $1', [id]))[0];
  const enNube = () => nube.filas('factura').map((f) => [f.numero, f.estado, (f.payload as { cufe: string | null }).cufe]);
  const avisos = () => sync.useEstadoSyncNube.getState().avisos[empresaId] ?? [];

  beforeEach(() => sync.useEstadoSyncNube.setState({ avisos: {} }));

  it('keeps the acceptance in the cloud, sets the annulment aside, and the device learns the acceptance with its CUFE', async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'aceptada', payload: payloadNube('aceptada', CUFE) });
    const id = await copiaLocal('anulada', null, 0);

    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('PATCH', 'factura')).toEqual([]);
    expect(enNube()).toEqual([['SETP1', 'aceptada', CUFE]]);
    expect(await local(id)).toEqual({ estado_dian: 'aceptada', cufe: CUFE, cloud_synced: 1 });
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
    expect(avisos()).toEqual([
      {
        frase:
          'La factura SETP1 que se anuló en este equipo quedó aceptada: otro equipo la había enviado a la DIAN y la DIAN la aceptó, y una factura aceptada solo se anula con una nota crédito. Si hay que anularla, hacé la nota crédito.',
        detalle: `SETP1: en este equipo anulada sin nota crédito; en la nube aceptada por la DIAN con CUFE ${CUFE}`,
      },
    ]);

    // Told once; a later run has nothing more to say, and the notice stays until it is dismissed.
    await sync.cloudSyncAll(empresaId);
    expect(avisos()).toHaveLength(1);
    sync.descartarAvisosNube(empresaId);
    expect(avisos()).toEqual([]);
  });

  it('by the push alone, the annulment never goes up: it waits set aside and is told', async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'aceptada', payload: payloadNube('aceptada', CUFE) });
    const id = await copiaLocal('anulada', null, 0);

    expect(await sync.cloudPushFacturas(empresaId)).toBe(0);
    expect(enNube()).toEqual([['SETP1', 'aceptada', CUFE]]);
    expect(await local(id)).toEqual({ estado_dian: 'anulada', cufe: null, cloud_synced: 3 });
    expect(avisos().map((a) => a.frase)).toEqual([expect.stringMatching(/^La factura SETP1 que se anuló en este equipo quedó aceptada/)]);
  });

  it('brings the acceptance over an annulment of this device that had gone up before', async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'aceptada', payload: payloadNube('aceptada', CUFE) });
    const id = await copiaLocal('anulada', null, 1);
    await sync.cloudSyncAll(empresaId);
    expect(await local(id)).toEqual({ estado_dian: 'aceptada', cufe: CUFE, cloud_synced: 1 });
    expect(avisos().map((a) => a.detalle)).toEqual([`SETP1: en este equipo anulada sin nota crédito; en la nube aceptada por la DIAN con CUFE ${CUFE}`]);
  });

  it("sends this device's acceptance over another device's annulment without a note", async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'anulada', payload: payloadNube('anulada', null) });
    const id = await copiaLocal('aceptada', CUFE, 0);
    await sync.cloudSyncAll(empresaId);
    expect(enNube()).toEqual([['SETP1', 'aceptada', CUFE]]);
    expect(await local(id)).toEqual({ estado_dian: 'aceptada', cufe: CUFE, cloud_synced: 1 });
    expect(avisos()).toEqual([]);
  });

  it('sends an annulment that carries its accepted credit note over the acceptance, with the note', async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'aceptada', payload: payloadNube('aceptada', CUFE) });
    const id = await copiaLocal('anulada', CUFE, 0);
    await base.execute(
      `INSERT INTO nota_fiscal (tipo, numero, consecutivo, fecha, factura_id, motivo_codigo, total, estado_dian, cufe)
       VALUES ('credito', 'NC1', 1, '2026-12-31', $1, '2', 1000, 'aceptada', 'cufe-de-la-nota')`,
      [id],
    );
    await sync.cloudSyncAll(empresaId);
    expect(enNube()).toEqual([['SETP1', 'anulada', CUFE]]);
    expect((nube.filas('factura')[0].payload as { nota_credito?: unknown }).nota_credito).toEqual({ numero: 'NC1', cufe: 'cufe-de-la-nota' });
    expect(await local(id)).toMatchObject({ estado_dian: 'anulada', cloud_synced: 1 });
  });

  it('names, of two accepted notes of one invoice, the one the reports take as having annulled it: the earliest', async () => {
    nube.agregar('factura', { empresa_id: CLOUD_ID, numero: 'SETP1', total: 1000, estado: 'aceptada', payload: payloadNube('aceptada', CUFE) });
    const id = await copiaLocal('anulada', CUFE, 0);
    for (const [numero, fecha] of [
      ['NC1', '2026-12-31'],
      ['NC2', '2026-12-30'],
    ]) {
      await base.execute(
        `INSERT INTO nota_fiscal (tipo, numero, consecutivo, fecha, factura_id, motivo_codigo, total, estado_dian, cufe)
         VALUES ('credito', $2, 1, $3, $1, '2', 1000, 'aceptada', $4)`,
        [id, numero, fecha, `cufe-${numero}`],
      );
    }
    await sync.cloudSyncAll(empresaId);
    expect((nube.filas('factura')[0].payload as { nota_credito?: unknown }).nota_credito).toEqual({ numero: 'NC2', cufe: 'cufe-NC2' });
  });

  it("never takes the CUFE of another sale under the same number, nor a state the DIAN did not give", async () => {
    nube.agregar(
      'factura',
      { empresa_id: CLOUD_ID, numero: 'SETP1', total: 9000, estado: 'aceptada', payload: payloadNube('aceptada', CUFE, { total: 9000, subtotal: 9000 }) },
      { empresa_id: CLOUD_ID, numero: 'SETP2', total: 1000, estado: 'anulada', payload: payloadNube('anulada', null) },
    );
    const otra = await copiaLocal('pendiente', null, 1);
    const { lastInsertId } = await base.execute(
      `INSERT INTO factura (empresa_id, numero, prefijo, consecutivo, fecha, medio_pago, subtotal, total, estado_dian, cloud_synced)
       VALUES ($1, 'SETP2', 'SETP', 2, $2, 'efectivo', 1000, 1000, 'pendiente', 1)`,
      [empresaId, fecha],
    );
    await base.execute(
      "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, 'Café', 1, 1000, 1000, 1000)",
      [Number(lastInsertId)],
    );
    await sync.cloudPullFacturas(empresaId);
    expect(await local(otra)).toEqual({ estado_dian: 'pendiente', cufe: null, cloud_synced: 1 });
    expect(await local(Number(lastInsertId))).toEqual({ estado_dian: 'pendiente', cufe: null, cloud_synced: 1 });
  });
});

describe('pulls', () => {
  it('maps customers, products, invoices and expenses of the cloud company', async () => {
    await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, cloud_synced) VALUES ($1, 'CC', '1', 'Viejo', 1)", [
      empresaId,
    ]);
    await base.execute(
      "INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta, stock, cloud_synced) VALUES ($1, 'P-1', 'Café', 'producto', 10, 7, 1)",
      [empresaId],
    );
    await base.execute(
      "INSERT INTO factura (empresa_id, numero, consecutivo, fecha, total, notas, cloud_synced) VALUES ($1, 'FE-1', 1, '2026-01-01', 5, 'local', 1)",
      [empresaId],
    );
    await base.execute("INSERT INTO gasto (empresa_id, fecha, total, sync_uid, cloud_synced) VALUES ($1, '2026-01-01', 1, 'uid-viejo', 1)", [
      empresaId,
    ]);

    const e = { empresa_id: CLOUD_ID };
    nube.agregar(
      'cliente',
      { ...e, tipo_documento: 'CC', numero_documento: '1', nombre: 'Nuevo nombre', email: 'n@x.co', telefono: '1' },
      { ...e, tipo_documento: 'NIT', numero_documento: '800', nombre: 'Empresa SA', email: null, telefono: null },
      { ...e, tipo_documento: null, numero_documento: '55', nombre: 'Sin tipo', email: null, telefono: null },
      { ...e, tipo_documento: 'CC', numero_documento: null, nombre: 'Sin documento', email: null, telefono: null },
      { empresa_id: 'otra-empresa', tipo_documento: 'CC', numero_documento: '99', nombre: 'Ajeno', email: null, telefono: null },
    );
    nube.agregar(
      'producto',
      { ...e, codigo: 'P-1', nombre: 'Café grande', tipo: 'servicio', precio_venta: 12, costo: 4, stock: 99, activo: false },
      { ...e, codigo: 'S-1', nombre: 'Asesoría', tipo: 'servicio', precio_venta: 50, costo: 0, stock: null, activo: true },
      { ...e, codigo: 'P-2', nombre: 'Pan', tipo: null, precio_venta: 2, costo: 1, stock: 30, activo: true },
      { ...e, codigo: null, nombre: 'Sin código', tipo: 'producto', precio_venta: 1, costo: 0, stock: 0, activo: true },
    );
    const payload = {
      prefijo: 'FE',
      consecutivo: 2,
      fecha: '2026-02-01',
      fecha_vencimiento: null,
      forma_pago: 'credito',
      medio_pago: 'transferencia',
      subtotal: 100,
      descuento_total: 0,
      impuestos_total: 19,
      retenciones_total: 0,
      total: 119,
      notas: null,
      estado_dian: 'aceptada',
      cufe: 'cufe-2',
      qr_url: null,
      cliente: { tipo_documento: 'NIT', numero_documento: '800', nombre: 'Empresa SA' },
      items: [
        { codigo: 'P-1', descripcion: 'Café', cantidad: 1, precio_unitario: 100, descuento_pct: 0, iva_tarifa: 19, iva_valor: 19, subtotal: 100, total: 119 },
        { codigo: 'NO-EXISTE', descripcion: 'Otro', cantidad: 1, precio_unitario: 0, subtotal: 0, total: 0 },
      ],
    };
    nube.agregar(
      'factura',
      { ...e, numero: 'FE-1', payload: { ...payload, notas: 'de la nube' } },
      { ...e, numero: 'FE-2', payload },
      { ...e, numero: 'FE-3', payload: { consecutivo: 3, fecha: '2026-02-02', cliente: { tipo_documento: 'CC', numero_documento: '404' }, items: [] } },
      { ...e, numero: 'FE-4', payload: null },
    );
    nube.agregar(
      'gasto',
      { ...e, sync_uid: 'uid-viejo', fecha: '2026-01-01', categoria: 'cambiado', descripcion: null, subtotal: 0, iva_valor: 0, retencion: 0, total: 999 },
      { ...e, sync_uid: 'uid-nuevo', fecha: '2026-02-03', categoria: 'luz', descripcion: 'Recibo', subtotal: 80, iva_valor: 0, retencion: 2, total: 78 },
      { ...e, sync_uid: null, fecha: '2026-02-04', categoria: 'sin uid', descripcion: null, subtotal: 1, iva_valor: 0, retencion: 0, total: 1 },
    );

    await sync.cloudSyncAll(empresaId);

    expect(
      await base.select('SELECT tipo_documento, numero_documento, nombre, email, cloud_synced FROM cliente ORDER BY id'),
    ).toEqual([
      { tipo_documento: 'CC', numero_documento: '1', nombre: 'Nuevo nombre', email: 'n@x.co', cloud_synced: 1 },
      { tipo_documento: 'NIT', numero_documento: '800', nombre: 'Empresa SA', email: null, cloud_synced: 1 },
      { tipo_documento: 'CC', numero_documento: '55', nombre: 'Sin tipo', email: null, cloud_synced: 1 },
    ]);
    expect(
      await base.select('SELECT codigo, nombre, tipo, precio_venta, costo, stock, inventariable, activo, cloud_synced FROM producto ORDER BY id'),
    ).toEqual([
      // An existing product takes the cloud's name, prices and active flag; its type and stock stay.
      { codigo: 'P-1', nombre: 'Café grande', tipo: 'producto', precio_venta: 12, costo: 4, stock: 7, inventariable: 1, activo: 0, cloud_synced: 1 },
      { codigo: 'S-1', nombre: 'Asesoría', tipo: 'servicio', precio_venta: 50, costo: 0, stock: 0, inventariable: 0, activo: 1, cloud_synced: 1 },
      { codigo: 'P-2', nombre: 'Pan', tipo: 'producto', precio_venta: 2, costo: 1, stock: 30, inventariable: 1, activo: 1, cloud_synced: 1 },
    ]);

    const facturas = await base.select<Record<string, unknown>>(
      'SELECT id, numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, total, notas, estado_dian, cufe, cloud_synced FROM factura ORDER BY id',
    );
    expect(facturas.map((f) => [f.numero, f.notas])).toEqual([
      ['FE-1', 'local'],
      ['FE-2', null],
      ['FE-3', null],
    ]);
    expect(facturas[1]).toMatchObject({
      prefijo: 'FE',
      consecutivo: 2,
      fecha: '2026-02-01',
      cliente_id: 2,
      forma_pago: 'credito',
      medio_pago: 'transferencia',
      total: 119,
      estado_dian: 'aceptada',
      cufe: 'cufe-2',
      cloud_synced: 1,
    });
    expect(facturas[2]).toMatchObject({ cliente_id: null, forma_pago: 'contado', estado_dian: 'aceptada', total: 0 });
    expect(await base.select('SELECT factura_id, producto_id, descripcion, descuento_pct, iva_tarifa FROM factura_item ORDER BY id')).toEqual([
      { factura_id: facturas[1].id, producto_id: 1, descripcion: 'Café', descuento_pct: 0, iva_tarifa: 19 },
      { factura_id: facturas[1].id, producto_id: null, descripcion: 'Otro', descuento_pct: 0, iva_tarifa: 0 },
    ]);

    expect(await base.select('SELECT sync_uid, categoria, total, cloud_synced FROM gasto ORDER BY id')).toEqual([
      { sync_uid: 'uid-viejo', categoria: null, total: 1, cloud_synced: 1 },
      { sync_uid: 'uid-nuevo', categoria: 'luz', total: 78, cloud_synced: 1 },
    ]);

    // Pulled rows do not wait to go up, and a second run brings nothing new.
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);
    const antes = nube.rest('POST').length;
    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('POST').length).toBe(antes);
    expect(await sync.cloudPullFacturas(empresaId)).toBe(0);
    expect(await sync.cloudPullGastos(empresaId)).toBe(0);
    expect(await sync.cloudPullClientes(empresaId)).toBe(0);
  });

  it('does not overwrite a local row whose upload failed in the same run', async () => {
    await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1', 'Nombre local')", [
      empresaId,
    ]);
    await base.execute("INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta) VALUES ($1, 'P-1', 'Local', 'producto', 10)", [
      empresaId,
    ]);
    nube.agregar('cliente', { empresa_id: CLOUD_ID, tipo_documento: 'CC', numero_documento: '1', nombre: 'De la nube' });
    nube.agregar('producto', { empresa_id: CLOUD_ID, codigo: 'P-1', nombre: 'De la nube', precio_venta: 99, costo: 0, activo: true });
    // Rows the cloud already holds go up as changes of those rows.
    for (const tabla of ['cliente', 'producto']) {
      nube.fallar('POST', `/rest/v1/${tabla}`);
      nube.fallar('PATCH', `/rest/v1/${tabla}`);
    }

    await sync.cloudSyncAll(empresaId);

    expect(await base.select('SELECT nombre, cloud_synced <> 1 AS espera FROM cliente')).toEqual([{ nombre: 'Nombre local', espera: 1 }]);
    expect(await base.select('SELECT nombre, precio_venta, cloud_synced <> 1 AS espera FROM producto')).toEqual([
      { nombre: 'Local', precio_venta: 10, espera: 1 },
    ]);
    expect(await sync.cloudPendingCount(empresaId)).toBe(2);
  });

  it('stores a pulled invoice with its lines as one unit', async () => {
    const item = { descripcion: 'Línea', cantidad: 1, precio_unitario: 1, subtotal: 1, total: 1 };
    nube.agregar('factura', {
      empresa_id: CLOUD_ID,
      numero: 'FE-9',
      // The second line has no quantity, which the database refuses.
      payload: { consecutivo: 9, fecha: '2026-02-01', items: [item, { ...item, cantidad: null }] },
    });
    await expect(sync.cloudPullFacturas(empresaId)).rejects.toMatchObject({
      message: expect.stringMatching(/^La factura FE-9 de la nube no se trajo a este equipo: Falta un dato obligatorio/),
      detalle: expect.stringMatching(/^La factura FE-9: NOT NULL constraint failed/),
    });
    expect(await base.select('SELECT id FROM factura')).toEqual([]);
    expect(await base.select('SELECT id FROM factura_item')).toEqual([]);

    (nube.filas('factura')[0].payload as { items: unknown[] }).items = [item];
    expect(await sync.cloudPullFacturas(empresaId)).toBe(1);
    expect(await base.select('SELECT descripcion FROM factura_item')).toEqual([{ descripcion: 'Línea' }]);
  });

  it('sets aside a product whose code another local company uses, with the reason, and brings the others', async () => {
    const otra = await empresaMod.crearEmpresa({ nit: '800', razon_social: 'Local Uno', regimen: 'comun', responsable_iva: 0 });
    await base.execute("INSERT INTO producto (empresa_id, codigo, nombre, tipo) VALUES ($1, 'P1', 'De la otra', 'producto')", [otra]);
    const p = { empresa_id: CLOUD_ID, tipo: 'producto', precio_venta: 1, costo: 0, stock: 0, activo: true };
    nube.agregar('producto', { ...p, codigo: 'P1', nombre: 'Choca' }, { ...p, codigo: 'B2', nombre: 'Llega' });

    for (let corrida = 0; corrida < 2; corrida++) {
      await sync.cloudSyncAll(empresaId);
      expect(await base.select('SELECT codigo, nombre FROM producto WHERE empresa_id = $1', [empresaId])).toEqual([
        { codigo: 'B2', nombre: 'Llega' },
      ]);
      const falla = sync.useEstadoSyncNube.getState().fallas[empresaId];
      expect(falla?.frase).toBe(
        'El producto «P1» de la nube no se trajo a este equipo: otra empresa de este equipo ya tiene un producto con ese código, y un código no se repite entre empresas. Cambiale el código a uno de los dos y se trae en la próxima sincronización.',
      );
      expect(falla?.detalle).toMatch(/^El producto «P1»: UNIQUE constraint failed: producto\.codigo/);
    }
    expect(await sync.cloudPendingCount(empresaId)).toBe(0);

    // Once the other company's code changes, it comes in and the pill clears.
    await base.execute("UPDATE producto SET codigo = 'P1-LOCAL' WHERE empresa_id = $1", [otra]);
    await sync.cloudSyncAll(empresaId);
    expect((await base.select('SELECT codigo FROM producto WHERE empresa_id = $1 ORDER BY codigo', [empresaId])).length).toBe(2);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });

  it('throws a cloud error before writing anything', async () => {
    nube.agregar('cliente', { empresa_id: CLOUD_ID, tipo_documento: 'CC', numero_documento: '1', nombre: 'X' });
    nube.fallar('GET', '/rest/v1/cliente', 401, { code: '42501', message: 'permiso denegado', details: null, hint: null });
    await expect(sync.cloudPullClientes(empresaId)).rejects.toMatchObject({ detalle: expect.stringContaining('permiso denegado') });
    expect(await base.select('SELECT id FROM cliente')).toEqual([]);
  });
});

describe('against the service as hosted', () => {
  it('pulls every row of a table larger than one answer of the service', async () => {
    nube.agregar(
      'cliente',
      ...Array.from({ length: 2500 }, (_, i) => ({
        empresa_id: CLOUD_ID,
        tipo_documento: 'CC',
        numero_documento: String(10_000 + i),
        nombre: `Cliente ${i}`,
      })),
    );
    expect(await sync.cloudPullClientes(empresaId)).toBe(2500);
    expect((await base.select('SELECT id FROM cliente WHERE empresa_id = $1', [empresaId])).length).toBe(2500);
    // Each answer carried at most the service's cap; the reads went on until one came back empty.
    const lecturas = nube.rest('GET', 'cliente');
    expect(lecturas.map((p) => p.params.get('offset'))).toEqual(['0', '1000', '2000', '2500']);
  });

  it('keeps rows waiting and reports the refusal when the access rules refuse the upload', async () => {
    await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
    await entrarEnNube(nube, {
      usuario: { id: 'u-lector', email: 'lector@nube.co', password: 'secreta' },
      miembroDe: { [CLOUD_ID]: 'solo_lectura' },
    });
    await agregarClientes(2);

    await expect(sync.cloudPushClientes(empresaId)).rejects.toMatchObject({
      message: expect.stringMatching(/^La nube no aceptó los clientes: tu cuenta de la nube no tiene permiso/),
      detalle: expect.stringMatching(/row-level security/),
    });
    await sync.cloudSyncAll(empresaId);

    expect(await pendientesDe('cliente')).toHaveLength(2);
    expect(nube.filas('cliente')).toEqual([]);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]?.frase).toMatch(/La nube no aceptó los datos de la empresa|row-level/);
  });

  it("fails the company push that the rules turned into no change, and clears the run's failure once it works", async () => {
    await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
    await entrarEnNube(nube, {
      usuario: { id: 'u-cajero', email: 'cajero@nube.co', password: 'secreta' },
      miembroDe: { [CLOUD_ID]: 'cajero' },
    });
    await expect(sync.cloudPushEmpresa(empresaId)).rejects.toBeInstanceOf(sync.RechazoNube);
    expect(nube.filas('empresa')[0].nit).toBeNull();
    expect(await dbMod.getConfig('cloud_last_sync')).toBeNull();

    await sync.cloudSyncAll(empresaId);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]?.frase).toMatch(/La nube no aceptó los datos de la empresa/);

    nube.filas('membership').find((m) => m.perfil_id === 'u-cajero')!.rol = 'admin';
    await sync.cloudSyncAll(empresaId);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });

  it.each([
    ['cajero', false],
    ['contador', false],
    ['solo_lectura', false],
    ['admin', true],
  ])('with the cloud companies loaded, a %s pushes the company: %s', async (rol, empuja) => {
    await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
    await entrarEnNube(nube, { usuario: { id: `u-${rol}`, email: `${rol}@nube.co`, password: 'secreta' }, miembroDe: { [CLOUD_ID]: rol } });
    await store.useEmpresaNube.getState().cargar();
    nube.peticiones.length = 0;
    const puedeEscribirDatos = rol !== 'solo_lectura';
    await agregarClientes(1);

    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('PATCH', 'empresa')).toHaveLength(empuja ? 1 : 0);
    expect(await pendientesDe('cliente')).toHaveLength(puedeEscribirDatos ? 0 : 1);
    // Leaving the company alone is no failure; a refused customer is.
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]?.frase ?? null).toEqual(
      puedeEscribirDatos ? null : expect.stringMatching(/^La nube no aceptó los clientes/),
    );

    // The company page's own push says why the change stays on this device, without asking the cloud.
    if (empuja) {
      await expect(sync.cloudPushEmpresa(empresaId)).resolves.toBe(true);
    } else {
      await expect(sync.cloudPushEmpresa(empresaId)).rejects.toThrow(sync.SIN_PERMISO_EMPRESA_NUBE);
      expect(nube.rest('PATCH', 'empresa')).toEqual([]);
    }
  });

  it('pushes the company of a super-administrator, whatever the membership says', async () => {
    await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
    await entrarEnNube(nube, { usuario: { id: 'u-super', email: 'super@nube.co', password: 'secreta' }, superadmin: true });
    await store.useEmpresaNube.getState().cargar();
    await sync.cloudSyncAll(empresaId);
    expect(nube.rest('PATCH', 'empresa')).toHaveLength(1);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });

  it('renews an expired session through the refresh grant and goes on syncing', async () => {
    await agregarClientes(1);
    // Two hours later for the client and the service alike: the one-hour token has expired.
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() + 2 * 3600_000 });
    try {
      await sync.cloudSyncAll(empresaId);
    } finally {
      vi.useRealTimers();
    }
    const renovaciones = nube.peticiones.filter((p) => p.ruta === '/auth/v1/token');
    expect(renovaciones.map((p) => p.params.get('grant_type'))).toEqual(['refresh_token']);
    expect(await pendientesDe('cliente')).toEqual([]);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });
});

describe('a session the service holds for expired', () => {
  it('is renewed once and the run goes on, for every later run too', async () => {
    await agregarClientes(1);
    // The service expires the token while the client still thinks it good (its clock runs behind).
    nube.caducarTokens();
    await sync.cloudSyncAll(empresaId);
    expect(nube.peticiones.filter((p) => p.ruta === '/auth/v1/token').map((p) => p.params.get('grant_type'))).toEqual(['refresh_token']);
    expect(await pendientesDe('cliente')).toEqual([]);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();

    await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '2002', 'Otro')", [
      empresaId,
    ]);
    await sync.cloudSyncAll(empresaId);
    expect(nube.peticiones.filter((p) => p.ruta === '/auth/v1/token')).toHaveLength(1);
    expect(await pendientesDe('cliente')).toEqual([]);
  });

  it('that cannot be renewed asks in Spanish to sign in again, and nothing is lost', async () => {
    await agregarClientes(1);
    nube.caducarTokens();
    nube.fallar('POST', '/auth/v1/token', 400, { code: 400, error_code: 'refresh_token_not_found', msg: 'Invalid Refresh Token: Refresh Token Not Found' });
    await sync.cloudSyncAll(empresaId);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toEqual({
      frase: 'Tu sesión de la nube venció y no se pudo renovar. Cerrá sesión y entrá de nuevo con tu cuenta de la nube.',
      detalle: expect.stringContaining('JWT expired'),
    });
    expect(await pendientesDe('cliente')).toHaveLength(1);

    // Signed in again, the run recovers and the rows go up.
    nube.reiniciar();
    await entrarEnNube(nube, { miembroDe: { [CLOUD_ID]: 'admin' } });
    await sync.cloudSyncAll(empresaId);
    expect(await pendientesDe('cliente')).toEqual([]);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toBeUndefined();
  });
});

describe('a run that fails the same way at every step', () => {
  it('says a renewal that could not be made once, not once per step', async () => {
    await agregarClientes(1);
    await base.execute("INSERT INTO gasto (empresa_id, fecha, total) VALUES ($1, '2026-03-01', 10)", [empresaId]);
    nube.caducarTokens();
    nube.fallar('POST', '/auth/v1/token', 400, { code: 400, error_code: 'refresh_token_not_found', msg: 'Invalid Refresh Token: Refresh Token Not Found' });
    await sync.cloudSyncAll(empresaId);
    const falla = sync.useEstadoSyncNube.getState().fallas[empresaId];
    expect(falla?.frase).toBe('Tu sesión de la nube venció y no se pudo renovar. Cerrá sesión y entrá de nuevo con tu cuenta de la nube.');
    expect(falla?.detalle).toBe('HTTP 401 · PGRST303 · JWT expired');
  });

  it('names the request the dropped connection was for and the error, never the code that made it', async () => {
    await agregarClientes(1);
    nube.cortar('POST', '/rest/v1/cliente');
    await sync.cloudSyncAll(empresaId);
    const falla = sync.useEstadoSyncNube.getState().fallas[empresaId];
    expect(falla?.frase).toBe('No se pudo conectar con la nube. Revisá la conexión a internet y probá de nuevo.');
    expect(falla?.detalle).toBe(`TypeError: fetch failed · POST ${nube.url}/rest/v1/cliente`);
    expect(await pendientesDe('cliente')).toHaveLength(1);
  });
});

describe('runs', () => {
  it('without a cloud session say how to go on, and ask the service nothing', async () => {
    await agregarClientes(1);
    await (await (await import('./cliente')).clienteNube())?.auth.signOut({ scope: 'local' });
    nube.peticiones.length = 0;
    await sync.cloudSyncAll(empresaId);
    expect(sync.useEstadoSyncNube.getState().fallas[empresaId]).toEqual({ frase: sync.SIN_SESION_NUBE, detalle: null });
    expect(nube.peticiones).toEqual([]);
    expect(await pendientesDe('cliente')).toHaveLength(1);
  });

  it('make no cloud call while offline', async () => {
    await agregarClientes(2);
    vi.stubGlobal('navigator', { onLine: false });
    expect(sync.isOnline()).toBe(false);
    await sync.cloudSyncAll(empresaId);
    expect(nube.peticiones).toEqual([]);
    expect(await pendientesDe('cliente')).toHaveLength(2);
  });

  it('make no cloud call for a company without a link', async () => {
    const otra = await empresaMod.crearEmpresa({ nit: '2', razon_social: 'Local', regimen: 'comun', responsable_iva: 0 });
    await base.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1', 'X')", [otra]);
    expect(await sync.isEmpresaLinked(otra)).toBe(false);
    expect(await sync.isEmpresaLinked(empresaId)).toBe(true);
    for (const fn of [sync.cloudPushClientes, sync.cloudPushGastos, sync.cloudPullClientes, sync.cloudPullFacturas]) {
      expect(await fn(otra)).toBe(0);
    }
    await sync.cloudSyncAll(otra);
    expect(nube.peticiones).toEqual([]);
  });

  it('never overlap, so an expense cannot get two sync_uids', async () => {
    await base.execute("INSERT INTO gasto (empresa_id, fecha, total) VALUES ($1, '2026-03-01', 10)", [empresaId]);
    const soltar = nube.retener('POST', '/rest/v1/gasto');

    const primera = sync.cloudSyncAll(empresaId);
    await vi.waitFor(() => expect(nube.rest('POST', 'gasto')).toHaveLength(1));
    // The timer, the session handler and the pill ask for runs while the first one is held.
    const otras = [sync.cloudSyncAll(empresaId), sync.cloudSyncAll(empresaId), sync.cloudSyncAll(empresaId)];
    soltar();
    await Promise.all([primera, ...otras]);

    const locales = await base.select<{ sync_uid: string }>('SELECT sync_uid FROM gasto');
    expect(locales).toHaveLength(1);
    expect(nube.filas('gasto')).toEqual([expect.objectContaining({ sync_uid: locales[0].sync_uid })]);
    expect(nube.rest('POST', 'gasto')).toHaveLength(1);
    // The waiting requests shared one run, which began only after the first had ended.
    const rutas = nube.peticiones.map((p) => `${p.metodo} ${p.ruta}`);
    expect(rutas.filter((r) => r === 'PATCH /rest/v1/empresa')).toHaveLength(2);
    expect(rutas.lastIndexOf('PATCH /rest/v1/empresa')).toBeGreaterThan(rutas.indexOf('GET /rest/v1/gasto'));
  });

  it('go on after a failed step and never reject', async () => {
    await agregarClientes(1);
    await base.execute("INSERT INTO gasto (empresa_id, fecha, total) VALUES ($1, '2026-03-01', 10)", [empresaId]);
    nube.fallar('PATCH', '/rest/v1/empresa', 500, { message: 'caída' });
    nube.fallar('POST', '/rest/v1/cliente', 500, { message: 'caída' });
    await expect(sync.cloudSyncAll(empresaId)).resolves.toBeUndefined();
    expect(await pendientesDe('cliente')).toHaveLength(1);
    expect(await pendientesDe('gasto')).toEqual([]);
  });
});

describe('linking a cloud company', () => {
  it.each([
    ['with its check digit', '901111111-3', false, '901111111-3'],
    ['when a local company already had its NIT', '901111111-3', true, '901111111-3'],
    ['without a check digit', '901111111', false, '901111111'],
    ['without a NIT at all', null, false, null],
  ])('keeps the cloud NIT as it was, %s, through every push of the mirror', async (_caso, nitNube, choque, esperado) => {
    const cloudId = 'a1b2c3d4-0000-4000-8000-000000000777';
    if (choque) await empresaMod.crearEmpresa({ nit: '901111111', razon_social: 'Local', regimen: 'comun', responsable_iva: 0 });
    nube.agregar('empresa', { id: cloudId, nombre: 'Nube SAS', nit: nitNube });
    nube.agregarMiembro('u-sync', cloudId, 'admin');
    const id = await empresaMod.vincularEmpresaNube({ id: cloudId, nombre: 'Nube SAS', nit: nitNube, tipo_negocio: null, plan: null, rol: 'admin' });

    await sync.cloudSyncAll(id);
    expect(await sync.cloudPushEmpresa(id)).toBe(true);
    expect(nube.filas('empresa').find((e) => e.id === cloudId)?.nit).toBe(esperado);
  });


  it('fills a new mirror with no demo data', async () => {
    const id = await empresaMod.vincularEmpresaNube({
      id: 'emp-real',
      nombre: 'Real',
      nit: '901-1',
      tipo_negocio: 'restaurante',
      plan: 'pro',
      rol: 'admin',
    });
    for (const tabla of ['cliente', 'producto', 'factura', 'gasto', 'proveedor', 'mesa']) {
      expect([tabla, await base.select(`SELECT id FROM ${tabla} WHERE empresa_id = $1`, [id])]).toEqual([tabla, []]);
    }
  });
});
