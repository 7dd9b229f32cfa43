// Sales in the real desktop window with e-invoicing on: the page records each sale, sends it
// through the window's e-invoicing command to a fake e-invoicing API on 127.0.0.1, and the invoice
// ends accepted with the API's CUFE, QR and id. No charge waits for the API: at the point of sale,
// while the first invoice's answer is held back, the next sale is charged and sent; at the tables,
// while the API holds every answer, one account is charged and then the next.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { DB, desktopWithFakeFactus, factusSettingRows } from '../lib/factus-desktop.mjs';
import { ESPERA_MS as WAIT_MS } from '../lib/espera.mjs';


describe('point-of-sale sale in the desktop window with e-invoicing on', () => {
  // Every invoice is accepted with its own codes; the first answer waits until `soltar()`, and
  // while `retenerTodas` is on every answer waits until `soltarTodas()`.
  let retenida = null;
  const soltar = () => retenida?.();
  let retenerTodas = false;
  const retenidas = [];
  const soltarTodas = () => retenidas.splice(0).forEach((responder) => responder());
  const session = desktopWithFakeFactus({
    token: 'tk-ventas',
    answer: (reply, requests) => {
      const n = requests.filter((r) => r.url === '/v1/bills/validate').length;
      const responder = () =>
        reply(
          JSON.stringify({
            status: 'Created',
            message: 'Documento con código de respuesta 00',
            data: { bill: { id: 4241 + n, cufe: `CUFE-FALSO-${n}`, qr: `https://catalogo.dian.falso/qr?c=${n}` } },
          }),
        );
      if (retenerTodas) retenidas.push(responder);
      else if (n === 1) retenida = responder;
      else responder();
    },
  });
  const sql = async (query, values = []) => {
    await session.app.invoke('plugin:sql|load', { db: DB });
    return session.sql(query, values);
  };
  const rows = async (query, values = []) => {
    await session.app.invoke('plugin:sql|load', { db: DB });
    return session.rows(query, values);
  };
  const byText = (tag, text) => By.xpath(`//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`);
  const find = (locator) => session.app.driver.wait(until.elementLocated(locator), WAIT_MS);

  test('a sale is recorded and the next one charged while the API has not answered the first; both end accepted', async () => {
    const { app, api } = session;
    await sql(
      "INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio) VALUES ('900123456', '7', 'Tienda Uno SAS', 'comun', 'retail', 'retail')",
    );
    await sql(
      `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
       VALUES (1, 'SETP', '18760000001', '2026-01-01', 1, 5000, 0)`,
    );
    await sql(
      "INSERT INTO producto (nombre, codigo, tipo, precio_venta, iva_id, stock, empresa_id) VALUES ('Café', 'CAF-1', 'producto', 10000, 1, 5, 1)",
    );
    for (const [query, values] of factusSettingRows(api.url, 'caja@tienda.co')) await sql(query, values);
    await app.driver.executeScript(
      `localStorage.setItem('qelo_server_config', '{"mode":"local","url":null}');
       location.assign(new URL('/pos', location.href).href);`,
    );
    await app.ready();

    const vender = async () => {
      await (await find(By.css('button[aria-label="Café"]'))).click();
      await find(By.xpath('//*[@aria-label="Ticket de venta"]//p[normalize-space(.)="Café"]'));
      // F9 charges once the ticket shows its total: the till has read its settings (e-invoicing on).
      await find(By.xpath('//*[@data-testid="total-ticket"][contains(., "10.000")]'));
      await app.driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F9', bubbles: true }))");
      await (await find(byText('button', 'Cobrar y facturar'))).click();
    };
    await vender();
    // The API holds its answer: the sale is recorded and the till is free at once.
    await find(byText('p', 'Venta SETP1 registrada · enviando a la DIAN…'));
    await app.driver.wait(() => api.requests.some((r) => r.url === '/v1/bills/validate'), WAIT_MS);
    await vender();
    await find(byText('p', '¡Factura SETP2 emitida!'));
    assert.deepEqual(await rows('SELECT numero, estado_dian FROM factura ORDER BY id'), [
      { numero: 'SETP1', estado_dian: 'pendiente' },
      { numero: 'SETP2', estado_dian: 'aceptada' },
    ]);
    soltar();
    await app.driver.wait(
      async () => (await rows("SELECT estado_dian FROM factura WHERE numero = 'SETP1'"))[0].estado_dian === 'aceptada',
      WAIT_MS,
    );

    const [factura] = await rows(
      "SELECT numero, estado_dian, cufe, qr_url, factus_id, intentos_dian, error_dian, total FROM factura WHERE numero = 'SETP1'",
    );
    assert.deepEqual(factura, {
      numero: 'SETP1',
      estado_dian: 'aceptada',
      cufe: 'CUFE-FALSO-1',
      qr_url: 'https://catalogo.dian.falso/qr?c=1',
      factus_id: '4242',
      intentos_dian: 1,
      error_dian: null,
      total: 10000,
    });
    assert.deepEqual([...api.bills.keys()].sort(), ['SETP1', 'SETP2']);
    const envio = api.requests.find((r) => r.url === '/v1/bills/validate');
    assert.ok(envio, 'the invoice reached the API');
    const payload = JSON.parse(envio.body);
    assert.equal(payload.reference_code, 'SETP1');
    assert.equal(payload.customer.identification, '222222222222');
    assert.deepEqual(
      payload.items.map((i) => [i.name, i.quantity, i.tax_rate]),
      [['Café', 1, '19.00']],
    );
    assert.deepEqual(await rows("SELECT accion FROM audit_log WHERE accion = 'factura.emitir'"), [
      { accion: 'factura.emitir' },
      { accion: 'factura.emitir' },
    ]);
  });

  test('a table is charged while the API holds its answer, and the next account right after; both end accepted, each sent once', async () => {
    const { app, api } = session;
    await sql(`UPDATE empresa SET modulos = '["pos","mesas","facturas"]' WHERE id = 1`);
    const cuentas = [];
    for (const [plato, precio] of [['Sopa', 12000], ['Jugo', 5000]]) {
      await sql("INSERT INTO orden (empresa_id, tipo) VALUES (1, 'llevar')");
      const [{ id }] = await rows('SELECT MAX(id) AS id FROM orden');
      await sql(
        'INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES ($1, $2, 1, $3, 19)',
        [id, plato, precio],
      );
      cuentas.push(id);
    }
    const antes = (await rows('SELECT COUNT(*) AS n FROM factura'))[0].n;
    const [{ c }] = await rows('SELECT consecutivo_actual AS c FROM resolucion_dian');
    const numeros = [`SETP${c + 1}`, `SETP${c + 2}`];
    const enviadas = () => api.requests.filter((r) => r.url === '/v1/bills/validate').length;
    const yaEnviadas = enviadas();
    retenerTodas = true;

    // The waiter moves inside the app, as in the shop: a reload would end the page that waits for
    // the API's answer.
    await app.driver.executeScript(`location.assign(new URL('/mesas', location.href).href);`);
    await app.ready();
    const cobrar = async (id, numero) => {
      await (await session.visible(By.xpath(`//section[@aria-label="Para llevar y domicilios"]//button[contains(., "#${id}")]`))).click();
      await (await session.visible(By.xpath('//button[normalize-space(.)="Cobrar"]'))).click();
      await (await session.visible(byText('button', 'Cobrar y facturar'))).click();
      // The charge is answered while the API still holds the invoice: the account is closed and the
      // floor plan is back, with the emission on its way.
      await session.visible(byText('p', `Factura ${numero} registrada · enviando a la DIAN…`));
      await session.visible(byText('p', 'Gestioná y monitoreá el estado de tus mesas en tiempo real'));
    };
    await cobrar(cuentas[0], numeros[0]);
    await app.driver.wait(() => enviadas() === yaEnviadas + 1, WAIT_MS, 'the first account\'s invoice never reached the API');
    await cobrar(cuentas[1], numeros[1]);
    await app.driver.wait(() => enviadas() === yaEnviadas + 2, WAIT_MS, 'the second account\'s invoice never reached the API');
    assert.equal(retenidas.length, 2, 'the API has answered neither');
    assert.deepEqual(await rows('SELECT estado FROM orden WHERE id IN ($1, $2) ORDER BY id', cuentas), [
      { estado: 'cerrada' },
      { estado: 'cerrada' },
    ]);
    assert.deepEqual(await rows('SELECT numero, estado_dian FROM factura ORDER BY id LIMIT 2 OFFSET $1', [antes]), [
      { numero: numeros[0], estado_dian: 'pendiente' },
      { numero: numeros[1], estado_dian: 'pendiente' },
    ]);

    // Once the API answers, both invoices end accepted and the waiter is told.
    retenerTodas = false;
    soltarTodas();
    await app.driver.wait(
      async () =>
        (await rows('SELECT estado_dian FROM factura ORDER BY id LIMIT 2 OFFSET $1', [antes])).every(
          (f) => f.estado_dian === 'aceptada',
        ),
      WAIT_MS,
      'the invoices were not accepted once the API answered',
    );
    await session.visible(byText('p', `Factura ${numeros[1]} emitida`));
    const posts = api.requests
      .filter((r) => r.url === '/v1/bills/validate')
      .map((r) => JSON.parse(r.body).reference_code)
      .filter((numero) => numeros.includes(numero));
    assert.deepEqual(posts, numeros);
  });
});
