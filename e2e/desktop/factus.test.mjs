// The five e-invoicing commands as the page calls them in the real desktop window: simulated
// answers with Factus off, the argument errors, and real requests to a fake e-invoicing API on
// 127.0.0.1.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { desktopWithFakeFactus } from '../lib/factus-desktop.mjs';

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
         window.__QELO__.invoke('factus_emitir_factura', arguments[0]),
       ]).then((answers) => answers.map((a) => a.status), (error) => String(error));`,
      { config, payload: INVOICE },
    );
    assert.deepEqual(both, ['OK', 'OK']);
    assert.equal(api.requests.filter((r) => r.url === '/oauth/token').length, 1, 'the token is reused');
  });
});
