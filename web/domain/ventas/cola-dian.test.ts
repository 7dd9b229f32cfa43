import { beforeEach, describe, expect, it } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { escenario, type Escenario } from '../testing';
import { FalloExplicado } from '../errores';
import { ACEPTADA_POR_DIAN, anularFactura, reintentarColaDian, reintentarEmision } from './facturas';
import {
  ANULAR_SIN_CUFE_AUN,
  ANULAR_SIN_FACTUS,
  ANULAR_YA_LA_TENIA,
  anulacionEnDuda,
  construirFacturaPayload,
  duenoEmision,
  emitirFacturaDian,
  emisionEnCurso,
  ENVIO_EN_CURSO,
  ENVIO_INTERRUMPIDO,
  iniciarEmisionDian,
  contarPendientesDian,
  lanzarEmisionDian,
  listarPendientesDian,
  MENSAJE_MOCK,
  motivoDian,
  procesarColaDian,
  REGISTRO_LOCAL,
  REGISTRO_LOCAL_EN_DUDA,
  resumenCola,
  YA_LA_TENIA,
} from './cola-dian';
import { cargarFactusConfig, esCufeSimulado, SOLO_ESCRITORIO, type FacturaPayload, type Invocar } from './factus';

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

/** The whole invoice row and its audit, to tell that nothing changed. */
const todo = async (id: number) => ({
  factura: await e.h.select('SELECT * FROM factura WHERE id = $1', [id]),
  auditoria: await e.h.select('SELECT accion FROM audit_log WHERE entidad_id = $1 ORDER BY id', [id]),
});

/** What a proxy in the provider's place answers a path it does not serve. */
const PAGINA_404 =
  'api: 404 — <html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>';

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

/** The claim an emission of `dueno` holds on the invoice, as its window writes it. */
async function reclamoDe(facturaId: number, dueno: string): Promise<void> {
  await e.h.execute('INSERT INTO factus_log (factura_id, request, ok, empresa_id) VALUES ($1, $2, 0, $3)', [
    facturaId,
    JSON.stringify({ dueno }),
    e.empresaId,
  ]);
  await e.h.execute('UPDATE factura SET error_dian = $2 WHERE id = $1', [facturaId, ENVIO_EN_CURSO]);
}

/**
 * The desktop commands over a provider that keeps what it accepted: an invoice number it already
 * holds is refused (409), the status query answers a held invoice and, for an unknown one, the
 * provider's own 404, which the command answers as null, as the real service and command do.
 * `perderRespuesta` makes the next invoice reach it and its answer time out; `fallarEstado` makes
 * the status query fail with the text given (a 404 page of a proxy in the provider's place, say).
 */
