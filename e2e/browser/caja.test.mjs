// The cash page of the built app in Chromium, on a browser database of its own: the day's movements
// and methods with a sale on credit (no money until its instalment), and a split sale (each share
// under its method), then a base typed with symbols, opening the drawer, an income voucher numbered RC-0001, a close that squares and a
// second shift counted short then closed with a surplus, and what the database keeps of them. The opening, the voucher
// and the close are dated by the shop's day, also in the evening when the UTC day is the next.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { QUIET_PAGE, databaseImage, queryImage, storedImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { diaTienda, instanteGuardado } from '../lib/reloj.mjs';
import { ausente } from '../lib/espera.mjs';

const ESTADO = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio, modulos)
  VALUES ('900123456', '7', 'Tienda Caja SAS', 'comun', 'retail', 'retail', '["pos","caja"]');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;

// Earlier today, before any shift: SETP1 sold on credit for 30 000 and paid 10 000 in cash, SETP2
// for 40 000 split into 25 000 in cash and 15 000 by Nequi, as the point of sale stores them.
const VENTAS_DEL_DIA = `
  INSERT INTO cliente (id, empresa_id, tipo_documento, numero_documento, nombre) VALUES (1, 1, 'CC', '10', 'Ana Fiada');
  INSERT INTO factura (id, numero, prefijo, consecutivo, fecha, fecha_vencimiento, cliente_id, forma_pago, medio_pago, subtotal, total, estado_dian, empresa_id)
  VALUES (1, 'SETP1', 'SETP', 1, '${instanteGuardado({ minutos: -50 })}', '${instanteGuardado({ dias: 30 })}', 1, 'credito', 'credito', 30000, 30000, 'pendiente', 1),
         (2, 'SETP2', 'SETP', 2, '${instanteGuardado({ minutos: -40 })}', NULL, NULL, 'contado', 'mixto', 40000, 40000, 'pendiente', 1);
  INSERT INTO pago (factura_id, fecha, medio, monto, notas) VALUES
    (2, '${instanteGuardado({ minutos: -40 })}', 'efectivo', 25000, 'Venta SETP2'),
    (2, '${instanteGuardado({ minutos: -40 })}', 'nequi', 15000, 'Venta SETP2'),
    (1, '${instanteGuardado({ minutos: -30 })}', 'efectivo', 10000, NULL);
`;

const journey = builtAppJourney();

// Amounts are shown with a no-break space after the sign.
const espacios = (text) => text.replace(/\s/g, ' ');
/** The shop's today as the page writes a date: 31/12/2026. */
const hoy = () => diaTienda().split('-').reverse().join('/');

