import { beforeEach, describe, expect, it } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { escenario, type Escenario } from '../testing';
import { fraseEmision } from '../ventas/cola-dian';
import { SOLO_ESCRITORIO } from '../ventas/factus';
import { cobrarOrden, facturarOrden, ORDEN_SIN_ITEMS, ORDEN_YA_COBRADA, type CobroOrden } from './facturar-orden';
import { abrirOrden, agregarItem, ordenPorId, setPropinaPct } from './restaurante';
import { IVA0, sembrarPlato, sembrarResolucion } from './testing/semillas';

let e: Escenario;
let plato: number;
let insumo: number;
let cuenta: number;

const SIN_DESKTOP = { invocar: null };

beforeEach(async () => {
  e = await escenario({ tipoNegocio: 'restaurante' });
  await sembrarResolucion(e.h, e.empresaId);
  plato = await sembrarPlato(e.h, e.empresaId, 'Hamburguesa', 10000, { stock: 10, inventariable: 0 });
  insumo = await sembrarPlato(e.h, e.empresaId, 'Carne', 0, { stock: 5, inventariable: 0, iva: IVA0 });
  await e.h.execute('INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, 0.5)', [plato, insumo]);
  cuenta = await abrirOrden(e.ctx());
  await agregarItem(e.ctx(), cuenta, {
    producto_id: plato,
    descripcion: 'Hamburguesa',
    cantidad: 2,
    precio_unitario: 10000,
    iva_tarifa: 19,
  });
  await setPropinaPct(e.ctx(), cuenta, 10);
});

const cobro = (cambios: Partial<CobroOrden> = {}): CobroOrden => ({
  medioPago: 'efectivo',
  dividir: false,
  pagos: [],
  diasCredito: 30,
  clienteId: null,
  total: 26180,
  ...cambios,
});

const consecutivo = async () =>
  Number((await e.h.select<{ c: number }>('SELECT consecutivo_actual AS c FROM resolucion_dian'))[0].c);

