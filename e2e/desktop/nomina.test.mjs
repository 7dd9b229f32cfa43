// The payroll page in the real desktop window against a fake e-invoicing API on 127.0.0.1: the
// month run ("Pagar mes" → "Crear período") and "Enviar DIAN", which sends each employee's payroll
// document through the window's native command to the API and stores what it answers.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeDataDir, startDesktop } from '../lib/desktop.mjs';

// A fake e-invoicing API: a token for anyone, every payroll document accepted with its own code.
function startFakeApi() {
  const requests = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(200, { 'content-type': 'application/json' });
      if (req.url === '/oauth/token') return res.end('{"access_token":"tk-nomina","expires_in":3600}');
      const n = requests.filter((r) => r.url === '/v1/payroll/validate').length;
      res.end(`{"status":"OK","message":"Documento validado","data":{"payroll":{"cune":"CUNE-E2E-${n}"}}}`);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        requests,
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => server.close(done)),
      }),
    );
  });
}

const DB = 'sqlite:qelo.db';

describe('payroll page in the desktop window', () => {
  const data = makeDataDir('qelo-nomina-');
  let app;
  let api;

  before(async () => {
    api = await startFakeApi();
    app = await startDesktop({ data });
    await app.ready();
  });

  after(async () => {
    await app?.stop();
    await api?.close();
    data.remove();
  });

  const sql = (query, values = []) => app.invoke('plugin:sql|execute', { db: DB, query, values });
  const rows = (query, values = []) => app.invoke('plugin:sql|select', { db: DB, query, values });
  const byText = (text, tag = '*') => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);
  const visible = async (locator) => {
    const element = await app.driver.wait(until.elementLocated(locator), 30_000).catch(async (error) => {
      const url = await app.driver.getCurrentUrl();
      const texto = await app.driver.executeScript('return document.body.innerText');
      throw new Error(`${error.message}\nen ${url}:\n${texto}`);
    });
    await app.driver.wait(until.elementIsVisible(element), 30_000);
    return element;
  };
  const click = async (text) => (await visible(byText(text, 'button'))).click();

  test('"Pagar mes" → "Crear período" → "Enviar DIAN" delivers each payroll document to the API', async () => {
    for (const [query, values] of [
      ["INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1')", []],
      [
        `INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio, modulos)
         VALUES ('900123456', '7', 'Taller Nómina SAS', 'comun', 'servicios', 'servicios', '["nomina"]')`,
        [],
      ],
      ["INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1')", []],
      ...[
        ['factus_enabled', '1'],
        ['factus_base_url', `${api.url}/`],
        ['factus_client_id', 'cliente-e2e'],
        ['factus_client_secret', 'secreto'],
        ['factus_email', 'nomina@taller.co'],
        ['factus_password', 'clave'],
      ].map(([clave, valor]) => ['INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ($1, $2)', [clave, valor]]),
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

    // This installation keeps its data on this computer: the server chooser is already answered.
    await app.driver.executeScript(
      "localStorage.setItem('qelo_server_config', JSON.stringify({ mode: 'local', url: null }))",
    );
    const start = new URL(await app.driver.getCurrentUrl());
    await app.driver.get(new URL('/nomina', start).href);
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
    assert.match(cuerpos[1].periodo_inicio, /^\d{4}-\d{2}-01$/);

    assert.deepEqual(await rows('SELECT estado_dian, cune, error_dian FROM nomina_item ORDER BY id'), [
      { estado_dian: 'aceptada', cune: 'CUNE-E2E-1', error_dian: null },
      { estado_dian: 'aceptada', cune: 'CUNE-E2E-2', error_dian: null },
    ]);
    assert.deepEqual(await rows('SELECT estado FROM nomina_periodo'), [{ estado: 'cerrado' }]);
  });
});
