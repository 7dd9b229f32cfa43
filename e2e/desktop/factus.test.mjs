// The five e-invoicing commands as the page calls them in the real desktop window: simulated
// answers with Factus off, the argument errors, and real requests to a fake e-invoicing API on
// 127.0.0.1.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { desktopWithFakeFactus, factusSettingRows, PROXY_404, tiendaRetail } from '../lib/factus-desktop.mjs';
import { ESPERA_MS } from '../lib/espera.mjs';


// What a credit note whose sending was cut off says once its claim is released, and what the
// retry says when the provider already had it.
const NOTA_INTERRUMPIDA =
  'El envío anterior de la nota crédito se interrumpió sin respuesta. Al reintentar se envía con el mismo número, así el proveedor no la registra dos veces.';
const NOTA_YA_LA_TENIA =
  'El proveedor ya tenía la nota crédito NC1 (el envío anterior sí le llegó): se guardó su CUFE y no quedó duplicada.';

const OFF = { enabled: false, base_url: '', ambiente: 'habilitacion' };

const INVOICE = {
  numbering_range_id: 1,
  reference_code: 'SETP5',
  payment_form: '1',
  payment_method_code: '10',
  customer: {
    identification: '222222222222',
    company: 'Consumidor Final',
    legal_organization_id: '2',
    tribute_id: '21',
    identification_document_id: '6',
    municipality_id: '11001',
  },
  items: [
    {
      code_reference: '1',
      name: 'Café',
      quantity: 2,
      discount_rate: 0,
      price: 10000,
      tax_rate: '19.00',
      unit_measure_id: 70,
      standard_code_id: 1,
      is_excluded: 0,
      tribute_id: 1,
      withholding_taxes: [],
    },
  ],
};

