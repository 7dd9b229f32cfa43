// Suppliers, expenses, payables and withholding certificates in Chromium, on a browser database
// seeded with a credit expense and withholding: a supplier saved once and refused with the same
// NIT, an expense with an empty category and one without date, a payable paid in full on the
// shop's day, and the certificate of a supplier.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { diaLocal, diaTienda } from '../lib/reloj.mjs';

const ANTERIOR = String(Number(diaTienda().slice(0, 4)) - 1);
const BASE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio)
  VALUES (1, '900123456', '7', 'Tienda Uno SAS', 'La Tienda', 'comun', 'general');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO proveedor (id, tipo_documento, numero_documento, dv, nombre, empresa_id)
  VALUES (1, 'NIT', '800200300', '1', 'Insumos Andinos SAS', 1);
  INSERT INTO gasto (id, empresa_id, fecha, proveedor_id, numero_factura, descripcion, subtotal, retencion, total, forma_pago)
  VALUES (1, 1, '${diaTienda(-45)}', 1, 'FV-9', 'Harina', 150000, 0, 150000, 'credito'),
         (2, 1, '${ANTERIOR}-06-15', 1, 'FV-3', 'Azúcar', 2100000, 52500, 2047500, 'contado');
`;

const journey = builtAppJourney();

const openApp = (path, image) => journey.open(path, { image });

const { storedRows } = journey;

describe('suppliers, expenses, payables and certificates in Chromium', () => {
  it('/proveedores saves "ACME SAS" once and refuses its NIT again; /gastos stores "Otros" and refuses an empty date', async () => {
    const { context, page, errors, outside } = await openApp('/proveedores', await databaseImage(BASE));
    await page.getByRole('group', { name: 'Insumos Andinos SAS' }).waitFor();
    for (const intento of [1, 2]) {
      await page.getByRole('button', { name: 'Nuevo', exact: true }).click();
      await page.getByLabel('Número').fill('900111222');
      await page.getByLabel('Nombre o razón social').fill(intento === 1 ? 'ACME SAS' : 'ACME Dos');
      await page.getByRole('button', { name: 'Guardar', exact: true }).click();
      if (intento === 1) {
        await toast(page, '"ACME SAS" guardado').waitFor();
        await page.getByRole('group', { name: 'ACME SAS' }).waitFor();
      } else {
        await toast(page, 'No se pudo guardar').waitFor();
        assert.equal(await page.getByLabel('Nombre o razón social').inputValue(), 'ACME Dos');
        await page.getByRole('button', { name: 'Cancelar' }).click();
      }
    }

    await page.goto(`${journey.site.url}/gastos`);
    await page.getByRole('button', { name: 'Nuevo gasto' }).first().click();
    const dialogo = page.getByRole('dialog');
    await dialogo.getByLabel('Concepto').fill('Arriendo');
    await dialogo.getByLabel('Monto').pressSequentially('850000');
    await dialogo.getByLabel('Fecha').fill('');
    await dialogo.getByRole('button', { name: 'Registrar' }).click();
    await toast(page, 'Falta la fecha').waitFor();
    const hoy = diaTienda();
    await dialogo.getByLabel('Fecha').fill(hoy);
    await dialogo.getByRole('button', { name: 'Registrar' }).click();
    await toast(page, 'Gasto registrado').waitFor();
    await page.getByRole('row').filter({ hasText: 'Arriendo' }).getByText('Otros').waitFor();

    assert.deepEqual(await storedRows(page, "SELECT categoria, total, fecha FROM gasto WHERE descripcion = 'Arriendo'"), [
      ['Otros', 850000, hoy],
    ]);
    assert.deepEqual(await storedRows(page, "SELECT nombre FROM proveedor WHERE numero_documento = '900111222'"), [['ACME SAS']]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('/por-pagar pays the whole balance and the row leaves; /certificados "Generar" shows the certificate', async () => {
    const { context, page, errors } = await openApp('/por-pagar', await databaseImage(BASE));
    const fila = page.getByRole('row').filter({ hasText: 'FV-9' });
    await fila.getByText('45 d').waitFor();
    await fila.getByRole('button', { name: 'Pagar' }).click();
    const dialogo = page.getByRole('dialog');
    await dialogo.getByText('Registrar pago — Insumos Andinos SAS').waitFor();
    assert.equal(await dialogo.getByLabel('Monto').inputValue(), '150000');
    await dialogo.getByRole('button', { name: 'Registrar' }).click();
    await toast(page, 'Pago registrado').waitFor();
    await page.getByText('No tenés cuentas por pagar').waitFor();

    await page.goto(`${journey.site.url}/certificados`);
    // The page offers last year in January and February, this year from March on.
    const anio = Number(diaTienda().slice(5, 7)) <= 2 ? ANTERIOR : diaTienda().slice(0, 4);
    if (anio !== ANTERIOR) await page.getByLabel('Año gravable').fill(ANTERIOR);
    await page.getByRole('row').filter({ hasText: 'Insumos Andinos SAS' }).getByRole('button', { name: 'Generar' }).click();
    const hoja = page.getByRole('article', { name: 'Certificado de retención' });
    await hoja
      .getByText(
        `El agente retenedor Tienda Uno SAS identificado con NIT 900123456-7 certifica que durante el año gravable ${ANTERIOR} practicó retención en la fuente a:`,
      )
      .waitFor();
    await hoja.getByText('2.5%').waitFor();
    await hoja.getByText(/artículo 381 del Estatuto Tributario/).waitFor();

    // The payment is stamped by the database worker, on the journey's clock as the page is.
    const pagos = await storedRows(page, 'SELECT gasto_id, monto, fecha FROM pago_proveedor');
    assert.deepEqual(
      pagos.map(([gasto, monto, fecha]) => [gasto, monto, diaLocal(new Date(`${fecha}Z`))]),
      [[1, 150000, diaTienda()]],
    );
    assert.deepEqual(errors, []);
    await context.close();
  });
});
