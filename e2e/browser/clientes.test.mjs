// Customers and receivables in Chromium, on a browser database seeded with credit invoices: the
// debt badge of the customer detail, a customer created from the list, and an instalment on
// /cartera limited to the balance plus 0.5 that takes the paid invoice off the list; and the list and
// the detail while their reads are slow to answer.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { retenerLecturas } from '../lib/lecturas.mjs';
import { instanteGuardado } from '../lib/reloj.mjs';

const BASE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio)
  VALUES (1, '900123456', '7', 'Tienda Uno SAS', 'La Tienda', 'comun', 'general');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO cliente (id, empresa_id, tipo_documento, numero_documento, nombre, telefono)
  VALUES (1, 1, 'CC', '1010', 'Ana Pérez', '(300) 123-4567');
  INSERT INTO factura (id, numero, consecutivo, fecha, fecha_vencimiento, cliente_id, forma_pago, total, estado_dian, empresa_id)
  VALUES (1, 'FE1', 1, '${instanteGuardado({ dias: -40 })}', '${instanteGuardado({ dias: -10 })}', 1, 'credito', 100000, 'aceptada', 1),
         (2, 'FE2', 2, '${instanteGuardado({ dias: -5 })}', '${instanteGuardado({ dias: 25 })}', 1, 'credito', 50000, 'pendiente', 1);
  INSERT INTO pago (factura_id, medio, monto) VALUES (1, 'efectivo', 99600), (2, 'efectivo', 20000);
`;

const journey = builtAppJourney();

const openApp = (path, image) => journey.open(path, { image });

const { storedRows } = journey;

describe('customers and receivables in Chromium', () => {
  it('/clientes/1 shows "debe $ 400" on the invoice paid 99 600 of 100 000; /clientes creates a customer', async () => {
    const { context, page, errors, outside } = await openApp('/clientes/1', await databaseImage(BASE));
    await page.getByRole('heading', { name: 'Ana Pérez' }).waitFor();
    const historial = page.getByRole('list', { name: 'Historial de facturas' });
    const fe1 = historial.getByRole('listitem').filter({ hasText: 'FE1' });
    await fe1.getByText('debe $ 400').waitFor();
    assert.equal(await historial.getByRole('listitem').filter({ hasText: 'FE2' }).getByText(/debe/).count(), 1);
    assert.equal(await page.getByRole('link', { name: 'WhatsApp' }).getAttribute('href'), 'https://wa.me/573001234567');

    await page.getByRole('link', { name: 'Volver a clientes' }).click();
    await page.getByRole('button', { name: 'Nuevo cliente' }).click();
    await page.getByLabel('Nombre').fill('Beto Ruiz');
    await page.getByRole('button', { name: 'Crear' }).click();
    await toast(page, 'Cliente creado').waitFor();
    await page.getByRole('table').getByText('Beto Ruiz').waitFor();

    const [[documento]] = await storedRows(page, "SELECT numero_documento FROM cliente WHERE nombre = 'Beto Ruiz'");
    assert.match(documento, /^CF[0-9a-z]{6}$/);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('/cartera: "Abono" refuses balance + 0.51, takes balance + 0.5 as the balance and the invoice leaves the list', async () => {
    const { context, page, errors } = await openApp('/cartera', await databaseImage(BASE));
    const fila = page.getByRole('row').filter({ hasText: 'FE2' });
    await fila.getByText('$ 30.000').waitFor();
    await fila.getByRole('button', { name: 'Abono' }).click();

    const dialogo = page.getByRole('dialog');
    await dialogo.getByText('Registrar abono — FE2').waitFor();
    const monto = dialogo.getByLabel('Monto');
    assert.equal(await monto.inputValue(), '30000');
    const registrar = dialogo.getByRole('button', { name: 'Registrar' });
    await monto.fill('30000.51');
    await dialogo.getByText('El abono supera el saldo pendiente.').waitFor();
    assert.equal(await registrar.isDisabled(), true);
    await monto.fill('30000.5');
    assert.equal(await registrar.isDisabled(), false);
    await registrar.click();
    await toast(page, 'Abono registrado').waitFor();
    await page.getByText(/^\$\s30\.000 a FE2$/).waitFor();
    await fila.waitFor({ state: 'detached' });
    await page.getByRole('row').filter({ hasText: 'FE1' }).waitFor();

    assert.deepEqual(await storedRows(page, 'SELECT monto FROM pago WHERE factura_id = 2 ORDER BY id'), [[20000], [30000]]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('/clientes and a customer\'s page say they are loading while their reads wait, never "Sin clientes aún" nor a 0, and show the customers once answered', async () => {
    const { context, page, errors, outside } = await openApp('/', await databaseImage(BASE));
    const menu = page.getByRole('navigation').getByRole('link', { name: 'Clientes' }).first();
    await menu.waitFor();

    const lista = await retenerLecturas(page, {
      nunca: [/Total clientes\s+0\b/, /Todavía no tenés clientes/, /Sin clientes/, /Sin compras aún/, /Gasto promedio\s+\$\s0\b/],
    });
    await menu.click();
    const total = page.getByText('Total clientes').locator('xpath=..');
    await total.getByRole('status', { name: 'Cargando datos' }).waitFor();
    assert.ok((await lista.cuantas()) > 0, 'la lista no pidió nada a la base');
    await lista.soltar();
    await page.getByRole('table').getByText('Ana Pérez').waitFor();
    assert.equal((await total.innerText()).replace(/\s+/g, ' ').trim(), 'Total clientes 1 Todos los clientes');
    await page.getByRole('list', { name: 'Top clientes por gasto' }).getByText('Ana Pérez').waitFor();
    assert.deepEqual(await lista.vistos(), []);

    const detalle = await retenerLecturas(page, {
      nunca: [/Cliente no encontrado/, /Este cliente todavía no tiene facturas/, /Facturas\s+0\b/, /Total comprado\s+\$\s0\b/],
    });
    await page.getByRole('link', { name: 'Ver a Ana Pérez' }).click();
    await page.getByRole('link', { name: 'Volver a clientes' }).waitFor();
    await page.getByRole('status', { name: 'Cargando datos' }).first().waitFor();
    assert.ok((await detalle.cuantas()) > 0, 'el detalle no pidió nada a la base');
    await detalle.soltar();
    await page.getByRole('heading', { name: 'Ana Pérez' }).waitFor();
    await page.getByRole('list', { name: 'Historial de facturas' }).getByText('FE1').waitFor();
    assert.deepEqual(await detalle.vistos(), []);

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
