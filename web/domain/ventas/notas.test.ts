import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { PermisoDenegado } from '../contexto';
import { escenario, type Escenario } from '../testing';
import type { Invocar } from './factus';
import { anularFactura, mensajeNotaPendiente, YA_ANULADA } from './facturas';
import { duenoEmision, ENVIO_EN_CURSO, iniciarEmision, NOTA_INTERRUMPIDA } from './emision';
import { explicarErrorProveedor, FalloExplicado } from '../errores';
import {
  consultarEnvioNota,
  descripcionNota,
  emitirNotaCredito,
  listarMotivosNota,
  MOTIVO_NO_ADMITIDO,
  NOTA_EN_CURSO,
  NOTA_MOCK,
  NOTA_SOLO_DIAN,
  NOTA_FACTURA_LOCAL,
  NOTA_FACTURA_SIN_ACEPTAR,
  consultarBloqueoNota,
  NOTA_SOLO_ESCRITORIO,
  CUFE_SOLO_ESCRITORIO,
  cufeRecibido,
  cufeSinProveedor,
  cufeTodaviaNo,
  NOTA_SIN_CUFE_PENDIENTE,
  notaSinCufe,
  notaSinCufeAun,
  notaSinProveedor,
  pedirCufeNota,
  notaYaLaTenia,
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
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, subtotal, impuestos_total, total, estado_dian, cufe, factus_id, empresa_id)
     VALUES ('SETP1', 'SETP', 1, '2025-01-01 10:00:00', 17000, 3230, 20230, 'aceptada', 'cufe-dian-77', 'F-77', $1)`,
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
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', falla)).rejects.toMatchObject({ detalle: expect.stringContaining('http: conexión rechazada') });
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'y', falla)).rejects.toMatchObject({ detalle: expect.stringContaining('http: conexión rechazada') });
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
    await e.h.execute("UPDATE factura SET cufe = 'LOCAL-AB12CD34' WHERE id = $1", [facturaId]);
    const invocar = respuesta('OK');
    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', '', invocar);
    expect(invocar).not.toHaveBeenCalled();
    expect(r.ok).toBe(true);
    expect(r.cufe).toMatch(/^LOCAL-[0-9A-Z]{8}$/);
    expect(await estado()).toMatchObject({ factura: 'anulada', stock: 12 });
    expect(await e.h.select('SELECT motivo_descripcion FROM nota_fiscal')).toEqual([{ motivo_descripcion: '' }]);
  });

  it('an invoice the DIAN accepted is never annulled by a local note: refused with e-invoicing off, pending without the window', async () => {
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
    await e.h.execute("UPDATE factura SET estado_dian = 'pendiente', cufe = NULL WHERE id = $1", [facturaId]);
    // A pending note of an invoice the DIAN never accepted, left by a version that still sent those.
    await e.h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, total)
       VALUES ('credito', 'NC1', 'NC', 1, '2025-01-02 10:00:00', $1, '2', 20230)`,
      [facturaId],
    );
    await expect(anularFactura(e.ctx(), facturaId)).rejects.toThrow(mensajeNotaPendiente('NC1'));
    expect(await estado()).toMatchObject({ factura: 'pendiente', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }] });
  });

  it('continues one sequence across companies and refuses what it must before writing', async () => {
    await e.h.execute("UPDATE factura SET cufe = 'LOCAL-AB12CD34' WHERE id = $1", [facturaId]);
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra', 'simple')",
    );
    const enOtra = e.ctx('admin', { empresaId: Number(lastInsertId) });
    const otra = Number(
      (
        await e.h.execute(
          "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('X1', 'X', 1, '2025-01-01', 5, 'pendiente', $1)",
          [Number(lastInsertId)],
        )
      ).lastInsertId,
    );
    await emitirNotaCredito(e.ctx(), facturaId, '2', '', null);
    // Each company's invoice is reached from that company only.
    await expect(emitirNotaCredito(e.ctx(), otra, '2', '', null)).rejects.toThrow('Factura no encontrada');
    expect((await emitirNotaCredito(enOtra, otra, '2', '', null)).numero).toBe('NC2');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', '', null)).rejects.toThrow('La factura ya está anulada.');
    await expect(emitirNotaCredito(e.ctx(), 9999, '2', '', null)).rejects.toThrow('Factura no encontrada');
    await expect(emitirNotaCredito(e.ctx('cajero', { empresaId: Number(lastInsertId) }), otra, '2', '', null)).rejects.toBeInstanceOf(
      PermisoDenegado,
    );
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

describe('a credit note only for an invoice the DIAN holds, with e-invoicing on', () => {
  it.each<[string, string | null, boolean, string | null]>([
    ['pendiente', null, true, NOTA_FACTURA_SIN_ACEPTAR],
    ['rechazada', null, true, NOTA_FACTURA_SIN_ACEPTAR],
    ['aceptada', 'LOCAL-AB12CD34', true, NOTA_FACTURA_LOCAL],
    ['aceptada', 'cufe-dian-77', true, null],
    ['pendiente', null, false, null],
    ['aceptada', 'LOCAL-AB12CD34', false, null],
    ['aceptada', 'cufe-dian-77', false, NOTA_SOLO_DIAN],
    ['anulada', 'cufe-dian-77', true, YA_ANULADA],
  ])('%s (%s), e-invoicing on: %s → %s', async (estadoDian, cufe, factus, porque) => {
    await e.h.execute('UPDATE factura SET estado_dian = $2, cufe = $3 WHERE id = $1', [facturaId, estadoDian, cufe]);
    if (factus) await encenderFactus();
    // The invoice view's button says the same as the command.
    expect(await consultarBloqueoNota(e.ctx(), facturaId)).toBe(porque);
    if (porque === null) return;
    const invocar = respuesta('OK');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', invocar)).rejects.toThrow(porque);
    expect(invocar).not.toHaveBeenCalled();
    expect(await estado()).toMatchObject({ factura: estadoDian, notas: [], stock: 10, movimientos: 0 });
  });
});

/**
 * The desktop commands over a provider that keeps every note it accepted, by its number: the same
 * number sent again is refused (409), as the service does for a duplicate reference, with the note
 * it holds, or, once `repetidaSinNota()` is called, with only its message (as the service answers
 * while it has not finished with the note); the command answers that refusal of the provider's as
 * {conflicto}. `perderRespuesta` makes the next note reach it and its answer time out; while
 * `enMedio(texto)` holds, something in its place (a proxy) answers every note with that failure
 * instead, and nothing reaches the provider. `posts` counts every note posted to it, by number.
 */
function proveedorDeNotas({ vivos = [] as string[], conCufe = true } = {}) {
  const notas = new Map<string, { cufe?: string; number: string }>();
  const posts: string[] = [];
  const llamadas: string[] = [];
  let perder = false;
  let sinNota = false;
  let enMedio: string | null = null;
  const invocar: Invocar = async (comando, args) => {
    llamadas.push(comando);
    switch (comando) {
      case 'factus_proceso':
        return '1000:1';
      case 'factus_procesos_vivos':
        return (args.procesos as string[]).filter((p) => vivos.includes(p));
      case 'factus_emitir_nota': {
        if (enMedio) throw enMedio;
        const numero = (args.payload as NotaPayload).reference_code;
        posts.push(numero);
        const tenida = notas.get(numero);
        if (tenida) {
          const cuerpo = { status: 'Conflict', message: `La nota ${numero} ya existe`, ...(sinNota ? {} : { data: { note: tenida } }) };
          return { conflicto: `api: 409 — ${JSON.stringify(cuerpo)}` };
        }
        const note = { ...(conCufe ? { cufe: `CUFE-${numero}` } : {}), number: numero };
        notas.set(numero, note);
        if (perder) {
          perder = false;
          throw 'http: operation timed out for url (https://api/v1/credit-notes/validate)';
        }
        return { status: 'OK', message: 'Nota validada', data: { note } };
      }
    }
    throw `comando desconocido ${comando}`;
  };
  return {
    invocar,
    notas,
    posts,
    llamadas,
    perderRespuesta: () => (perder = true),
    repetidaSinNota: (si = true) => (sinNota = si),
    enMedio: (texto: string | null) => (enMedio = texto),
  };
}

/** 409 failures of the note command: what something in the provider's place answers with its own 409. */
const CONFLICTOS_AJENOS: [string, string][] = [
  [
    "a proxy's HTML page",
    'api: 409 — <html>\r\n<head><title>409 Conflict</title></head>\r\n<body>\r\n<center><h1>409 Conflict</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>',
  ],
  ["another server's JSON, with a CUFE in it", 'api: 409 — {"error":"Conflict","data":{"note":{"cufe":"CUFE-DE-NADIE"}}}'],
];

const nota = async () =>
  (
    await e.h.select<{ id: number; numero: string; estado_dian: string; cufe: string | null; error_dian: string | null }>(
      'SELECT id, numero, estado_dian, cufe, error_dian FROM nota_fiscal ORDER BY id',
    )
  )[0];

describe('a credit note that may have reached the provider', () => {
  beforeEach(encenderFactus);

  it('after a time-out goes again under its own number only: the provider keeps one, and its CUFE is stored', async () => {
    const p = proveedorDeNotas();
    p.perderRespuesta();
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).rejects.toMatchObject({ detalle: expect.stringContaining('operation timed out') });
    expect(await estado()).toEqual({ factura: 'aceptada', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }], stock: 10, movimientos: 0 });

    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar);
    expect(r).toEqual({ ok: true, cufe: 'CUFE-NC1', numero: 'NC1', mensaje: notaYaLaTenia('NC1'), reenviada: true, encontrada: true });
    expect(p.posts).toEqual(['NC1', 'NC1']);
    expect([...p.notas.keys()]).toEqual(['NC1']);
    expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
    expect(await nota()).toMatchObject({ cufe: 'CUFE-NC1', error_dian: null });
  });

  it('a time-out that never reached the provider: the retry is accepted as sent', async () => {
    const caida: Invocar = async () => {
      throw 'http: operation timed out for url (https://api/v1/credit-notes/validate)';
    };
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', caida)).rejects.toMatchObject({ detalle: expect.stringContaining('operation timed out') });
    const p = proveedorDeNotas();
    expect(await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).toMatchObject({ ok: true, cufe: 'CUFE-NC1', mensaje: null });
    expect(p.posts).toEqual(['NC1']);
  });

  it('a repeat refused without the note: recorded as held, CUFE blank, goods back once; asked again, a later answer fills the CUFE', async () => {
    const p = proveedorDeNotas();
    p.perderRespuesta();
    p.repetidaSinNota();
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).rejects.toMatchObject({ detalle: expect.stringContaining('operation timed out') });

    // The provider took NC1 (and annulled the invoice); its refusal of the copy carries no note.
    const r = await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar);
    expect(r).toEqual({ ok: true, cufe: null, numero: 'NC1', mensaje: notaSinCufe('NC1'), reenviada: true, encontrada: true });
    expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
    const retenida = await nota();
    expect(retenida.cufe).toBeNull();
    expect(retenida.error_dian).toMatch(/^El proveedor ya tenía la nota crédito NC1 [^\n]*\napi: 409 — \{"status":"Conflict"/);
    expect(notaSinCufeAun(retenida)).toBe(true);
    const auditoria = async () =>
      (await e.h.select<{ accion: string }>("SELECT accion FROM audit_log WHERE entidad = 'nota_fiscal' ORDER BY id")).map((a) => a.accion);
    expect(await auditoria()).toEqual(['nota.crear', 'nota.retenida']);
    expect(p.posts).toEqual(['NC1', 'NC1']);
    expect(await e.h.select("SELECT id FROM factus_log WHERE response IS NULL")).toEqual([]);

    // Nothing sends the note as a new one: the invoice is annulled.
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).rejects.toThrow('La factura ya está anulada.');
    expect(p.posts).toEqual(['NC1', 'NC1']);

    // Asking for the CUFE while the provider still answers without it changes nothing.
    expect(await pedirCufeNota(e.ctx(), retenida.id, p.invocar)).toEqual({ numero: 'NC1', cufe: null, mensaje: cufeTodaviaNo('NC1') });
    expect(await estado()).toMatchObject({ factura: 'anulada', stock: 12, movimientos: 2 });
    expect((await nota()).error_dian).toMatch(/^El proveedor ya tenía la nota crédito NC1 /);
    await expect(pedirCufeNota(e.ctx(), retenida.id, null)).rejects.toThrow(CUFE_SOLO_ESCRITORIO);
    await expect(pedirCufeNota(e.ctx('cajero'), retenida.id, p.invocar)).rejects.toBeInstanceOf(PermisoDenegado);

    // Once the provider answers with the note, its CUFE is filled in, and nothing else moves.
    p.repetidaSinNota(false);
    expect(await pedirCufeNota(e.ctx(), retenida.id, p.invocar)).toEqual({
      numero: 'NC1',
      cufe: 'CUFE-NC1',
      mensaje: cufeRecibido('NC1', 'CUFE-NC1'),
    });
    expect(await nota()).toMatchObject({ estado_dian: 'aceptada', cufe: 'CUFE-NC1', error_dian: null });
    expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
    expect(await auditoria()).toEqual(['nota.crear', 'nota.retenida', 'nota.cufe']);
    await expect(pedirCufeNota(e.ctx(), retenida.id, p.invocar)).rejects.toThrow(NOTA_SIN_CUFE_PENDIENTE);
    expect(p.posts).toEqual(['NC1', 'NC1', 'NC1', 'NC1']);
  });

  it.each(CONFLICTOS_AJENOS)(
    "a 409 that is not the provider's (%s) after a time-out leaves the note pending and the invoice standing, until the provider's own refusal records it held",
    async (_caso, ajeno) => {
      const p = proveedorDeNotas();
      p.perderRespuesta();
      await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).rejects.toMatchObject({ detalle: expect.stringContaining('operation timed out') });

      p.enMedio(ajeno);
      const error = await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar).then(
        () => null,
        (x: unknown) => x,
      );
      expect(error).toBeInstanceOf(FalloExplicado);
      expect(error).toMatchObject({ message: notaSinProveedor('NC1'), detalle: ajeno });
      expect(await estado()).toEqual({ factura: 'aceptada', notas: [{ numero: 'NC1', estado_dian: 'pendiente' }], stock: 10, movimientos: 0 });
      const pendiente = await nota();
      expect(pendiente.cufe).toBeNull();
      expect(explicarErrorProveedor(pendiente.error_dian ?? '', 'la nota crédito')).toEqual({ frase: notaSinProveedor('NC1'), detalle: ajeno });

      // Still in doubt: once the provider itself answers, its refusal of the copy records the note it holds, once.
      p.enMedio(null);
      expect(await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).toEqual({
        ok: true,
        cufe: 'CUFE-NC1',
        numero: 'NC1',
        mensaje: notaYaLaTenia('NC1'),
        reenviada: true,
        encontrada: true,
      });
      expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
      expect(p.posts).toEqual(['NC1', 'NC1']);
    },
  );

  it('a refusal with no doubtful attempt is not taken as ours: the note stays pending', async () => {
    // Another database's NC1 at the provider: a 409 on a first attempt is no proof it is this note.
    const ajena = proveedorDeNotas();
    ajena.notas.set('NC1', { cufe: 'CUFE-DE-OTRO', number: 'NC1' });
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', ajena.invocar)).rejects.toMatchObject({ detalle: expect.stringContaining('api: 409') });
    expect(await nota()).toMatchObject({ numero: 'NC1', estado_dian: 'pendiente', cufe: null });
    expect(await estado()).toMatchObject({ factura: 'aceptada', stock: 10, movimientos: 0 });
  });

  it('a claim left by a window that is gone is released at start; one of a live window is kept', async () => {
    const p = proveedorDeNotas({ vivos: ['5151:3'] });
    const noEnviada: Invocar = async () => {
      throw 'http: error sending request for url (https://api/oauth/token)';
    };
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', noEnviada)).rejects.toMatchObject({ detalle: expect.stringContaining('oauth/token') });
    const { id } = await nota();
    const reclamo = async (dueno: string) => {
      await e.h.execute('INSERT INTO factus_log (factura_id, request, ok, empresa_id) VALUES (NULL, $1, 0, $2)', [
        JSON.stringify({ documento: `nota:${id}`, dueno }),
        e.empresaId,
      ]);
      await e.h.execute('UPDATE nota_fiscal SET error_dian = $2 WHERE id = $1', [id, ENVIO_EN_CURSO]);
    };
    // The gone window's note had reached the provider before it was killed.
    await reclamo('4242:17#muerta');
    p.notas.set('NC1', { cufe: 'CUFE-NC1', number: 'NC1' });

    expect(await iniciarEmision(e.h, p.invocar)).toBe(1);
    expect(await nota()).toMatchObject({ estado_dian: 'pendiente', error_dian: NOTA_INTERRUMPIDA });
    await reclamo('5151:3#viva');
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar)).rejects.toThrow(NOTA_EN_CURSO);
    expect(p.posts).toEqual([]);

    // Once that window is gone too, the next attempt releases its claim and the provider's copy is found.
    const sola = proveedorDeNotas();
    sola.notas.set('NC1', { cufe: 'CUFE-NC1', number: 'NC1' });
    expect(await emitirNotaCredito(e.ctx(), facturaId, '2', 'x', sola.invocar)).toMatchObject({ ok: true, encontrada: true, cufe: 'CUFE-NC1' });
    expect(sola.llamadas).toEqual(['factus_procesos_vivos', 'factus_emitir_nota']);
    expect(await estado()).toMatchObject({ factura: 'anulada', stock: 12, movimientos: 2 });
    expect(duenoEmision()).toMatch(/^1000:1#/);
  });

  it('a start cut off while it released a gone window\'s claim leaves nothing saying the note is being sent', async () => {
    const p = proveedorDeNotas();
    const noEnviada: Invocar = async () => {
      throw 'http: error sending request for url (https://api/oauth/token)';
    };
    await expect(emitirNotaCredito(e.ctx(), facturaId, '2', 'x', noEnviada)).rejects.toMatchObject({ detalle: expect.stringContaining('oauth/token') });
    const { id } = await nota();
    await e.h.execute('INSERT INTO factus_log (factura_id, request, ok, empresa_id) VALUES (NULL, $1, 0, $2)', [
      JSON.stringify({ documento: `nota:${id}`, dueno: '4242:17#muerta' }),
      e.empresaId,
    ]);
    await e.h.execute('UPDATE nota_fiscal SET error_dian = $2 WHERE id = $1', [id, ENVIO_EN_CURSO]);

    // The page goes away (reloaded, closed) after the first write of its start.
    let escrituras = 0;
    const cortada = {
      select: e.h.select.bind(e.h),
      execute: (sql: string, params?: readonly (string | number | null)[]) =>
        escrituras++ === 0 ? e.h.execute(sql, params) : Promise.reject(new Error('la página se cerró')),
    } as typeof e.h;
    await expect(iniciarEmision(cortada, p.invocar)).rejects.toThrow('la página se cerró');

    // The next start finishes the release.
    await iniciarEmision(e.h, p.invocar);
    expect(await nota()).toMatchObject({ estado_dian: 'pendiente', error_dian: NOTA_INTERRUMPIDA });
    expect(await e.h.select('SELECT id FROM factus_log WHERE response IS NULL')).toEqual([]);
  });

  it('two windows confirming at once send the note once', async () => {
    const p = proveedorDeNotas();
    const resultados = await Promise.allSettled([
      emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar),
      emitirNotaCredito(e.ctx(), facturaId, '2', 'x', p.invocar),
    ]);
    expect(p.posts).toEqual(['NC1']);
    expect(resultados.map((r) => (r.status === 'fulfilled' ? r.value.ok : String(r.reason)))).toContain(true);
    expect(await estado()).toEqual({ factura: 'anulada', notas: [{ numero: 'NC1', estado_dian: 'aceptada' }], stock: 12, movimientos: 2 });
  });
});

