import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PermisoDenegado } from '../contexto';
import { escenario, type Escenario } from '../testing';
import type { DbHandle, DbValue } from '../../lib/db/types';
import { ENVIO_EN_CURSO } from './cola-dian';
import {
  ACEPTADA_POR_DIAN,
  anularFactura,
  cargarPanelFacturas,
  ESTADOS_DIAN,
  type PanelFacturas,
  cargarResumenFactura,
  ENVIANDOSE,
  estadoPagoFactura,
  etiquetaEstadoDian,
  inicialesCliente,
  obtenerFacturaImprimible,
  telefonoWhatsapp,
  tipoVentaFactura,
  valorQr,
  variablesFactura,
} from './facturas';
import { formatFechaHora } from '../tiempo';
import { setConfig } from '../ajustes/configuracion';
import { consultasFacturas, FACTURA_NO_ENCONTRADA, reintentarEmision } from './facturas';
import { consultarBloqueoNota, emitirNotaCredito, NOTA_NO_ENCONTRADA, pedirCufeNota } from './notas';

let e: Escenario;
let n = 0;
beforeEach(async () => {
  e = await escenario();
});
afterEach(() => vi.useRealTimers());

async function factura(c: {
  fecha?: string;
  estado?: string;
  forma?: string;
  total?: number;
  cufe?: string | null;
  cliente?: number | null;
  empresa?: number;
  medio?: string | null;
}): Promise<number> {
  n += 1;
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, impuestos_total,
                          total, estado_dian, cufe, empresa_id)
     VALUES ($1, 'SETP', $2, $3, $4, $5, $6, $7, 0, $7, $8, $9, $10)`,
    [
      `SETP${n}`,
      n,
      c.fecha ?? '2026-12-13 15:00:00',
      c.cliente ?? null,
      c.forma ?? 'contado',
      c.medio === undefined ? 'efectivo' : c.medio,
      c.total ?? 1000,
      c.estado ?? 'aceptada',
      c.cufe ?? null,
      c.empresa ?? e.empresaId,
    ],
  );
  return Number(lastInsertId);
}

describe('rules', () => {
  it.each([
    [{ estado_dian: 'anulada', forma_pago: 'credito' }, 'anulada'],
    [{ estado_dian: 'aceptada', forma_pago: 'credito' }, 'pendiente'],
    [{ estado_dian: 'rechazada', forma_pago: 'contado' }, 'pagada'],
    [{ estado_dian: 'pendiente', forma_pago: null }, 'pagada'],
  ])('payment state of %j is %s', (f, esperado) => expect(estadoPagoFactura(f)).toBe(esperado));

  it.each([
    [null, null, 'Mostrador'],
    ['mesa', 'Mesa 4', 'Mesa 4'],
    ['mesa', null, 'Mesa'],
    ['domicilio', null, 'Domicilio'],
    ['llevar', null, 'Para llevar'],
  ])('sale kind %s/%s', (orden_tipo, mesa_nombre, label) =>
    expect(tipoVentaFactura({ orden_tipo, mesa_nombre }).label).toBe(label),
  );

  it.each([
    ['tienda la esquina', 'TL'],
    ['Ana', 'A'],
    [null, 'CF'],
    ['', 'CF'],
  ])('initials of %j', (nombre, esperado) => expect(inicialesCliente(nombre)).toBe(esperado));

  it('shows a stored UTC time in local time, other texts whole', () => {
    expect(formatFechaHora('2026-12-13 03:00:00')).toEqual({ fecha: '12/12/2026', hora: '10:00 p. m.' });
    expect(formatFechaHora('2026-12-13 20:05:00')).toEqual({ fecha: '13/12/2026', hora: '3:05 p. m.' });
    expect(formatFechaHora('2026-12-13T03:00:00.000Z')).toEqual({ fecha: '12/12/2026', hora: '10:00 p. m.' });
    expect(formatFechaHora('ayer')).toEqual({ fecha: 'ayer', hora: '' });
  });

  it.each([
    ['300 123 4567', '573001234567'],
    ['+57 300 123 4567', '573001234567'],
    ['555 1234', '5551234'],
    [null, ''],
  ])('WhatsApp number of %j', (tel, esperado) => expect(telefonoWhatsapp(tel)).toBe(esperado));

  it('QR holds the address, else the CUFE, else the number', () => {
    expect(valorQr({ qr_url: 'https://q', cufe: 'C', numero: 'N' })).toBe('https://q');
    expect(valorQr({ qr_url: null, cufe: 'C', numero: 'N' })).toBe('C');
    expect(valorQr({ qr_url: null, cufe: null, numero: 'N' })).toBe('N');
  });

  it('a local record is never worded as accepted by the DIAN', () => {
    expect(etiquetaEstadoDian({ estado_dian: 'aceptada', cufe: 'LOCAL-AB12CD34' })).toBe('registro local');
    expect(etiquetaEstadoDian({ estado_dian: 'aceptada', cufe: 'abc123' })).toBe('aceptada');
  });
});

describe('cargarPanelFacturas', () => {
  it('counts figures over every invoice, today by the local day, and lists with joins', async () => {
    const ahora = new Date('2026-12-12T22:00:00-05:00');
    const { lastInsertId: cliente } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'tienda la esquina', $1)",
      [e.empresaId],
    );
    const nocturna = await factura({ fecha: '2026-12-13 03:00:00', total: 100 });
    await factura({ fecha: '2026-12-12 04:59:59', total: 7 }); // 11:59 p.m. of the 11th, local
    await factura({ fecha: '2026-12-12T15:00:00.000Z', total: 20 });
    await factura({ fecha: '2026-12-11T20:00:00-10:00', total: 1000 }); // its text names the 11th; 1 a.m. of the 12th, local
    await factura({ fecha: '2026-12-13T08:00:00+10:00', total: 3000 }); // its text names the 13th; 5 p.m. of the 12th, local
    await factura({ fecha: '2026-12-12 15:00:00', total: 50, estado: 'anulada' });
    await factura({ fecha: '2026-12-01 15:00:00', total: 300, forma: 'credito', cliente: Number(cliente) });
    await factura({ fecha: '2026-12-12 16:00:00', total: 999, empresa: e.empresaId + 1000 });
    const { lastInsertId: mesa } = await e.h.execute("INSERT INTO mesa (nombre, empresa_id) VALUES ('Mesa 4', $1)", [e.empresaId]);
    await e.h.execute("INSERT INTO orden (empresa_id, mesa_id, tipo, estado, factura_id) VALUES ($1, $2, 'mesa', 'cerrada', $3)", [
      e.empresaId,
      Number(mesa),
      nocturna,
    ]);

    const p = await cargarPanelFacturas(e.h, e.empresaId, ahora);
    expect([p.ventasDia, p.ventasDiaCount]).toEqual([4120, 4]);
    expect(p.emitidas).toBe(6);
    expect([p.pendientesCount, p.pendientesTotal]).toEqual([1, 300]);
    expect([p.anuladasCount, p.anuladasTotal]).toEqual([1, 50]);
    expect(p.lista).toHaveLength(7);
    expect(p.lista[0]).toMatchObject({ id: nocturna, orden_tipo: 'mesa', mesa_nombre: 'Mesa 4', cliente: null });
    expect(p.lista.find((f) => f.forma_pago === 'credito')?.cliente).toBe('tienda la esquina');
  });

  it('keeps the 200 newest in the list while the figures count all', async () => {
    const valores = Array.from({ length: 205 }, (_, i) => `('F${i}', 'F', ${i}, '2026-01-01 10:00:00', 1, 'aceptada', ${e.empresaId})`);
    await e.h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ${valores.join(',')}`,
    );
    const p = await cargarPanelFacturas(e.h, e.empresaId);
    expect(p.lista).toHaveLength(200);
    expect(p.emitidas).toBe(205);
    expect(p.lista[0].numero).toBe('F204');
  });

  it('lists the 200 newest by instant where the text of the dates sorts otherwise', async () => {
    // 199 sales at noon UTC; one written as ISO text at 01:00 UTC the same day (its text sorts above
    // them all: "T" after " "); one with a zone, whose text names the day before but whose instant
    // is 06:00 UTC; older sales under them, and another company's newer one.
    const isoTemprana = await factura({ fecha: '2026-01-10T01:00:00.000Z' });
    const conZona = await factura({ fecha: '2026-01-09T20:00:00-10:00' });
    const valores = Array.from({ length: 199 }, (_, i) => `('M${i}', 'M', ${i}, '2026-01-10 12:00:00', 1, 'aceptada', ${e.empresaId})`);
    valores.push(...Array.from({ length: 5 }, (_, i) => `('V${i}', 'V', ${i}, '2026-01-05 10:00:00', 1, 'aceptada', ${e.empresaId})`));
    await e.h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ${valores.join(',')}`,
    );
    await factura({ fecha: '2026-02-01 10:00:00', empresa: e.empresaId + 1000 });

    const p = await cargarPanelFacturas(e.h, e.empresaId);
    const esperado = await e.h.select<{ id: number }>(
      'SELECT id FROM factura WHERE empresa_id = $1 ORDER BY datetime(fecha) DESC, id DESC LIMIT 200',
      [e.empresaId],
    );
    expect(p.lista.map((f) => f.id)).toEqual(esperado.map((f) => Number(f.id)));
    expect(p.lista.at(-1)?.id).toBe(conZona);
    expect(p.lista.some((f) => f.id === isoTemprana)).toBe(false);
  });
});

// The figures and the list as they were read before they came from the index: one pass over every
// invoice of the company, and each invoice's first order looked up on its own.
async function panelDeReferencia(empresaId: number) {
  const [cifras] = await e.h.select<Record<string, number | null>>(
    `SELECT SUM(estado_dian != 'anulada') AS emitidas,
            SUM(estado_dian != 'anulada' AND forma_pago = 'credito') AS pendientes,
            SUM(CASE WHEN estado_dian != 'anulada' AND forma_pago = 'credito' THEN total END) AS pendientes_total,
            SUM(estado_dian = 'anulada') AS anuladas,
            SUM(CASE WHEN estado_dian = 'anulada' THEN total END) AS anuladas_total
       FROM factura WHERE empresa_id = $1`,
    [empresaId],
  );
  const lista = await e.h.select<Record<string, unknown>>(
    `SELECT f.id, f.numero, f.fecha, f.total, COALESCE(f.medio_pago, 'efectivo') AS medio_pago,
            COALESCE(f.forma_pago, 'contado') AS forma_pago, f.estado_dian, f.cufe, c.nombre AS cliente,
            (SELECT o.tipo FROM orden o WHERE o.factura_id = f.id ORDER BY o.id LIMIT 1) AS orden_tipo,
            (SELECT m.nombre FROM orden o LEFT JOIN mesa m ON m.id = o.mesa_id WHERE o.factura_id = f.id ORDER BY o.id LIMIT 1) AS mesa_nombre
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.empresa_id = $1 ORDER BY datetime(f.fecha) DESC, f.id DESC LIMIT 200`,
    [empresaId],
  );
  return {
    cifras: {
      emitidas: Number(cifras?.emitidas ?? 0),
      pendientesCount: Number(cifras?.pendientes ?? 0),
      pendientesTotal: Number(cifras?.pendientes_total ?? 0),
      anuladasCount: Number(cifras?.anuladas ?? 0),
      anuladasTotal: Number(cifras?.anuladas_total ?? 0),
    },
    lista: lista.map((f) => ({ ...f, total: Number(f.total) })),
  };
}

const cifrasDe = (p: PanelFacturas) => ({
  emitidas: p.emitidas,
  pendientesCount: p.pendientesCount,
  pendientesTotal: p.pendientesTotal,
  anuladasCount: p.anuladasCount,
  anuladasTotal: p.anuladasTotal,
});

describe('the invoice list over years of sales', () => {
  // Each DIAN state with each payment form: the figure it counts in, and none of another
  // company's same invoice.
  it.each(
    ESTADOS_DIAN.flatMap((estado) =>
      (['contado', 'credito'] as const).map((forma) => ({
        estado,
        forma,
        emitidas: estado === 'anulada' ? 0 : 1,
        pendiente: estado !== 'anulada' && forma === 'credito',
        anulada: estado === 'anulada',
      })),
    ),
  )('an invoice $estado paid $forma counts where it did before', async ({ estado, forma, emitidas, pendiente, anulada }) => {
    await factura({ estado, forma, total: 1250.5 });
    await factura({ estado, forma, total: 777, empresa: e.empresaId + 1000 });
    const p = await cargarPanelFacturas(e.h, e.empresaId);
    expect(cifrasDe(p)).toEqual({
      emitidas,
      pendientesCount: pendiente ? 1 : 0,
      pendientesTotal: pendiente ? 1250.5 : 0,
      anuladasCount: anulada ? 1 : 0,
      anuladasTotal: anulada ? 1250.5 : 0,
    });
    expect(cifrasDe(p)).toEqual((await panelDeReferencia(e.empresaId)).cifras);
    expect(p.lista.map((f) => [f.estado_dian, f.forma_pago, f.total])).toEqual([[estado, forma, 1250.5]]);
  });

  it('gives the figures and the rows, in their order, that one pass over every invoice gave', async () => {
    const { lastInsertId: cliente } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '9', 'Ana Gómez', $1)",
      [e.empresaId],
    );
    const { lastInsertId: mesa } = await e.h.execute("INSERT INTO mesa (nombre, empresa_id) VALUES ('Terraza 2', $1)", [e.empresaId]);
    const otra = e.empresaId + 1000;
    const ids: number[] = [];
    // 230 invoices over some months, every state and form, a few without payment means, two at
    // each time (the newer id first), and as many of the other company between them.
    for (let i = 0; i < 230; i += 1) {
      const estado = ESTADOS_DIAN[i % ESTADOS_DIAN.length];
      const forma = i % 3 === 0 ? 'credito' : 'contado';
      const k = Math.floor(i / 2);
      const fecha = `2026-${String(1 + (k % 11)).padStart(2, '0')}-${String(1 + (k % 27)).padStart(2, '0')} 1${k % 10}:00:00`;
      const medio = i % 7 === 0 ? null : 'tarjeta';
      ids.push(await factura({ estado, forma, fecha, total: 1000 + i * 10.25, medio, cliente: i % 4 === 0 ? Number(cliente) : null }));
      await factura({ estado, forma: 'credito', fecha, total: 5, empresa: otra });
    }
    // Orders: a table's; a delivery with a later second order (the first one names the sale); an
    // account still open, of no invoice.
    await e.h.execute(
      `INSERT INTO orden (empresa_id, mesa_id, tipo, estado, factura_id) VALUES
         ($1, $2, 'mesa', 'cerrada', $3), ($1, NULL, 'domicilio', 'cerrada', $4), ($1, $2, 'mesa', 'cerrada', $4),
         ($1, $2, 'mesa', 'abierta', NULL)`,
      [e.empresaId, Number(mesa), ids[229], ids[228]],
    );

    const p = await cargarPanelFacturas(e.h, e.empresaId);
    const antes = await panelDeReferencia(e.empresaId);
    expect(cifrasDe(p)).toEqual(antes.cifras);
    expect(p.emitidas).toBe(184);
    expect(p.anuladasCount).toBe(46);
    expect(p.lista).toEqual(antes.lista);
    expect(p.lista).toHaveLength(200);
    expect(p.lista.filter((f) => f.orden_tipo != null).map((f) => [f.id, f.orden_tipo, f.mesa_nombre])).toEqual(
      expect.arrayContaining([
        [ids[229], 'mesa', 'Terraza 2'],
        [ids[228], 'domicilio', null],
      ]),
    );
  });

  it('reads no invoice or order it does not show, whatever the history holds', async () => {
    // What the database does for each query of the panel: walking every invoice (or every order)
    // is what made the list slower with every year of sales.
    const planes: string[] = [];
    const h: DbHandle = {
      ...e.h,
      select: async <T,>(sql: string, params: readonly DbValue[] = []) => {
        const plan = await e.h.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`, params);
        planes.push(plan.map((r) => r.detail).join(' / '));
        return e.h.select<T>(sql, params);
      },
    };
    await factura({});
    await cargarPanelFacturas(h, e.empresaId);
    // The list, today's figures and the all-time ones: three statements sent at once, none waiting
    // for another's answer.
    expect(planes).toHaveLength(3);
    const pasos = planes.flatMap((plan) => plan.split(' / '));
    expect(pasos.length).toBeGreaterThan(0);
    // No table walked whole, and no invoice of the company looked up in the table one by one.
    expect(pasos.filter((paso) => /^SCAN (factura|orden|o|o2)$/.test(paso))).toEqual([]);
    expect(pasos.filter((paso) => /USING INDEX idx_factura_empresa/.test(paso) && !/COVERING/.test(paso))).toEqual([]);
    expect(pasos).toContain('SEARCH factura USING COVERING INDEX idx_factura_cifras (empresa_id=? AND estado_dian=? AND forma_pago=?)');
    expect(pasos).toContain('SEARCH o2 USING COVERING INDEX idx_orden_factura (factura_id=?)');
  });
});

