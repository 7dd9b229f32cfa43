// The payroll page in the real desktop window against a fake e-invoicing API on 127.0.0.1: the
// month run ("Pagar mes" → "Crear período") of the shop's month and "Enviar DIAN", which sends each
// employee's payroll document through the window's native command to the API and stores what it
// answers.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { desktopWithFakeFactus, factusSettingRows } from '../lib/factus-desktop.mjs';
import { diaTienda } from '../lib/reloj.mjs';

describe('payroll page in the desktop window', () => {
  // Every payroll document is accepted with its own code.
  const session = desktopWithFakeFactus({
    prefix: 'qelo-nomina-',
    token: 'tk-nomina',
    answer: (reply, requests) => {
      const n = requests.filter((r) => r.url === '/v1/payroll/validate').length;
      reply(`{"status":"OK","message":"Documento validado","data":{"payroll":{"cune":"CUNE-E2E-${n}"}}}`);
    },
  });
  const { sql, rows, byText, visible, click } = session;

  test('"Pagar mes" → "Crear período" → "Enviar DIAN" delivers each payroll document to the API', async () => {
    const { api } = session;
    for (const [query, values] of [
      ...factusSettingRows(`${api.url}/`, 'nomina@taller.co'),
      [
        `INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio, modulos)
         VALUES ('900123456', '7', 'Taller Nómina SAS', 'comun', 'servicios', 'servicios', '["nomina"]')`,
        [],
      ],
      [
        `INSERT INTO empleado (tipo_documento, numero_documento, nombres, apellidos, tipo_contrato, salario_base,
                               auxilio_transporte, fecha_ingreso, empresa_id)
         VALUES ('CC', '1010', 'Ana', 'Zapata', 'indefinido', 1423500, 200000, '2025-01-01', 1),
                ('CE', '2020', 'Bruno', 'Arias', 'fijo', 2000000, 200000, '2025-01-01', 1)`,
        [],
      ],
    ]) {
      await sql(query, values);
    }

    await session.openLocal('/nomina');
    await visible(byText('Pagos a empleados con aportes y envío a DIAN', 'p'));
    await click('Pagar mes');
    await visible(byText('Generar nómina del mes', 'h2'));
    await click('Crear período');
    await visible(byText('2 empleados listos para enviar a DIAN'));
    await click('Enviar DIAN');
    await visible(byText('2 comprobante(s) aceptados'));
    await visible(By.css('[aria-label="Enviada"]'));

    const documentos = api.requests.filter((r) => r.url === '/v1/payroll/validate');
    assert.equal(documentos.length, 2);
    assert.equal(documentos[0].headers.authorization, 'Bearer tk-nomina');
    const cuerpos = documentos.map((d) => JSON.parse(d.body));
    assert.deepEqual(
      cuerpos.map((c) => [c.empleado.nombres, c.empleado.tipo_documento, c.neto_pagar]),
      [
        ['Bruno', 'CE', 2_040_000],
        ['Ana', 'CC', 1_509_620],
      ],
    );
    assert.deepEqual(Object.keys(cuerpos[1]), [
      'periodo_inicio',
      'periodo_fin',
      'fecha_pago',
      'empleado',
      'devengados',
      'deducciones',
      'total_devengado',
      'total_deducciones',
      'neto_pagar',
    ]);
    assert.deepEqual(cuerpos[1].deducciones, { fsp: 0, pension: 56_940, retefuente: 0, salud: 56_940 });
    // The shop's month, paid on its last day, also in the evening of a month's last day.
    const [anio, mes] = diaTienda().split('-').map(Number);
    const ultimo = new Date(Date.UTC(anio, mes, 0)).toISOString().slice(0, 10);
    assert.deepEqual(
      [cuerpos[1].periodo_inicio, cuerpos[1].periodo_fin, cuerpos[1].fecha_pago],
      [`${ultimo.slice(0, 7)}-01`, ultimo, ultimo],
    );

    assert.deepEqual(await rows('SELECT estado_dian, cune, error_dian FROM nomina_item ORDER BY id'), [
      { estado_dian: 'aceptada', cune: 'CUNE-E2E-1', error_dian: null },
      { estado_dian: 'aceptada', cune: 'CUNE-E2E-2', error_dian: null },
    ]);
    assert.deepEqual(await rows('SELECT estado FROM nomina_periodo'), [{ estado: 'cerrado' }]);
  });
});
