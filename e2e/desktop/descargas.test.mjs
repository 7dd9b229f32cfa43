// Downloads in the real desktop window: the accountant's package and the daily sales CSV that the
// reports page offers are saved as files by the window host (a window driven by automation saves
// them in the downloads folder, since nobody can answer the save dialog there), and the
// application stays in the window.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeDataDir, startDesktop } from '../lib/desktop.mjs';
import { ESPERA_MS as WAIT_MS } from '../lib/espera.mjs';

const DB = 'sqlite:qelo.db';

describe('downloads of the reports page in the desktop window', () => {
  const data = makeDataDir();
  const descargas = join(data.root, 'descargas');
  let app;

  before(async () => {
    mkdirSync(descargas, { recursive: true });
    writeFileSync(join(data.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${descargas}"\n`);
    app = await startDesktop({ data });
    await app.ready();
  });

  after(async () => {
    await app?.stop();
    await data.remove();
  });

  const sql = async (query, values = []) => {
    await app.invoke('plugin:sql|load', { db: DB });
    return app.invoke('plugin:sql|execute', { db: DB, query, values });
  };
  const find = (locator) => app.driver.wait(until.elementLocated(locator), WAIT_MS);
  const byText = (tag, text) => By.xpath(`//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`);

  /** The bytes of a saved file once it is complete (a fixed size that starts as expected). */
  async function guardado(nombre, comienzo) {
    const ruta = join(descargas, nombre);
    await app.driver.wait(async () => {
      if (!existsSync(ruta)) return false;
      const bytes = readFileSync(ruta);
      return bytes.length > comienzo.length && comienzo.every((b, i) => bytes[i] === b);
    }, WAIT_MS);
    return readFileSync(ruta);
  }

  test('the accountant package and the daily CSV are saved as files, and the page stays', async () => {
    await sql(
      "INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio) VALUES ('900123456', '7', 'Tienda Uno SAS', 'comun', 'retail', 'retail')",
    );
    await sql(
      `INSERT INTO factura (numero, consecutivo, fecha, forma_pago, subtotal, impuestos_total, total, estado_dian, empresa_id)
       VALUES ('FE1', 1, '2025-05-03 10:00:00', 'contado', 100000, 19000, 119000, 'aceptada', 1)`,
    );
    for (const [clave, valor] of Object.entries({ onboarding_completo: '1', empresa_activa_id: '1' })) {
      await sql('INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ($1, $2)', [clave, valor]);
    }
    await app.driver.executeScript(
      `localStorage.setItem('qelo_server_config', '{"mode":"local","url":null}');
       localStorage.setItem('qelo:tour:completed:v1', '1');
       location.assign(new URL('/reportes', location.href).href);`,
    );
    await app.ready();
    await find(byText('*', 'Sin movimientos este mes'));
    await app.driver.executeScript(
      `const campo = document.querySelector('input[aria-label="Mes"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(campo, '2025-05');
       campo.dispatchEvent(new Event('input', { bubbles: true }));`,
    );

    await (await find(byText('button', 'Descargar'))).click();
    const zip = await guardado('qelo-contador-2025-05.zip', [0x50, 0x4b, 0x03, 0x04]);
    assert.ok(zip.toString('latin1').includes('LEEME.md'));

    await (await find(byText('button', 'CSV'))).click();
    const csv = await guardado('ventas-diarias-2025-05.csv', [0xef, 0xbb, 0xbf]);
    assert.equal(csv.subarray(3).toString('utf8'), 'dia,ventas,facturas\n2025-05-03,119000,1');

    assert.match(await app.driver.getCurrentUrl(), /\/reportes$/);
    await find(byText('*', 'Mandalo a tu contador en un click'));
  });
});