describe('cargarResumenFactura', () => {
  it('gives lines with their product category and the payments, or null', async () => {
    const id = await factura({ medio: null });
    const { lastInsertId: prod } = await e.h.execute(
      "INSERT INTO producto (nombre, tipo, categoria_menu, empresa_id) VALUES ('Café', 'producto', 'Bebidas', $1)",
      [e.empresaId],
    );
    await e.h.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
       VALUES ($1, $2, 'Café', 2, 500, 1000, 1000), ($1, NULL, 'Propina', 1, 100, 100, 100)`,
      [id, Number(prod)],
    );
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'nequi', 600), ($1, 'efectivo', 500)", [id]);
    const r = await cargarResumenFactura(e.h, e.empresaId, id);
    expect(r?.medio_pago).toBe('efectivo');
    expect(r?.items.map((i) => i.categoria)).toEqual(['Bebidas', null]);
    expect(r?.pagos).toEqual([
      { medio: 'nequi', monto: 600 },
      { medio: 'efectivo', monto: 500 },
    ]);
    expect(await cargarResumenFactura(e.h, e.empresaId, 9999)).toBeNull();
  });
});

describe('obtenerFacturaImprimible', () => {
  it('reads its own company and the default customer fields', async () => {
    const { lastInsertId: otra } = await e.h.execute(
      "INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen) VALUES ('800', NULL, 'Otra SAS', '', 'simple')",
    );
    const { lastInsertId: cliente } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, telefono, empresa_id) VALUES ('NIT', '9001', 'Cliente SA', '300 123 4567', $1)",
      [Number(otra)],
    );
    const id = await factura({ empresa: Number(otra), cliente: Number(cliente), fecha: '2026-03-11 02:00:00' });
    const f = await obtenerFacturaImprimible(e.h, Number(otra), id);
    expect(f?.empresa).toMatchObject({ razon_social: 'Otra SAS', nombre_comercial: '', nit: '800' });
    expect(f?.cliente).toMatchObject({ nombre: 'Cliente SA', tipo_documento: 'NIT', numero_documento: '9001' });
    const v = variablesFactura(f!, () => 'hoy');
    expect(v).toMatchObject({ empresa: '', nit: '800', cliente: 'Cliente SA', qr_link: '', fecha: 'hoy' });
    expect((await obtenerFacturaImprimible(e.h, e.empresaId, await factura({})))?.cliente).toBeNull();
    expect(await obtenerFacturaImprimible(e.h, e.empresaId, 4242)).toBeNull();
    await e.h.execute('PRAGMA foreign_keys = OFF');
    await e.h.execute('DELETE FROM empresa WHERE id = $1', [Number(otra)]);
    expect(await obtenerFacturaImprimible(e.h, Number(otra), id)).toBeNull();
  });
});

describe('anularFactura', () => {
  it.each([
    ['pendiente', null],
    ['rechazada', null],
    ['borrador', null],
    ['aceptada', 'LOCAL-ABCD1234'],
    ['aceptada', 'MOCK-CUFE-1'],
  ])('annuls an invoice %s (%s) and only marks it', async (estado, cufe) => {
    const id = await factura({ estado, cufe });
    await e.h.execute('UPDATE factura SET cloud_synced = 1 WHERE id = $1', [id]);
    await anularFactura(e.ctx(), id);
    expect(await e.h.select('SELECT estado_dian, cloud_synced FROM factura WHERE id = $1', [id])).toEqual([
      { estado_dian: 'anulada', cloud_synced: 0 },
    ]);
    expect(await e.h.select("SELECT accion FROM audit_log WHERE accion = 'factura.anular'")).toHaveLength(1);
  });

  it('refuses a real DIAN acceptance, a running emission, an annulled invoice and a role without permission', async () => {
    const aceptada = await factura({ cufe: 'cufe-real-123' });
    await expect(anularFactura(e.ctx(), aceptada)).rejects.toThrow(ACEPTADA_POR_DIAN);
    const enviando = await factura({ estado: 'pendiente' });
    await e.h.execute('INSERT INTO factus_log (factura_id, request, ok, empresa_id) VALUES ($1, $2, 0, $3)', [
      enviando,
      '{"dueno":"1:1#otra"}',
      e.empresaId,
    ]);
    await e.h.execute('UPDATE factura SET error_dian = $2 WHERE id = $1', [enviando, ENVIO_EN_CURSO]);
    await expect(anularFactura(e.ctx(), enviando)).rejects.toThrow(ENVIANDOSE);
    const pendiente = await factura({ estado: 'pendiente' });
    await expect(anularFactura(e.ctx('cajero'), pendiente)).rejects.toBeInstanceOf(PermisoDenegado);
    await anularFactura(e.ctx(), pendiente);
    await expect(anularFactura(e.ctx(), pendiente)).rejects.toThrow('La factura ya está anulada.');
    expect(await e.h.select('SELECT estado_dian FROM factura WHERE id IN ($1, $2) ORDER BY id', [aceptada, enviando])).toEqual([
      { estado_dian: 'aceptada' },
      { estado_dian: 'pendiente' },
    ]);
  });
});

describe('an invoice of another company', () => {
  it('is not found, and no read or action of the invoice view reaches it', async () => {
    const { lastInsertId } = await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('800', 'Beta SAS', 'simple')");
    const beta = e.ctx('admin', { empresaId: Number(lastInsertId) });
    const id = await factura({ estado: 'pendiente' });
    await e.h.execute("UPDATE factura SET error_dian = 'api: 422 — inválida' WHERE id = $1", [id]);
    await e.h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, estado_dian, total)
       VALUES ('credito', 'NC1', 'NC', 1, '2026-12-13 15:00:00', $1, '2', 'aceptada', 1000)`,
      [id],
    );
    const [{ id: notaId }] = await e.h.select<{ id: number }>('SELECT id FROM nota_fiscal');
    const invocar = vi.fn();
    await setConfig(e.h, 'factus_enabled', '1');

    // From its own company the view reads it.
    expect((await consultasFacturas.imprimible(e.ctx(), id))?.id).toBe(id);
    expect(await consultasFacturas.notas(e.ctx(), id)).toHaveLength(1);
    expect(await consultasFacturas.motivoDian(e.ctx(), id)).not.toBeNull();

    expect(await consultasFacturas.imprimible(beta, id)).toBeNull();
    expect(await consultasFacturas.resumen(beta, id)).toBeNull();
    expect(await consultasFacturas.notas(beta, id)).toEqual([]);
    expect(await consultasFacturas.motivoDian(beta, id)).toBeNull();
    expect(await consultarBloqueoNota(beta, id)).toBe(FACTURA_NO_ENCONTRADA);
    await expect(reintentarEmision(beta, id, null)).rejects.toThrow(FACTURA_NO_ENCONTRADA);
    await expect(anularFactura(beta, id)).rejects.toThrow(FACTURA_NO_ENCONTRADA);
    await expect(emitirNotaCredito(beta, id, '2', 'x', invocar)).rejects.toThrow(FACTURA_NO_ENCONTRADA);
    await expect(pedirCufeNota(beta, notaId, invocar)).rejects.toThrow(NOTA_NO_ENCONTRADA);
    expect(invocar).not.toHaveBeenCalled();
    expect(await e.h.select('SELECT estado_dian, cufe, intentos_dian FROM factura WHERE id = $1', [id])).toEqual([
      { estado_dian: 'pendiente', cufe: null, intentos_dian: 0 },
    ]);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM nota_fiscal')).toEqual([{ n: 1 }]);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM factus_log')).toEqual([{ n: 0 }]);
  });
});