function proveedorFalso({ vivos = [] as string[] } = {}) {
  const aceptadas = new Map<string, { cufe: string; qr: string; id: number }>();
  const llamadas: string[] = [];
  let perder = false;
  let estadoFalla: string | null = null;
  const invocar: Invocar = async (comando, args) => {
    llamadas.push(comando);
    switch (comando) {
      case 'factus_proceso':
        return '1000:1';
      case 'factus_procesos_vivos':
        return (args.procesos as string[]).filter((p) => vivos.includes(p));
      case 'factus_estado_documento': {
        if (estadoFalla) throw estadoFalla;
        const bill = aceptadas.get(String(args.factusId));
        // The provider's own "no such document" comes back from the command as null.
        if (!bill) return null;
        return { status: 'OK', message: 'Solicitud exitosa', data: { bill: { ...bill, number: args.factusId } } };
      }
      case 'factus_emitir_factura': {
        const numero = (args.payload as FacturaPayload).reference_code;
        if (aceptadas.has(numero)) throw `api: 409 — {"message":"La factura ${numero} ya existe"}`;
        const bill = { cufe: `CUFE-${numero}`, qr: `https://dian/${numero}`, id: aceptadas.size + 1 };
        aceptadas.set(numero, bill);
        if (perder) {
          perder = false;
          throw `http: operation timed out for url (https://api/v1/bills/validate)`;
        }
        return { status: 'OK', message: 'Documento validado', data: { bill } };
      }
    }
    throw `comando desconocido ${comando}`;
  };
  return {
    invocar,
    llamadas,
    aceptadas,
    perderRespuesta: () => (perder = true),
    fallarEstado: (texto: string | null) => (estadoFalla = texto),
  };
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
      { ok: false, msg: 'El proveedor de facturación electrónica rechazó la factura: NIT inválido' },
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
      new Error('http: error sending request for url (https://api/v1/bills/validate)'),
      { ok: false, msg: 'No hay conexión con el proveedor de facturación electrónica. Revisá la conexión a internet.' },
      {
        estado_dian: 'pendiente',
        error_dian: 'http: error sending request for url (https://api/v1/bills/validate)',
        cufe: 'VIEJO',
        factus_id: 'F-ANTES',
      },
    ],
    [
      'a refusal names the fields in Spanish and keeps the whole reply',
      new Error('api: 422 — {"status":"Unprocessable Entity","errors":{"customer.identification":["Es obligatorio."],"items.1.price":["Debe ser mayor que 0."]}}'),
      {
        ok: false,
        msg: 'El proveedor de facturación electrónica rechazó la factura: revisá el documento del cliente (Es obligatorio.); el precio de la línea 2 (Debe ser mayor que 0.).',
      },
      {
        estado_dian: 'pendiente',
        error_dian:
          'api: 422 — {"status":"Unprocessable Entity","errors":{"customer.identification":["Es obligatorio."],"items.1.price":["Debe ser mayor que 0."]}}',
      },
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
    expect(resultado).toMatchObject({ ok: true, msg: REGISTRO_LOCAL, local: true });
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
    await reclamoDe(enCurso, `${duenoEmision()}`);
    expect(await emitirFacturaDian(e.h, aceptada, { invocar, usuarioId: 1 })).toMatchObject({
      ok: true,
      cufe: 'CUFE-REAL',
    });
    expect((await emitirFacturaDian(e.h, anulada, { invocar, usuarioId: 1 })).ok).toBe(false);
    expect(await emitirFacturaDian(e.h, enCurso, { invocar, usuarioId: 1 })).toMatchObject({ ok: false, enCurso: true });
    expect(await emitirFacturaDian(e.h, 999, { invocar, usuarioId: 1 })).toEqual({
      ok: false,
      msg: 'Factura 999 no encontrada',
    });
    expect(llamadas).toHaveLength(0);
    expect(await leer(aceptada)).toMatchObject({ estado_dian: 'aceptada', cufe: 'CUFE-REAL', intentos_dian: 0 });
    expect(await leer(anulada)).toMatchObject({ estado_dian: 'anulada', intentos_dian: 0 });
    expect(await leer(enCurso)).toMatchObject({ estado_dian: 'pendiente', intentos_dian: 0 });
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
    expect(await contarPendientesDian(otra.h, otra.empresaId)).toBe(0);

    const cola = await listarPendientesDian(e.h, e.empresaId);
    expect(cola.map((f) => [f.id, f.estado_dian, f.intentos, f.cliente_nombre])).toEqual([
      [nueva, 'rechazada', 0, 'Ana'],
      [vieja, 'pendiente', 0, null],
    ]);
    expect(await contarPendientesDian(e.h, e.empresaId)).toBe(2);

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
    // Each invoice counts once between the two runs: for the run that tried it.
    expect(a.exitosas + b.exitosas).toBe(1);
    expect(a.fallidas + b.fallidas).toBe(1);
    expect(a.enCurso + b.enCurso + a.otraVentana + b.otraVentana).toBe(2);
    expect(await leer(nueva)).toMatchObject({ estado_dian: 'aceptada', intentos_dian: 1 });
    expect(await leer(vieja)).toMatchObject({ estado_dian: 'pendiente', intentos_dian: 1, error_dian: 'http: caída' });

    expect(await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 })).toEqual({
      intentadas: 1,
      exitosas: 0,
      encontradas: 0,
      locales: 0,
      enCurso: 0,
      otraVentana: 0,
      fallidas: 1,
      motivos: [{ frase: 'No hay conexión con el proveedor de facturación electrónica. Revisá la conexión a internet.', cuantas: 1 }],
    });
    await e.h.execute("UPDATE factura SET estado_dian = 'aceptada' WHERE estado_dian = 'pendiente'");
    expect(await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 })).toEqual({
      intentadas: 0,
      exitosas: 0,
      encontradas: 0,
      locales: 0,
      enCurso: 0,
      otraVentana: 0,
      fallidas: 0,
      motivos: [],
    });
  });

  it('counts what another live window is sending as such, and local records as local', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const ajena = await factura({ numero: 'Q1' });
    const propia = await factura({ numero: 'Q2' });
    await reclamoDe(ajena, '777:5#otra');
    const { invocar } = proveedorFalso({ vivos: ['777:5'] });
    expect(await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 })).toMatchObject({
      intentadas: 2,
      exitosas: 1,
      enCurso: 1,
      fallidas: 0,
    });
    expect(await leer(propia)).toMatchObject({ estado_dian: 'aceptada' });
    expect(await leer(ajena)).toMatchObject({ estado_dian: 'pendiente', error_dian: ENVIO_EN_CURSO });

    // The other window's attempt ended without reaching the provider (its credentials were refused).
    await setConfig(e.h, 'factus_enabled', '0');
    const rechazo = 'autenticación Factus falló: 401 — {"error":"invalid_client"}';
    await e.h.execute('UPDATE factus_log SET response = $1 WHERE factura_id = $2', [
      JSON.stringify({ incierto: false, resultado: 'fallida', detalle: rechazo }),
      ajena,
    ]);
    await e.h.execute('UPDATE factura SET error_dian = $1 WHERE id = $2', [rechazo, ajena]);
    expect(await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 })).toMatchObject({
      intentadas: 1,
      exitosas: 0,
      locales: 1,
    });
  });
});

