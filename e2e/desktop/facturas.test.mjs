// The invoice view in the real desktop window against a fake e-invoicing API on 127.0.0.1: a
// credit note on SETP1 goes through the window's native command to the API as "NC1", the invoice
// is annulled and its goods are back in stock; and the window prints straight to a PDF file (the
// test setting QELO_PRINT_TO_PDF), where the ticket is 80 mm wide and as long as its content, and the invoice A4.
// The window's print is held (QELO_PRINT_HOLD) until the test lets it go: however late it comes,
// the page keeps the ticket's layout until the print has ended. A short A4 invoice prints on one
// sheet with its footer, a long one runs on with nothing cut; the kitchen tickets, which the page
// prints from a frame of its own, reach the file with their table, dishes and notes.
// «Anular factura» in the list on an invoice the API took but never answered for (its window killed
// mid-send): with the API out of reach it is refused and nothing changes; once the API can be asked
// it is found there, stored as accepted with its CUFE, and not annulled.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freePort } from '../lib/desktop.mjs';
import { desktopWithFakeFactus, factusSettingRows, tiendaRetail } from '../lib/factus-desktop.mjs';
import { ESPERA_MS, hasta } from '../lib/espera.mjs';

const SIN_CONEXION =
  'No se anuló: el último envío de esta factura quedó sin respuesta, así que puede que la DIAN ya la tenga, y no se le pudo preguntar al proveedor (No hay conexión con el proveedor de facturación electrónica. Revisá la conexión a internet). Usá primero «Reintentar envío DIAN» en la vista de la factura.';
const YA_LA_TENIA =
  'No se anuló: el proveedor ya tenía esta factura (el envío anterior sí le llegó), así que quedó aceptada por la DIAN con su CUFE. Se anula con una nota crédito desde la vista de la factura.';

const MM = 72 / 25.4;
/**
 * How long the ticket's page waits before it cleans up where the engine never tells the print's end:
 * the page's own `ESPERA_LIMPIEZA_MS` (web/components/impresion/imprimirTicket.ts), which a journey
 * cannot import; with a longer one there, this check would run before the page's fallback.
 */
const ESPERA_LIMPIEZA_MS = 1500;

/** Width and height in points of the first page of a PDF written by the print system. */
function tamanoPdf(path) {
  const texto = readFileSync(path, 'latin1');
  const caja = /\/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\]/.exec(texto);
  assert.ok(caja, 'el PDF no tiene MediaBox');
  return { ancho: Number(caja[3]) - Number(caja[1]), alto: Number(caja[4]) - Number(caja[2]) };
}

/** How many pages a PDF written by the print system has. */
function paginasPdf(path) {
  return readFileSync(path, 'latin1').match(/\/Type\s*\/Page(?![s\w])/g)?.length ?? 0;
}

/** The text of a PDF as poppler reads it, page by page (form feeds between pages). */
function textoPdf(path) {
  return execFileSync('pdftotext', ['-enc', 'UTF-8', path, '-'], { encoding: 'utf8' });
}

/** Waits until the window has written the whole PDF at `path`. */
const esperarPdf = (path) =>
  hasta(() => existsSync(path) && readFileSync(path, 'latin1').trimEnd().endsWith('%%EOF'), `no se escribió ${path}`);

