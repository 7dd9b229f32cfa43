// The settings page in the real desktop window: the backup restore and remote pull cases through
// the window's SQL bridge (a Vitest suite), the remote sync card against a fake libSQL service on
// 127.0.0.1 (test, schema preparation, push, then a wiped local database brought back by a pull),
// a backup file named by the shop's day and restored, the menu card's address for phones with the
// port of a LAN server started on the window's own database, the menu shown over the settings with
// a way back, and an outside link of the help page handed to the system's browser.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import Database from 'better-sqlite3';
import { By, until } from 'selenium-webdriver';
import { REPO } from '../lib/browser.mjs';
import { makeDataDir, startDesktop } from '../lib/desktop.mjs';
import { startLanServer } from '../lib/lan-server.mjs';
import { SUITE_CLOCKS, diaTienda, suiteClock } from '../lib/reloj.mjs';
import { ESPERA_MS as WAIT_MS, LIMITE_MS } from '../lib/espera.mjs';

const DB = 'sqlite:qelo.db';
const TOKEN = 'tk-prueba';

// The tables the sync carries, in its order; the counts compared before and after.
const TABLAS = [
  'configuracion', 'empresa', 'resolucion_dian', 'impuesto', 'cliente', 'proveedor', 'producto', 'factura',
  'factura_item', 'pago', 'pago_entrante', 'gasto', 'factus_log', 'movimiento_inventario', 'nota_motivo',
  'nota_fiscal', 'nota_fiscal_item', 'empleado', 'nomina_periodo', 'nomina_item', 'usuario', 'audit_log', 'mesa',
  'modificador_grupo', 'modificador', 'producto_modificador_grupo', 'orden', 'orden_item',
];

const NEGOCIO = [
  "INSERT INTO empresa (id, nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio) VALUES (1, '900123456', '7', 'Alfa SAS', 'comun', 'retail', 'retail')",
  "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1'), ('factus_password', 'clave-secreta')",
  "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '111', 'Ana'), ('CC', '222', 'Beto')",
  "INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo) VALUES ('P1', 'Café', 'producto', 3000, 1250.5), ('P2', 'Pan', 'producto', 800, 300)",
  "INSERT INTO factura (numero, consecutivo, fecha, cliente_id, total) VALUES ('F1', 1, '2025-03-01T15:00:00.000Z', 1, 3800)",
  "INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES (1, 1, 'Café', 1, 3000, 3000, 3000), (1, 2, 'Pan', 1, 800, 800, 800)",
  "INSERT INTO pago (factura_id, medio, monto) VALUES (1, 'efectivo', 3800)",
  "INSERT INTO mesa (nombre, zona) VALUES ('Mesa 1', 'Interior')",
];

/** The protocol's typed value of a cell read by the fake service. */
function typed(value) {
  if (value === null || value === undefined) return { type: 'null' };
  if (typeof value === 'bigint') return { type: 'integer', value: value.toString() };
  if (typeof value === 'number') return { type: 'float', value };
  if (Buffer.isBuffer(value)) return { type: 'blob', base64: value.toString('base64') };
  return { type: 'text', value: String(value) };
}

/** A statement argument as the fake service binds it. */
function plain(arg) {
  switch (arg?.type) {
    case 'integer':
      return BigInt(arg.value);
    case 'float':
      return Number(arg.value);
    case 'text':
      return arg.value;
    default:
      return null;
  }
}

/**
 * A libSQL service on 127.0.0.1 over one in-memory SQLite database, speaking the pipeline
 * endpoint as the real one does: each request of a pipeline runs on its own and reports its own
 * error, a batch runs its steps under their conditions, and a transaction still open when the
 * stream closes is rolled back.
 */