describe('what a queue run says', () => {
  const CREDENCIALES =
    'El proveedor de facturación electrónica rechazó las credenciales. Revisalas en Ajustes → Integraciones.';

  it('tells why per reason with the invoice view\'s sentence, and what the provider already had as found', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const ids = {
      R1: await factura({ numero: 'R1', fecha: '2024-05-05 10:00:00' }),
      R2: await factura({ numero: 'R2', fecha: '2024-05-04 10:00:00' }),
      R3: await factura({ numero: 'R3', fecha: '2024-05-03 10:00:00' }),
      R4: await factura({ numero: 'R4', fecha: '2024-05-02 10:00:00' }),
      R5: await factura({ numero: 'R5', fecha: '2024-05-01 10:00:00' }),
    };
    // R4 went out once and its answer never came back: the provider holds it.
    await e.h.execute('INSERT INTO factus_log (factura_id, request, response, empresa_id) VALUES ($1, $2, $3, $4)', [
      ids.R4,
      '{"dueno":"9:9#x"}',
      '{"incierto":true,"resultado":"fallida"}',
      e.empresaId,
    ]);
    const invocar: Invocar = async (comando, args) => {
      if (comando === 'factus_estado_documento') {
        return { status: 'OK', message: '', data: { bill: { cufe: `CUFE-${String(args.factusId)}` } } };
      }
      switch ((args.payload as FacturaPayload).reference_code) {
        case 'R1':
        case 'R3':
          throw 'autenticación Factus falló: 401 — {"error":"invalid_client"}';
        case 'R2':
          throw 'api: 422 — {"message":"Validación","data":{"errors":{"customer.identification":["Es obligatorio."]}}}';
        default:
          return { status: 'OK', message: '', data: { bill: { cufe: 'C-R5' } } };
      }
    };
    const r = await procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 });
    const validacion =
      'El proveedor de facturación electrónica rechazó la factura: revisá el documento del cliente (Es obligatorio.).';
    expect(r).toEqual({
      intentadas: 5,
      exitosas: 1,
      encontradas: 1,
      locales: 0,
      enCurso: 0,
      otraVentana: 0,
      fallidas: 3,
      motivos: [
        { frase: CREDENCIALES, cuantas: 2 },
        { frase: validacion, cuantas: 1 },
      ],
    });
    // The sentences are the ones the invoice view shows for those invoices.
    expect((await motivoDian(e.h, e.empresaId, ids.R1))?.frase).toBe(CREDENCIALES);
    expect((await motivoDian(e.h, e.empresaId, ids.R2))?.frase).toBe(validacion);
    expect(resumenCola(r)).toBe(
      `1 enviada(s) a la DIAN, 1 encontrada(s) en el proveedor, sin reenviarlas, 3 pendiente(s). 2: ${CREDENCIALES} 1: ${validacion}`,
    );
  });

  const vacia = { intentadas: 0, exitosas: 0, encontradas: 0, locales: 0, enCurso: 0, otraVentana: 0, fallidas: 0, motivos: [] };
  it.each([
    ['an empty queue', vacia, 'No había facturas en la cola.'],
    ['one reason for all', { ...vacia, intentadas: 5, fallidas: 5, motivos: [{ frase: CREDENCIALES, cuantas: 5 }] }, `5 pendiente(s): ${CREDENCIALES}`],
    [
      'a reason without its full stop',
      { ...vacia, intentadas: 1, fallidas: 1, motivos: [{ frase: 'NIT inválido', cuantas: 1 }] },
      '1 pendiente(s): NIT inválido.',
    ],
    [
      'what other windows did',
      { ...vacia, intentadas: 9, exitosas: 4, enCurso: 2, otraVentana: 3 },
      '4 enviada(s) a la DIAN, 2 enviándose desde otra ventana, 3 ya atendida(s) desde otra ventana',
    ],
    ['local records', { ...vacia, intentadas: 2, locales: 2 }, '2 registrada(s) localmente, sin DIAN'],
  ])('resumenCola: %s', (_caso, r, texto) => {
    expect(resumenCola(r)).toBe(texto);
  });
});