describe('invoice view in the desktop window', () => {
  // Every credit note is accepted with its own code.
  const session = desktopWithFakeFactus({
    prefix: 'qelo-facturas-',
    token: 'tk-notas',
    answer: (reply) => reply('{"status":"OK","message":"Nota validada","data":{"note":{"cufe":"CUDE-NC1-E2E"}}}'),
  });
  const pdf = join(session.data.root, 'impresion.pdf');
  session.data.env.QELO_PRINT_TO_PDF = pdf;
  const soltarImpresion = join(session.data.root, 'imprimir');
  session.data.env.QELO_PRINT_HOLD = soltarImpresion;
  const { sql, rows, byText, visible, click } = session;

  test('a credit note on SETP1 reaches the API as NC1, annuls the invoice and returns the stock; the ticket prints 80 mm wide and as long as its content', async () => {
    const { api, app } = session;
    await session.seed([
      ...factusSettingRows(`${api.url}/`, 'notas@tienda.co'),
      tiendaRetail('Tienda Notas'),
      ["INSERT INTO producto (nombre, tipo, precio_venta, stock, inventariable, empresa_id) VALUES ('Café', 'producto', 5000, 5, 1, 1)", []],
      [
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, subtotal, impuestos_total, total, estado_dian, cufe, factus_id, empresa_id)
         VALUES ('SETP1', 'SETP', 1, datetime('now'), 10000, 1900, 11900, 'aceptada', 'CUFE-SETP1', 'F-1', 1)`,
        [],
      ],
      [
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total)
         VALUES (1, 1, 'Café', 2, 5000, 0, 19, 1900, 10000, 11900)`,
        [],
      ],
    ]);

    await session.openLocal('/facturas/1');
    await visible(By.css('[data-testid="factura-numero"]'));
    await click('Nota crédito');
    await visible(byText('2 — Anulación de factura electrónica', 'option'));
    await click('Confirmar anulación');
    await visible(byText('Se emitió la nota crédito NC1'));

    const notas = api.requests.filter((r) => r.url === '/v1/credit-notes/validate');
    assert.equal(notas.length, 1);
    assert.equal(notas[0].headers.authorization, 'Bearer tk-notas');
    const cuerpo = JSON.parse(notas[0].body);
    assert.equal(cuerpo.reference_code, 'NC1');
    assert.equal(cuerpo.factura_numero, 'SETP1');
    assert.equal(cuerpo.factura_factus_id, 'F-1');
    assert.deepEqual(await rows('SELECT estado_dian FROM factura WHERE id = 1'), [{ estado_dian: 'anulada' }]);
    assert.deepEqual(await rows('SELECT numero, estado_dian, cufe FROM nota_fiscal'), [
      { numero: 'NC1', estado_dian: 'aceptada', cufe: 'CUDE-NC1-E2E' },
    ]);
    assert.deepEqual(await rows('SELECT stock FROM producto WHERE id = 1'), [{ stock: 7 }]);

    rmSync(pdf, { force: true });
    await click('Ticket');
    // A page's timers with one delay run in the order they were set: this one runs after the
    // page's own fallback, set by the click. The print is still held, so the layout must stay.
    const enDisenoTicket = await app.driver.executeAsyncScript(
      `const listo = arguments[arguments.length - 1];
       setTimeout(() => listo(document.body.classList.contains('printing-ticket')), ${ESPERA_LIMPIEZA_MS});`,
    );
    assert.equal(enDisenoTicket, true, 'la página dejó el diseño del ticket antes de que la impresión llegara');
    writeFileSync(soltarImpresion, '');
    await esperarPdf(pdf);
    const ticket = tamanoPdf(pdf);
    assert.ok(Math.abs(ticket.ancho - 80 * MM) < 1, `ticket de ${ticket.ancho / MM} mm`);
    // As long as its content (one line, the totals, the QR), on one page: not an A4-long strip.
    assert.ok(ticket.alto > 60 * MM && ticket.alto < 160 * MM, `ticket de ${ticket.alto / MM} mm de largo`);
    assert.equal(paginasPdf(pdf), 1);

    // The window tells the page once the ticket's print is over; printing the page then prints the A4 invoice.
    await app.driver.wait(
      () => app.driver.executeScript("return !document.body.classList.contains('printing-ticket')"),
      ESPERA_MS,
    );
    rmSync(pdf, { force: true });
    await click('Imprimir / PDF');
    await esperarPdf(pdf);
    const hoja = tamanoPdf(pdf);
    assert.ok(Math.abs(hoja.ancho - 210 * MM) < 1 && Math.abs(hoja.alto - 297 * MM) < 1, `hoja de ${hoja.ancho / MM} mm`);
  });

  // A legal name that takes two lines on the sheet, a customer with every contact field: the
  // short invoice once ran on to a second sheet holding only its footer. A long one still runs
  // on to more sheets, every line and the footer printed.
  test('the A4 invoice prints on one sheet when short, footer included, and runs on with nothing cut when long', async () => {
    const razonSocial = 'Distribuidora de Alimentos y Bebidas La Esperanza del Valle de Aburrá SAS';
    await sql(
      `UPDATE empresa SET razon_social = $1, direccion = 'Carrera 43A # 1 Sur - 100, Oficina 1203, Medellín',
                          telefono = '604 444 5566', email = 'facturacion@laesperanza.com.co'
        WHERE id = 1`,
      [razonSocial],
    );
    await sql(
      `INSERT INTO cliente (tipo_documento, numero_documento, dv, nombre, email, telefono, direccion)
       VALUES ('NIT', '800111222', '9', 'Restaurantes Unidos del Oriente SAS', 'compras@restaurantesunidos.co',
               '310 555 1234', 'Calle 10 # 42-15, Barrio El Poblado, Medellín')`,
    );
    const casos = [
      { numero: 'SETP2', lineas: 4, hojas: (n) => n === 1 },
      { numero: 'SETP3', lineas: 45, hojas: (n) => n >= 2 },
    ];
    for (const caso of casos) {
      await sql(
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, medio_pago, subtotal, impuestos_total, total,
                              estado_dian, cufe, qr_url, factus_id, empresa_id)
         VALUES ($1, 'SETP', $2, datetime('now'), 1, 'transferencia', $3, $4, $5, 'aceptada', $6, $7, $8, 1)`,
        [
          caso.numero,
          Number(caso.numero.slice(4)),
          caso.lineas * 10000,
          caso.lineas * 1900,
          caso.lineas * 11900,
          `CUFE-${caso.numero}-${'a1b2c3d4'.repeat(10)}`,
          `https://catalogo.dian.falso/document/searchqr?documentkey=${caso.numero}`,
          `F-${caso.numero}`,
        ],
      );
      const [{ id: facturaId }] = await rows('SELECT id FROM factura WHERE numero = $1', [caso.numero]);
      for (let i = 1; i <= caso.lineas; i++) {
        await sql(
          `INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total)
           VALUES ($1, $2, 1, 10000, 0, 19, 1900, 10000, 11900)`,
          [facturaId, `Producto de prueba ${String(i).padStart(2, '0')}`],
        );
      }

      await session.openLocal(`/facturas/${facturaId}`);
      await visible(byText(caso.numero));
      rmSync(pdf, { force: true });
      await click('Imprimir / PDF');
      await esperarPdf(pdf);
      const hoja = tamanoPdf(pdf);
      assert.ok(Math.abs(hoja.ancho - 210 * MM) < 1 && Math.abs(hoja.alto - 297 * MM) < 1, `hoja de ${hoja.ancho / MM} mm`);
      const texto = textoPdf(pdf);
      const hojas = paginasPdf(pdf);
      assert.ok(caso.hojas(hojas), `${caso.numero} (${caso.lineas} líneas) en ${hojas} hojas:\n${texto}`);
      // The legal name takes two lines of the sheet: the case the short invoice is about.
      assert.ok(!texto.split('\n').some((l) => l.includes(razonSocial)), `la razón social cabe en una línea:\n${texto}`);
      assert.match(texto.replace(/\s+/g, ' '), new RegExp(razonSocial.replace(/\s+/g, '\\s+')));
      for (let i = 1; i <= caso.lineas; i++) assert.ok(texto.includes(`Producto de prueba ${String(i).padStart(2, '0')}`), `falta la línea ${i}`);
      for (const dato of ['NIT 800111222', 'Barrio El Poblado', 'compras@restaurantesunidos.co', '310 555 1234', 'TOTAL']) {
        assert.ok(texto.includes(dato), `falta «${dato}»:\n${texto}`);
      }
      assert.match(texto, /Generado por QELO App · \d/);
    }
  });

  test('the kitchen tickets, printed from their own frame, reach the file with table, dishes, quantities and notes', async () => {
    const { app } = session;
    await sql(`UPDATE empresa SET modulos = '["pos","facturas","mesas","cocina"]' WHERE id = 1`);
    for (const mesa of ['Mesa 7', 'Mesa 3']) await sql('INSERT INTO mesa (empresa_id, nombre) VALUES (1, $1)', [mesa]);
    await sql(`INSERT INTO orden (empresa_id, mesa_id, estado) VALUES (1, 1, 'en_cocina'), (1, 2, 'en_cocina')`);
    for (const [orden, descripcion, cantidad, nota] of [
      [1, 'Bandeja paisa', 2, 'Sin cebolla, una sin chicharrón'],
      [1, 'Ajiaco santafereño', 1, null],
      [2, 'Limonada de coco', 3, null],
    ]) {
      await sql(
        `INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, nota_cocina, estado_cocina, enviado_at)
         VALUES ($1, $2, $3, 20000, $4, 'preparando', datetime('now'))`,
        [orden, descripcion, cantidad, nota],
      );
    }

    await session.openLocal('/cocina');
    const pedido = await visible(By.css('article[aria-label="Pedido 0001"]'));
    await visible(By.css('article[aria-label="Pedido 0002"]'));
    // The frame's own window hears when its print has ended, as it does from the print dialog.
    await app.driver.executeScript(`
      window.__finesDeImpresion = 0;
      new MutationObserver((cambios) => {
        for (const cambio of cambios) {
          for (const nodo of cambio.addedNodes) {
            if (nodo instanceof HTMLIFrameElement) {
              nodo.contentWindow.addEventListener('afterprint', () => window.__finesDeImpresion++);
            }
          }
        }
      }).observe(document.body, { childList: true });`);
    const finesDeImpresion = () => app.driver.executeScript('return window.__finesDeImpresion');

    rmSync(pdf, { force: true });
    await pedido.findElement(By.css('button[aria-label="Imprimir comanda"]')).click();
    await esperarPdf(pdf);
    const comanda = tamanoPdf(pdf);
    assert.ok(Math.abs(comanda.ancho - 80 * MM) < 1, `comanda de ${comanda.ancho / MM} mm de ancho`);
    assert.equal(paginasPdf(pdf), 1);
    const texto = textoPdf(pdf);
    for (const dato of ['Tienda Notas', 'Mesa 7', 'Pedido #0001', '2× Bandeja paisa', '1× Ajiaco santafereño', '⚠ Sin cebolla, una sin chicharrón', 'Atiende: Sin asignar']) {
      assert.ok(texto.includes(dato), `falta «${dato}» en la comanda:\n${texto}`);
    }
    assert.ok(!texto.includes('Mesa 3'), texto);
    await app.driver.wait(async () => (await finesDeImpresion()) === 1, ESPERA_MS);

    // Every account of the filter, one page each.
    rmSync(pdf, { force: true });
    await click('Imprimir comandas');
    await esperarPdf(pdf);
    assert.equal(paginasPdf(pdf), 2);
    const paginas = textoPdf(pdf).split('\f');
    assert.ok(paginas[0].includes('Mesa 7') && paginas[0].includes('2× Bandeja paisa') && !paginas[0].includes('Mesa 3'), paginas[0]);
    assert.ok(paginas[1].includes('Mesa 3') && paginas[1].includes('3× Limonada de coco') && paginas[1].includes('Pedido #0002'), paginas[1]);
    await app.driver.wait(async () => (await finesDeImpresion()) === 2, ESPERA_MS);
  });
});