function startFakeLibsql() {
  const db = new Database(':memory:');
  // As on the service, a connection does not enforce foreign keys unless it asks to.
  db.pragma('foreign_keys = OFF');
  const requests = [];
  const execute = (stmt) => {
    const statement = db.prepare(stmt.sql);
    const args = (stmt.args ?? []).map(plain);
    if (statement.reader) {
      statement.safeIntegers(true);
      const cols = statement.columns().map((c) => ({ name: c.name, decltype: c.type }));
      const rows = statement.raw(true).all(...args).map((row) => row.map(typed));
      return { cols, rows, affected_row_count: 0 };
    }
    const info = statement.run(...args);
    return { cols: [], rows: [], affected_row_count: info.changes };
  };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ url: req.url, authorization: req.headers.authorization });
      if (req.method !== 'POST' || req.url !== '/v2/pipeline') {
        res.writeHead(404).end('not found');
        return;
      }
      if (req.headers.authorization !== `Bearer ${TOKEN}`) {
        res.writeHead(401, { 'content-type': 'text/plain' }).end('Unauthorized');
        return;
      }
      const results = JSON.parse(body).requests.map((request) => {
        if (request.type === 'close') {
          if (db.inTransaction) db.prepare('ROLLBACK').run();
          return { type: 'ok', response: { type: 'close' } };
        }
        if (request.type === 'batch') {
          // Steps run in order; a step whose condition does not hold is skipped (null result).
          const stepResults = [];
          const stepErrors = [];
          const holds = (c) =>
            c.type === 'ok'
              ? stepResults[c.step] != null
              : c.type === 'error'
                ? stepErrors[c.step] != null
                : c.type === 'not'
                  ? !holds(c.cond)
                  : c.type === 'and'
                    ? c.conds.every(holds)
                    : c.conds.some(holds);
          for (const step of request.batch.steps) {
            if (step.condition && !holds(step.condition)) {
              stepResults.push(null);
              stepErrors.push(null);
              continue;
            }
            try {
              stepResults.push(execute(step.stmt));
              stepErrors.push(null);
            } catch (error) {
              stepResults.push(null);
              stepErrors.push({ message: error.message, code: error.code ?? 'SQLITE_ERROR' });
            }
          }
          return { type: 'ok', response: { type: 'batch', result: { step_results: stepResults, step_errors: stepErrors } } };
        }
        try {
          return { type: 'ok', response: { type: 'execute', result: execute(request.stmt) } };
        } catch (error) {
          return { type: 'error', error: { message: error.message, code: error.code ?? 'SQLITE_ERROR' } };
        }
      });
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ baton: null, results }));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        db,
        requests,
        url: `http://127.0.0.1:${server.address().port}`,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      }),
    );
  });
}

/** The first backup file found under `folder`, or null. */
function backupGuardado(folder) {
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (entry.isFile() && /^qelo-backup-\d{4}-\d{2}-\d{2}\.json$/.test(entry.name)) {
      return join(entry.parentPath ?? entry.path, entry.name);
    }
  }
  return null;
}

// The restore and pull cases read no shop day: the evening run tries them, the morning one would
// only repeat the slowest minute of the file.
const EVENING = suiteClock() === SUITE_CLOCKS[0];

test('the restore and pull cases hold through the desktop window SQL bridge', { skip: !EVENING && 'they read no shop day' }, () => {
  const result = spawnSync(
    process.execPath,
    [join(REPO, 'node_modules/vitest/vitest.mjs'), 'run', 'web/domain/ajustes/reemplazo.desktop.test.ts'],
    { cwd: REPO, env: { ...process.env, QELO_DESKTOP_AJUSTES: '1', TZ: 'America/Bogota' }, stdio: 'inherit' },
  );
  assert.equal(result.status, 0, 'the Vitest run of the desktop cases failed (its report is above)');
});