describe('an emission that may have reached the provider', () => {
  beforeEach(async () => {
    await setConfig(e.h, 'factus_enabled', '1');
  });

  it('after a time-out asks the provider first and stores the CUFE it has, sending nothing', async () => {
    const id = await factura({ numero: 'SETP7' });
    const p = proveedorFalso();
    p.perderRespuesta();
    expect(await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 })).toEqual({
      ok: false,
      msg: 'El proveedor de facturación electrónica no respondió a tiempo.',
    });
    expect(await leer(id)).toMatchObject({
      estado_dian: 'pendiente',
      error_dian: 'http: operation timed out for url (https://api/v1/bills/validate)',
    });

    p.llamadas.length = 0;
    expect(await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 })).toEqual({
      ok: true,
      msg: YA_LA_TENIA,
      cufe: 'CUFE-SETP7',
      encontrada: true,
    });
    expect(p.llamadas).toEqual(['factus_estado_documento']);
    expect(await leer(id)).toMatchObject({
      estado_dian: 'aceptada',
      cufe: 'CUFE-SETP7',
      qr_url: 'https://dian/SETP7',
      factus_id: '1',
      error_dian: null,
      intentos_dian: 2,
    });
    expect(await auditorias(id)).toHaveLength(1);
  });

  it('sends when the provider does not know the invoice, and sends nothing when it cannot tell', async () => {
    const id = await factura({ numero: 'SETP8' });
    await e.h.execute('INSERT INTO factus_log (factura_id, request, response, empresa_id) VALUES ($1, $2, $3, $4)', [
      id,
      '{"dueno":"9:9#x"}',
      '{"incierto":true,"resultado":"fallida"}',
      e.empresaId,
    ]);
    const p = proveedorFalso();
    p.fallarEstado('http: error sending request for url (https://api/v1/bills/show/SETP8)');
    const dudosa = await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 });
    expect(dudosa.ok).toBe(false);
    expect(dudosa.msg).toMatch(/^No se pudo confirmar si el proveedor ya recibió esta factura \(No hay conexión/);
    expect(p.llamadas).toEqual(['factus_estado_documento']);
    expect(await leer(id)).toMatchObject({ estado_dian: 'pendiente' });

    p.fallarEstado(null);
    p.llamadas.length = 0;
    expect(await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 })).toEqual({
      ok: true,
      msg: 'Factura emitida',
      cufe: 'CUFE-SETP8',
    });
    expect(p.llamadas).toEqual(['factus_estado_documento', 'factus_emitir_factura']);
    expect([...p.aceptadas.keys()]).toEqual(['SETP8']);
  });

  it.each([
    ['the invoice view', (invocar: Invocar, id: number) => emitirFacturaDian(e.h, id, { invocar, usuarioId: 1 }).then((r) => r.msg)],
    [
      'the list\'s queue run',
      (invocar: Invocar) => procesarColaDian(e.h, e.empresaId, { invocar, usuarioId: 1 }).then((r) => r.motivos[0]?.frase),
    ],
  ])('from %s, a 404 that is not the provider\'s answer is no leave to send again: nothing is sent', async (_puerta, reintentar) => {
    const id = await factura({ numero: 'SETP11' });
    const p = proveedorFalso();
    p.perderRespuesta();
    await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 });
    p.llamadas.length = 0;
    p.fallarEstado(PAGINA_404);
    expect(await reintentar(p.invocar, id)).toBe(
      'No se pudo confirmar si el proveedor ya recibió esta factura (llegó un error 404 que no es del proveedor de facturación electrónica). No se envió de nuevo, para no duplicarla; reintentá más tarde.',
    );
    expect(p.llamadas).toEqual(['factus_estado_documento']);
    expect(await leer(id)).toMatchObject({ estado_dian: 'pendiente', cufe: null });

    // Asked again once the provider itself answers: it holds the invoice, sent once.
    p.fallarEstado(null);
    expect(await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 })).toMatchObject({ ok: true, encontrada: true });
    expect([...p.aceptadas.keys()]).toEqual(['SETP11']);
    expect(p.llamadas.filter((c) => c === 'factus_emitir_factura')).toEqual([]);
  });

  it('a claim left by a process that is gone is released at start; one of a live window is kept', async () => {
    const huerfana = await factura({ numero: 'SETP9' });
    const ajena = await factura({ numero: 'SETP10' });
    await reclamoDe(huerfana, '4242:17#muerta');
    await reclamoDe(ajena, '5151:3#viva');
    const p = proveedorFalso({ vivos: ['5151:3'] });
    // The gone window's request had reached the provider before it was killed.
    p.aceptadas.set('SETP9', { cufe: 'CUFE-SETP9', qr: 'q', id: 9 });

    expect(await iniciarEmisionDian(e.h, p.invocar)).toBe(1);
    expect(duenoEmision()).toMatch(/^1000:1#/);
    expect(await leer(huerfana)).toMatchObject({ estado_dian: 'pendiente', error_dian: ENVIO_INTERRUMPIDO });
    expect(await emisionEnCurso(e.h, huerfana)).toBe(false);
    expect(await emisionEnCurso(e.h, ajena)).toBe(true);

    p.llamadas.length = 0;
    expect(await emitirFacturaDian(e.h, huerfana, { invocar: p.invocar, usuarioId: 1 })).toMatchObject({
      ok: true,
      cufe: 'CUFE-SETP9',
    });
    expect(await emitirFacturaDian(e.h, ajena, { invocar: p.invocar, usuarioId: 1 })).toMatchObject({
      ok: false,
      enCurso: true,
    });
    expect(p.llamadas).toEqual(['factus_estado_documento', 'factus_procesos_vivos']);

    // Once that window is gone too, the next attempt releases its claim and asks before sending.
    p.llamadas.length = 0;
    const sola = proveedorFalso();
    expect(await emitirFacturaDian(e.h, ajena, { invocar: sola.invocar, usuarioId: 1 })).toMatchObject({ ok: true });
    expect(sola.llamadas).toEqual(['factus_procesos_vivos', 'factus_estado_documento', 'factus_emitir_factura']);
  });
});