describe('plain annulment in the list of an invoice the API took without answering', () => {
  // The API keeps the first invoice it is sent and never answers for it.
  const session = desktopWithFakeFactus({
    prefix: 'qelo-facturas-anular-',
    token: 'tk-anular',
    answer: (reply, requests, accept) =>
      accept(JSON.stringify({ status: 'OK', message: 'Documento validado', data: { bill: { id: 91, cufe: 'CUFE-FE1', qr: 'https://dian.falsa/qr/FE1' } } })),
  });
  const { sql, rows, byText, visible, click } = session;
  const factura = () => rows("SELECT * FROM factura WHERE numero = 'FE1'");

  test('is refused while the API cannot be asked, nothing changed; once asked, the invoice is stored as the API holds it and not annulled', async () => {
    const { api } = session;
    await session.seed([
      ...factusSettingRows(`${api.url}/`, 'anular@tienda.co'),
      tiendaRetail('Tienda Anular'),
      ["INSERT INTO producto (nombre, tipo, precio_venta, stock, inventariable, empresa_id) VALUES ('Café', 'producto', 5000, 3, 1, 1)", []],
      [
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, subtotal, impuestos_total, total, estado_dian, empresa_id)
         VALUES ('FE1', 'FE', 1, datetime('now'), 10000, 1900, 11900, 'pendiente', 1)`,
        [],
      ],
      [
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total)
         VALUES (1, 1, 'Café', 2, 5000, 0, 19, 1900, 10000, 11900)`,
        [],
      ],
    ]);

    // The API takes FE1; the window is killed before any answer could come.
    await session.openLocal('/facturas/1');
    await click('Reintentar envío DIAN');
    await session.matarTrasEnvio(() => api.bills.has('FE1'), 'FE1');

    // The API out of reach: the annulment cannot ask it, and leaves the invoice as it was.
    await sql('UPDATE configuracion SET valor = $1 WHERE clave = $2', [`http://127.0.0.1:${await freePort()}`, 'factus_base_url']);
    await session.openLocal('/facturas');
    await session.envioInterrumpido('FE1');
    const antes = await factura();
    await click('Anular factura');
    await click('Anular');
    await visible(byText(SIN_CONEXION));
    assert.deepEqual(await factura(), antes);
    assert.deepEqual(await rows('SELECT stock FROM producto WHERE id = 1'), [{ stock: 3 }]);

    // The API within reach again: it holds FE1, which is stored as accepted and is not annulled.
    await sql('UPDATE configuracion SET valor = $1 WHERE clave = $2', [`${api.url}/`, 'factus_base_url']);
    await click('Anular factura');
    await click('Anular');
    await visible(byText(YA_LA_TENIA));
    assert.deepEqual(await rows("SELECT estado_dian, cufe, qr_url, factus_id, error_dian FROM factura WHERE numero = 'FE1'"), [
      { estado_dian: 'aceptada', cufe: 'CUFE-FE1', qr_url: 'https://dian.falsa/qr/FE1', factus_id: '91', error_dian: null },
    ]);
    await visible(byText('Aceptada por la DIAN: se anula con una nota crédito desde la factura.'));
    assert.equal((await session.app.driver.findElements(byText('Anular factura', 'button'))).length, 0);
    assert.equal(api.posts.get('bill FE1'), 1, 'FE1 was sent once');
    assert.deepEqual(
      api.requests.filter((r) => r.method === 'GET').map((r) => r.url),
      ['/v1/bills/show/FE1'],
    );
    assert.deepEqual(await rows('SELECT stock FROM producto WHERE id = 1'), [{ stock: 3 }]);
  });
});
