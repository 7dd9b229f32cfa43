// The month close and the questions page of the built app in Chromium: an empty month, the
// accountant's ZIP and the daily CSV saved as downloads, and a question answered from the
// browser database.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney } from '../lib/journey.mjs';
import { diaTienda } from '../lib/reloj.mjs';
import { ausente } from '../lib/espera.mjs';

const BASE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Ferretería Central SAS', 'Ferre Central', 'comun', 'retail', 'retail');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;
// A month in the past, so the page's current month stays empty. FE2 was sold on 4 May at 20:00 in
// Bogotá, already 5 May in UTC. FE0, an April sale, is annulled by a credit note of 6 May: May's.
const MAYO_2025 = `
  INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '52345678', 'Gómez, Ana', 1);
  INSERT INTO factura (numero, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, impuestos_total, total, estado_dian, empresa_id)
  VALUES ('FE1', 1, '2025-05-03 10:00:00', 1, 'contado', 'efectivo', 100000, 19000, 119000, 'aceptada', 1),
         ('FE2', 2, '2025-05-05 01:00:00', NULL, 'contado', 'nequi', 50000, 0, 50000, 'aceptada', 1);
  INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
  VALUES (1, 'Martillo', 2, 50000, 19, 19000, 100000, 119000), (2, 'Servicio', 1, 50000, 0, 0, 50000, 50000);
  INSERT INTO factura (numero, consecutivo, fecha, forma_pago, medio_pago, subtotal, impuestos_total, total, estado_dian, empresa_id)
  VALUES ('FE0', 3, '2025-04-20 15:00:00', 'contado', 'efectivo', 10000, 1900, 11900, 'anulada', 1);
  INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
  VALUES ('credito', 'NC1', 'NC', 1, '2025-05-06 15:00:00', 3, '2', 'Anulación de factura electrónica', 10000, 1900, 11900, 'aceptada');
  INSERT INTO gasto (fecha, categoria, descripcion, subtotal, iva_valor, total, tipo_documento, empresa_id)
  VALUES ('2025-05-06', 'arriendo', 'Arriendo', 30000, 0, 30000, 'documento_soporte', 1);
  INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, empresa_id) VALUES ('1-CLA', 'Clavos', 'producto', 1, 0, 1);
`;

const journey = builtAppJourney();

const openApp = (path, image) => journey.open(path, { image, contextOptions: { acceptDownloads: true } });

async function descarga(page, accion) {
  const [download] = await Promise.all([page.waitForEvent('download'), accion()]);
  return { nombre: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

describe('reports and questions in Chromium', () => {
  it('/reportes: an empty month shows only its empty state; May 2025 gives the ZIP and the daily CSV', async () => {
    const { context, page, errors, outside } = await openApp('/reportes', await databaseImage(BASE + MAYO_2025));
    await page.getByText('Sin movimientos este mes').waitFor();
    // The month it opens on is the shop's, not the UTC one that has already begun at 20:30 on the 31st.
    assert.equal(await page.getByLabel('Mes').inputValue(), diaTienda().slice(0, 7));
    await ausente(page.getByText('Presupuesto del mes'));

    await page.getByLabel('Mes').fill('2025-05');
    await page.getByText('Cuánto vendiste').waitFor();
    await page.getByText('2 facturas − 1 anulada de un mes anterior').waitFor();
    await page.getByText('IVA del bimestre · may-jun 2025').waitFor();
    // The day of the note took an invoice off: its count below zero, with the minus sign.
    await page.getByRole('list', { name: 'Ventas por día' }).getByText('−1 fact.').waitFor();

    const zip = await descarga(page, () => page.getByRole('button', { name: 'Descargar' }).click());
    assert.equal(zip.nombre, 'qelo-contador-2025-05.zip');
    assert.deepEqual([...zip.bytes.subarray(0, 4)], [0x50, 0x4b, 0x03, 0x04]);
    const texto = zip.bytes.toString('latin1');
    for (const entrada of ['LEEME.md', 'facturas.csv', 'facturas_items.csv', 'gastos.csv', 'notas.csv']) {
      assert.ok(texto.includes(entrada), entrada);
    }
    assert.ok(zip.bytes.toString('utf8').includes('"Gómez, Ana"'));
    assert.ok(zip.bytes.toString('utf8').includes('FE2,2025-05-04 20:00:00,'));
    assert.ok(zip.bytes.toString('utf8').includes('1 anula una factura de un período anterior'));

    const csv = await descarga(page, () => page.getByRole('button', { name: 'CSV' }).first().click());
    assert.equal(csv.nombre, 'ventas-diarias-2025-05.csv');
    assert.deepEqual([...csv.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(csv.bytes.subarray(3).toString('utf8'), 'dia,ventas,facturas\n2025-05-03,119000,1\n2025-05-04,50000,1\n2025-05-06,-11900,-1');
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('/preguntar answers an example question from the database', async () => {
    const { context, page, errors, outside } = await openApp('/preguntar', await databaseImage(BASE + MAYO_2025));
    await page.getByText('Cosas que puedo responder').waitFor();
    await page.getByRole('button', { name: 'productos agotados' }).click();
    await page.getByRole('cell', { name: 'Clavos' }).waitFor();
    await page.getByText('1 producto con stock ≤ 0.').waitFor();

    await page.getByLabel('Tu pregunta').fill('ventas de mayo 2025');
    await page.keyboard.press('Enter');
    await page.getByText('Ventas mayo 2025').waitFor();
    await page.getByText('2 facturas no anuladas.').waitFor();
    assert.equal(await page.getByLabel('Tu pregunta').inputValue(), '');
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
