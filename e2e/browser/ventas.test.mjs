// The sales screens of the built app in Chromium, each on a browser database of its own: the DIAN
// resolutions page (creation, activation, consumption) and the point of sale (a sale charged with
// F9, a code typed with Enter, a sold-out card, a hidden category, a quick customer, the link to
// the recorded invoice; a sale refused on the first day after its range's validity ended; a
// catalogue of 2 000 products, more than the till draws at once, sold by code, search and chip on a
// computer's and a phone's screen; codes scanned as the till opens, before its products are read,
// and F9 pressed behind them). The file runs on the suite's last day at the run's hour (20:30,
// when UTC is already the next day, and 09:00).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { SUITE_DAY, enLaTienda, suiteClock } from '../lib/reloj.mjs';
import { ausente } from '../lib/espera.mjs';
import { retenerLecturas } from '../lib/lecturas.mjs';

const TIENDA = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Tienda Uno SAS', 'comun', 'retail', 'retail');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;
const CATALOGO = `
  INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
  VALUES (1, 'SETP', '18760000001', '2026-01-01', 1, 5000, 0);
  INSERT INTO producto (nombre, codigo, tipo, precio_venta, iva_id, stock, categoria_menu, empresa_id) VALUES
    ('Café', 'CAF-1', 'producto', 10000, 1, 5, 'Bebidas', 1),
    ('Pan', 'PAN-1', 'producto', 2000, 1, 0, 'Panadería', 1),
    ('Galleta', 'GAL-9', 'producto', 1500, 1, 20, 'Snacks', 1);
`;

// Twelve categories in turn: the first 500 products in catalogue order are of the first three only.
const CATEGORIAS = ['Aseo', 'Bebidas', 'Café y Té', 'Carnes', 'Congelados', 'Dulces', 'Enlatados', 'Frutas', 'Granos', 'Lácteos', 'Panadería', 'Verduras'];
const CATALOGO_GRANDE = `
  INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
  VALUES (1, 'SETP', '18760000001', '2026-01-01', 1, 5000, 0);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
  INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, categoria_menu, empresa_id)
  SELECT printf('P%04d', i), json_extract('${JSON.stringify(CATEGORIAS)}', '$[' || ((i - 1) % 12) || ']') || ' ' || printf('%04d', i),
         'producto', 1000, 1, 10, json_extract('${JSON.stringify(CATEGORIAS)}', '$[' || ((i - 1) % 12) || ']'), 1
    FROM n;
`;

const journey = builtAppJourney({ clock: enLaTienda(SUITE_DAY, suiteClock().name) });

const openApp = (path, image) =>
  journey.open(path, { image, contextOptions: { viewport: { width: 1280, height: 900 } } });

const { storedRows } = journey;

/**
 * Puts a coffee on the ticket and asks to charge it with an invoice, as a cashier does with F9 once
 * the ticket shows its total (the till charges only once it has read whether prices carry VAT).
 */
async function cobrarCafe(page) {
  await page.getByRole('button', { name: 'Café', exact: true }).click();
  const ticket = page.getByRole('region', { name: 'Ticket de venta' });
  await ticket.getByText('Café').waitFor();
  await ticket.getByTestId('total-ticket').filter({ hasText: '$ 10.000' }).waitFor();
  await page.keyboard.press('F9');
  await page.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: 'Cobrar y facturar' }).click();
}

