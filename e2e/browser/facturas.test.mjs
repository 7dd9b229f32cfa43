// The invoice screens of the built app in Chromium, on a browser database of its own with seeded
// invoices (pending, rejected, credit, annulled, one stored at 03:00 UTC): the four figures, the
// local date of a row, the DIAN queue retry, an annulment, and the invoice view with its QR code,
// its ticket print and a payment address that does not parse.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { QRCodeSVG } from 'qrcode.react';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { enLaTienda, suiteClock } from '../lib/reloj.mjs';
import { ausente } from '../lib/espera.mjs';

const ESTADO = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio, modulos)
  VALUES ('900123456', '7', 'Tienda Facturas SAS', 'La Tienda', 'comun', 'retail', 'retail', '["pos","facturas"]');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('pago_gateway', 'wompi');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('pago_base_url', 'esto no es una dirección');
  INSERT INTO cliente (tipo_documento, numero_documento, nombre, telefono, empresa_id)
  VALUES ('CC', '1010', 'tienda la esquina', '300 123 4567', 1);
  INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, impuestos_total, total,
                       estado_dian, cufe, qr_url, empresa_id) VALUES
    ('SETP1', 'SETP', 1, '2026-12-13 03:00:00', NULL, 'contado', 'efectivo', 10000, 0, 10000, 'pendiente', NULL, NULL, 1),
    ('SETP2', 'SETP', 2, '2026-12-10 15:00:00', NULL, 'contado', 'nequi', 20000, 0, 20000, 'rechazada', NULL, NULL, 1),
    ('SETP3', 'SETP', 3, '2026-12-11 15:00:00', 1, 'credito', 'credito', 30000, 0, 30000, 'aceptada', 'cufe-real-3',
     'https://catalogo-vpfe.dian.gov.co/document/searchqr?documentkey=cufe-real-3', 1),
    ('SETP4', 'SETP', 4, '2026-12-09 15:00:00', NULL, 'contado', 'efectivo', 5000, 0, 5000, 'anulada', NULL, NULL, 1);
  INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total)
  VALUES (3, 'Arroz', 2, 15000, 30000, 30000);
`;
// 12 December 2026 in Bogotá, at the run's hour (20:30, when UTC is already the 13th, or 09:00):
// the invoice stored at 03:00 UTC on the 13th is today's.
const AHORA = enLaTienda('2026-12-12', suiteClock().name);

const journey = builtAppJourney({ clock: AHORA });

const espacios = (text) => text.replace(/\s/g, ' ');
const cifra = (page, label) => page.getByRole('group', { name: label }).locator('[data-valor]');

/** The path of the QR symbol that the app's library draws for `value`, drawn here under Node. */
function caminoQr(value) {
  const svg = renderToStaticMarkup(createElement(QRCodeSVG, { value, size: 130, level: 'M', marginSize: 0 }));
  return [...svg.matchAll(/ d="([^"]+)"/g)].map((m) => m[1]).at(-1);
}

describe('invoice screens in Chromium', () => {
  it('lists, retries the DIAN queue, annuls, and shows and prints an invoice', async () => {
    const { context, page, errors, outside } = await journey.open('/facturas', {
      image: await databaseImage(ESTADO),
      contextOptions: { viewport: { width: 1400, height: 900 }, timezoneId: 'America/Bogota' },
    });

    const tabla = page.getByRole('table', { name: 'Facturas' });
    await tabla.waitFor();
    assert.equal(espacios(await cifra(page, 'Ventas del día').textContent()), '$ 10.000');
    await page.getByRole('group', { name: 'Ventas del día' }).getByText('1 facturas').waitFor();
    assert.equal(await cifra(page, 'Facturas emitidas').textContent(), '3');
    assert.equal(await cifra(page, 'Pendientes de pago').textContent(), '1');
    assert.equal(await cifra(page, 'Anuladas').textContent(), '1');
    const nocturna = tabla.getByRole('row').filter({ hasText: 'SETP1' });
    await nocturna.getByText('12/12/2026').waitFor();
    await nocturna.getByText(/^10:00\sp\.\sm\.$/u).waitFor();
    await tabla.getByRole('row').filter({ hasText: 'SETP3' }).getByText('tienda la esquina').waitFor();

    await page.getByRole('button', { name: 'Reintentar DIAN (2)' }).click();
    await toast(page, 'Cola procesada').filter({ hasText: '2 registrada(s) localmente, sin DIAN' }).waitFor();
    await page.getByRole('button', { name: /Reintentar DIAN/ }).waitFor({ state: 'detached' });

    await tabla.getByRole('row').filter({ hasText: 'SETP2' }).click();
    const panel = page.getByLabel('Detalle de la factura');
    await panel.getByText('SETP2').waitFor();
    await panel.getByRole('button', { name: 'Anular factura' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Anular' }).click();
    await toast(page, 'Factura anulada').waitFor();
    await page.waitForFunction(
      () => document.querySelector('[aria-label="Anuladas"] [data-valor]')?.textContent === '2',
    );

    // The invoice view: its number, the QR of its DIAN address, and a payment address that is no
    // address gives no payment action, says where to correct it, and leaves the page whole.
    await page.goto(`${journey.site.url}/facturas/3`);
    const hoja = page.getByRole('article', { name: 'Factura SETP3' });
    await hoja.getByTestId('factura-numero').waitFor();
    assert.equal(await hoja.getByTestId('factura-numero').textContent(), 'SETP3');
    const qr = await hoja.locator('svg path').last().getAttribute('d');
    assert.equal(qr, caminoQr('https://catalogo-vpfe.dian.gov.co/document/searchqr?documentkey=cufe-real-3'));
    await page
      .getByText(
        'La URL base del link de pago guardada no es una dirección válida (no puede llevar espacios, tildes, eñes, barras invertidas (\\), letras de otros alfabetos ni caracteres invisibles): corregila en Ajustes → Integraciones, en Cobros online.',
      )
      .waitFor();
    // Once the payment settings are read (the sentence above), and not before: no payment action.
    await ausente(page.getByRole('button', { name: 'Copiar link de pago' }));
    assert.equal(await page.getByRole('link', { name: 'WhatsApp' }).getAttribute('href').then((h) => h.startsWith('https://wa.me/573001234567?text=')), true);

    // "Ticket": for the print the body carries the ticket class and the page style, then neither.
    await page.evaluate(() => {
      window.print = () => {
        window.__impresion = {
          clase: document.body.classList.contains('printing-ticket'),
          estilo: document.getElementById('ticket-page-style')?.textContent ?? null,
        };
      };
    });
    await page.getByRole('button', { name: 'Ticket' }).click();
    const impresion = await page.evaluate(() => window.__impresion);
    assert.equal(impresion.clase, true);
    // 80 mm wide and as long as the ticket laid out in Chromium (an invoice of a few lines).
    const largo = Number(/size: 80mm (\d+)mm/.exec(impresion.estilo)?.[1]);
    assert.ok(largo > 60 && largo < 200, impresion.estilo);
    await page.waitForFunction(
      () => !document.body.classList.contains('printing-ticket') && !document.getElementById('ticket-page-style'),
    );

    // An annulled invoice that the DIAN never validated carries no QR code that would pass for one.
    await page.goto(`${journey.site.url}/facturas/4`);
    const anulada = page.getByRole('article', { name: 'Factura SETP4' });
    await anulada.getByText('Aún no validada por la DIAN: no tiene CUFE ni código QR de validación.').waitFor();
    await ausente(anulada.locator('svg'));
    await ausente(page.getByRole('button', { name: 'Nota crédito' }));

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