describe('charging an account', () => {
  it('a cash charge writes the invoice, one payment with the tip, stock, recipe exit and closes the account', async () => {
    const r = await cobrarOrden(e.ctx(), cuenta, cobro(), SIN_DESKTOP);
    expect(r).toMatchObject({ tipo: 'cobrada', credito: false });
    if (r.tipo !== 'cobrada') return;
    const [resultado] = r.resultados;
    expect(r.resultados).toHaveLength(1);
    // E-invoicing off: the local record is made at once, and said to be one.
    expect(resultado).toMatchObject({ numero: 'SETP1', total: 23800, emision: { enviando: false } });
    if (resultado.emision.enviando) return;
    expect(resultado.emision.resultado).toMatchObject({ ok: true, local: true });
    expect(resultado.emision.resultado.cufe).toMatch(/^LOCAL-/);
    expect(fraseEmision(resultado.numero, resultado.emision.resultado)).toBe('Venta SETP1 registrada localmente (sin DIAN)');

    const [factura] = await e.h.select<Record<string, unknown>>('SELECT * FROM factura');
    expect(factura).toMatchObject({
      numero: 'SETP1',
      prefijo: 'SETP',
      consecutivo: 1,
      subtotal: 20000,
      impuestos_total: 3800,
      descuento_total: 0,
      total: 23800,
      medio_pago: 'efectivo',
      forma_pago: 'contado',
      fecha_vencimiento: null,
      cliente_id: null,
      notas: null,
      estado_dian: 'aceptada',
      empresa_id: e.empresaId,
    });
    expect(await e.h.select('SELECT medio, monto, notas FROM pago')).toEqual([
      { medio: 'efectivo', monto: 26180, notas: 'Venta SETP1' },
    ]);
    expect(await e.h.select('SELECT descripcion, cantidad, precio_unitario, iva_valor, subtotal, total, descuento_pct FROM factura_item')).toEqual([
      { descripcion: 'Hamburguesa', cantidad: 2, precio_unitario: 10000, iva_valor: 3800, subtotal: 20000, total: 23800, descuento_pct: 0 },
    ]);
    // Not inventoried: the dish keeps its stock, its recipe still consumes.
    expect(await e.h.select('SELECT producto_id, tipo, cantidad, costo_unit, origen_tipo, notas FROM movimiento_inventario')).toEqual([
      { producto_id: insumo, tipo: 'salida', cantidad: 1, costo_unit: 0, origen_tipo: 'factura', notas: 'Consumo receta · venta SETP1' },
    ]);
    expect(await e.h.select('SELECT nombre, stock FROM producto ORDER BY id')).toEqual([
      { nombre: 'Hamburguesa', stock: 10 },
      { nombre: 'Carne', stock: 4 },
    ]);
    expect(await ordenPorId(e.h, cuenta)).toMatchObject({ estado: 'cerrada', factura_id: factura.id, propina: 2380 });
    expect((await ordenPorId(e.h, cuenta))?.cerrada_at).not.toBeNull();
  });

  it('an inventoried dish moves its own stock, read from the product at charge time', async () => {
    await e.h.execute('UPDATE producto SET inventariable = 1 WHERE id = $1', [plato]);
    await facturarOrden(e.ctx(), cuenta, { medioPago: 'tarjeta' }, SIN_DESKTOP);
    expect(await e.h.select('SELECT producto_id, cantidad, notas FROM movimiento_inventario ORDER BY id')).toEqual([
      { producto_id: plato, cantidad: 2, notas: 'Venta factura SETP1' },
      { producto_id: insumo, cantidad: 1, notas: 'Consumo receta · venta SETP1' },
    ]);
    // One method pays everything due: the invoice and the account's tip.
    expect(await e.h.select('SELECT medio, monto FROM pago')).toEqual([{ medio: 'tarjeta', monto: 26180 }]);
  });

  it('a split gives `mixto` with a payment per share', async () => {
    const pagos = [
      { medio: 'efectivo' as const, monto: 15000 },
      { medio: 'tarjeta' as const, monto: 11180 },
      { medio: 'nequi' as const, monto: 0 },
    ];
    await cobrarOrden(e.ctx(), cuenta, cobro({ dividir: true, pagos }), SIN_DESKTOP);
    expect(await e.h.select('SELECT medio_pago FROM factura')).toEqual([{ medio_pago: 'mixto' }]);
    expect(await e.h.select('SELECT medio, monto FROM pago ORDER BY id')).toEqual([
      { medio: 'efectivo', monto: 15000 },
      { medio: 'tarjeta', monto: 11180 },
    ]);
  });

  it('an overpaid cash share records what is due (tip included), the rest is change', async () => {
    const r = await cobrarOrden(e.ctx(), cuenta, cobro({ dividir: true, pagos: [{ medio: 'efectivo', monto: 100000 }] }), SIN_DESKTOP);
    expect(r.tipo).toBe('cobrada');
    expect(await e.h.select('SELECT medio, monto FROM pago')).toEqual([{ medio: 'efectivo', monto: 26180 }]);
  });

  it('a card share beyond what is due is refused in words, before a number is taken', async () => {
    const pagos = [
      { medio: 'tarjeta' as const, monto: 30000 },
      { medio: 'efectivo' as const, monto: 1000 },
    ];
    const r = await cobrarOrden(e.ctx(), cuenta, cobro({ dividir: true, pagos }), SIN_DESKTOP);
    expect(r).toMatchObject({ tipo: 'pago-excedido', mensaje: expect.stringMatching(/Solo el efectivo da vuelto/) });
    // The command below the sheet holds the same rule.
    await expect(facturarOrden(e.ctx(), cuenta, { medioPago: 'mixto', pagos }, SIN_DESKTOP)).rejects.toThrow(/da vuelto/);
    expect(await consecutivo()).toBe(0);
    expect(await e.h.select('SELECT * FROM pago')).toEqual([]);
  });

  it('credit for 15 days gives the due date and no payment', async () => {
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '123', 'Ana')",
      [e.empresaId],
    );
    const r = await cobrarOrden(e.ctx(), cuenta, cobro({ medioPago: 'credito', diasCredito: 15, clienteId: Number(lastInsertId) }), SIN_DESKTOP);
    expect(r).toMatchObject({ tipo: 'cobrada', credito: true });
    expect(
      await e.h.select(
        "SELECT forma_pago, medio_pago, cliente_id, julianday(fecha_vencimiento) - julianday(fecha) AS dias FROM factura",
      ),
    ).toEqual([{ forma_pago: 'credito', medio_pago: 'credito', cliente_id: Number(lastInsertId), dias: 15 }]);
    expect(await e.h.select('SELECT * FROM pago')).toEqual([]);
  });

  it('the guards write nothing: credit without customer, a split short of the total, the cash register closed', async () => {
    expect(await cobrarOrden(e.ctx(), cuenta, cobro({ medioPago: 'credito' }), SIN_DESKTOP)).toEqual({ tipo: 'fiado-sin-cliente' });
    expect(
      await cobrarOrden(e.ctx(), cuenta, cobro({ dividir: true, pagos: [{ medio: 'efectivo', monto: 25000 }] }), SIN_DESKTOP),
    ).toEqual({ tipo: 'falta-cubrir', restante: 1180 });
    await setConfig(e.h, 'restricciones_caja', '1');
    expect(await cobrarOrden(e.ctx(), cuenta, cobro(), SIN_DESKTOP)).toEqual({ tipo: 'caja-cerrada' });
    expect(await consecutivo()).toBe(0);
    expect(await e.h.select('SELECT * FROM factura')).toEqual([]);
    // An open shift lets it through.
    await e.h.execute("INSERT INTO turno_caja (empresa_id, base_inicial, estado) VALUES ($1, 0, 'abierto')", [e.empresaId]);
    expect((await cobrarOrden(e.ctx(), cuenta, cobro(), SIN_DESKTOP)).tipo).toBe('cobrada');
  });

  it('an account whose only lines are annulled is refused and uses no number', async () => {
    await e.h.execute("UPDATE orden_item SET estado_cocina = 'anulado' WHERE orden_id = $1", [cuenta]);
    await expect(facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP)).rejects.toThrow(ORDEN_SIN_ITEMS);
    expect(await consecutivo()).toBe(0);
  });

  it('leaves out annulled lines and invoices pending ones', async () => {
    await agregarItem(e.ctx(), cuenta, { producto_id: null, descripcion: 'Anulada', cantidad: 1, precio_unitario: 5000, iva_tarifa: 0 });
    await e.h.execute("UPDATE orden_item SET estado_cocina = 'anulado' WHERE descripcion = 'Anulada'");
    await agregarItem(e.ctx(), cuenta, { producto_id: null, descripcion: 'Domicilio', cantidad: 1, precio_unitario: 3000, iva_tarifa: 0 });
    await facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP);
    expect(await e.h.select('SELECT descripcion FROM factura_item ORDER BY id')).toEqual([
      { descripcion: 'Hamburguesa' },
      { descripcion: 'Domicilio' },
    ]);
    expect(await e.h.select('SELECT total FROM factura')).toEqual([{ total: 26800 }]);
  });

  it('a failure after the reservation leaves no rows and the account open; the number stays used', async () => {
    await e.h.execute(
      "CREATE TRIGGER falla_linea BEFORE INSERT ON factura_item BEGIN SELECT RAISE(ABORT, 'falla forzada'); END",
    );
    await expect(facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP)).rejects.toThrow('falla forzada');
    for (const tabla of ['factura', 'pago', 'factura_item', 'movimiento_inventario']) {
      expect(await e.h.select(`SELECT COUNT(*) AS n FROM ${tabla}`)).toEqual([{ n: 0 }]);
    }
    expect(await e.h.select('SELECT stock FROM producto WHERE id = $1', [insumo])).toEqual([{ stock: 5 }]);
    expect((await ordenPorId(e.h, cuenta))?.estado).toBe('abierta');
    expect(await consecutivo()).toBe(1);

    await e.h.execute('DROP TRIGGER falla_linea');
    const [r] = await facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP);
    expect(r.numero).toBe('SETP2');
  });

  it('a closed account is refused the second time, without using a number', async () => {
    await facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP);
    await expect(facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP)).rejects.toThrow(ORDEN_YA_COBRADA);
    expect(await consecutivo()).toBe(1);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM factura')).toEqual([{ n: 1 }]);
  });

  it('with e-invoicing on outside the desktop window the invoice stays pending and the account is closed', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const [r] = await facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP);
    expect(r.emision).toEqual({ enviando: false, resultado: { ok: false, msg: SOLO_ESCRITORIO } });
    expect(await e.h.select('SELECT estado_dian FROM factura')).toEqual([{ estado_dian: 'pendiente' }]);
    expect((await ordenPorId(e.h, cuenta))?.estado).toBe('cerrada');
  });

  it('sends through the native command when e-invoicing is on in the desktop window', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const llamadas: string[] = [];
    const invocar = async (comando: string) => {
      llamadas.push(comando);
      return { status: 'OK', message: 'Validada', data: { bill: { cufe: 'CUFE-123', qr: 'https://qr', id: 77 } } };
    };
    const [r] = await facturarOrden(e.ctx(), cuenta, {}, { invocar });
    expect(r.emision.enviando).toBe(true);
    const emision = await r.emision.resultado;
    expect(llamadas).toEqual(['factus_emitir_factura']);
    expect(emision).toMatchObject({ ok: true, cufe: 'CUFE-123' });
    expect(fraseEmision(r.numero, emision)).toBe('Factura SETP1 emitida');
  });

  it('does not wait for a provider that took the invoice and never answers: the next account is charged at once', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    // The provider holds every answer until it is let go.
    const retenidas: (() => void)[] = [];
    const enviadas: string[] = [];
    let llegaronAmbas = () => {};
    const ambas = new Promise<void>((resolve) => (llegaronAmbas = resolve));
    const invocar = (_comando: string, args: Record<string, unknown>) => {
      const numero = (args.payload as { reference_code: string }).reference_code;
      enviadas.push(numero);
      if (enviadas.length === 2) llegaronAmbas();
      return new Promise<unknown>((resolve) =>
        retenidas.push(() => resolve({ status: 'OK', message: '', data: { bill: { cufe: `CUFE-${numero}` } } })),
      );
    };
    const otra = await abrirOrden(e.ctx());
    await agregarItem(e.ctx(), otra, { producto_id: plato, descripcion: 'Hamburguesa', cantidad: 1, precio_unitario: 10000, iva_tarifa: 19 });

    const [primera] = await facturarOrden(e.ctx(), cuenta, {}, { invocar });
    const [segunda] = await facturarOrden(e.ctx(), otra, {}, { invocar });
    expect([primera.numero, segunda.numero]).toEqual(['SETP1', 'SETP2']);
    expect([primera.emision.enviando, segunda.emision.enviando]).toEqual([true, true]);
    // Both accounts closed and both invoices committed while the provider has answered nothing.
    expect(await e.h.select('SELECT estado FROM orden ORDER BY id')).toEqual([{ estado: 'cerrada' }, { estado: 'cerrada' }]);
    expect(await e.h.select('SELECT numero, estado_dian FROM factura ORDER BY id')).toEqual([
      { numero: 'SETP1', estado_dian: 'pendiente' },
      { numero: 'SETP2', estado_dian: 'pendiente' },
    ]);
    await ambas;
    expect(enviadas).toEqual(['SETP1', 'SETP2']);

    for (const soltar of retenidas) soltar();
    expect((await primera.emision.resultado).ok).toBe(true);
    expect((await segunda.emision.resultado).ok).toBe(true);
    expect(await e.h.select('SELECT cufe, estado_dian FROM factura ORDER BY id')).toEqual([
      { cufe: 'CUFE-SETP1', estado_dian: 'aceptada' },
      { cufe: 'CUFE-SETP2', estado_dian: 'aceptada' },
    ]);
  });

  it('needs an active resolution before writing anything', async () => {
    await e.h.execute('UPDATE resolucion_dian SET activa = 0');
    await expect(facturarOrden(e.ctx(), cuenta, {}, SIN_DESKTOP)).rejects.toThrow('No hay resolución DIAN activa');
    expect((await ordenPorId(e.h, cuenta))?.estado).toBe('abierta');
  });
});
