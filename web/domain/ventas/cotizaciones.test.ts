import { beforeEach, describe, expect, it } from 'vitest';
import { REGISTRO_LOCAL } from './cola-dian';
import { setConfig } from '../ajustes/configuracion';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  agregarProductoACotizacion,
  cambiarEstadoCotizacion,
  cantidadDeCampo,
  convertirCotizacionEnFactura,
  crearCotizacion,
  eliminarCotizacion,
  formatoNumeroCotizacion,
  listarCotizaciones,
  listarProductosCotizables,
  obtenerCotizacion,
  siguienteNumeroCotizacion,
  type LineaNuevaCotizacion,
  type ProductoCotizable,
} from './cotizaciones';
import { SOLO_ESCRITORIO } from './factus';
import { crearResolucion, obtenerResolucionActiva, SIN_RESOLUCION_ACTIVA } from './resolucion';
import { diaTienda } from '../tiempoDePrueba';

let e: Escenario;
const IVA19 = 1;

beforeEach(async () => {
  e = await escenario();
});

async function resolucion() {
  await crearResolucion(e.ctx(), {
    prefijo: 'SETP',
    numero_resolucion: '18760000001',
    fecha_resolucion: diaTienda(-30),
    desde: 1,
    hasta: 5000,
    vigencia_meses: 24,
    activa: true,
  });
}

