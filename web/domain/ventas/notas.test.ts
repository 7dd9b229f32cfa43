import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { PermisoDenegado } from '../contexto';
import { escenario, type Escenario } from '../testing';
import type { Invocar } from './factus';
import { anularFactura, mensajeNotaPendiente } from './facturas';
import {
  emitirNotaCredito,
  listarMotivosNota,
  MOTIVO_NO_ADMITIDO,
  NOTA_MOCK,
  NOTA_SOLO_DIAN,
  NOTA_SOLO_ESCRITORIO,
  type NotaPayload,
} from './notas';

let e: Escenario;
let cafe: number;
let servicio: number;
let facturaId: number;

async function encenderFactus() {
  for (const [clave, valor] of [
    ['factus_enabled', '1'],
    ['factus_client_id', 'c'],
    ['factus_client_secret', 's'],
    ['factus_email', 'e@x.co'],
    ['factus_password', 'p'],
  ]) {
    await setConfig(e.h, clave, valor);
  }
}

beforeEach(async () => {
  e = await escenario();
  const producto = async (nombre: string, inventariable: number) =>
    Number(
      (
        await e.h.execute(
          "INSERT INTO producto (nombre, tipo, stock, inventariable, empresa_id) VALUES ($1, 'producto', 10, $2, $3)",
          [nombre, inventariable, e.empresaId],
        )
      ).lastInsertId,
    );
  cafe = await producto('Café', 1);
  servicio = await producto('Domicilio', 0);
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, subtotal, impuestos_total, total, estado_dian, factus_id, empresa_id)
     VALUES ('SETP1', 'SETP', 1, '2025-01-01 10:00:00', 17000, 3230, 20230, 'aceptada', 'F-77', $1)`,
    [e.empresaId],
  );
  facturaId = Number(lastInsertId);
  await e.h.execute(
    `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total)
     VALUES ($1, $2, 'Café', 2, 5000, 10, 19, 1710, 9000, 10710),
            ($1, $3, 'Domicilio', 1, 3000, 0, 19, 570, 3000, 3570),
            ($1, NULL, 'Varios', 1, 5000, 0, 19, 950, 5000, 5950)`,
    [facturaId, cafe, servicio],
  );
});

const estado = async () => ({
  factura: (await e.h.select<{ estado_dian: string }>('SELECT estado_dian FROM factura WHERE id = $1', [facturaId]))[0].estado_dian,
  notas: await e.h.select('SELECT numero, estado_dian FROM nota_fiscal ORDER BY id'),
  stock: (await e.h.select<{ stock: number }>('SELECT stock FROM producto WHERE id = $1', [cafe]))[0].stock,
  movimientos: (await e.h.select("SELECT id FROM movimiento_inventario WHERE origen_tipo = 'nota_credito'")).length,
});

const respuesta = (status: string, data: unknown = { note: { cufe: 'CUFE-NC' } }): Invocar =>
  vi.fn(async () => ({ status, message: status === 'ERROR' ? 'Documento inválido' : 'ok', data }));

describe('listarMotivosNota', () => {
  it('offers only the reasons that fit a note covering the whole invoice, and refuses the others', async () => {
    expect(await listarMotivosNota(e.h, 'credito')).toEqual([{ codigo: '2', descripcion: 'Anulación de factura electrónica' }]);
    expect((await listarMotivosNota(e.h, 'debito')).map((m) => m.codigo)).toEqual(['6', '7', '8', '9']);
    const invocar = respuesta('OK');
    for (const parcial of ['1', '3', '4', '5']) {
      await expect(emitirNotaCredito(e.ctx(), facturaId, parcial, 'Devolución parcial', invocar)).rejects.toThrow(MOTIVO_NO_ADMITIDO);
    }
    expect(invocar).not.toHaveBeenCalled();
    expect(await estado()).toMatchObject({ factura: 'aceptada', notas: [], stock: 10, movimientos: 0 });
  });
});

describe('emitirNotaCredito', () => {
  it('accepted: NC1 with the answer CUFE, the invoice annulled, stock and movements back', async () => {
    await encenderFactus();
    const invocar = respuesta('OK');
    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', 'Anulación de factura electrónica', invocar);
    expect(r).toMatchObject({ ok: true, cufe: 'CUFE-NC', numero: 'NC1', reenviada: false });
    expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
    expect((await e.h.select<{ stock: number }>('SELECT stock FROM producto WHERE id = $1', [servicio]))[0].stock).toBe(10);
    const [, args] = (invocar as ReturnType<typeof vi.fn>).mock.calls[0] as [string, { payload: NotaPayload }];
    expect(args.payload).toMatchObject({
      tipo: 'credito',
      factura_factus_id: 'F-77',
      factura_numero: 'SETP1',
      reference_code: 'NC1',
      customer: { identification: '222222222222', company: 'Consumidor Final', legal_organization_id: '2', identification_document_id: '6' },
    });
    expect(args.payload.items.map((i) => [i.code_reference, i.discount_rate, i.price, i.tax_rate])).toEqual([
      [String(cafe), 10, 5000, '19.00'],
      [String(servicio), 0, 3000, '19.00'],
      ['0', 0, 5000, '19.00'],
    ]);
    expect(await e.h.select('SELECT notas FROM movimiento_inventario WHERE origen_tipo = $1 LIMIT 1', ['nota_credito'])).toEqual([
      { notas: 'Nota crédito NC1' },
    ]);
  });

  it('"ERROR": the note is rejected, the invoice and the stock unchanged; a later note gets NC2', async () => {
    await encenderFactus();
    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', respuesta('ERROR'));
    expect(r).toMatchObject({ ok: false, numero: 'NC1', mensaje: 'Documento inválido' });
    expect(await estado()).toEqual({ factura: 'aceptada', notas: [{ numero: 'NC1', estado_dian: 'rechazada' }], stock: 10, movimientos: 0 });
    expect((await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', respuesta('OK'))).numero).toBe('NC2');
  });

  it('a failed call leaves one pending note, sent again (not a second one) until accepted', async () => {
    await encenderFactus();
    const falla: Invocar = vi.fn(async () => {
      throw 'http: conexión rechazada';
    });
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', falla)).rejects.toThrow('http: conexión rechazada');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'y', falla)).rejects.toThrow('http: conexión rechazada');
    expect(await estado()).toEqual({ factura: 'aceptada', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }], stock: 10, movimientos: 0 });
    const invocar = respuesta('OK');
    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', 'y', invocar);
    expect(r).toMatchObject({ ok: true, numero: 'NC1', reenviada: true });
    expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
  });

  it('with e-invoicing on, a simulated answer or no desktop window leaves the note pending with the reason', async () => {
    await encenderFactus();
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', respuesta('MOCK'))).rejects.toThrow(NOTA_MOCK);
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', null)).rejects.toThrow(NOTA_SOLO_ESCRITORIO);
    expect(await estado()).toMatchObject({ factura: 'aceptada', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }], stock: 10 });
  });

  it('with e-invoicing off the note is a local record, accepted without any command', async () => {
    const invocar = respuesta('OK');
    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', '', invocar);
    expect(invocar).not.toHaveBeenCalled();
    expect(r.ok).toBe(true);
    expect(r.cufe).toMatch(/^LOCAL-[0-9A-Z]{8}$/);
    expect(await estado()).toMatchObject({ factura: 'anulada', stock: 12 });
    expect(await e.h.select('SELECT motivo_descripcion FROM nota_fiscal')).toEqual([{ motivo_descripcion: '' }]);
  });

  it('an invoice the DIAN accepted is never annulled by a local note: refused with e-invoicing off, pending without the window', async () => {
    await e.h.execute("UPDATE factura SET cufe = 'a1b2c3d4e5' WHERE id = $1", [facturaId]);
    const invocar = respuesta('OK');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', invocar)).rejects.toThrow(NOTA_SOLO_DIAN);
    expect(invocar).not.toHaveBeenCalled();
    expect(await estado()).toEqual({ factura: 'aceptada', notas: [], stock: 10, movimientos: 0 });

    await encenderFactus();
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', null)).rejects.toThrow(NOTA_SOLO_ESCRITORIO);
    // Switched off again, the pending note is not accepted as a local record either.
    await setConfig(e.h, 'factus_enabled', '0');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', null)).rejects.toThrow(NOTA_SOLO_DIAN);
    expect(await estado()).toEqual({ factura: 'aceptada', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }], stock: 10, movimientos: 0 });
  });

  it('while its credit note is pending, the plain annulment of a local invoice is refused', async () => {
    await e.h.execute("UPDATE factura SET estado_dian = 'pendiente' WHERE id = $1", [facturaId]);
    await encenderFactus();
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', null)).rejects.toThrow(NOTA_SOLO_ESCRITORIO);
    await expect(anularFactura(e.ctx(), facturaId)).rejects.toThrow(mensajeNotaPendiente('NC1'));
    expect(await estado()).toMatchObject({ factura: 'pendiente', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }] });
  });

  it('continues one sequence across companies and refuses what it must before writing', async () => {
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra', 'simple')",
    );
    const otra = Number(
      (
        await e.h.execute(
          "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('X1', 'X', 1, '2025-01-01', 5, 'pendiente', $1)",
          [Number(lastInsertId)],
        )
      ).lastInsertId,
    );
    await emitirNotaCredito(e.ctx(), facturaId, '2', '', null);
    expect((await emitirNotaCredito(e.ctx(), otra, '2', '', null)).numero).toBe('NC2');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', '', null)).rejects.toThrow('La factura ya está anulada.');
    await expect(emitirNotaCredito(e.ctx(), 9999, '2', '', null)).rejects.toThrow('Factura no encontrada');
    await expect(emitirNotaCredito(e.ctx('cajero'), otra, '2', '', null)).rejects.toBeInstanceOf(PermisoDenegado);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM nota_fiscal')).toEqual([{ n: 2 }]);
  });

  it('sends the customer with only its identification; CE goes as "6", NIT as "5"', async () => {
    await encenderFactus();
    const cliente = async (tipo: string, doc: string) =>
      Number(
        (
          await e.h.execute(
            "INSERT INTO cliente (tipo_documento, numero_documento, nombre, email, empresa_id) VALUES ($1, $2, 'Cliente', 'c@x.co', $3)",
            [tipo, doc, e.empresaId],
          )
        ).lastInsertId,
      );
    await e.h.execute('UPDATE factura SET cliente_id = $2 WHERE id = $1', [facturaId, await cliente('CE', '77')]);
    const invocar = respuesta('ERROR');
    await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', invocar);
    await e.h.execute('UPDATE factura SET cliente_id = $2 WHERE id = $1', [facturaId, await cliente('NIT', '900')]);
    await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', invocar);
    const clientes = (invocar as ReturnType<typeof vi.fn>).mock.calls.map((c) => (c[1] as { payload: NotaPayload }).payload.customer);
    expect(clientes).toEqual([
      { identification: '77', company: 'Cliente', legal_organization_id: '2', tribute_id: '21', identification_document_id: '6', municipality_id: '11001' },
      { identification: '900', company: 'Cliente', legal_organization_id: '1', tribute_id: '21', identification_document_id: '5', municipality_id: '11001' },
    ]);
  });
});
