import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { setConfig } from '../ajustes/configuracion';
import { abrirTurno } from '../caja/caja';
import { SIN_EMPRESA_ACTIVA, SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { avisoEmision, desenlaceEmision, ENVIO_EN_CURSO, fraseEmision, REGISTRO_LOCAL, YA_LA_TENIA } from './cola-dian';
import { crearResolucion, obtenerResolucionActiva } from './resolucion';
import {
  buscarClientesPos,
  cobrarVenta,
  crearClienteRapido,
  CLIENTE_POS_DEFECTO,
  guardarCategoriasPos,
  leerPosConfig,
  listarMasVendidos,
  listarProductosPos,
  obtenerEstadisticasPos,
  pagosARegistrar,
  productoNoVendible,
  registrarVenta,
  sugerirMontosEfectivo,
  categoriasVisibles,
  type LineaCarrito,
  type ResultadoCobro,
  type VentaPos,
} from './venta';
import { diaTienda } from '../tiempoDePrueba';

let e: Escenario;
const IVA19 = 1;
const IVA0 = 3;

beforeEach(async () => {
  e = await escenario();
  await crearResolucion(e.ctx(), {
    prefijo: 'SETP',
    numero_resolucion: '18760000001',
    fecha_resolucion: diaTienda(-30),
    desde: 1,
    hasta: 5000,
    vigencia_meses: 24,
    activa: true,
  });
});

async function producto(
  nombre: string,
  precio: number,
  cambios: { iva?: number | null; stock?: number; inventariable?: number; categoria?: string | null; codigo?: string } = {},
): Promise<number> {
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, codigo, empresa_id)
     VALUES ($1, 'producto', $2, $3, $4, $5, $6, $7, $8)`,
    [
      nombre,
      precio,
      cambios.iva === undefined ? IVA19 : cambios.iva,
      cambios.stock ?? 10,
      cambios.inventariable ?? 1,
      cambios.categoria ?? null,
      cambios.codigo ?? null,
      e.empresaId,
    ],
  );
  return Number(lastInsertId);
}

function linea(productoId: number, precio: number, cambios: Partial<LineaCarrito> = {}): LineaCarrito {
  return {
    uid: `u${productoId}-${Math.random()}`,
    producto_id: productoId,
    nombre: 'Café',
    cantidad: 1,
    precio_unitario: precio,
    iva_tarifa: 19,
    stock: 10,
    inventariable: 1,
    descuento_pct: 0,
    categoria: null,
    ...cambios,
  };
}

function venta(carrito: LineaCarrito[], cambios: Partial<VentaPos> = {}): VentaPos {
  return {
    carrito,
    ivaIncluido: true,
    cliente: CLIENTE_POS_DEFECTO,
    medioPago: 'efectivo',
    dividir: false,
    pagos: [],
    diasCredito: 30,
    nota: '',
    ...cambios,
  };
}

const cobrar = (v: VentaPos, ctx = e.ctx()) => cobrarVenta(ctx, v, { dianEnabled: false, invocar: null });

async function registrada(r: Promise<ResultadoCobro>) {
  const resultado = await r;
  if (resultado.tipo !== 'registrada') throw new Error(`esperaba una venta registrada, no ${resultado.tipo}`);
  return resultado;
}

const contar = async (tabla: string) =>
  Number((await e.h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${tabla}`))[0].n);
const consecutivo = async () => (await obtenerResolucionActiva(e.h))?.consecutivo_actual;
const filas = <T>(sql: string, params: unknown[] = []) => e.h.select<T>(sql, params as never[]);