async function producto(nombre: string, precio: number, cambios: { stock?: number; inventariable?: number } = {}) {
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, empresa_id)
     VALUES ($1, 'producto', $2, $3, $4, $5, $6)`,
    [nombre, precio, IVA19, cambios.stock ?? 10, cambios.inventariable ?? 1, e.empresaId],
  );
  return Number(lastInsertId);
}

const linea = (producto_id: number | null, cambios: Partial<LineaNuevaCotizacion> = {}): LineaNuevaCotizacion => ({
  producto_id,
  descripcion: 'Café',
  cantidad: 1,
  precio_unitario: 10000,
  iva_tarifa: 19,
  ...cambios,
});

const crear = (lineas: LineaNuevaCotizacion[], cambios = {}, ctx = e.ctx()) =>
  crearCotizacion(ctx, { cliente_id: null, lineas, ...cambios });
const convertir = (id: number, ctx = e.ctx()) => convertirCotizacionEnFactura(ctx, id, null);
const uno = async <T>(sql: string, params: unknown[] = []) => (await e.h.select<T>(sql, params as never[]))[0];
const contar = async (tabla: string) => Number((await uno<{ n: number }>(`SELECT COUNT(*) AS n FROM ${tabla}`)).n);
const stock = async (id: number) => Number((await uno<{ stock: number }>('SELECT stock FROM producto WHERE id = $1', [id])).stock);

describe('quote numbers', () => {
  it.each([
    [1, 'COT-0001'],
    [10, 'COT-0010'],
    [12, 'COT-0012'],
    [10000, 'COT-10000'],
  ])('%i is written %s', (n, texto) => {
    expect(formatoNumeroCotizacion(n)).toBe(texto);
  });

  it('counts per company and, after a deletion, goes on from the highest number kept', async () => {
    expect(await siguienteNumeroCotizacion(e.h, e.empresaId)).toBe('COT-0001');
    const ids = [await crear([linea(null)]), await crear([linea(null)]), await crear([linea(null)])];
    await eliminarCotizacion(e.ctx(), ids[1]);
    expect(await siguienteNumeroCotizacion(e.h, e.empresaId)).toBe('COT-0004');
    await crear([linea(null)]);
    const numeros = (await listarCotizaciones(e.h, e.empresaId)).map((q) => q.numero).sort();
    expect(numeros).toEqual(['COT-0001', 'COT-0003', 'COT-0004']);

    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('800', 'Otra', 'comun', 'general')",
    );
    expect(await siguienteNumeroCotizacion(e.h, Number(lastInsertId))).toBe('COT-0001');
  });
});

describe('the editor rules', () => {
  const cafe: ProductoCotizable = { id: 7, nombre: 'Café', precio_venta: 10000, inventariable: 1, iva_tarifa: 19 };
  const pan: ProductoCotizable = { id: 8, nombre: 'Pan', precio_venta: 500, inventariable: 0, iva_tarifa: 0 };

  it('adds a product already quoted as one more unit of its line', () => {
    const lineas = agregarProductoACotizacion(agregarProductoACotizacion(agregarProductoACotizacion([], cafe), pan), cafe);
    expect(lineas).toEqual([
      { producto_id: 7, descripcion: 'Café', cantidad: 2, precio_unitario: 10000, iva_tarifa: 19, inventariable: 1 },
      { producto_id: 8, descripcion: 'Pan', cantidad: 1, precio_unitario: 500, iva_tarifa: 0, inventariable: 0 },
    ]);
  });

  it.each([
    ['', 1],
    ['0', 1],
    ['0.5', 1],
    ['-3', 1],
    ['abc', 1],
    ['1', 1],
    ['2.5', 2.5],
    ['12', 12],
  ])('a quantity field "%s" gives %d', (texto, cantidad) => {
    expect(cantidadDeCampo(texto)).toBe(cantidad);
  });
});

describe('crearCotizacion', () => {
  it('stores the line maths of the price before VAT, whatever the VAT-inclusive setting says', async () => {
    await setConfig(e.h, 'precios_incluyen_iva', '1');
    const id = await crear([linea(null)], { notas: '  Entrega en 3 días  ', fecha_vencimiento: '2020-01-31' });
    const q = await obtenerCotizacion(e.h, e.empresaId, id);
    expect(q).toMatchObject({
      numero: 'COT-0001',
      estado: 'borrador',
      subtotal: 10000,
      descuento_total: 0,
      impuestos_total: 1900,
      total: 11900,
      notas: 'Entrega en 3 días',
      fecha_vencimiento: '2020-01-31',
      cliente: null,
      factura_id: null,
    });
    expect(q?.fecha).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(q?.items).toEqual([
      expect.objectContaining({ descripcion: 'Café', cantidad: 1, precio_unitario: 10000, iva_valor: 1900, subtotal: 10000, total: 11900 }),
    ]);
  });

  it('honours a discount another caller passes, keeps a given date, and stores empty notes as null', async () => {
    const id = await crear([linea(null, { descuento_pct: 10, cantidad: 2 })], { notas: '   ', fecha: '2025-06-01 12:00:00' });
    const q = await obtenerCotizacion(e.h, e.empresaId, id);
    expect(q).toMatchObject({ fecha: '2025-06-01 12:00:00', notas: null, subtotal: 18000, descuento_total: 2000, impuestos_total: 3420, total: 21420 });
  });

  it('refuses a quote without lines, and a role without the quotes permission', async () => {
    await expect(crear([])).rejects.toThrow('La cotización no tiene líneas');
    await expect(crear([linea(null)], {}, e.ctx('solo_lectura'))).rejects.toThrow(SIN_PERMISO);
    expect(await contar('cotizacion')).toBe(0);
  });

  it('lists the products for sale (not an unpriced stock item) by name with their VAT rate, 0 without one', async () => {
    await producto('Zanahoria', 100);
    await e.h.execute("INSERT INTO producto (nombre, tipo, precio_venta, iva_id, empresa_id) VALUES ('Agua', 'producto', 2000, NULL, $1)", [e.empresaId]);
    await e.h.execute("INSERT INTO producto (nombre, tipo, precio_venta, activo, empresa_id) VALUES ('Viejo', 'producto', 1, 0, $1)", [e.empresaId]);
    await e.h.execute("INSERT INTO producto (nombre, tipo, precio_venta, empresa_id) VALUES ('Carne de res', 'producto', 0, $1)", [e.empresaId]);
    const lista = await listarProductosCotizables(e.h, e.empresaId);
    expect(lista.map((p) => [p.nombre, p.iva_tarifa])).toEqual([
      ['Agua', 0],
      ['Zanahoria', 19],
    ]);
  });
});

describe('cambiarEstadoCotizacion', () => {
  it('marks a quote sent, but never touches a converted one nor sets "facturada" by hand', async () => {
    await resolucion();
    const id = await crear([linea(null)]);
    await cambiarEstadoCotizacion(e.ctx(), id, 'enviada');
    expect((await obtenerCotizacion(e.h, e.empresaId, id))?.estado).toBe('enviada');
    await expect(cambiarEstadoCotizacion(e.ctx(), id, 'facturada')).rejects.toThrow(/facturada al convertirla/);
    await convertir(id);
    await expect(cambiarEstadoCotizacion(e.ctx(), id, 'borrador')).rejects.toThrow('La cotización COT-0001 ya fue facturada');
    expect((await obtenerCotizacion(e.h, e.empresaId, id))?.estado).toBe('facturada');
  });
});

describe('convertirCotizacionEnFactura', () => {
  beforeEach(resolucion);

  it('writes the invoice with the stored amounts, lowers stock with its movement, and is accepted locally with e-invoicing off', async () => {
    const cafe = await producto('Café', 10000, { stock: 10 });
    const servicio = await producto('Instalación', 50000, { stock: 0, inventariable: 0 });
    await e.h.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana', $1)", [e.empresaId]);
    const id = await crear(
      [
        linea(cafe, { cantidad: 2.5 }),
        linea(servicio, { descripcion: 'Instalación', precio_unitario: 50000 }),
        linea(null, { descripcion: 'Flete', precio_unitario: 1000, iva_tarifa: 0 }),
      ],
      { cliente_id: 1, notas: 'Pago a 30 días' },
    );
    const r = await convertir(id);
    expect(r.emision).toMatchObject({ enviando: false, resultado: { ok: true, msg: REGISTRO_LOCAL, local: true } });
    expect(r.emision.enviando ? null : r.emision.resultado.cufe).toMatch(/^LOCAL-[0-9A-Z]{8}$/);

    const f = await uno<Record<string, unknown>>('SELECT * FROM factura WHERE id = $1', [r.facturaId]);
    expect(f).toMatchObject({
      numero: 'SETP1',
      prefijo: 'SETP',
      consecutivo: 1,
      cliente_id: 1,
      forma_pago: 'contado',
      medio_pago: 'efectivo',
      subtotal: 76000,
      descuento_total: 0,
      impuestos_total: 14250,
      total: 90250,
      retenciones_total: 0,
      fecha_vencimiento: null,
      notas: 'Pago a 30 días',
      estado_dian: 'aceptada',
      empresa_id: e.empresaId,
    });
    const items = await e.h.select('SELECT descripcion, cantidad, subtotal, iva_valor, total FROM factura_item WHERE factura_id = $1 ORDER BY id', [r.facturaId]);
    expect(items).toEqual([
      { descripcion: 'Café', cantidad: 2.5, subtotal: 25000, iva_valor: 4750, total: 29750 },
      { descripcion: 'Instalación', cantidad: 1, subtotal: 50000, iva_valor: 9500, total: 59500 },
      { descripcion: 'Flete', cantidad: 1, subtotal: 1000, iva_valor: 0, total: 1000 },
    ]);
    expect(await stock(cafe)).toBe(7.5);
    expect(await stock(servicio)).toBe(0);
    expect(await e.h.select('SELECT producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas FROM movimiento_inventario')).toEqual([
      {
        producto_id: cafe,
        tipo: 'salida',
        cantidad: 2.5,
        costo_unit: 0,
        origen_tipo: 'factura',
        origen_id: r.facturaId,
        notas: 'Venta factura SETP1 (cotización COT-0001)',
      },
    ]);
    expect(await obtenerCotizacion(e.h, e.empresaId, id)).toMatchObject({ estado: 'facturada', factura_id: r.facturaId });
    // Paid at once: its payment is written with it.
    expect(await e.h.select('SELECT factura_id, medio, monto, notas FROM pago')).toEqual([
      { factura_id: r.facturaId, medio: 'efectivo', monto: expect.any(Number), notas: 'Venta SETP1' },
    ]);
  });

  it('refuses a second conversion and writes nothing', async () => {
    const id = await crear([linea(null)]);
    await convertir(id);
    await expect(convertir(id)).rejects.toThrow('La cotización COT-0001 ya fue facturada');
    expect(await contar('factura')).toBe(1);
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(1);
  });

  it('gives one invoice for two conversions started together', async () => {
    const cafe = await producto('Café', 10000, { stock: 10 });
    const id = await crear([linea(cafe)]);
    const resultados = await Promise.allSettled([convertir(id), convertir(id)]);
    expect(resultados.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    const rechazo = resultados.find((r) => r.status === 'rejected') as PromiseRejectedResult;
    expect((rechazo.reason as Error).message).toBe('La cotización COT-0001 ya fue facturada');
    expect(await contar('factura')).toBe(1);
    expect(await stock(cafe)).toBe(9);
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(1);
  });

  it('leaves neither invoice, number, stock nor claim when a write fails part-way', async () => {
    const cafe = await producto('Café', 10000, { stock: 10 });
    const id = await crear([linea(cafe)]);
    // An invoice already holds the next number: the insert of the new one clashes.
    await e.h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, estado_dian, empresa_id) VALUES ('SETP1', 'SETP', 1, datetime('now'), 'aceptada', $1)",
      [e.empresaId],
    );
    await expect(convertir(id)).rejects.toThrow(/UNIQUE/);
    expect(await contar('factura')).toBe(1);
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(0);
    expect(await stock(cafe)).toBe(10);
    expect(await contar('movimiento_inventario')).toBe(0);
    expect(await obtenerCotizacion(e.h, e.empresaId, id)).toMatchObject({ estado: 'borrador', factura_id: null });
  });

  it('stops with the reservation message and keeps the quote as it was without an active resolution', async () => {
    await e.h.execute('UPDATE resolucion_dian SET activa = 0');
    const id = await crear([linea(null)]);
    await cambiarEstadoCotizacion(e.ctx(), id, 'enviada');
    await expect(convertir(id)).rejects.toThrow(SIN_RESOLUCION_ACTIVA);
    expect(await obtenerCotizacion(e.h, e.empresaId, id)).toMatchObject({ estado: 'enviada', factura_id: null });
    expect(await contar('factura')).toBe(0);
  });

  it('with e-invoicing on outside the desktop window, leaves the invoice pending and says why', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const id = await crear([linea(null)]);
    const r = await convertir(id);
    expect(r).toMatchObject({ numero: 'SETP1', emision: { enviando: false, resultado: { ok: false, msg: SOLO_ESCRITORIO } } });
    expect(await uno('SELECT estado_dian, cufe FROM factura WHERE id = $1', [r.facturaId])).toEqual({ estado_dian: 'pendiente', cufe: null });
    expect((await obtenerCotizacion(e.h, e.empresaId, id))?.estado).toBe('facturada');
  });

  it('answers once the invoice is written, without waiting for a provider that does not answer', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const id = await crear([linea(null)]);
    // The provider takes the invoice and answers only when told to.
    let llamado = (_responder: () => void) => {};
    const enviada = new Promise<() => void>((resolve) => (llamado = resolve));
    const invocar = () =>
      new Promise<unknown>((resolve) => llamado(() => resolve({ status: 'OK', message: '', data: { bill: { cufe: 'CUFE-Q' } } })));
    const r = await convertirCotizacionEnFactura(e.ctx(), id, invocar);
    expect(r).toMatchObject({ numero: 'SETP1', emision: { enviando: true } });
    expect((await obtenerCotizacion(e.h, e.empresaId, id))?.estado).toBe('facturada');
    expect(await uno('SELECT estado_dian FROM factura WHERE id = $1', [r.facturaId])).toEqual({ estado_dian: 'pendiente' });
    (await enviada)();
    expect(await r.emision.resultado).toMatchObject({ ok: true, cufe: 'CUFE-Q' });
    expect(await uno('SELECT estado_dian, cufe FROM factura WHERE id = $1', [r.facturaId])).toEqual({ estado_dian: 'aceptada', cufe: 'CUFE-Q' });
  });

  it('needs the sales permission as well, and finds only the active company quotes', async () => {
    const id = await crear([linea(null)]);
    await expect(convertir(id, e.ctx('contador'))).rejects.toThrow(SIN_PERMISO);
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('800', 'Otra', 'comun', 'general')",
    );
    await expect(convertir(id, e.ctx('admin', { empresaId: Number(lastInsertId) }))).rejects.toThrow('Cotización no encontrada');
    expect(await contar('factura')).toBe(0);
  });

  it('refuses a quote without lines', async () => {
    const id = await crear([linea(null)]);
    await e.h.execute('DELETE FROM cotizacion_item');
    await expect(convertir(id)).rejects.toThrow('La cotización no tiene líneas');
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(0);
  });
});