describe('sales screens in Chromium', () => {
  it('the resolutions page creates a range, activates another and shows the consumption bar', async () => {
    const { context, page, errors, outside } = await openApp('/resoluciones', await databaseImage(TIENDA));
    await page.getByText('Necesitás una resolución DIAN').waitFor();
    await page.getByRole('button', { name: 'Cargar resolución' }).click();
    const dialogo = page.getByRole('dialog', { name: 'Nueva resolución DIAN' });
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await dialogo.getByText('Número de resolución requerido').waitFor();
    await dialogo.getByLabel('Nº resolución DIAN').fill('18760000001');
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Resolución cargada').waitFor();

    const setp = page.getByRole('group', { name: /^Resolución SETP 18760000001/ });
    await setp.getByText('activa', { exact: true }).waitFor();
    assert.equal(await setp.getByText('Consumo 0 / 5000').count(), 1);
    assert.equal(await setp.getByRole('progressbar').getAttribute('aria-valuenow'), '0');

    await page.getByRole('button', { name: 'Nueva' }).click();
    await dialogo.getByLabel('Prefijo').fill('fe');
    await dialogo.getByLabel('Nº resolución DIAN').fill('18760000002');
    await dialogo.getByLabel('Activar al guardar').uncheck();
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Activala cuando la quieras usar').waitFor();
    const fe = page.getByRole('group', { name: /^Resolución FE 18760000002/ });
    await fe.getByText('inactiva').waitFor();
    await fe.getByRole('button', { name: 'Activar' }).click();
    await toast(page, 'Resolución activada').waitFor();
    await setp.getByRole('button', { name: 'Activar' }).waitFor();

    assert.deepEqual(await storedRows(page, 'SELECT prefijo, activa, consecutivo_actual FROM resolucion_dian ORDER BY id'), [
      ['SETP', 0, 0],
      ['FE', 1, 0],
    ]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the point of sale charges a sale, adds by code, refuses sold-out, hides a category and creates a customer', async () => {
    const { context, page, errors, outside } = await openApp('/pos', await databaseImage(TIENDA + CATALOGO));
    const ticket = page.getByRole('region', { name: 'Ticket de venta' });

    await cobrarCafe(page);
    const hoja = page.getByRole('dialog', { name: 'Cobrar' });
    await toast(page, 'Venta SETP1 registrada').waitFor();
    const banner = page.getByRole('region', { name: 'Resultado de la venta' });
    assert.equal(await banner.getByText('Venta SETP1 registrada').count(), 1);
    const enlace = banner.getByRole('link', { name: 'Ver e imprimir factura' });
    assert.equal(await enlace.getAttribute('href'), '/facturas/1');
    await ausente(hoja);

    // A code typed in the search and Enter adds that product.
    const buscar = page.getByPlaceholder('Buscar o escanear código… (F1)');
    await buscar.fill('GAL-9');
    await buscar.press('Enter');
    await ticket.getByText('Galleta').waitFor();
    assert.equal(await buscar.inputValue(), '');

    // A product at stock 0 is marked and cannot be tapped.
    const pan = page.getByRole('button', { name: 'Pan', exact: true });
    assert.equal(await pan.getByText('agotado').count(), 1);
    assert.equal(await pan.isDisabled(), true);

    // Hiding a category takes its products out of "Todas".
    await page.getByRole('button', { name: 'Organizar categorías' }).click();
    const organizar = page.getByRole('dialog', { name: 'Organizar categorías' });
    await organizar.getByRole('button', { name: 'Ocultar Snacks' }).click();
    await organizar.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Guardado').waitFor();
    await page.getByRole('button', { name: 'Galleta', exact: true }).waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('button', { name: 'Café', exact: true }).count(), 1);

    // "Crear y usar" makes the new customer the sale's.
    await page.getByRole('button', { name: 'cambiar', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'Elegir cliente' });
    await picker.getByPlaceholder('Buscar por nombre o documento…').fill('Marta Gómez');
    await picker.getByRole('button', { name: 'Crear y usar' }).click();
    await toast(page, 'Cliente creado').waitFor();
    await page.getByRole('button', { name: 'Cliente: Marta Gómez' }).first().waitFor();

    // The banner's link opens the recorded invoice.
    await enlace.click();
    await page.waitForURL(`${journey.site.url}/facturas/1`);

    assert.deepEqual(await storedRows(page, 'SELECT numero, total, estado_dian, medio_pago FROM factura'), [
      ['SETP1', 10000, 'pendiente', 'efectivo'],
    ]);
    assert.deepEqual(await storedRows(page, 'SELECT medio, monto, notas FROM pago'), [['efectivo', 10000, 'Venta SETP1']]);
    assert.deepEqual(await storedRows(page, "SELECT stock FROM producto WHERE nombre = 'Café'"), [[4]]);
    assert.deepEqual(await storedRows(page, 'SELECT cantidad, notas FROM movimiento_inventario'), [
      [1, 'Venta factura SETP1'],
    ]);
    assert.deepEqual(await storedRows(page, "SELECT nombre, substr(numero_documento, 1, 2) FROM cliente"), [
      ['Marta Gómez', 'CF'],
    ]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the point of sale sells every product of a catalogue larger than it draws, by code, search and chip, on a computer and a phone', async () => {
    const { context, page, errors, outside } = await openApp('/pos', await databaseImage(TIENDA + CATALOGO_GRANDE));
    const ticket = page.getByRole('region', { name: 'Ticket de venta' });
    const buscar = page.getByPlaceholder('Buscar o escanear código… (F1)');
    const chips = page.getByRole('group', { name: 'Categorías' });
    const tarjeta = (nombre) => page.getByRole('button', { name: nombre, exact: true });

    await page.getByText('Mostrando 500 de 2.000: buscá o elegí una categoría').waitFor();
    await page.getByText('2.000', { exact: true }).waitFor();
    await chips.getByRole('button', { name: 'Verduras' }).waitFor();
    assert.deepEqual(await chips.getByRole('button').allTextContents(), ['Todas', ...CATEGORIAS, '']);

    // A code far past the cards drawn, as a scanner sends it; then a search for another.
    await buscar.fill('P0012');
    await buscar.press('Enter');
    await ticket.getByText('Verduras 0012').waitFor();
    assert.equal(await buscar.inputValue(), '');
    await buscar.fill('P1999');
    await tarjeta('Enlatados 1999').click();
    await ticket.getByText('Enlatados 1999').waitFor();
    await buscar.fill('lácteos');
    await tarjeta('Lácteos 0010').waitFor();
    await buscar.fill('');

    // The chip of the last category shows its products.
    await chips.getByRole('button', { name: 'Verduras' }).click();
    await tarjeta('Verduras 0024').click();
    await ticket.getByText('Verduras 0024').waitFor();

    // On a phone the same chip and the same scan reach them.
    await page.setViewportSize({ width: 390, height: 844 });
    await chips.getByRole('button', { name: 'Panadería' }).click();
    await tarjeta('Panadería 0011').waitFor();
    await buscar.fill('p0036');
    await buscar.press('Enter');
    await ticket.getByText('Verduras 0036').waitFor();

    await ticket.getByTestId('total-ticket').filter({ hasText: '$ 4.000' }).waitFor();
    await page.keyboard.press('F9');
    await page.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: 'Cobrar y facturar' }).click();
    await toast(page, 'Venta SETP1 registrada').waitFor();
    assert.deepEqual(await storedRows(page, 'SELECT descripcion, cantidad FROM factura_item ORDER BY id'), [
      ['Verduras 0012', 1],
      ['Enlatados 1999', 1],
      ['Verduras 0024', 1],
      ['Verduras 0036', 1],
    ]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the point of sale keeps every code scanned as it opens, before its products are read, and charges them in order', async () => {
    // A shop of 300 products besides the three of the catalogue.
    const trescientos = `
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
      INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, categoria_menu, empresa_id)
      SELECT printf('R%04d', i), 'Repuesto ' || printf('%04d', i), 'producto', 700, 1, 10, 'Repuestos', 1 FROM n;`;
    const { context, page, errors, outside } = await openApp('/', await databaseImage(TIENDA + CATALOGO + trescientos));
    const vender = page.getByRole('navigation').getByRole('link', { name: 'Vender' }).first();
    await vender.waitFor();

    // The till opens while every read of its page waits; the cashier scans as soon as the search is there.
    const lecturas = await retenerLecturas(page);
    await vender.click();
    const buscar = page.getByPlaceholder('Buscar o escanear código… (F1)');
    await buscar.focus();
    for (const codigo of ['CAF-1', 'GAL-9', 'caf-1', 'NADA-1']) {
      await page.keyboard.type(codigo, { delay: 5 });
      await page.keyboard.press('Enter');
    }
    await page.keyboard.press('F9');
    assert.ok((await lecturas.cuantas()) > 0, 'el punto de venta no pidió nada a la base');
    assert.equal(await page.locator('button[data-card]').count(), 0);
    const ticket = page.getByRole('region', { name: 'Ticket de venta' });
    assert.equal(await ticket.getByText('Tocá productos para agregarlos').count(), 1);

    await lecturas.soltar();
    // F9 waited for the scans: the sheet opens on the ticket that holds them, in the order scanned.
    const hoja = page.getByRole('dialog', { name: 'Cobrar' });
    await hoja.waitFor();
    await ticket.getByText('Ticket de venta · 3').waitFor();
    const lineas = await ticket.getByRole('list', { name: 'Líneas del ticket' }).getByRole('listitem').allInnerTexts();
    assert.equal(lineas.length, 2);
    assert.match(lineas[0], /^Café$/m);
    assert.match(lineas[1], /^Galleta$/m);
    await ticket.getByTestId('total-ticket').filter({ hasText: '$ 21.500' }).waitFor();
    // The code found nowhere is back in the search, as scanned.
    assert.equal(await buscar.inputValue(), 'NADA-1');
    await hoja.getByRole('button', { name: 'Cobrar y facturar' }).click();
    await toast(page, 'Venta SETP1 registrada').waitFor();
    assert.deepEqual(await storedRows(page, 'SELECT descripcion, cantidad FROM factura_item ORDER BY id'), [
      ['Café', 2],
      ['Galleta', 1],
    ]);
    assert.deepEqual(await storedRows(page, 'SELECT total FROM factura'), [[21500]]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the point of sale refuses a sale on an expired range the day after its last valid day, writing nothing', async () => {
    // Authorised on 31 December 2024 for 24 months: its last valid day was the 30th, and on the
    // suite's day (the 31st) the shop is past it, in the morning as in the evening.
    const vencida = CATALOGO.replace("'18760000001', '2026-01-01'", "'18760000002', '2024-12-31'");
    assert.notEqual(vencida, CATALOGO);
    const { context, page, errors, outside } = await openApp('/pos', await databaseImage(TIENDA + vencida));
    const ticket = page.getByRole('region', { name: 'Ticket de venta' });
    await cobrarCafe(page);
    const mensaje = 'Resolución 18760000002 vencida (desde el 31/12/2026). Solicitá una nueva a la DIAN.';
    await toast(page, 'No se pudo registrar la venta').filter({ hasText: mensaje }).waitFor();
    const banner = page.getByRole('region', { name: 'Resultado de la venta' });
    assert.equal(await banner.getByText(mensaje).count(), 1);
    // The cart stays as it was, for a sale once a valid range is active.
    assert.equal(await ticket.getByText('Café').count(), 1);

    assert.deepEqual(await storedRows(page, 'SELECT COUNT(*) FROM factura'), [[0]]);
    assert.deepEqual(await storedRows(page, 'SELECT COUNT(*) FROM pago'), [[0]]);
    assert.deepEqual(await storedRows(page, 'SELECT COUNT(*) FROM movimiento_inventario'), [[0]]);
    assert.deepEqual(await storedRows(page, 'SELECT consecutivo_actual FROM resolucion_dian'), [[0]]);
    assert.deepEqual(await storedRows(page, "SELECT stock FROM producto WHERE nombre = 'Café'"), [[5]]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