describe('settings page in the desktop window', { timeout: LIMITE_MS }, () => {
  const data = makeDataDir();
  let app;
  let turso;

  before(async () => {
    turso = await startFakeLibsql();
    app = await startDesktop({ data });
    await app.ready();
  });

  after(async () => {
    await app?.stop();
    await turso?.close();
    await data.remove();
  });

  // An XPath string literal: XPath has no escapes, so a text with double quotes goes in single ones.
  const literal = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);
  const byText = (tag, text) => By.xpath(`//${tag}[contains(normalize-space(.), ${literal(text)})]`);
  const find = (tag, text) => app.driver.wait(until.elementLocated(byText(tag, text)), WAIT_MS);
  const click = async (tag, text) => (await find(tag, text)).click();
  /** The field whose label says `label`. */
  const field = (label) =>
    app.driver.wait(
      until.elementLocated(By.xpath(`//label[span[normalize-space(.)=${literal(label)}]]//input`)),
      WAIT_MS,
    );
  const toast = (text) => find('*[@role="status"]', text);
  const enabled = (tag, text) =>
    app.driver.wait(async () => (await (await find(tag, text)).isEnabled()) === true, WAIT_MS);
  const sql = async (query, values = []) => {
    await app.invoke('plugin:sql|load', { db: DB });
    return app.invoke('plugin:sql|execute', { db: DB, query, values });
  };
  const select = async (query) => {
    await app.invoke('plugin:sql|load', { db: DB });
    return app.invoke('plugin:sql|select', { db: DB, query, values: [] });
  };
  const counts = async () =>
    Object.fromEntries(
      await Promise.all(TABLAS.map(async (t) => [t, (await select(`SELECT COUNT(*) AS n FROM ${t}`))[0].n])),
    );
  const go = async (path) => {
    // The app's own scheme has no web origin: scheme and host are cut from the address.
    const [origin] = (await app.driver.getCurrentUrl()).match(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i);
    await app.driver.get(`${origin}${path}`);
    await app.ready();
  };

  test('Guardar y probar, Preparar Turso, Subir a la nube; a wiped database comes back with Bajar de la nube', async () => {
    await app.driver.executeScript(
      "localStorage.setItem('qelo_server_config', JSON.stringify({ mode: 'local', url: null }))",
    );
    for (const statement of NEGOCIO) await sql(statement);
    await go('/ajustes');
    await find('h1', 'Ajustes');
    await click('button', 'Integraciones');

    await (await field('URL de la base Turso')).sendKeys(turso.url);
    await (await field('Auth token')).sendKeys(TOKEN);
    await enabled('button', 'Guardar y probar');
    await click('button', 'Guardar y probar');
    await toast('Conexión OK — falta schema');
    await toast('28 tablas no existen en Turso. Usá "Preparar Turso".');

    await click('button', 'Preparar Turso');
    await toast('Schema creado');
    assert.ok(turso.db.prepare("SELECT name FROM sqlite_master WHERE name = 'orden_item'").get());

    await click('button', 'Subir a la nube');
    await click('button', 'Sí, subir');
    const reporte = await app.driver.wait(
      until.elementLocated(By.css('[role="region"][aria-label="Reporte del sync"]')),
      WAIT_MS,
    );
    const textoReporte = await reporte.getText();
    assert.match(textoReporte, /^Subida: \d+ filas · 28 tablas$/, textoReporte);
    await toast('Subida completa');
    // Taken once the push has stored its time, so the settings compare whole after the pull.
    const before = await counts();
    assert.equal(turso.db.prepare('SELECT COUNT(*) AS n FROM producto').get().n, 2);
    assert.equal(turso.db.prepare("SELECT COUNT(*) AS n FROM configuracion WHERE clave IN ('factus_password', 'turso_token')").get().n, 0);
    const lastSync = (await select("SELECT valor FROM configuracion WHERE clave = 'turso_last_sync'"))[0]?.valor;
    assert.match(lastSync ?? '', /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    // Everything but the settings goes: the pull must bring it all back.
    for (const tabla of ['factura_item', 'pago', 'factura', 'producto', 'cliente', 'mesa']) await sql(`DELETE FROM ${tabla}`);
    assert.equal((await counts()).producto, 0);

    await click('button', 'Bajar de la nube');
    await click('button', 'Sí, bajar');
    await toast('Bajada completa');
    const afterPull = await counts();
    assert.deepEqual(afterPull, before);
    assert.deepEqual(await select('SELECT codigo, costo FROM producto ORDER BY id'), [
      { codigo: 'P1', costo: 1250.5 },
      { codigo: 'P2', costo: 300 },
    ]);
    assert.deepEqual(await select("SELECT valor FROM configuracion WHERE clave IN ('factus_password', 'turso_token') ORDER BY clave"), [
      { valor: 'clave-secreta' },
      { valor: TOKEN },
    ]);
    assert.deepEqual(await select('PRAGMA foreign_keys'), [{ foreign_keys: 1 }]);
    assert.ok(turso.requests.every((r) => r.authorization === `Bearer ${TOKEN}`));
  });

  test('the backup is saved as a file and restored through the file chooser', async () => {
    await go('/ajustes');
    await click('button', 'Datos y respaldo');
    await click('button', 'Descargar backup');
    await toast('Backup listo');
    // Driven by automation, the window saves straight into the downloads folder (the home folder here).
    const guardado = await app.driver.wait(() => backupGuardado(data.root), WAIT_MS);
    // Named by the shop's day, also in the evening, when the UTC day is already the next one.
    assert.equal(basename(guardado), `qelo-backup-${diaTienda()}.json`);
    const archivo = JSON.parse(readFileSync(guardado, 'utf8'));
    assert.equal(archivo.app, 'QELO App');
    assert.deepEqual(archivo.data.producto.map((p) => p.codigo), ['P1', 'P2']);
    assert.doesNotMatch(readFileSync(guardado, 'utf8'), /clave-secreta|tk-prueba/);

    await sql("UPDATE producto SET nombre = 'Cambiado'");
    await (await app.driver.findElement(By.css('input[aria-label="Archivo de backup"]'))).sendKeys(guardado);
    await click('button', 'Sí, restaurar');
    await toast('Backup restaurado');
    await find('p', 'Integridad verificada ✓');
    assert.deepEqual(await select('SELECT nombre FROM producto ORDER BY id'), [{ nombre: 'Café' }, { nombre: 'Pan' }]);
  });

  test('the menu card gives phones the port of the LAN server running on this database, and "Ver carta" has a way back', async () => {
    // A server started as the README says, beside the window with the window's own environment
    // (no APPDATA on Linux): it finds the window's database by itself, on a port of its own.
    const server = await startLanServer(dirname(data.appDir), join(REPO, 'dist'), { env: data.env });
    try {
      assert.ok(server.output().includes(`DB path: ${data.dbPath}\n`), server.output());
      // What the window wrote, the server reads: one file.
      assert.equal((await (await fetch(`${server.url}/api/empresa`)).json()).razon_social, 'Alfa SAS');
      const puerto = Number(new URL(server.url).port);
      const respuesta = await app.invoke('red_direccion_lan', {});
      assert.equal(respuesta.puerto, puerto);
      assert.equal(respuesta.servidor, true);
      await go('/ajustes');
      await click('button', 'Ventas y carta');
      if (respuesta.ip !== null) await find('p', `http://${respuesta.ip}:${puerto}/carta`);

      await click('button', 'Ver carta');
      const volver = await find('button', 'Volver a Ajustes');
      await app.driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="Carta"] header')), WAIT_MS);
      await volver.click();
      await app.driver.wait(async () => (await app.driver.findElements(By.css('[role="dialog"][aria-label="Carta"]'))).length === 0, WAIT_MS);
      await find('button', 'Guardar personalización');
      assert.match(await app.driver.getCurrentUrl(), /\/ajustes$/);
    } finally {
      await server.stop();
    }
    // Once it stops, the window gives the port a server starts on.
    assert.deepEqual(
      { puerto: (await app.invoke('red_direccion_lan', {})).puerto, servidor: (await app.invoke('red_direccion_lan', {})).servidor },
      { puerto: 8787, servidor: false },
    );
  });

  test('an outside link of the help page opens in the system browser', async () => {
    await go('/ayuda');
    await find('h1', '¿En qué te ayudamos?');
    await click('a', 'WhatsApp soporte');
    await app.driver.wait(() => data.openedLinks().length > 0, WAIT_MS);
    assert.deepEqual(data.openedLinks(), ['https://wa.me/573001234567']);
    // The window stays on the help page.
    assert.match(await app.driver.getCurrentUrl(), /\/ayuda$/);
  });
});