describe('plain annulment of an invoice whose last attempt may have reached the provider', () => {
  beforeEach(async () => {
    await setConfig(e.h, 'factus_enabled', '1');
  });

  /** An invoice the provider took whose answer timed out, or whose window was killed mid-send. */
  async function sinRespuesta(numero: string, como: 'tiempo' | 'ventana') {
    const id = await factura({ numero });
    const p = proveedorFalso();
    if (como === 'tiempo') {
      p.perderRespuesta();
      expect((await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 })).msg).toBe(
        'El proveedor de facturación electrónica no respondió a tiempo.',
      );
    } else {
      await reclamoDe(id, '4242:17#muerta');
      p.aceptadas.set(numero, { cufe: `CUFE-${numero}`, qr: `https://dian/${numero}`, id: 1 });
    }
    p.llamadas.length = 0;
    return { id, p };
  }

  it.each([['tiempo'], ['ventana']] as const)(
    'after no answer (%s), one the provider holds is stored as accepted with its CUFE and is not annulled',
    async (como) => {
      const { id, p } = await sinRespuesta('SETP21', como);
      await expect(anularFactura(e.ctx(), id, p.invocar)).rejects.toThrow(ANULAR_YA_LA_TENIA);
      expect(p.llamadas.filter((c) => c !== 'factus_procesos_vivos')).toEqual(['factus_estado_documento']);
      expect(await leer(id)).toMatchObject({
        estado_dian: 'aceptada',
        cufe: 'CUFE-SETP21',
        qr_url: 'https://dian/SETP21',
        error_dian: null,
        cloud_synced: 0,
      });
      expect(await auditorias(id)).toHaveLength(1);
      // From now on only a credit note annuls it.
      await expect(anularFactura(e.ctx(), id, p.invocar)).rejects.toThrow(ACEPTADA_POR_DIAN);
      expect((await todo(id)).auditoria).toEqual([{ accion: 'factura.emitir' }]);
    },
  );

  it('one the provider does not know (404) is annulled as before, nothing sent, and the doubt is settled', async () => {
    const { id, p } = await sinRespuesta('SETP22', 'tiempo');
    p.aceptadas.delete('SETP22');
    await anularFactura(e.ctx(), id, p.invocar);
    expect(p.llamadas).toEqual(['factus_estado_documento']);
    expect(await leer(id)).toMatchObject({ estado_dian: 'anulada', cufe: null, intentos_dian: 1 });
    expect((await todo(id)).auditoria).toEqual([{ accion: 'factura.anular' }]);
    expect(await emisionEnCurso(e.h, id)).toBe(false);
  });

  it('one with no attempt in doubt is annulled without asking anything', async () => {
    const id = await factura({ numero: 'SETP23' });
    const p = proveedorFalso();
    p.fallarEstado('http: error sending request for url (https://api/v1/bills/validate)');
    await anularFactura(e.ctx(), id, p.invocar);
    expect(p.llamadas).toEqual([]);
    expect(await leer(id)).toMatchObject({ estado_dian: 'anulada' });
  });

  const sinConexion = 'http: error sending request for url (https://api/oauth/token)';
  const sinTiempo = 'http: operation timed out for url (https://api/v1/bills/show/SETP24)';
  it.each([
    [
      'the provider cannot be reached',
      (p: ReturnType<typeof proveedorFalso>) => (p.fallarEstado(sinConexion), p.invocar),
      anulacionEnDuda('No hay conexión con el proveedor de facturación electrónica. Revisá la conexión a internet.'),
      sinConexion,
    ],
    [
      'the question gets no answer in time',
      (p: ReturnType<typeof proveedorFalso>) => (p.fallarEstado(sinTiempo), p.invocar),
      anulacionEnDuda('El proveedor de facturación electrónica no respondió a tiempo.'),
      sinTiempo,
    ],
    [
      'the credentials are blank (the native side only simulates)',
      (p: ReturnType<typeof proveedorFalso>): Invocar =>
        async (comando, args) =>
          comando === 'factus_estado_documento' ? { status: 'MOCK', message: 'Estado simulado', data: null } : p.invocar(comando, args),
      anulacionEnDuda('a la facturación electrónica le faltan credenciales en Ajustes'),
      null,
    ],
    [
      'the provider holds it without a CUFE yet',
      (p: ReturnType<typeof proveedorFalso>): Invocar =>
        async (comando, args) =>
          comando === 'factus_estado_documento' ? { status: 'OK', message: 'En proceso', data: { bill: { number: 'SETP24' } } } : p.invocar(comando, args),
      ANULAR_SIN_CUFE_AUN,
      null,
    ],
    ['the page runs outside the desktop window', () => null, anulacionEnDuda('al proveedor solo se le pregunta desde la app de escritorio'), null],
    [
      'a proxy in the provider\'s place answers the question with its 404 page',
      (p: ReturnType<typeof proveedorFalso>) => (p.fallarEstado(PAGINA_404), p.invocar),
      'No se anuló: el último envío de esta factura quedó sin respuesta, así que puede que la DIAN ya la tenga, y no se le pudo preguntar al proveedor (llegó un error 404 que no es del proveedor de facturación electrónica). Usá primero «Reintentar envío DIAN» en la vista de la factura.',
      PAGINA_404,
    ],
    [
      'another server answers the question with a 404 of its own JSON',
      (p: ReturnType<typeof proveedorFalso>) => (p.fallarEstado('api: 404 — {"error":"Not Found"}'), p.invocar),
      anulacionEnDuda('llegó un error 404 que no es del proveedor de facturación electrónica'),
      'api: 404 — {"error":"Not Found"}',
    ],
  ])('is refused, the invoice as it was, when %s', async (_caso, comoPreguntar, mensaje, detalle) => {
    const { id, p } = await sinRespuesta('SETP24', 'tiempo');
    const antes = await todo(id);
    const error = await anularFactura(e.ctx(), id, comoPreguntar(p)).catch((x: unknown) => x);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(mensaje);
    expect(error instanceof FalloExplicado ? error.detalle : null).toBe(detalle);
    expect(await todo(id)).toEqual(antes);
    expect(p.llamadas.filter((c) => c === 'factus_emitir_factura')).toEqual([]);
    expect(await emisionEnCurso(e.h, id)).toBe(false);
  });

  it('is refused, the invoice as it was, when e-invoicing has been switched off since', async () => {
    const { id, p } = await sinRespuesta('SETP25', 'tiempo');
    await setConfig(e.h, 'factus_enabled', '0');
    const antes = await todo(id);
    await expect(anularFactura(e.ctx(), id, p.invocar)).rejects.toThrow(ANULAR_SIN_FACTUS);
    expect(p.llamadas).toEqual([]);
    expect(await todo(id)).toEqual(antes);
  });
});