describe('cobrarVenta records the sale', () => {
  it('with VAT-inclusive prices: unrounded base, stock, movement and one cash payment for the total', async () => {
    const cafe = await producto('Café', 10000);
    const r = await registrada(cobrar(venta([linea(cafe, 10000)], { nota: '  sin azúcar  ' })));
    expect(r).toMatchObject({ numero: 'SETP1', total: 10000, emision: null });
    const [f] = await filas<Record<string, unknown>>('SELECT * FROM factura WHERE id = $1', [r.facturaId]);
    expect(f).toMatchObject({
      numero: 'SETP1',
      prefijo: 'SETP',
      consecutivo: 1,
      fecha_vencimiento: null,
      cliente_id: null,
      forma_pago: 'contado',
      medio_pago: 'efectivo',
      subtotal: 8403.36,
      descuento_total: 0,
      impuestos_total: 1596.64,
      retenciones_total: 0,
      total: 10000,
      notas: 'sin azúcar',
      estado_dian: 'pendiente',
      empresa_id: e.empresaId,
      intentos_dian: 0,
      cloud_synced: 0,
    });
    expect(await filas('SELECT descripcion, cantidad, precio_unitario, iva_valor, subtotal, total FROM factura_item')).toEqual([
      { descripcion: 'Café', cantidad: 1, precio_unitario: 8403.361344537816, iva_valor: 1596.64, subtotal: 8403.36, total: 10000 },
    ]);
    expect(await filas('SELECT stock FROM producto WHERE id = $1', [cafe])).toEqual([{ stock: 9 }]);
    expect(
      await filas('SELECT producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas FROM movimiento_inventario'),
    ).toEqual([
      {
        producto_id: cafe,
        tipo: 'salida',
        cantidad: 1,
        costo_unit: 0,
        origen_tipo: 'factura',
        origen_id: r.facturaId,
        notas: 'Venta factura SETP1',
      },
    ]);
    expect(await filas('SELECT medio, monto, referencia, notas FROM pago')).toEqual([
      { medio: 'efectivo', monto: 10000, referencia: null, notas: 'Venta SETP1' },
    ]);
  });

  it.each([
    [true, 3, { subtotal: 25210.08, impuestos_total: 4789.92, total: 30000 }],
    [false, 1, { subtotal: 10000, impuestos_total: 1900, total: 11900 }],
  ])('VAT included %s, %d units', async (incluido, cantidad, totales) => {
    const cafe = await producto('Café', 10000);
    await setConfig(e.h, 'precios_incluyen_iva', incluido ? '1' : '0');
    const { ivaIncluido } = await leerPosConfig(e.h);
    const r = await registrada(cobrar(venta([linea(cafe, 10000, { cantidad })], { ivaIncluido })));
    expect((await filas('SELECT subtotal, impuestos_total, total FROM factura WHERE id = $1', [r.facturaId]))[0]).toEqual(
      totales,
    );
  });

  it('on credit: needs a customer, then stores the due date 30 days on and no payment', async () => {
    const cafe = await producto('Café', 10000);
    expect(await cobrar(venta([linea(cafe, 10000)], { medioPago: 'credito' }))).toEqual({ tipo: 'fiado-sin-cliente' });
    expect(await consecutivo()).toBe(0);

    const cliente = await crearClienteRapido(e.ctx(), { nombre: ' Ana ', tipo: 'CC', doc: '', email: '', tel: '' });
    const r = await registrada(cobrar(venta([linea(cafe, 10000)], { medioPago: 'credito', cliente })));
    const [f] = await filas<{ forma_pago: string; medio_pago: string; cliente_id: number; dias: number }>(
      `SELECT forma_pago, medio_pago, cliente_id, julianday(fecha_vencimiento) - julianday(fecha) AS dias
         FROM factura WHERE id = $1`,
      [r.facturaId],
    );
    expect(f).toEqual({ forma_pago: 'credito', medio_pago: 'credito', cliente_id: cliente.id, dias: 30 });
    expect(await contar('pago')).toBe(0);
  });

  it('a split short by 400 and a closed cash register write nothing and take no number', async () => {
    const grande = await producto('Mesa', 100000, { iva: IVA0 });
    const carrito = [linea(grande, 100000, { iva_tarifa: 0 })];
    const corto = venta(carrito, {
      dividir: true,
      pagos: [
        { medio: 'efectivo', monto: 60000 },
        { medio: 'tarjeta', monto: 39600 },
      ],
    });
    expect(await cobrar(corto)).toEqual({ tipo: 'falta-cubrir', restante: 400 });

    await setConfig(e.h, 'restricciones_caja', '1');
    expect(await cobrar(venta(carrito))).toEqual({ tipo: 'caja-cerrada' });
    // The closed register is told before the other guards.
    expect(await cobrar(corto)).toEqual({ tipo: 'caja-cerrada' });
    expect(await cobrar(venta(carrito, { medioPago: 'credito' }))).toEqual({ tipo: 'caja-cerrada' });
    expect(await cobrar(venta([]))).toEqual({ tipo: 'vacio' });
    expect(await consecutivo()).toBe(0);
    expect(await contar('factura')).toBe(0);
    expect(await filas('SELECT stock FROM producto WHERE id = $1', [grande])).toEqual([{ stock: 10 }]);

    // With the shift open the guard lets the sale through, under the first number.
    await abrirTurno(e.ctx(), 0);
    expect(await cobrar(venta(carrito, { medioPago: 'credito' }))).toEqual({ tipo: 'fiado-sin-cliente' });
    expect((await registrada(cobrar(venta(carrito)))).numero).toBe('SETP1');
  });

  it('with VAT-inclusive prices the invoice, its lines and its cash payment are what the customer paid', async () => {
    const martillo = await producto('Martillo', 25000);
    const tornillos = await producto('Tornillos', 8500);
    const r = await registrada(cobrar(venta([linea(martillo, 25000), linea(tornillos, 8500, { cantidad: 2 })])));
    expect(r.total).toBe(42000);
    expect(await filas('SELECT total FROM factura_item ORDER BY id')).toEqual([{ total: 25000 }, { total: 17000 }]);
    expect(await filas('SELECT subtotal + impuestos_total AS suma, total FROM factura')).toEqual([{ suma: 42000, total: 42000 }]);
    expect(await filas('SELECT medio, monto FROM pago')).toEqual([{ medio: 'efectivo', monto: 42000 }]);
  });

  it('a split within 0.5 passes, and an excess comes off the cash share', async () => {
    const grande = await producto('Mesa', 100000, { iva: IVA0 });
    const r = await registrada(
      cobrar(
        venta([linea(grande, 100000, { iva_tarifa: 0 })], {
          dividir: true,
          pagos: [
            { medio: 'efectivo', monto: 50000 },
            { medio: 'tarjeta', monto: 60000 },
            { medio: 'nequi', monto: 0 },
          ],
        }),
      ),
    );
    expect(await filas('SELECT medio, monto FROM pago WHERE factura_id = $1 ORDER BY id', [r.facturaId])).toEqual([
      { medio: 'efectivo', monto: 40000 },
      { medio: 'tarjeta', monto: 60000 },
    ]);
    expect((await filas<{ medio_pago: string }>('SELECT medio_pago FROM factura'))[0].medio_pago).toBe('mixto');
  });

  it('a failure at the second line leaves no rows, and the next sale takes the following number', async () => {
    const cafe = await producto('Café', 10000);
    // Past the charge's guards (which would refuse the missing product), straight to the writes.
    await expect(registrarVenta(e.ctx(), venta([linea(cafe, 10000), linea(9999, 500)]))).rejects.toThrow(/FOREIGN KEY/);
    expect(await contar('factura')).toBe(0);
    expect(await contar('factura_item')).toBe(0);
    expect(await contar('movimiento_inventario')).toBe(0);
    expect(await filas('SELECT stock FROM producto WHERE id = $1', [cafe])).toEqual([{ stock: 10 }]);
    expect(await consecutivo()).toBe(1);
    expect((await registrada(cobrar(venta([linea(cafe, 10000)])))).numero).toBe('SETP2');
  });

  it('names the chosen options in the description and charges their surcharges', async () => {
    const burger = await producto('Hamburguesa', 18000);
    const modificadores = [
      { grupo: 'Término', nombre: 'Medio', precio: 0 },
      { grupo: 'Extras', nombre: 'Extra queso', precio: 2000 },
    ];
    await registrada(
      cobrar(venta([linea(burger, 20000, { nombre: 'Hamburguesa', modificadores })], { ivaIncluido: false })),
    );
    expect(await filas('SELECT descripcion, precio_unitario FROM factura_item')).toEqual([
      { descripcion: 'Hamburguesa (Medio, Extra queso)', precio_unitario: 20000 },
    ]);
  });

  it('consumes the recipe of every line, inventoried or not', async () => {
    const carne = await producto('Carne', 0, { stock: 10, inventariable: 0 });
    const sal = await producto('Sal', 0, { stock: 5 });
    const plato = await producto('Plato', 20000, { inventariable: 0 });
    const gaseosa = await producto('Gaseosa', 3000);
    await e.h.execute('INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, 0.5), ($1, $3, 0)', [
      plato,
      carne,
      sal,
    ]);
    await registrada(
      cobrar(venta([linea(plato, 20000, { cantidad: 3, inventariable: 0 }), linea(gaseosa, 3000, { cantidad: 2 })])),
    );
    expect(await filas('SELECT id, stock FROM producto ORDER BY id')).toEqual([
      { id: carne, stock: 8.5 },
      { id: sal, stock: 5 },
      { id: plato, stock: 10 },
      { id: gaseosa, stock: 8 },
    ]);
    expect(await filas('SELECT producto_id, cantidad, notas FROM movimiento_inventario ORDER BY id')).toEqual([
      { producto_id: carne, cantidad: 1.5, notas: 'Consumo receta · venta SETP1' },
      { producto_id: gaseosa, cantidad: 2, notas: 'Venta factura SETP1' },
    ]);
  });

  it('refuses in words a line whose product is not for sale, writing nothing and taking no number', async () => {
    const cafe = await producto('Café', 10000);
    const carne = await producto('Carne de res', 0);
    const viejo = await producto('Viejo', 5000);
    await e.h.execute('UPDATE producto SET activo = 0 WHERE id = $1', [viejo]);
    const otra = Number((await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('800', 'Otra', 'simple')")).lastInsertId);
    const { lastInsertId: ajeno } = await e.h.execute(
      "INSERT INTO producto (nombre, tipo, precio_venta, empresa_id) VALUES ('Ajeno', 'producto', 3000, $1)",
      [otra],
    );
    for (const [id, nombre] of [
      [carne, 'Carne de res'],
      [viejo, 'Viejo'],
      [Number(ajeno), 'Ajeno'],
      [9999, 'Borrado'],
    ] as const) {
      const r = await cobrar(venta([linea(cafe, 10000), linea(id, 1000, { nombre })]));
      expect(r).toEqual({ tipo: 'no-vendible', mensaje: productoNoVendible(nombre) });
    }
    expect(productoNoVendible('Carne de res')).toBe(
      '«Carne de res» no está a la venta (inactivo o sin precio de venta): quitalo de la venta.',
    );
    expect(await consecutivo()).toBe(0);
    expect(await contar('factura')).toBe(0);
    expect(await filas('SELECT stock FROM producto WHERE id = $1', [cafe])).toEqual([{ stock: 10 }]);
  });

  it('a sale at 0 records its lines and no payment; a blank note stores nothing', async () => {
    const cafe = await producto('Café', 10000);
    const r = await registrada(cobrar(venta([linea(cafe, 10000, { descuento_pct: 100 })], { nota: '   ' })));
    expect(r.total).toBe(0);
    expect(await contar('factura_item')).toBe(1);
    expect(await contar('pago')).toBe(0);
    expect((await filas<{ notas: string | null }>('SELECT notas FROM factura'))[0].notas).toBeNull();
  });

  it('checks the permission before anything, and the company before taking a number', async () => {
    const cafe = await producto('Café', 10000);
    await expect(cobrar(venta([linea(cafe, 10000)]), e.ctx('solo_lectura'))).rejects.toThrow(SIN_PERMISO);
    await expect(cobrar(venta([linea(cafe, 10000)]), e.ctx('admin', { empresaId: null }))).rejects.toThrow(
      SIN_EMPRESA_ACTIVA,
    );
    expect(await consecutivo()).toBe(0);
  });

  it('emits only with e-invoicing on in the desktop window, and a failing emission keeps the sale recorded', async () => {
    const cafe = await producto('Café', 10000);
    await setConfig(e.h, 'factus_enabled', '1');
    const invocar = async () => ({ status: 'Created', message: '', data: { bill: { cufe: 'CUFE-9', qr: 'q', id: 9 } } });
    const ok = await registrada(cobrarVenta(e.ctx(), venta([linea(cafe, 10000)]), { dianEnabled: true, invocar }));
    expect(ok.emision?.enviando).toBe(true);
    expect(await ok.emision?.resultado).toEqual({ ok: true, msg: 'Factura emitida', cufe: 'CUFE-9' });
    const sinEscritorio = await registrada(
      cobrarVenta(e.ctx(), venta([linea(cafe, 10000)]), { dianEnabled: true, invocar: null }),
    );
    expect(sinEscritorio.emision).toBeNull();

    // The shared handle refuses every later update of the invoice, so even recording the
    // failure fails: the sale is still reported as recorded, with the DIAN problem.
    const base = await e.datos.db();
    const rota: DbHandle = {
      select: (sql, p) => base.select(sql, p),
      execute: (sql, p) => (/^\s*UPDATE factura\b/.test(sql) ? Promise.reject(new Error('disco lleno')) : base.execute(sql, p)),
    };
    const ctx = e.ctx('admin', { datos: { db: async () => rota, transaction: (fn) => e.datos.transaction(fn) } });
    const fallida = await registrada(cobrarVenta(ctx, venta([linea(cafe, 10000)]), { dianEnabled: true, invocar }));
    expect(await fallida.emision?.resultado).toEqual({ ok: false, msg: 'disco lleno' });
    expect(await filas('SELECT numero, estado_dian FROM factura ORDER BY id')).toEqual([
      { numero: 'SETP1', estado_dian: 'aceptada' },
      { numero: 'SETP2', estado_dian: 'pendiente' },
      { numero: 'SETP3', estado_dian: 'pendiente' },
    ]);
  });

  it('a provider that never answers does not hold the till: the next sale is recorded meanwhile', async () => {
    const cafe = await producto('Café', 10000);
    await setConfig(e.h, 'factus_enabled', '1');
    const enviadas: string[] = [];
    const invocar = (_comando: string, args: Record<string, unknown>) => {
      enviadas.push((args.payload as { reference_code: string }).reference_code);
      return new Promise<never>(() => undefined);
    };
    const primera = await registrada(cobrarVenta(e.ctx(), venta([linea(cafe, 10000)]), { dianEnabled: true, invocar }));
    const segunda = await registrada(cobrarVenta(e.ctx(), venta([linea(cafe, 10000)]), { dianEnabled: true, invocar }));
    expect([primera.numero, segunda.numero]).toEqual(['SETP1', 'SETP2']);
    expect(primera.emision?.enviando).toBe(true);
    await vi.waitFor(() => expect(enviadas).toEqual(['SETP1', 'SETP2']));
    expect(await filas('SELECT numero, estado_dian, error_dian FROM factura ORDER BY id')).toEqual([
      { numero: 'SETP1', estado_dian: 'pendiente', error_dian: ENVIO_EN_CURSO },
      { numero: 'SETP2', estado_dian: 'pendiente', error_dian: ENVIO_EN_CURSO },
    ]);
  });
});

describe('what the till says of a sale', () => {
  it('a till that still thinks e-invoicing is on, switched off in another window, says the sale was recorded locally', async () => {
    const cafe = await producto('Café', 10000);
    await setConfig(e.h, 'factus_enabled', '0');
    const invocar = async () => {
      throw new Error('no debía llamarse');
    };
    const r = await registrada(cobrarVenta(e.ctx(), venta([linea(cafe, 10000)]), { dianEnabled: true, invocar }));
    if (r.emision === null || r.emision.enviando) throw new Error('the local record is made at once');
    expect(r.emision.resultado).toMatchObject({ ok: true, local: true });
    expect(r.emision.resultado.cufe).toMatch(/^LOCAL-/);
    expect(desenlaceEmision(r.emision.resultado)).toBe('local');
    expect(fraseEmision(r.numero, r.emision.resultado)).toBe('Venta SETP1 registrada localmente (sin DIAN)');
    expect(avisoEmision(r.numero, r.emision.resultado)).toEqual({
      tono: 'success',
      titulo: 'Venta SETP1 registrada localmente',
      detalle: REGISTRO_LOCAL,
    });
  });

  it.each([
    ['validated', { ok: true, msg: 'Factura emitida', cufe: 'C1' }, 'Factura FE4 emitida', { tono: 'celebrate', titulo: 'Factura FE4 emitida', detalle: 'CUFE: C1' }],
    [
      'found at the provider',
      { ok: true, msg: YA_LA_TENIA, cufe: 'C1', encontrada: true },
      'Factura FE4 emitida',
      { tono: 'celebrate', titulo: 'Factura FE4 emitida', detalle: YA_LA_TENIA },
    ],
    [
      'not sent',
      { ok: false, msg: 'El proveedor de facturación electrónica no respondió a tiempo.' },
      'Factura FE4 no enviada: El proveedor de facturación electrónica no respondió a tiempo.',
      {
        tono: 'error',
        titulo: 'Factura FE4 guardada, no enviada a la DIAN',
        detalle: 'El proveedor de facturación electrónica no respondió a tiempo. Reintentá desde Facturas.',
      },
    ],
  ])('an emission %s', (_caso, e, frase, aviso) => {
    expect(fraseEmision('FE4', e)).toBe(frase);
    expect(avisoEmision('FE4', e)).toEqual(aviso);
  });
});

describe('payment rules', () => {
  it.each([
    ['credit', { dividir: false, medioPago: 'credito', pagos: [] }, 100, []],
    ['one method', { dividir: false, medioPago: 'tarjeta', pagos: [] }, 100, [{ medio: 'tarjeta', monto: 100 }]],
    ['one method, total 0', { dividir: false, medioPago: 'efectivo', pagos: [] }, 0, []],
    [
      'excess off the cash share',
      { dividir: true, medioPago: 'efectivo', pagos: [{ medio: 'efectivo', monto: 70 }, { medio: 'tarjeta', monto: 50 }] },
      100,
      [{ medio: 'efectivo', monto: 50 }, { medio: 'tarjeta', monto: 50 }],
    ],
    [
      'cash handed over beyond a card share is change',
      { dividir: true, medioPago: 'efectivo', pagos: [{ medio: 'tarjeta', monto: 30 }, { medio: 'efectivo', monto: 100 }] },
      100,
      [{ medio: 'tarjeta', monto: 30 }, { medio: 'efectivo', monto: 70 }],
    ],
    [
      'short by 0.40 as entered',
      { dividir: true, medioPago: 'credito', pagos: [{ medio: 'tarjeta', monto: 100000 }] },
      100000.4,
      [{ medio: 'tarjeta', monto: 100000 }],
    ],
  ] as const)('%s', (_caso, v, total, esperado) => {
    expect(pagosARegistrar({ ...v, pagos: v.pagos.map((p) => ({ ...p })) }, total)).toEqual(esperado);
  });

  it('refuses in words an excess the cash shares cannot give back', () => {
    const v = {
      dividir: true,
      medioPago: 'efectivo',
      pagos: [{ medio: 'nequi', monto: 80 }, { medio: 'efectivo', monto: 10 }, { medio: 'tarjeta', monto: 30 }],
    } as const;
    expect(() => pagosARegistrar({ ...v, pagos: [...v.pagos] }, 100)).toThrow(/Solo el efectivo da vuelto/);
  });

  it.each([
    [11900, [11900, 12000, 15000, 20000, 50000]],
    [50000, [50000, 60000, 100000]],
    [0, []],
    [-5, []],
    [12345.5, [12345.5, 13000, 15000, 20000, 50000]],
  ])('sugerirMontosEfectivo(%d)', (total, montos) => {
    expect(sugerirMontosEfectivo(total)).toEqual(montos);
  });
});

describe('point-of-sale queries', () => {
  it('lists products for sale by category (none first), the best sellers, and the configured categories', async () => {
    const a = await producto('Zumo', 1000, { categoria: 'Bebidas', iva: null });
    const b = await producto('Arepa', 2000);
    const c = await producto('Agua', 1500, { categoria: 'Bebidas' });
    const inactivo = await producto('Viejo', 1);
    await e.h.execute('UPDATE producto SET activo = 0 WHERE id = $1', [inactivo]);
    // Stock items kept at $ 0 (an ingredient) are not offered, whatever their ingredient mark.
    await producto('Carne de res', 0, { categoria: 'Bebidas' });
    const jugo = await producto('Jugo', 0);
    await e.h.execute('UPDATE producto SET es_insumo = 1 WHERE id = $1', [jugo]);
    const lista = await listarProductosPos(e.h, e.empresaId);
    expect(lista.map((p) => p.id)).toEqual([b, c, a]);
    expect(lista[2]).toMatchObject({ iva_tarifa: 0, categoria: 'Bebidas' });

    await registrada(cobrar(venta([linea(a, 1000, { cantidad: 5 }), linea(b, 2000, { cantidad: 2 })])));
    await registrada(cobrar(venta([linea(b, 2000, { cantidad: 1 })])));
    expect(await listarMasVendidos(e.h, e.empresaId)).toEqual([a, b]);

    await guardarCategoriasPos(e.ctx(), ['Bebidas', 'Vieja'], ['Otros']);
    const config = await leerPosConfig(e.h);
    expect(config).toEqual({ ivaIncluido: true, orden: ['Bebidas', 'Vieja'], ocultas: ['Otros'], dianEnabled: false });
    expect(categoriasVisibles(['Otros', 'Bebidas', 'Postres'], config)).toEqual(['Bebidas', 'Postres']);
    await setConfig(e.h, 'pos_cat_orden', '{"no":"lista"}');
    expect((await leerPosConfig(e.h)).orden).toEqual([]);
  });

  it('keeps the best sellers equal to the sum over every line of the company, whatever writes, changes or deletes the lines', async () => {
    // What the list is: the company's products by units over all the lines of its invoices.
    const porHistorial = async (empresaId: number) =>
      (
        await e.h.select<{ producto_id: number }>(
          `SELECT fi.producto_id FROM factura_item fi JOIN factura f ON f.id = fi.factura_id
            WHERE f.empresa_id = $1 AND fi.producto_id IS NOT NULL
            GROUP BY fi.producto_id ORDER BY SUM(fi.cantidad) DESC, fi.producto_id LIMIT 8`,
          [empresaId],
        )
      ).map((f) => Number(f.producto_id));
    const { lastInsertId: otra } = await e.h.execute(
      "INSERT INTO empresa (nit, dv, razon_social, regimen, responsable_iva) VALUES ('800111222', '1', 'Otra S.A.S.', 'comun', 1)",
    );
    const otraId = Number(otra);
    const ids: number[] = [];
    for (let i = 0; i < 10; i += 1) ids.push(await producto(`P${i}`, 1000 + i));
    const ajeno = Number(
      (
        await e.h.execute(
          "INSERT INTO producto (nombre, tipo, precio_venta, stock, inventariable, empresa_id) VALUES ('Ajeno', 'producto', 500, 9, 1, $1)",
          [otraId],
        )
      ).lastInsertId,
    );
    const factura = async (empresaId: number, numero: string, lineas: Array<[number | null, number]>) => {
      const { lastInsertId } = await e.h.execute(
        "INSERT INTO factura (numero, consecutivo, fecha, total, empresa_id) VALUES ($1, 1, '2024-05-01 12:00:00', 1, $2)",
        [numero, empresaId],
      );
      for (const [productoId, cantidad] of lineas) {
        await e.h.execute(
          `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
           VALUES ($1, $2, 'x', $3, 1, 1, 1)`,
          [lastInsertId, productoId, cantidad],
        );
      }
      return Number(lastInsertId);
    };
    const pasos: Array<[string, () => Promise<unknown>]> = [
      ['sales at the till', async () => {
        await registrada(cobrar(venta([linea(ids[0], 1000, { cantidad: 3 }), linea(ids[1], 1001, { cantidad: 2 })])));
        await registrada(cobrar(venta(ids.slice(2, 9).map((id, i) => linea(id, 1000, { cantidad: 9 - i })))));
      }],
      ['lines of other kinds: no product, halves, another company', async () => {
        await factura(e.empresaId, 'X1', [[null, 50], [ids[9], 2.5], [ids[9], 0.25], [ids[1], 4]]);
        await factura(otraId, 'O1', [[ajeno, 30]]);
      }],
      ['a line changed, and one moved to another product', async () => {
        await e.h.execute('UPDATE factura_item SET cantidad = 20 WHERE producto_id = $1', [ids[0]]);
        await e.h.execute('UPDATE factura_item SET producto_id = $1 WHERE producto_id = $2', [ids[3], ids[4]]);
      }],
      ['an invoice deleted (its lines go with it)', async () => {
        const [f] = await e.h.select<{ factura_id: number }>('SELECT factura_id FROM factura_item WHERE producto_id = $1', [ids[2]]);
        await e.h.execute('DELETE FROM factura WHERE id = $1', [f?.factura_id]);
      }],
      ['a product deleted (its lines keep their text, without product)', async () => {
        await e.h.execute('UPDATE factura_item SET producto_id = NULL WHERE producto_id = $1', [ids[9]]);
        await e.h.execute('DELETE FROM producto WHERE id = $1', [ids[9]]);
      }],
      ['every line replaced with references unchecked, as a restore does', async () => {
        await e.datos.withoutForeignKeys(async (h) => {
          const lineas = await h.select<Record<string, number | string | null>>('SELECT * FROM factura_item ORDER BY id');
          await h.execute('DELETE FROM factura_item');
          for (const l of lineas.filter((_l, i) => i % 2 === 0)) {
            await h.execute(
              `INSERT INTO factura_item (id, factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
               VALUES ($1, $2, $3, $4, $5, 1, 1, 1)`,
              [l.id, l.factura_id, l.producto_id, l.descripcion, l.cantidad],
            );
          }
        });
      }],
    ];
    for (const [paso, hacer] of pasos) {
      await hacer();
      for (const empresaId of [e.empresaId, otraId]) {
        expect(await listarMasVendidos(e.h, empresaId), `${paso} (empresa ${empresaId})`).toEqual(await porHistorial(empresaId));
      }
    }
    expect(await listarMasVendidos(e.h, otraId)).toEqual([ajeno]);
  });

  it('counts the local day in the figures', async () => {
    const cliente = await crearClienteRapido(e.ctx(), { nombre: 'Ana', tipo: 'CC', doc: '1', email: '', tel: '' });
    const factura = (numero: string, fecha: string, cliente_id: number | null, estado = 'pendiente') =>
      e.h.execute(
        `INSERT INTO factura (numero, consecutivo, fecha, cliente_id, total, estado_dian, empresa_id)
         VALUES ($1, 1, $2, $3, 1000, $4, $5)`,
        [numero, fecha, cliente_id, estado, e.empresaId],
      );
    await factura('A', '2024-05-01 05:00:00', cliente.id); // 00:00 local, the day's start
    await factura('B', '2024-05-02 01:00:00', cliente.id); // 20:00 local, still the 1st
    await factura('C', '2024-05-02 04:00:00', null); // 23:00 local
    await factura('D', '2024-05-02 05:00:00', null); // the 2nd locally
    await factura('E', '2024-05-01 12:00:00', null, 'anulada');
    await factura('F', '2024-05-01 04:59:59', null); // the 30th of April locally
    await e.h.execute("INSERT INTO orden (empresa_id, estado, tipo) VALUES ($1, 'abierta', 'llevar')", [e.empresaId]);
    await e.h.execute("INSERT INTO orden (empresa_id, estado, tipo) VALUES ($1, 'cerrada', 'llevar')", [e.empresaId]);
    expect(await obtenerEstadisticasPos(e.h, e.empresaId, new Date('2024-05-01T21:00:00-05:00'))).toEqual({
      ventasHoy: 3000,
      clientesHoy: 1,
      pedidosActivos: 1,
    });
  });

  it('finds customers by name or document and creates quick ones with a CF document', async () => {
    const nuevo = await crearClienteRapido(e.ctx(), { nombre: 'Beto', tipo: 'CC', doc: '', email: ' ', tel: '300' });
    expect(nuevo.numero_documento).toMatch(/^CF[0-9a-z]{6}$/);
    await crearClienteRapido(e.ctx(), { nombre: 'Ana', tipo: 'NIT', doc: ' 900123 ', email: 'a@x.co', tel: '' });
    expect((await buscarClientesPos(e.h, '900', e.empresaId)).map((c) => c.nombre)).toEqual(['Ana']);
    expect((await buscarClientesPos(e.h, 'e', e.empresaId)).map((c) => c.nombre)).toEqual(['Beto']);
    await expect(
      crearClienteRapido(e.ctx(), { nombre: 'Otra', tipo: 'NIT', doc: '900123', email: '', tel: '' }),
    ).rejects.toThrow();
    const otra = await escenario();
    expect(await buscarClientesPos(otra.h, 'Ana', otra.empresaId)).toEqual([]);
  });
});
