// Quotes and recurring invoices of the built app in Chromium, on a browser database of its own
// with e-invoicing off: a quote of one product written in the editor and converted into an invoice
// that is recorded locally, and recurring templates flagged by the shop's own day with their stored
// calendar day, one of them generated.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { enLaTienda, suiteClock } from '../lib/reloj.mjs';
import { ausente } from '../lib/espera.mjs';

const ESTADO = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio, modulos)
  VALUES ('900123456', '7', 'Muebles Cotiza SAS', 'Muebles', 'comun', 'retail', 'retail',
          '["pos","facturas","cotizaciones","recurrentes"]');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, empresa_id)
  VALUES ('Silla Rimini', 'producto', 10000, 1, 4, 1, 1);
  INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, activa)
  VALUES (1, 'SETP', '18760000001', '2026-01-01', 1, 1000, 0, 1);
  INSERT INTO factura_recurrente (empresa_id, nombre, frecuencia, proximo, medio_pago) VALUES
    (1, 'Arriendo bodega', 'mensual', '2026-12-12', 'transferencia'),
    (1, 'Plan soporte', 'mensual', '2026-12-13', 'transferencia');
  INSERT INTO factura_recurrente_item (recurrente_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES
    (1, 'Arriendo', 1, 10000, 19), (2, 'Soporte', 1, 5000, 0);
`;
// 12 December 2026 in Bogotá, the day the rent is due, at the run's hour: at 20:30 it is already
// the 13th in UTC, the day the support plan is due, which must not be flagged before the shop's own
// day comes; at 09:00 both days agree.
const AHORA = enLaTienda('2026-12-12', suiteClock().name);

const journey = builtAppJourney({ clock: AHORA });

const espacios = (text) => text.replace(/\s/g, ' ');

describe('quotes and recurring invoices in Chromium', () => {
  it('quotes, converts, and flags and generates a due template', async () => {
    const { context, page, errors, outside } = await journey.open('/cotizaciones', {
      image: await databaseImage(ESTADO),
      contextOptions: { viewport: { width: 1400, height: 900 }, timezoneId: 'America/Bogota' },
    });

    // A quote of one product at 10 000 with 19 % VAT.
    await page.getByRole('button', { name: 'Crear primera cotización' }).click();
    const editor = page.getByRole('dialog');
    await editor.getByRole('option', { name: /^Silla Rimini — / }).waitFor({ state: 'attached' });
    await editor.getByLabel('Agregar producto').selectOption({ label: 'Silla Rimini — $\u00a010.000' });
    await editor.getByRole('button', { name: 'Agregar a la cotización' }).click();
    await editor.getByText('Subtotal $ 10.000 · IVA $ 1.900').waitFor();
    await editor.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Cotización creada').waitFor();

    const fila = page.getByRole('table', { name: 'Cotizaciones' }).getByRole('row').filter({ hasText: 'COT-0001' });
    await fila.waitFor();
    assert.match(espacios(await fila.textContent()), /\$ 11\.900/);
    assert.match(await fila.textContent(), /Consumidor Final/);

    // Converted with e-invoicing off: recorded locally, and the row links to the invoice.
    await fila.getByRole('button', { name: 'Convertir a factura' }).click();
    const confirmacion = page.getByRole('dialog');
    await confirmacion.getByText('Convertir COT-0001 en factura').waitFor();
    await confirmacion.getByRole('button', { name: 'Convertir y emitir' }).click();
    await toast(page, 'Factura registrada localmente').filter({ hasText: /sin envío a la DIAN/ }).waitFor();
    const enlace = fila.getByRole('link', { name: 'Ver factura' });
    await enlace.waitFor();
    assert.equal(await enlace.getAttribute('href'), '/facturas/1');
    await ausente(fila.getByRole('button'));

    // Recurring templates: the rent is due today in Bogotá; the support plan is due tomorrow there,
    // although it is already its day in UTC. Each shows the day it stores.
    await page.goto(`${journey.site.url}/recurrentes`);
    const tabla = page.getByRole('table', { name: 'Facturas recurrentes' });
    const arriendo = tabla.getByRole('row').filter({ hasText: 'Arriendo bodega' });
    const soporte = tabla.getByRole('row').filter({ hasText: 'Plan soporte' });
    await arriendo.getByText('toca').waitFor();
    await arriendo.getByText('12 de dic de 2026').waitFor();
    await soporte.getByText('13 de dic de 2026').waitFor();
    await ausente(soporte.getByText('toca'));
    assert.match(espacios(await arriendo.textContent()), /\$ 11\.900/);

    await arriendo.getByRole('button', { name: 'Generar' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Generar y emitir' }).click();
    await toast(page, 'Factura registrada localmente').filter({ hasText: /sin envío a la DIAN/ }).waitFor();
    await arriendo.getByText('12 de ene de 2027').waitFor();
    await ausente(arriendo.getByText('toca'));

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