describe('cash page in Chromium', () => {
  it('lists a credit sale as credit and a split under its methods, opens with a typed base, records RC-0001, squares the close and shows a surplus on the next', async () => {
    const { context, page, errors, outside } = await journey.open('/caja', {
      image: await databaseImage(ESTADO + VENTAS_DEL_DIA),
      local: {},
    });

    await page.getByRole('heading', { name: 'Caja', exact: true }).waitFor();
    await page.getByText('Sin cierres aún').waitFor();

    // Without a shift the list is the day's: the credit sale is no income, its instalment and the
    // split's shares are, each under its own method.
    const movimientos = page.getByRole('table', { name: 'Movimientos de caja' });
    const fila = (descripcion, metodo) => movimientos.getByRole('row').filter({ hasText: descripcion }).filter({ hasText: metodo });
    const fiada = fila('Venta a crédito - Factura SETP1', 'Crédito');
    await fiada.getByText('$ 30.000').waitFor();
    await ausente(fiada.getByText('Ingreso', { exact: true }));
    await fila('Abono - Factura SETP1', 'Efectivo').getByText('$ 10.000').waitFor();
    await fila('Venta - Factura SETP2', 'Efectivo').getByText('$ 25.000').waitFor();
    await fila('Venta - Factura SETP2', 'Nequi').getByText('$ 15.000').waitFor();
    assert.equal(await movimientos.getByRole('row').count(), 1 + 4);
    await page.getByRole('button', { name: 'Ingresos', exact: true }).click();
    await fiada.waitFor({ state: 'detached' });
    assert.equal(await movimientos.getByRole('row').count(), 1 + 3);
    await page.getByRole('button', { name: 'Todos', exact: true }).click();
    await fiada.waitFor();

    const medios = page.getByRole('list', { name: 'Medios de pago' });
    assert.deepEqual((await medios.getByRole('listitem').allInnerTexts()).map((t) => espacios(t).replace(/\s+/g, ' ').trim()), [
      'Efectivo $ 35.000 70%',
      'Nequi $ 15.000 30%',
    ]);
    await page.getByLabel('Ventas a crédito').getByText('$ 30.000').waitFor();
    await page.getByRole('group', { name: 'Ingresos' }).getByText('$ 50.000').waitFor();
    await page.getByRole('group', { name: 'Ventas del día' }).getByText('$ 70.000').waitFor();

    const base = page.getByLabel('Base inicial (efectivo)');
    await base.pressSequentially('$ 12,500');
    assert.equal(espacios(await base.inputValue()), '$ 12.500');
    await page.getByLabel('Observación (opcional)').fill('Turno tarde');
    await page.getByRole('button', { name: 'Abrir caja' }).click();
    await toast(page, 'Caja abierta').waitFor();
    await page.getByRole('heading', { name: 'Apertura de caja' }).waitFor();
    await page.getByText('Turno tarde').waitFor();
    assert.match(espacios(await page.getByText(/^\d{2}\/\d{2}\/\d{4} · /).textContent()), new RegExp(`^${hoy()} · `));

    await page.getByRole('button', { name: 'Ingreso de dinero' }).click();
    const dialogo = page.getByRole('dialog');
    await dialogo.getByLabel('Concepto').fill('Aporte del socio');
    await dialogo.getByLabel('Monto').fill('3000');
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Ingreso registrado').waitFor();
    await movimientos.getByRole('row').filter({ hasText: 'Aporte del socio' }).filter({ hasText: 'RC-0001' }).getByText(hoy()).waitFor();

    const resumen = page.getByLabel('Resumen del cierre');
    await resumen.getByText('$ 15.500').waitFor();
    await page.getByLabel('Saldo contado').fill('15500');
    assert.equal(espacios(await page.getByTestId('caja-diferencia').textContent()), '$ 0');
    await page.getByRole('button', { name: 'Cerrar caja' }).click();
    await toast(page, 'Cuadre perfecto 🎉').waitFor();
    await page.getByRole('button', { name: 'Abrir caja' }).waitFor();
    const cierre = page.getByRole('list', { name: 'Historial de cierres' }).getByRole('listitem');
    await cierre.getByText('Sin diferencia').waitFor();
    await cierre.getByText(new RegExp(`^${hoy()} `)).waitFor();

    // A second shift: its expected cash is read from the close card, then counted 1 000 above.
    await page.getByLabel('Base inicial (efectivo)').fill('20000');
    await page.getByRole('button', { name: 'Abrir caja' }).click();
    await page.getByRole('heading', { name: 'Apertura de caja' }).waitFor();
    // The figure's place holds a placeholder until the new shift's state is read: read it once it
    // shows pesos.
    const esperadoTexto = await resumen
      .locator('div', { hasText: 'Saldo final esperado' })
      .locator('dd')
      .filter({ hasText: /\$/ })
      .textContent();
    const esperado = Number(esperadoTexto.replace(/\D/g, ''));
    assert.ok(esperado >= 20_000);
    // Counted a peso short: the live difference below zero carries the minus sign, as the history does.
    const diferencia = page.getByTestId('caja-diferencia');
    await page.getByLabel('Saldo contado').fill(String(esperado - 1));
    await diferencia.filter({ hasText: /^\S\$\s1$/ }).waitFor();
    assert.equal(espacios(await diferencia.textContent()), '−$ 1');
    await page.getByLabel('Saldo contado').fill(String(esperado + 1_000));
    assert.equal(espacios(await page.getByTestId('caja-diferencia').textContent()), '+$ 1.000');
    await page.getByRole('button', { name: 'Cerrar caja' }).click();
    await toast(page, 'Sobrante $ 1.000').waitFor();

    await page.goto(`${journey.site.url}${QUIET_PAGE}`);
    const stored = await storedImage(page);
    assert.deepEqual(
      await queryImage(stored, 'SELECT base_inicial, estado, diferencia, notas FROM turno_caja ORDER BY id'),
      [
        [12_500, 'cerrado', 0, 'Turno tarde'],
        [20_000, 'cerrado', 1_000, null],
      ],
    );
    assert.deepEqual(await queryImage(stored, 'SELECT numero, medio, monto FROM comprobante_caja'), [['RC-0001', 'efectivo', 3_000]]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
