import { beforeEach, describe, expect, it } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { escenario, type Escenario } from '../testing';
import {
  construirFacturaPayload,
  emitirFacturaDian,
  ENVIO_EN_CURSO,
  listarPendientesDian,
  MENSAJE_MOCK,
  procesarColaDian,
} from './cola-dian';
import { cargarFactusConfig, esCufeSimulado, SOLO_ESCRITORIO, type Invocar } from './factus';

let e: Escenario;
let cafe: number;
beforeEach(async () => {
  e = await escenario();
  const { lastInsertId } = await e.h.execute(
    "INSERT INTO producto (nombre, tipo, precio_venta, empresa_id) VALUES ('Café', 'producto', 10000, $1)",
    [e.empresaId],
  );
  cafe = Number(lastInsertId);
});

interface FacturaFila {
  estado_dian: string;
  cufe: string | null;
  qr_url: string | null;
  factus_id: string | null;
  error_dian: string | null;
  intentos_dian: number;
  cloud_synced: number;
}

async function factura(
  cambios: { numero?: string; cliente_id?: number | null; forma_pago?: string; estado?: string; fecha?: string } = {},
): Promise<number> {
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, impuestos_total,
                          total, estado_dian, empresa_id, factus_id, cloud_synced)
     VALUES ($1, 'SETP', 1, $2, $3, $4, 'efectivo', 10000, 1900, 11900, $5, $6, 'F-ANTES', 1)`,
    [
      cambios.numero ?? 'SETP1',
      cambios.fecha ?? '2024-05-01 10:00:00',
      cambios.cliente_id ?? null,
      cambios.forma_pago ?? 'contado',
      cambios.estado ?? 'pendiente',
      e.empresaId,
    ],
  );
  const id = Number(lastInsertId);
  await e.h.execute(
    `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa,
                               iva_valor, subtotal, total)
     VALUES ($1, NULL, 'Servicio', 2, 5000, 0, 19, 1900, 10000, 11900),
            ($1, $2, 'Café', 1, 8403.361344537816, 10, 8.5, 0, 0, 0)`,
    [id, cafe],
  );
  return id;
}

const leer = async (id: number) =>
  (
    await e.h.select<FacturaFila>(
      'SELECT estado_dian, cufe, qr_url, factus_id, error_dian, intentos_dian, cloud_synced FROM factura WHERE id = $1',
      [id],
    )
  )[0];

const auditorias = async (id: number) =>
  e.h.select<{ datos_json: string }>(
    "SELECT datos_json FROM audit_log WHERE accion = 'factura.emitir' AND entidad = 'factura' AND entidad_id = $1",
    [id],
  );

/** A desktop command that answers (or fails) as told, remembering what it was sent. */
function comandoFalso(respuesta: unknown | Error) {
  const llamadas: { comando: string; args: Record<string, unknown> }[] = [];
  const invocar: Invocar = async (comando, args) => {
    llamadas.push({ comando, args });
    if (respuesta instanceof Error) throw respuesta.message;
    return respuesta;
  };
  return { invocar, llamadas };
}

describe('cargarFactusConfig', () => {
  it('reads the seeded settings, and picks the production base only when the address is emptied', async () => {
    expect(await cargarFactusConfig(e.h)).toEqual({
      enabled: false,
      base_url: 'https://api-sandbox.factus.com.co',
      ambiente: 'habilitacion',
      client_id: '',
      client_secret: '',
      email: '',
      password: '',
      api_key: '',
    });
    await setConfig(e.h, 'factus_ambiente', 'produccion');
    expect((await cargarFactusConfig(e.h)).base_url).toBe('https://api-sandbox.factus.com.co');
    await setConfig(e.h, 'factus_base_url', '');
    await setConfig(e.h, 'factus_enabled', '1');
    expect(await cargarFactusConfig(e.h)).toMatchObject({ enabled: true, base_url: 'https://api.factus.com.co' });
  });
});

describe('construirFacturaPayload', () => {
  it('sends the final consumer and the lines as the provider wants them', async () => {
    const id = await factura();
    expect(await construirFacturaPayload(e.h, id)).toEqual({
      numbering_range_id: 1,
      reference_code: 'SETP1',
      payment_form: '1',
      payment_method_code: '10',
      customer: {
        identification: '222222222222',
        company: 'Consumidor Final',
        names: 'Consumidor Final',
        legal_organization_id: '2',
        tribute_id: '21',
        identification_document_id: '6',
        municipality_id: '11001',
      },
      items: [
        {
          code_reference: '0',
          name: 'Servicio',
          quantity: 2,
          discount_rate: 0,
          price: 5000,
          tax_rate: '19.00',
          unit_measure_id: 70,
          standard_code_id: 1,
          is_excluded: 0,
          tribute_id: 1,
          withholding_taxes: [],
        },
        expect.objectContaining({ code_reference: String(cafe), price: 8403.361344537816, discount_rate: 10, tax_rate: '8.50' }),
      ],
    });
    await expect(construirFacturaPayload(e.h, 999)).rejects.toThrow('Factura 999 no encontrada');
  });

  it.each([
    ['NIT', '', '5', '1', '11001'],
    ['RC', '05001', '6', '2', '05001'],
    ['CE', null, '3', '2', '11001'],
  ])('a %s customer with city %s', async (tipo, ciudad, codigo, organizacion, municipio) => {
    const { lastInsertId } = await e.h.execute(
      `INSERT INTO cliente (tipo_documento, numero_documento, dv, nombre, email, ciudad_codigo, empresa_id)
       VALUES ($1, '900111', '3', 'Cliente "Uno"', 'c@x.co', $2, $3)`,
      [tipo, ciudad, e.empresaId],
    );
    const id = await factura({ cliente_id: Number(lastInsertId), forma_pago: 'credito' });
    const payload = await construirFacturaPayload(e.h, id);
    expect(payload.payment_form).toBe('2');
    expect(payload.customer).toEqual({
      identification: '900111',
      dv: '3',
      company: 'Cliente "Uno"',
      names: 'Cliente "Uno"',
      email: 'c@x.co',
      legal_organization_id: organizacion,
      tribute_id: '21',
      identification_document_id: codigo,
      municipality_id: municipio,
    });
  });
});

describe('emitirFacturaDian', () => {
  const enEscritorio = async () => setConfig(e.h, 'factus_enabled', '1');

  it('records an accepted answer with its CUFE, QR and id, and audits it', async () => {
    await enEscritorio();
    const id = await factura();
    const { invocar, llamadas } = comandoFalso({
      status: 'Created',
      message: 'ok',
      data: { bill: { cufe: 'CUFE-1', qr: 'https://dian/qr', id: 55 } },
    });
    expect(await emitirFacturaDian(e.h, id, { invocar, usuarioId: 1 })).toEqual({
      ok: true,
      msg: 'Factura emitida',
      cufe: 'CUFE-1',
    });
    expect(llamadas[0].comando).toBe('factus_emitir_factura');
    expect(llamadas[0].args).toMatchObject({ config: { enabled: true }, payload: { reference_code: 'SETP1' } });
    expect(await leer(id)).toEqual({
      estado_dian: 'aceptada',
      cufe: 'CUFE-1',
      qr_url: 'https://dian/qr',
      factus_id: '55',
      error_dian: null,
      intentos_dian: 1,
      cloud_synced: 0,
    });
    expect((await auditorias(id)).map((a) => JSON.parse(a.datos_json))).toEqual([{ cufe: 'CUFE-1' }]);
  });

  it.each([
    [
      'an "ERROR" answer rejects',
      { status: 'ERROR', message: 'NIT inválido', data: null },
      { ok: false, msg: 'NIT inválido' },
      { estado_dian: 'rechazada', error_dian: 'NIT inválido', cufe: null, factus_id: 'F-ANTES' },
    ],
    [
      'an accepted answer without id keeps the former id and clears the QR',
      { status: 'OK', message: '', data: { bill: { cufe: 'C2' } } },
      { ok: true, msg: 'Factura emitida', cufe: 'C2' },
      { estado_dian: 'aceptada', cufe: 'C2', qr_url: null, factus_id: 'F-ANTES', error_dian: null },
    ],
    [
      'a failed command leaves it pending with the error text',
      new Error('http: connection refused'),
      { ok: false, msg: 'http: connection refused' },
      { estado_dian: 'pendiente', error_dian: 'http: connection refused', cufe: 'VIEJO', factus_id: 'F-ANTES' },
    ],
    [
      'a native simulation (blank credentials) is not an acceptance',
      { status: 'MOCK', message: 'Factura simulada localmente', data: { bill: { cufe: 'MOCK-CUFE-1' } } },
      { ok: false, msg: MENSAJE_MOCK },
      { estado_dian: 'pendiente', error_dian: MENSAJE_MOCK, cufe: 'VIEJO' },
    ],
  ])('%s', async (_caso, respuesta, resultado, fila) => {
    await enEscritorio();
    const id = await factura();
    await e.h.execute("UPDATE factura SET cufe = 'VIEJO' WHERE id = $1", [id]);
    const { invocar } = comandoFalso(respuesta);
    expect(await emitirFacturaDian(e.h, id, { invocar, usuarioId: 1 })).toEqual(resultado);
    expect(await leer(id)).toMatchObject({ ...fila, intentos_dian: 1, cloud_synced: 0 });
    expect(await auditorias(id)).toHaveLength(resultado.ok ? 1 : 0);
  });

  it('with e-invoicing off records the local acceptance without calling anything', async () => {
    const id = await factura();
    const { invocar, llamadas } = comandoFalso(new Error('no debía llamarse'));
    const resultado = await emitirFacturaDian(e.h, id, { invocar, usuarioId: null });
    expect(resultado).toMatchObject({ ok: true, msg: 'Factura emitida' });
    expect(resultado.cufe).toMatch(/^LOCAL-[0-9A-Z]{8}$/);
    expect(esCufeSimulado(resultado.cufe)).toBe(true);
    expect(llamadas).toHaveLength(0);
    expect(await leer(id)).toMatchObject({
      estado_dian: 'aceptada',
      cufe: resultado.cufe,
      qr_url: null,
      factus_id: 'F-ANTES',
      intentos_dian: 1,
    });
  });

  it('with e-invoicing on outside the desktop window leaves it pending and says why', async () => {
    await enEscritorio();
    const id = await factura();
    expect(await emitirFacturaDian(e.h, id, { invocar: null, usuarioId: 1 })).toEqual({
      ok: false,
      msg: SOLO_ESCRITORIO,
    });
    expect(await leer(id)).toMatchObject({ estado_dian: 'pendiente', error_dian: SOLO_ESCRITORIO, cufe: null });
  });

  it('never changes an accepted or annulled invoice, nor one already being sent', async () => {
    await enEscritorio();
    const { invocar, llamadas } = comandoFalso({ status: 'ERROR', message: 'no', data: null });
    const aceptada = await factura({ numero: 'A1', estado: 'aceptada' });
    await e.h.execute("UPDATE factura SET cufe = 'CUFE-REAL' WHERE id = $1", [aceptada]);
    const anulada = await factura({ numero: 'A2', estado: 'anulada' });
    const enCurso = await factura({ numero: 'A3' });
    await e.h.execute("UPDATE factura SET error_dian = $2, updated_at = datetime('now') WHERE id = $1", [
      enCurso,
      ENVIO_EN_CURSO,
    ]);
    expect(await emitirFacturaDian(e.h, aceptada, { invocar, usuarioId: 1 })).toMatchObject({
      ok: true,
      cufe: 'CUFE-REAL',
    });
    expect((await emitirFacturaDian(e.h, anulada, { invocar, usuarioId: 1 })).ok).toBe(false);
    expect((await emitirFacturaDian(e.h, enCurso, { invocar, usuarioId: 1 })).ok).toBe(false);
    expect(await emitirFacturaDian(e.h, 999, { invocar, usuarioId: 1 })).toEqual({
      ok: false,
      msg: 'Factura 999 no encontrada',
    });
    expect(llamadas).toHaveLength(0);
    expect(await leer(aceptada)).toMatchObject({ estado_dian: 'aceptada', cufe: 'CUFE-REAL', intentos_dian: 0 });
    expect(await leer(anulada)).toMatchObject({ estado_dian: 'anulada', intentos_dian: 0 });
    expect(await leer(enCurso)).toMatchObject({ estado_dian: 'pendiente', intentos_dian: 0 });

    // A claim left behind by a window closed mid-way is taken again once it is old.
    await e.h.execute("UPDATE factura SET updated_at = datetime('now', '-1 hour') WHERE id = $1", [enCurso]);
    expect(await emitirFacturaDian(e.h, enCurso, { invocar, usuarioId: 1 })).toEqual({ ok: false, msg: 'no' });
    expect(await leer(enCurso)).toMatchObject({ estado_dian: 'rechazada', intentos_dian: 1 });
  });

  it('an acceptance that arrives after the invoice was annulled does not revive it', async () => {
    await enEscritorio();
    const id = await factura();
    const invocar: Invocar = async () => {
      await e.h.execute("UPDATE factura SET estado_dian = 'anulada' WHERE id = $1", [id]);
      return { status: 'OK', message: '', data: { bill: { cufe: 'TARDE' } } };
    };
    await emitirFacturaDian(e.h, id, { invocar, usuarioId: 1 });
    expect(await leer(id)).toMatchObject({ estado_dian: 'anulada', cufe: null });
  });
});

describe('the DIAN queue', () => {
  it('lists pending and rejected invoices newest first and sends each once, also when two runs overlap', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const vieja = await factura({ numero: 'P1', fecha: '2024-05-01 10:00:00' });
    const nueva = await factura({ numero: 'P2', fecha: '2024-05-03 10:00:00', estado: 'rechazada' });
    await factura({ numero: 'P3', estado: 'aceptada' });
    await factura({ numero: 'P4', estado: 'anulada' });
    await factura({ numero: 'P5', estado: 'borrador' });
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana', $1)",
      [e.empresaId],
    );
    await e.h.execute('UPDATE factura SET cliente_id = $1 WHERE id = $2', [Number(lastInsertId), nueva]);
    const otra = await escenario();
    expect(await listarPendientesDian(otra.h, otra.empresaId)).toEqual([]);

    const cola = await listarPendientesDian(e.h, e.empresaId);
    expect(cola.map((f) => [f.id, f.estado_dian, f.intentos, f.cliente_nombre])).toEqual([
      [nueva, 'rechazada', 0, 'Ana'],
      [vieja, 'pendiente', 0, null],
    ]);

    const enviadas: string[] = [];
    const invocar: Invocar = async (_c, args) => {
      const numero = (args.payload as { reference_code: string }).reference_code;
      enviadas.push(numero);
      if (numero === 'P1') throw 'http: caída';
      return { status: 'OK', message: '', data: { bill: { cufe: `C-${numero}` } } };
    };
    const [a, b] = await Promise.all([
      procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 }),
      procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 }),
    ]);
    expect(enviadas.sort()).toEqual(['P1', 'P2']);
    expect(a.intentadas + b.intentadas).toBe(4);
    expect(await leer(nueva)).toMatchObject({ estado_dian: 'aceptada', intentos_dian: 1 });
    expect(await leer(vieja)).toMatchObject({ estado_dian: 'pendiente', intentos_dian: 1, error_dian: 'http: caída' });

    expect(await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 })).toEqual({
      intentadas: 1,
      exitosas: 0,
      fallidas: 1,
    });
    await e.h.execute("UPDATE factura SET estado_dian = 'aceptada' WHERE estado_dian = 'pendiente'");
    expect(await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 })).toEqual({
      intentadas: 0,
      exitosas: 0,
      fallidas: 0,
    });
  });
});
