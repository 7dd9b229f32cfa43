// The payroll page of the built app in Chromium, on a browser database of its own: registering an
// employee, the month run with its preview, and a send that a plain browser cannot make, which
// leaves the period pending and says why. The month run is the shop's month, also in the evening of
// a year's last day, when the UTC month and year are already the next ones.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { QUIET_PAGE, databaseImage, queryImage, storedImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { diaTienda, sumarDias } from '../lib/reloj.mjs';

const ESTADO = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio, modulos)
  VALUES ('900123456', '7', 'Taller Nómina SAS', 'comun', 'servicios', 'servicios', '["nomina"]');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;

const journey = builtAppJourney();

describe('payroll page in Chromium', () => {
  it('registers an employee, runs the month and keeps the period pending outside the desktop window', async () => {
    const { context, page, errors, outside } = await journey.open('/nomina', { image: await databaseImage(ESTADO), local: {} });

    await page.getByText('Primero agregá empleados').waitFor();
    await page.getByRole('button', { name: 'Ir a empleados' }).click();
    await page.getByRole('button', { name: 'Agregar primer empleado' }).click();
    const alta = page.getByRole('dialog');
    await alta.getByLabel('Número').fill('1010');
    await alta.getByLabel('Nombres').fill('Ana');
    await alta.getByLabel('Apellidos').fill('Zapata');
    await alta.getByLabel('Cargo').fill('Cajera');
    const salario = alta.getByLabel('Salario mensual');
    await salario.fill('');
    await salario.pressSequentially('$1.423.500');
    await alta.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Ana Zapata agregado').waitFor();
    await page.getByRole('list', { name: 'Empleados' }).getByText('Cajera · CC 1010').waitFor();
    await page.getByRole('tab', { name: 'Empleados (1)' }).waitFor();

    await page.getByRole('tab', { name: 'Pagos del mes' }).click();
    await page.getByRole('button', { name: 'Pagar mes' }).click();
    const corrida = page.getByRole('dialog');
    await corrida.getByText('1 empleado(s)').waitFor();
    await corrida.getByLabel('Días').fill('15');
    await corrida.getByRole('group', { name: 'Les das' }).getByText('$ 754.810').waitFor();
    await corrida.getByRole('button', { name: 'Crear período' }).click();
    await toast(page, '1 empleados listos para enviar a DIAN').waitFor();

    const periodo = page.getByRole('list', { name: 'Períodos de nómina' }).getByRole('listitem');
    await periodo.getByText('pendiente', { exact: true }).waitFor();
    await periodo.getByRole('button', { name: 'Enviar DIAN' }).click();
    await toast(page, 'Falló el envío a DIAN').waitFor();
    await toast(page, 'solo se envía a la DIAN desde la app de escritorio').waitFor();
    assert.equal(await periodo.getByText('pendiente', { exact: true }).count(), 1);

    await page.goto(`${journey.site.url}${QUIET_PAGE}`);
    const stored = await storedImage(page);
    assert.deepEqual(
      await queryImage(stored, 'SELECT dias_trabajados, auxilio_transporte, neto_pagar, estado_dian FROM nomina_item'),
      [[15, 100_000, 754_810, 'pendiente']],
    );
    // The shop's month, from its first to its last day (the day before the next month's first).
    const mes = diaTienda().slice(0, 7);
    const [anio, numero] = mes.split('-').map(Number);
    const siguiente = numero === 12 ? `${anio + 1}-01` : `${anio}-${String(numero + 1).padStart(2, '0')}`;
    const ultimo = sumarDias(`${siguiente}-01`, -1);
    assert.deepEqual(
      await queryImage(stored, 'SELECT estado, total_neto, fecha_inicio, fecha_fin FROM nomina_periodo'),
      [['abierto', 754_810, `${mes}-01`, ultimo]],
    );
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