describe('e-invoicing commands in the desktop window', () => {
  // Invoices are answered at once, or in pairs once `answerInPairs` is called.
  const waiting = [];
  let pairs = false;
  const answerInPairs = () => (pairs = true);
  const session = desktopWithFakeFactus({
    token: 'tk-e2e',
    answer: (reply, requests) => {
      const answer = () => reply(`{"status":"OK","message":"aceptada","data":{"bill":{"cufe":"c${requests.length}"}}}`);
      if (!pairs) return answer();
      waiting.push(answer);
      if (waiting.length === 2) waiting.splice(0).forEach((go) => go());
    },
  });

  test('with Factus off the invoice is simulated without any request', async () => {
    const { app, api } = session;
    const answer = await app.invoke('factus_emitir_factura', { config: OFF, payload: INVOICE });
    assert.equal(answer.status, 'MOCK');
    assert.equal(answer.message, 'Factura simulada localmente (configura Factus en Ajustes)');
    assert.match(answer.data.bill.cufe, /^MOCK-CUFE-[0-9a-f-]{36}$/);
    assert.match(answer.data.bill.number, /^SETP5-\d+$/);
    assert.equal(await app.invoke('factus_probar_conexion', { config: OFF }), false);
    assert.equal(api.requests.length, 0);
  });

  test('a missing argument is refused with the argument error', async () => {
    const { app } = session;
    await assert.rejects(app.invoke('factus_emitir_factura', { config: OFF }), (error) => {
      assert.equal(
        error.text,
        'invalid args `payload` for command `factus_emitir_factura`: command factus_emitir_factura missing required key payload',
      );
      return true;
    });
    await assert.rejects(app.invoke('factus_estado_documento', { config: OFF, factusId: 5 }), (error) => {
      assert.equal(
        error.text,
        'invalid args `factusId` for command `factus_estado_documento`: invalid type: integer `5`, expected a string',
      );
      return true;
    });
  });

  test('with Factus configured the invoice goes to the API, and two calls run side by side', async () => {
    const { app, api } = session;
    const config = {
      enabled: true,
      base_url: `${api.url}/`,
      ambiente: 'habilitacion',
      client_id: 'e2e',
      client_secret: 's',
      email: 'caja@tienda.co',
      password: 'p',
      api_key: '',
    };
    const answer = await app.invoke('factus_emitir_factura', { config, payload: INVOICE });
    assert.deepEqual(answer, { status: 'OK', message: 'aceptada', data: { bill: { cufe: 'c2' } } });
    const [token, bill] = api.requests;
    assert.equal(token.url, '/oauth/token');
    assert.equal(bill.url, '/v1/bills/validate');
    assert.equal(bill.headers.authorization, 'Bearer tk-e2e');
    assert.match(bill.body, /^\{"numbering_range_id":1,"reference_code":"SETP5","observation":null,/);
    assert.match(bill.body, /"name":"Café","quantity":2\.0,"discount_rate":0\.0,"price":10000\.0,/);

    // Each of these invoices is answered only when both have reached the API.
    answerInPairs();
    const both = await app.driver.executeScript(
      `return Promise.all([
         window.__QELO__.invoke('factus_emitir_factura', arguments[0]),
         window.__QELO__.invoke('factus_emitir_factura', arguments[1]),
       ]).then((answers) => answers.map((a) => a.status), (error) => String(error));`,
      { config, payload: { ...INVOICE, reference_code: 'SETP6' } },
      { config, payload: { ...INVOICE, reference_code: 'SETP7' } },
    );
    assert.deepEqual(both, ['OK', 'OK']);
    assert.equal(api.requests.filter((r) => r.url === '/oauth/token').length, 1, 'the token is reused');

    // The API keeps what it accepted: the status of a number it holds, and for one it does not,
    // its own 404, which the command answers as null; and the same number sent again is refused.
    const held = await app.invoke('factus_estado_documento', { config, factusId: 'SETP5' });
    assert.deepEqual(held, { status: 'OK', message: 'Solicitud exitosa', data: { bill: { cufe: 'c2', number: 'SETP5' } } });
    assert.equal(await app.invoke('factus_estado_documento', { config, factusId: 'SETP99' }), null);
    // A proxy's 404 page in the API's place is no answer: a failure, for a number held or not.
    api.behindProxy(true);
    for (const factusId of ['SETP5', 'SETP99']) {
      await assert.rejects(app.invoke('factus_estado_documento', { config, factusId }), (error) => {
        assert.equal(error.text, `api: 404 — ${PROXY_404}`);
        return true;
      });
    }
    api.behindProxy(false);
    await assert.rejects(app.invoke('factus_emitir_factura', { config, payload: INVOICE }), (error) => {
      assert.equal(error.text, 'api: 409 — {"status":"Conflict","message":"La factura SETP5 ya existe"}');
      return true;
    });
  });
});

describe('a document whose window was killed while it was being sent', () => {
  // The API takes every document; the answer to the first invoice and to the first credit note
  // never comes back.
  const session = desktopWithFakeFactus({
    prefix: 'qelo-factus-kill-',
    token: 'tk-kill',
    answer: (reply, requests, accept) => {
      if (requests.at(-1).url === '/v1/credit-notes/validate') {
        const text = JSON.stringify({ status: 'OK', message: 'Nota validada', data: { note: { cufe: 'CUDE-NC1-KILL' } } });
        return requests.filter((r) => r.url === '/v1/credit-notes/validate').length === 1 ? accept(text) : reply(text);
      }
      const n = requests.filter((r) => r.url === '/v1/bills/validate').length;
      const text = JSON.stringify({ status: 'OK', message: 'Documento validado', data: { bill: { id: 70 + n, cufe: `CUFE-K${n}`, qr: `https://dian.falsa/qr/${n}` } } });
      if (n === 1) accept(text);
      else reply(text);
    },
  });
  const { rows, byText, visible, click } = session;

  test('is released when the app starts again, and the retry stores the CUFE the API already has: each number held once', async () => {
    const { api } = session;
    await session.seed([
      ...factusSettingRows(`${api.url}/`, 'kill@tienda.co'),
      tiendaRetail('Tienda Kill'),
      ...[1, 2].map((n) => [
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, subtotal, impuestos_total, total, estado_dian, empresa_id)
         VALUES ('SETP${n}', 'SETP', ${n}, datetime('now'), 10000, 1900, 11900, 'pendiente', 1)`,
        [],
      ]),
      ...[1, 2].map((n) => [
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total)
         VALUES (${n}, NULL, 'Servicio', 1, 10000, 0, 19, 1900, 10000, 11900)`,
        [],
      ]),
    ]);

    // The retry reaches the API, which keeps SETP1; the window is killed before the answer.
    await session.openLocal('/facturas/1');
    await click('Reintentar envío DIAN');
    // Started again on the same data: the claim of the gone window is released at once.
    await session.matarTrasEnvio(() => api.bills.has('SETP1'), 'SETP1');
    await session.openLocal('/facturas/1');
    await session.envioInterrumpido('SETP1');
    await click('Reintentar envío DIAN');
    await visible(byText('Factura encontrada en el proveedor'));
    assert.deepEqual(await rows("SELECT estado_dian, cufe, qr_url, factus_id FROM factura WHERE numero = 'SETP1'"), [
      { estado_dian: 'aceptada', cufe: 'CUFE-K1', qr_url: 'https://dian.falsa/qr/1', factus_id: '71' },
    ]);

    // An invoice the API never saw is sent after the question, once.
    await session.openLocal('/facturas/2');
    await click('Reintentar envío DIAN');
    await visible(byText('Factura enviada a la DIAN'));
    const bills = api.requests.filter((r) => r.url === '/v1/bills/validate').map((r) => JSON.parse(r.body).reference_code);
    assert.deepEqual(bills, ['SETP1', 'SETP2'], 'each number reached the API once');
    assert.deepEqual(
      api.requests.filter((r) => r.method === 'GET').map((r) => r.url),
      ['/v1/bills/show/SETP1'],
    );
    assert.deepEqual([...api.bills.keys()], ['SETP1', 'SETP2']);
  });

  test('a credit note cut off the same way goes again under its own number: the API holds NC1 once, and the app stores it as the API has it', async () => {
    const { api } = session;
    // SETP1 is accepted now; its credit note reaches the API, and the window is killed before the answer.
    await session.openLocal('/facturas/1');
    await click('Nota crédito');
    await visible(byText('2 — Anulación de factura electrónica', 'option'));
    await click('Confirmar anulación');
    await session.matarTrasEnvio(() => api.notes.has('NC1'), 'NC1');
    await session.openLocal('/facturas/1');
    await session.app.driver.wait(
      async () => (await rows("SELECT error_dian FROM nota_fiscal WHERE numero = 'NC1'"))[0]?.error_dian === NOTA_INTERRUMPIDA,
      ESPERA_MS,
      "the gone window's claim on NC1 was not released",
    );
    await click('Nota crédito');
    await visible(byText('2 — Anulación de factura electrónica', 'option'));
    await click('Confirmar anulación');
    await visible(byText(NOTA_YA_LA_TENIA));

    assert.deepEqual([...api.notes.keys()], ['NC1'], 'the API holds the note once');
    assert.equal(api.posts.get('note NC1'), 2, 'the retry went under the same number, and the copy was refused');
    assert.deepEqual(await rows('SELECT numero, estado_dian, cufe FROM nota_fiscal'), [
      { numero: 'NC1', estado_dian: 'aceptada', cufe: 'CUDE-NC1-KILL' },
    ]);
    assert.deepEqual(await rows("SELECT estado_dian FROM factura WHERE numero = 'SETP1'"), [{ estado_dian: 'anulada' }]);
  });
});