describe('a credit note awaiting its CUFE', () => {
  beforeEach(encenderFactus);

  const conflicto = 'api: 409 — {"status":"Conflict","message":"La nota NC1 ya existe"}';
  /** NC1 recorded as the provider holds it, its CUFE blank, with the provider's last answer. */
  async function notaSinCufeGuardada(): Promise<number> {
    await e.h.execute("UPDATE factura SET estado_dian = 'anulada' WHERE id = $1", [facturaId]);
    const { lastInsertId } = await e.h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, estado_dian, error_dian)
       VALUES ('credito', 'NC1', 'NC', 1, '2025-01-02 10:00:00', $1, '2', 'x', 'aceptada', $2)`,
      [facturaId, `${notaSinCufe('NC1')}\n${conflicto}`],
    );
    return Number(lastInsertId);
  }

  it("keeps the provider's last answer when the request for it is cut off by a closed window", async () => {
    const id = await notaSinCufeGuardada();
    let llego: () => void = () => undefined;
    const enviada = new Promise<void>((r) => (llego = r));
    // The request reaches the provider and its answer never comes: the window is closed meanwhile.
    const colgada: Invocar = async (comando) => {
      if (comando !== 'factus_emitir_nota') throw `comando desconocido ${comando}`;
      llego();
      return new Promise(() => undefined);
    };
    void pedirCufeNota(e.ctx(), id, colgada);
    await enviada;
    await e.h.execute('UPDATE factus_log SET request = replace(request, $1, $2) WHERE response IS NULL', [duenoEmision(), '4242:17#cerrada']);

    const despues: Invocar = async (comando) => {
      if (comando === 'factus_proceso') return '1000:1';
      if (comando === 'factus_procesos_vivos') return [];
      throw `comando desconocido ${comando}`;
    };
    expect(await iniciarEmision(e.h, despues)).toBe(1);
    expect(await nota()).toMatchObject({ estado_dian: 'aceptada', cufe: null, error_dian: `${notaSinCufe('NC1')}\n${conflicto}` });
    expect(await e.h.select('SELECT id FROM factus_log WHERE response IS NULL')).toEqual([]);
  });

  it.each(CONFLICTOS_AJENOS)("a 409 that is not the provider's (%s) fills in no CUFE and changes nothing", async (_caso, ajeno) => {
    const id = await notaSinCufeGuardada();
    const antes = await e.h.select('SELECT * FROM nota_fiscal');
    const enMedio: Invocar = async (comando) => {
      if (comando !== 'factus_emitir_nota') throw `comando desconocido ${comando}`;
      throw ajeno;
    };
    const error = await pedirCufeNota(e.ctx(), id, enMedio).then(
      () => null,
      (x: unknown) => x,
    );
    expect(error).toBeInstanceOf(FalloExplicado);
    expect(error).toMatchObject({ message: cufeSinProveedor('NC1'), detalle: ajeno });
    expect(await e.h.select('SELECT * FROM nota_fiscal')).toEqual(antes);
    expect(await estado()).toMatchObject({ factura: 'anulada', stock: 10, movimientos: 0 });
    expect(await e.h.select('SELECT id FROM factus_log WHERE response IS NULL')).toEqual([]);
  });

  const sinTiempo = 'http: operation timed out for url (https://api/v1/credit-notes/validate)';
  it.each([
    ['issuing the note', () => emitirNotaCredito(e.ctx(), facturaId, '2', 'x', async () => Promise.reject(sinTiempo))],
    ['asking for its CUFE', async () => pedirCufeNota(e.ctx(), await notaSinCufeGuardada(), async () => Promise.reject(sinTiempo))],
  ])('a provider that does not answer in time is told in one sentence when %s, its own text apart', async (_caso, intentar) => {
    const error = await intentar().then(
      () => null,
      (x: unknown) => x,
    );
    expect(error).toBeInstanceOf(FalloExplicado);
    expect(error).toMatchObject({ message: 'El proveedor de facturación electrónica no respondió a tiempo.', detalle: sinTiempo });
  });
});

describe('what the note dialog says it does', () => {
  it.each([
    [true, 'Esto anula la factura SETP1 y envía la nota a la DIAN. Revierte el inventario.'],
    [
      false,
      'Esto anula la factura SETP1 y registra la nota crédito solo en esta app, sin enviarla a la DIAN (la facturación electrónica está desactivada). Revierte el inventario.',
    ],
    [null, 'Esto anula la factura SETP1. Revierte el inventario.'],
  ])('with e-invoicing %s', async (activo, texto) => {
    expect(descripcionNota('SETP1', activo)).toBe(texto);
    if (activo !== null) {
      await setConfig(e.h, 'factus_enabled', activo ? '1' : '0');
      expect(await consultarEnvioNota(e.ctx())).toBe(activo);
    }
  });
});
