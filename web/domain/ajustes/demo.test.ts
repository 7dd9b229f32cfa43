import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { CLIENTE_POS_DEFECTO, registrarVenta } from '../ventas/venta';
import { contarPendientesNube } from '../empresas/nube';
import { actualizarProducto } from '../catalogo/menu-admin';
import { edicionProducto } from '../catalogo/testing/semillas';
import { anularFactura } from '../ventas/facturas';
import {
  BORRADO_BLOQUEADO,
  DEMO_EN_EMPRESA_NUBE,
  DEMO_YA_CARGADA,
  FACTURAS_DEMO,
  admiteDatosDemo,
  borrarDatosDemo,
  cargarDatosDemo,
  productosDemo,
} from './demo';

// 20:30 in Bogotá is already the next day in UTC.
const AHORA = new Date('2025-03-10T20:30:00-05:00');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
});
afterEach(() => vi.useRealTimers());

async function contar(h: DbHandle, tabla: string, empresaId: number): Promise<number> {
  const [fila] = await h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${tabla} WHERE empresa_id = $1`, [empresaId]);
  return Number(fila.n);
}

async function otraEmpresa(h: DbHandle, vertical = 'retail'): Promise<number> {
  const r = await h.execute(
    "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio, subtipo_negocio) VALUES ('800111222', 'Otra SAS', 'comun', $1, $1)",
    [vertical],
  );
  return Number(r.lastInsertId);
}

describe('cargarDatosDemo', () => {
  let e: Escenario;

  it('fills a restaurant: catalogue, customers, five accepted invoices on its own demo range, expenses, employees and tables', async () => {
    e = await escenario({ tipoNegocio: 'restaurante' });
    const resultado = await cargarDatosDemo(e.ctx());
    expect(resultado).toEqual({ productos: 8, clientes: 3, facturas: 5, gastos: 4, empleados: 2 });

    const productos = await e.h.select<{ codigo: string; inventariable: number; stock: number }>(
      'SELECT codigo, inventariable, stock FROM producto WHERE empresa_id = $1 ORDER BY id',
      [e.empresaId],
    );
    expect(productos[0]).toEqual({ codigo: `${e.empresaId}-PLA001`, inventariable: 0, stock: 0 });
    expect(productos).toHaveLength(8);

    const facturas = await e.h.select(
      'SELECT numero, prefijo, consecutivo, fecha, subtotal, impuestos_total, total, estado_dian, forma_pago, cufe FROM factura WHERE empresa_id = $1 ORDER BY id',
      [e.empresaId],
    );
    expect(facturas.map((f) => f.numero)).toEqual(['DEMO-1', 'DEMO-2', 'DEMO-3', 'DEMO-4', 'DEMO-5']);
    expect(facturas[0]).toEqual({
      numero: 'DEMO-1',
      prefijo: 'DEMO-',
      consecutivo: 1,
      fecha: '2025-03-11 01:30:00',
      subtotal: 204000,
      impuestos_total: 10200,
      total: 214200,
      estado_dian: 'aceptada',
      forma_pago: 'contado',
      cufe: 'MOCK-CUFE-DEMO-1',
    });
    // One local calendar day back, same local time, in the form the database writes.
    expect(facturas[1].fecha).toBe('2025-03-10 01:30:00');
    expect(await contar(e.h, 'cliente', e.empresaId)).toBe(3);
    expect(await contar(e.h, 'mesa', e.empresaId)).toBe(6);

    // The demo invoices take no number from it: the first real sale is SETP1.
    const [rango] = await e.h.select(
      'SELECT prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual FROM resolucion_dian WHERE empresa_id = $1',
      [e.empresaId],
    );
    expect(rango).toEqual({
      prefijo: 'SETP',
      numero_resolucion: '18760000001-DEMO',
      fecha_resolucion: '2025-03-10',
      desde: 1,
      hasta: 5000,
      consecutivo_actual: 0,
    });

    const gastos = await e.h.select('SELECT fecha, categoria, total FROM gasto WHERE empresa_id = $1 ORDER BY id', [e.empresaId]);
    expect(gastos.map((g) => [g.fecha, g.categoria, g.total])).toEqual([
      // Calendar days back from the shop's 10 March, though UTC is already on the 11th.
      ['2025-03-08', 'inventario', 535500],
      ['2025-03-05', 'arriendo', 1447500],
      ['2025-03-02', 'servicios publicos', 189000],
      ['2025-02-26', 'transporte', 80000],
    ]);
    const empleados = await e.h.select('SELECT cargo, fecha_ingreso FROM empleado WHERE empresa_id = $1 ORDER BY id', [e.empresaId]);
    expect(empleados).toEqual([
      { cargo: 'Cajera', fecha_ingreso: '2024-12-10' },
      { cargo: 'Vendedor', fecha_ingreso: '2024-12-10' },
    ]);
  });

  it('refuses a second load at the product codes and writes nothing more', async () => {
    e = await escenario({ tipoNegocio: 'restaurante' });
    await cargarDatosDemo(e.ctx());
    await expect(cargarDatosDemo(e.ctx())).rejects.toThrow(DEMO_YA_CARGADA);
    expect(await contar(e.h, 'producto', e.empresaId)).toBe(8);
    expect(await contar(e.h, 'factura', e.empresaId)).toBe(5);
    expect(await contar(e.h, 'mesa', e.empresaId)).toBe(6);
  });

  it('leaves an active numbering range untouched and writes no range of its own', async () => {
    e = await escenario();
    await e.h.execute(
      `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
       VALUES ($1, 'FE', '18764000000001', '2025-01-01', 1, 1000, 37)`,
      [e.empresaId],
    );
    await cargarDatosDemo(e.ctx());
    const rangos = await e.h.select('SELECT numero_resolucion, consecutivo_actual FROM resolucion_dian');
    expect(rangos).toEqual([{ numero_resolucion: '18764000000001', consecutivo_actual: 37 }]);
  });

  it('takes no number a real range can give: the first real sale after it succeeds', async () => {
    e = await escenario();
    await e.h.execute(
      `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, activa)
       VALUES ($1, '', '18764000000002', '2025-01-01', 1, 1000, 0, 1)`,
      [e.empresaId],
    );
    await cargarDatosDemo(e.ctx());
    const [producto] = await e.h.select<{ id: number }>('SELECT id FROM producto WHERE empresa_id = $1 ORDER BY id LIMIT 1', [e.empresaId]);
    const venta = await registrarVenta(e.ctx(), {
      carrito: [
        { uid: 'a', producto_id: producto.id, nombre: 'Arroz', cantidad: 1, precio_unitario: 1000, iva_tarifa: 0, stock: 0, inventariable: 0, descuento_pct: 0, categoria: null },
      ],
      ivaIncluido: true,
      cliente: CLIENTE_POS_DEFECTO,
      medioPago: 'efectivo',
      dividir: false,
      pagos: [],
      diasCredito: 30,
      nota: '',
    });
    expect(venta.numero).toBe('1');
    // Paid at once, the demo sales carry their payment, dated as the sale.
    expect(
      await e.h.select("SELECT f.numero, p.medio, p.monto = f.total AS completo, p.fecha = f.fecha AS misma_fecha FROM pago p JOIN factura f ON f.id = p.factura_id WHERE f.numero LIKE 'DEMO-%' ORDER BY f.id"),
    ).toEqual(
      FACTURAS_DEMO.map((f, i) => ({ numero: `DEMO-${i + 1}`, medio: f.medio, completo: 1, misma_fecha: 1 })),
    );
  });

  it('lowers the stock of stocked goods only', async () => {
    e = await escenario();
    await cargarDatosDemo(e.ctx(), { vertical: 'tienda_barrio' });
    const stock = await e.h.select<{ codigo: string; stock: number }>(
      'SELECT codigo, stock FROM producto WHERE empresa_id = $1 ORDER BY id',
      [e.empresaId],
    );
    // Starting stock less what the five invoices sell of each item; the service keeps 0.
    expect(stock.map((p) => p.stock)).toEqual([45 - 25, 22 - 6, 38 - 12, 15 - 2, 28 - 2, 60 - 3, 18 - 4, 0]);
  });

  it('for the servicios vertical skips the lines of items it does not have, and an invoice left empty', async () => {
    e = await escenario({ tipoNegocio: 'servicios' });
    const resultado = await cargarDatosDemo(e.ctx());
    expect(resultado).toMatchObject({ productos: 6, facturas: 4 });
    const lineas = await e.h.select<{ numero: string; n: number }>(
      'SELECT f.numero, COUNT(i.id) AS n FROM factura f JOIN factura_item i ON i.factura_id = f.id WHERE f.empresa_id = $1 GROUP BY f.id ORDER BY f.id',
      [e.empresaId],
    );
    expect(lineas.map((l) => [l.numero, l.n])).toEqual([['DEMO-1', 2], ['DEMO-2', 2], ['DEMO-3', 2], ['DEMO-4', 3]]);
    expect(await contar(e.h, 'mesa', e.empresaId)).toBe(0);
  });

  it('writes no tables for a restaurant that already has some', async () => {
    e = await escenario({ tipoNegocio: 'restaurante' });
    await e.h.execute("INSERT INTO mesa (empresa_id, nombre) VALUES ($1, 'La única')", [e.empresaId]);
    await cargarDatosDemo(e.ctx());
    expect(await contar(e.h, 'mesa', e.empresaId)).toBe(1);
  });

  it('leaves nothing half loaded when a statement fails', async () => {
    e = await escenario();
    // An employee with the document of the first sample employee makes the load fail near its end.
    await e.h.execute(
      `INSERT INTO empleado (tipo_documento, numero_documento, nombres, apellidos, fecha_ingreso, tipo_contrato, salario_base, empresa_id)
       VALUES ('CC', '1012345678', 'Ya', 'Existe', '2024-01-01', 'indefinido', 1, $1)`,
      [e.empresaId],
    );
    await expect(cargarDatosDemo(e.ctx())).rejects.toThrow();
    for (const tabla of ['producto', 'cliente', 'factura', 'gasto', 'resolucion_dian']) {
      expect(await contar(e.h, tabla, e.empresaId)).toBe(0);
    }
  });

  it('is refused to a cashier before anything is written', async () => {
    e = await escenario();
    await expect(cargarDatosDemo(e.ctx('cajero'))).rejects.toThrow(SIN_PERMISO);
    expect(await contar(e.h, 'producto', e.empresaId)).toBe(0);
  });

  it('loads into two companies, each with its own codes and numbers', async () => {
    e = await escenario();
    const otra = await otraEmpresa(e.h);
    await cargarDatosDemo(e.ctx());
    await cargarDatosDemo(e.ctx(), { empresaId: otra });
    expect(await contar(e.h, 'factura', otra)).toBe(5);
    const [p] = await e.h.select<{ codigo: string }>('SELECT codigo FROM producto WHERE empresa_id = $1 ORDER BY id LIMIT 1', [otra]);
    expect(p.codigo).toBe(`${otra}-FER001`);
    // The first company's demo range is active: the second load files none and leaves it alone.
    const rangos = await e.h.select('SELECT empresa_id, consecutivo_actual FROM resolucion_dian');
    expect(rangos).toEqual([{ empresa_id: e.empresaId, consecutivo_actual: 0 }]);
  });
});

describe('sample data and the cloud', () => {
  let e: Escenario;

  it('is refused to a company linked to a cloud company before anything is written', async () => {
    e = await escenario();
    await e.h.execute("UPDATE empresa SET cloud_id = 'emp-nube' WHERE id = $1", [e.empresaId]);
    await expect(cargarDatosDemo(e.ctx())).rejects.toThrow(DEMO_EN_EMPRESA_NUBE);
    for (const tabla of ['producto', 'cliente', 'factura', 'gasto', 'empleado', 'resolucion_dian']) {
      expect([tabla, await contar(e.h, tabla, e.empresaId)]).toEqual([tabla, 0]);
    }
  });

  it.each([
    [{ cloud_id: 'emp-nube' }, false],
    [{ cloud_id: null }, true],
    [{ cloud_id: '' }, true],
    [null, true],
  ])('is offered to %j: %s', (empresa, ofrecida) => {
    expect(admiteDatosDemo(empresa)).toBe(ofrecida);
  });

  it('never waits to go up, not even once its rows are edited or sold from', async () => {
    e = await escenario();
    await cargarDatosDemo(e.ctx());
    expect(await contarPendientesNube(e.h, e.empresaId)).toBe(0);

    const [p] = await e.h.select<{ id: number; codigo: string }>('SELECT id, codigo FROM producto WHERE empresa_id = $1 ORDER BY id LIMIT 1', [
      e.empresaId,
    ]);
    await actualizarProducto(
      e.ctx(),
      p.id,
      await edicionProducto(e.h, p.id, {
        codigo: p.codigo,
        nombre: 'Otro nombre',
        descripcion: null,
        precio_venta: 1,
        costo: 0,
        categoria_menu: null,
        iva_id: null,
        activo: true,
      }),
    );
    const [f] = await e.h.select<{ id: number }>('SELECT id FROM factura WHERE empresa_id = $1 ORDER BY id LIMIT 1', [e.empresaId]);
    await anularFactura(e.ctx(), f.id);
    expect(await contarPendientesNube(e.h, e.empresaId)).toBe(0);
    const marcas = await e.h.select<{ m: number }>(
      `SELECT cloud_synced AS m FROM producto WHERE empresa_id = $1 UNION ALL SELECT cloud_synced FROM cliente WHERE empresa_id = $1
       UNION ALL SELECT cloud_synced FROM factura WHERE empresa_id = $1 UNION ALL SELECT cloud_synced FROM gasto WHERE empresa_id = $1`,
      [e.empresaId],
    );
    expect(new Set(marcas.map((f) => f.m))).toEqual(new Set([4]));
  });
});

describe('productosDemo', () => {
  it.each([
    ['restaurante', 8, 'Bandeja Paisa', 2],
    ['retail', 8, 'Martillo carpintero 16oz', 1],
    ['servicios', 6, 'Asesoría contable mensual', null],
    ['general', 8, 'Arroz blanco x libra', 2],
    ['otra cosa', 8, 'Arroz blanco x libra', 2],
  ])('%s: %i items, first %s with VAT id %s', (vertical, n, primero, iva) => {
    const catalogo = productosDemo(vertical, 1, 2);
    expect(catalogo).toHaveLength(n);
    expect(catalogo[0]).toMatchObject({ nombre: primero, ivaId: iva });
  });
});

describe('borrarDatosDemo', () => {
  it("clears the active company's business rows only, keeps companies, settings, users and range counters", async () => {
    const e = await escenario();
    const otra = await otraEmpresa(e.h);
    await cargarDatosDemo(e.ctx());
    await cargarDatosDemo(e.ctx(), { empresaId: otra });
    await e.h.execute(
      "INSERT INTO pago (factura_id, medio, monto) SELECT id, 'efectivo', total FROM factura WHERE empresa_id = $1",
      [e.empresaId],
    );

    await borrarDatosDemo(e.ctx());

    for (const tabla of ['producto', 'cliente', 'factura', 'gasto', 'empleado']) {
      expect(await contar(e.h, tabla, e.empresaId)).toBe(0);
      expect(await contar(e.h, tabla, otra)).toBeGreaterThan(0);
    }
    const [pagos] = await e.h.select<{ n: number }>(
      'SELECT COUNT(*) AS n FROM pago p LEFT JOIN factura f ON f.id = p.factura_id WHERE f.empresa_id IS NOT $1',
      [otra],
    );
    expect(pagos.n).toBe(0);
    const [items] = await e.h.select<{ n: number }>(
      'SELECT COUNT(*) AS n FROM factura_item i JOIN factura f ON f.id = i.factura_id WHERE f.empresa_id = $1',
      [otra],
    );
    expect(items.n).toBeGreaterThan(0);
    const rangos = await e.h.select('SELECT empresa_id, consecutivo_actual FROM resolucion_dian ORDER BY empresa_id');
    expect(rangos).toEqual([{ empresa_id: e.empresaId, consecutivo_actual: 0 }]);
    const [empresas] = await e.h.select<{ n: number }>('SELECT COUNT(*) AS n FROM empresa');
    expect(empresas.n).toBe(2);
    expect((await e.h.select('SELECT valor FROM configuracion WHERE clave = $1', ['factus_enabled'])).length).toBe(1);
  });

  it('reports a failure and deletes nothing when a row outside the wipe still uses a product', async () => {
    const e = await escenario({ tipoNegocio: 'restaurante' });
    await cargarDatosDemo(e.ctx());
    const { lastInsertId } = await e.h.execute("INSERT INTO orden (empresa_id, tipo) VALUES ($1, 'llevar')", [e.empresaId]);
    await e.h.execute(
      "INSERT INTO orden_item (orden_id, producto_id, descripcion) SELECT $1, id, nombre FROM producto WHERE empresa_id = $2 LIMIT 1",
      [lastInsertId, e.empresaId],
    );
    await expect(borrarDatosDemo(e.ctx())).rejects.toThrow(BORRADO_BLOQUEADO);
    expect(await contar(e.h, 'factura', e.empresaId)).toBe(5);
    expect(await contar(e.h, 'empleado', e.empresaId)).toBe(2);
  });

  it('is refused to a cashier', async () => {
    const e = await escenario();
    await cargarDatosDemo(e.ctx());
    await expect(borrarDatosDemo(e.ctx('cajero'))).rejects.toThrow(SIN_PERMISO);
    expect(await contar(e.h, 'producto', e.empresaId)).toBe(8);
  });
});
