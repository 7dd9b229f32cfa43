// The data layer against the real desktop window: the contract suite of the data layer (written in
// TypeScript, run by Vitest) with every call going through the window's bridge object to the
// native SQL bridge, and a transaction interrupted by a page reload; then the window beside the
// LAN server on one file while another program holds the file's write lock.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import Database from 'better-sqlite3';
import { By } from 'selenium-webdriver';
import { DIST, REPO } from '../lib/browser.mjs';
import { makeDataDir, startDesktop } from '../lib/desktop.mjs';
import { QELO_BINARY, startLanServer } from '../lib/lan-server.mjs';

test('the data-layer contract holds in the desktop window', () => {
  const result = spawnSync(
    process.execPath,
    [join(REPO, 'node_modules/vitest/vitest.mjs'), 'run', 'web/lib/db/contract.desktop.test.ts'],
    { cwd: REPO, env: { ...process.env, QELO_DESKTOP_CONTRACT: '1' }, stdio: 'inherit' },
  );
  assert.equal(result.status, 0, 'the Vitest run of the desktop contract failed (its report is above)');
});

// The window and the LAN server (`qelo --serve`) on one file, while another program holds the
// file's write lock as a long keyed write of the server does (here the test itself holds
// BEGIN IMMEDIATE, so the lock is taken and let go exactly when the test says).
describe('a window opened while another program holds the write lock', () => {
  const data = makeDataDir('qelo-ocupada-');
  let app;
  let server;
  let shop;

  before(async () => {
    const prepared = spawnSync(join(dirname(QELO_BINARY), 'qelo_prepare_db'), [data.appDir]);
    assert.equal(prepared.status, 0, String(prepared.stderr));
    shop = new Database(data.dbPath);
    shop.exec(`
      INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
      INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
      VALUES (1, '900123456', '7', 'Sabores SAS', 'La Brasa', 'comun', 'restaurante', 'restaurante');
      INSERT INTO mesa (id, empresa_id, nombre) VALUES (1, 1, 'Mesa 1');
      INSERT INTO producto (id, nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id, es_plato)
      VALUES (1, 'Bandeja paisa', 'producto', 20000, 1, 0, 0, 'Platos fuertes', 1, 1),
             (2, 'Limonada', 'producto', 4000, 3, 0, 0, 'Bebidas', 1, 1);
      INSERT INTO orden (id, empresa_id, mesa_id, tipo, estado) VALUES (1, 1, 1, 'mesa', 'en_cocina');
      INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, estado_cocina, enviado_at)
      VALUES (1, 1, 'Bandeja paisa', 1, 20000, 19, 'preparando', datetime('now'));
    `);
    app = await startDesktop({ data });
    await app.ready();
    server = await startLanServer(dirname(data.appDir), DIST, { env: data.env });
  });

  after(async () => {
    if (shop?.inTransaction) shop.exec('ROLLBACK');
    shop?.close();
    await server?.stop();
    await app?.stop();
    await data.remove();
  });

  const byText = (tag, text) => By.xpath(`//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`);
  const kitchenCard = (pedido) => By.xpath(`//article[@aria-label="Pedido ${pedido}"]`);

  test('shows the shop as it is, says a refused write in Spanish, and the kitchen keeps up once the lock is free', async () => {
    // Signed in (the lone user without a PIN) and the kitchen shown, before the lock is taken.
    await app.openLocal('/cocina');
    await app.visible(kitchenCard('0001'));

    shop.exec('BEGIN IMMEDIATE');
    try {
      await app.openLocal('/mesas');
      await app.visible(By.xpath('//*[@role="group" and @aria-label="Resumen de mesas"]//*[normalize-space(.)="Total mesas"]/following-sibling::*[normalize-space(.)="1"]'));
      await app.visible(byText('*', 'Ocupada'));

      await app.openLocal('/comanda/1');
      await app.visible(byText('h1', 'Mesa #1'));
      await app.visible(By.xpath('//*[@aria-label="Líneas de la cuenta"]//*[contains(normalize-space(.), "Bandeja paisa")]'));
      // A write waits for the lock as long as the window's connection waits, then is refused: in
      // the app's words, the engine's own under "Detalle".
      await (await app.visible(By.css('button[aria-label="Limonada"]'))).click();
      const toast = await app.visible(By.xpath('//*[@role="status"][.//p[normalize-space(.)="No se pudo agregar"]]'));
      assert.deepEqual(
        await app.driver.executeScript(
          `const box = arguments[0];
           return {
             said: [...box.querySelectorAll(':scope > div > p')].map((p) => p.textContent),
             detail: box.querySelector('details')?.textContent,
           };`,
          toast,
        ),
        {
          said: ['No se pudo agregar', 'La base de datos está ocupada con otra operación. Esperá un momento y probá de nuevo.'],
          detail: 'Detalledatabase is locked',
        },
      );

      await app.openLocal('/cocina');
      await app.visible(kitchenCard('0001'));
      assert.deepEqual(await app.driver.findElements(byText('*', 'Cocina al día')), []);
      assert.equal(shop.inTransaction, true, 'the lock was held all along');
    } finally {
      shop.exec('ROLLBACK');
    }

    // A guest's order taken by the LAN server once the lock is free reaches the open kitchen by
    // itself, with no reload.
    const pedido = await fetch(`${server.url}/api/carta/pedido`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ tipo: 'mesa', mesaNombre: 'Mesa 1', items: [{ producto_id: 2, cantidad: 1, opciones: [] }] }),
    });
    assert.equal(pedido.status, 200, await pedido.text());
    const tarjeta = await app.visible(kitchenCard('0002'));
    assert.match(await tarjeta.getText(), /Limonada/);
    assert.deepEqual(shop.prepare('SELECT descripcion FROM orden_item WHERE orden_id = 1').all(), [{ descripcion: 'Bandeja paisa' }]);
  });
});