describe('with e-invoicing switched off after a real send', () => {
  /**
   * How invoice `numero`'s last real send was left, e-invoicing on; then it is switched off.
   * `dudoso`: the send may have reached the provider.
   */
  const envios: Array<[string, boolean, (numero: string) => Promise<number>]> = [
    [
      'its answer timed out',
      true,
      async (numero) => {
        const id = await factura({ numero });
        const p = proveedorFalso();
        p.perderRespuesta();
        await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 });
        return id;
      },
    ],
    [
      'the provider failed (503)',
      true,
      async (numero) => {
        const id = await factura({ numero });
        await emitirFacturaDian(e.h, id, { invocar: comandoFalso(new Error('api: 503 — mantenimiento')).invocar, usuarioId: 1 });
        return id;
      },
    ],
    [
      'its window was killed mid-send',
      true,
      async (numero) => {
        const id = await factura({ numero });
        await reclamoDe(id, '4242:17#muerta');
        // The app started again releases the gone window's claim.
        await iniciarEmisionDian(e.h, proveedorFalso().invocar);
        return id;
      },
    ],
    [
      'an older version left it marked as being sent',
      true,
      async (numero) => {
        const id = await factura({ numero });
        await e.h.execute('UPDATE factura SET error_dian = $2 WHERE id = $1', [id, ENVIO_EN_CURSO]);
        return id;
      },
    ],
    ['it was never sent', false, (numero) => factura({ numero })],
    [
      'it was refused outright',
      false,
      async (numero) => {
        const id = await factura({ numero });
        await emitirFacturaDian(e.h, id, { invocar: comandoFalso(new Error('api: 422 — {"message":"NIT inválido"}')).invocar, usuarioId: 1 });
        return id;
      },
    ],
  ];

  /** Every door that may record an invoice locally, and how it tells the user what came of it. */
  const puertas: Array<[string, (id: number, invocar: Invocar) => Promise<{ local: boolean; frase: string }>]> = [
    [
      'the invoice view\'s retry',
      async (id, invocar) => {
        const r = await reintentarEmision(e.ctx(), id, invocar);
        return { local: r.ok && r.local === true, frase: r.msg };
      },
    ],
    [
      'the list\'s queue run',
      async (_id, invocar) => {
        const r = await reintentarColaDian(e.ctx(), invocar);
        return { local: r.locales === 1, frase: resumenCola(r) };
      },
    ],
    [
      'the emission a charge, a quote or a recurring invoice starts',
      async (id, invocar) => {
        const lanzada = await lanzarEmisionDian(e.h, id, { invocar, usuarioId: 1 });
        expect(lanzada.enviando).toBe(false);
        const r = await lanzada.resultado;
        return { local: r.ok && r.local === true, frase: r.msg };
      },
    ],
  ];

  const casos = envios.flatMap(([envio, dudoso, preparar]) =>
    puertas.map(([puerta, entrar]) => [`${puerta}, when ${envio}`, dudoso, preparar, entrar] as const),
  );

  it.each(casos)('%s', async (_caso, dudoso, preparar, entrar) => {
    await setConfig(e.h, 'factus_enabled', '1');
    const id = await preparar('SETP30');
    await setConfig(e.h, 'factus_enabled', '0');
    const antes = await todo(id);
    const p = proveedorFalso();

    const r = await entrar(id, p.invocar);

    expect(p.llamadas.filter((c) => c !== 'factus_procesos_vivos')).toEqual([]);
    if (dudoso) {
      // Nobody is asked and nothing changes: the provider may hold it, and only it can say.
      expect(r.local).toBe(false);
      expect(r.frase).toMatch(new RegExp(`${REGISTRO_LOCAL_EN_DUDA.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
      expect(await todo(id)).toEqual(antes);
      expect(await emisionEnCurso(e.h, id)).toBe(false);
    } else {
      expect(r.local).toBe(true);
      expect(await leer(id)).toMatchObject({ estado_dian: 'aceptada', error_dian: null });
      expect(esCufeSimulado((await leer(id)).cufe)).toBe(true);
    }
  });

  it('a retried invoice in doubt is neither recorded nor annulled afterwards, and goes to the provider once it is on', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const id = await factura({ numero: 'FE14' });
    const p = proveedorFalso();
    p.perderRespuesta();
    await emitirFacturaDian(e.h, id, { invocar: p.invocar, usuarioId: 1 });
    await setConfig(e.h, 'factus_enabled', '0');
    const antes = await todo(id);

    expect(await reintentarEmision(e.ctx(), id, p.invocar)).toEqual({ ok: false, msg: REGISTRO_LOCAL_EN_DUDA, enDuda: true });
    expect(await reintentarEmision(e.ctx(), id, null)).toEqual({ ok: false, msg: REGISTRO_LOCAL_EN_DUDA, enDuda: true });
    expect(resumenCola(await reintentarColaDian(e.ctx(), p.invocar))).toBe(`1 pendiente(s): ${REGISTRO_LOCAL_EN_DUDA}`);
    await expect(anularFactura(e.ctx(), id, p.invocar)).rejects.toThrow(ANULAR_SIN_FACTUS);
    expect(await todo(id)).toEqual(antes);

    // Switched on again, the retry asks first and stores what the provider holds.
    await setConfig(e.h, 'factus_enabled', '1');
    p.llamadas.length = 0;
    expect(await reintentarEmision(e.ctx(), id, p.invocar)).toMatchObject({ ok: true, encontrada: true, cufe: 'CUFE-FE14' });
    expect(p.llamadas).toEqual(['factus_estado_documento']);
  });
});
