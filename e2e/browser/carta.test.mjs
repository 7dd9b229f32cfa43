// The public menu of the built app in Chromium, without signing in: a guest at table "Mesa 5"
// adds a dish twice (one line of two) and sends the order; the kitchen display then shows it with
// the public menu's mark. Then a guest's own phone against the real LAN server process: the
// shop's menu and prices from the shop's file, the order written into it, and the kitchen reading
// that file; the phone loads the menu and nothing of a database of its own. The shop's menu holds
// more dishes than the server sends at once: a dish past the 200th is ordered through its section.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import Database from 'better-sqlite3';
import { databaseImage } from '../lib/app-state.mjs';
import { DIST, launchChromium, refuseOutsideRequests } from '../lib/browser.mjs';
import { builtAppJourney, SIGNED_IN } from '../lib/journey.mjs';
import { QELO_BINARY, startLanServer } from '../lib/lan-server.mjs';
import { ausente } from '../lib/espera.mjs';

const RESTAURANTE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Sabores SAS', 'Sabores', 'comun', 'restaurante', 'restaurante');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO mesa (empresa_id, nombre, zona) VALUES (1, 'Mesa 5', 'Terraza');
  INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id, es_plato) VALUES
    ('Bandeja paisa', 'producto', 10000, 1, 0, 0, 'Platos fuertes', 1, 1),
    ('Limonada', 'producto', 4000, 3, 0, 0, 'Bebidas', 1, 1);
`;

const journey = builtAppJourney();

describe('public menu in Chromium', () => {
  it('a guest at Mesa 5 orders without signing in and the kitchen shows the order from the menu', async () => {
    const { context, page, errors, outside } = await journey.open('/carta/Mesa%205', {
      image: await databaseImage(RESTAURANTE),
      local: {},
      contextOptions: { viewport: { width: 1280, height: 900 } },
    });

    await page.getByText('Mesa 5 · pedí desde tu celular').waitFor();
    const agregar = page.getByRole('button', { name: 'Agregar Bandeja paisa' }).first();
    await agregar.click();
    await page.getByRole('button', { name: 'Carrito: 1 productos' }).waitFor();
    await agregar.click();
    await page.getByRole('button', { name: 'Carrito: 2 productos' }).click();

    const hoja = page.getByRole('dialog', { name: 'Tu pedido' });
    assert.equal(await hoja.getByRole('listitem').count(), 1);
    assert.equal(await hoja.getByLabel('Cantidad de Bandeja paisa').innerText(), '2');
    await hoja.getByRole('button', { name: 'Continuar' }).click();
    const datos = page.getByRole('dialog', { name: 'Tus datos' });
    assert.equal(await datos.getByLabel('Número de mesa').inputValue(), 'Mesa 5');
    await datos.getByRole('button', { name: 'Enviar pedido a cocina' }).click();
    await page.getByText('¡Pedido enviado a cocina!').waitFor();
    await page.getByText('Tu pedido de la mesa Mesa 5 ya está en preparación.').waitFor();

    // Staff sign in on the same device and see it in the kitchen.
    await page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, SIGNED_IN);
    await page.goto(`${journey.site.url}/cocina`);
    const pedido = page.getByRole('region', { name: 'Nuevos' }).getByRole('article', { name: 'Pedido 0001' });
    await pedido.getByText('Mesa 5').waitFor();
    await pedido.getByText('carta', { exact: true }).waitFor();
    await pedido.getByText('Bandeja paisa').waitFor();

    await pedido.getByText('2×').waitFor();
    assert.equal(await page.getByRole('region', { name: 'Nuevos' }).getByRole('article').count(), 1);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('a guest phone orders from the shop through the LAN server, and the kitchen reads the order from the shop file', async () => {
    const root = mkdtempSync(join(tmpdir(), 'qelo-carta-lan-'));
    const prepared = spawnSync(join(dirname(QELO_BINARY), 'qelo_prepare_db'), [join(root, 'app.qelo')]);
    assert.equal(prepared.status, 0, String(prepared.stderr));
    const file = join(root, 'app.qelo', 'qelo.db');
    const shop = new Database(file);
    shop.exec(`
      INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
      INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
      VALUES (1, '900123456', '7', 'Sabores SAS', 'La Brasa', 'comun', 'restaurante', 'restaurante');
      INSERT INTO mesa (id, empresa_id, nombre) VALUES (1, 1, 'Mesa 1');
      INSERT INTO producto (id, nombre, tipo, precio_venta, costo, iva_id, stock, inventariable, categoria_menu, empresa_id, es_plato) VALUES
        (1, 'Hamburguesa', 'producto', 20000, 8000, 1, 0, 0, 'Platos fuertes', 1, 1),
        (2, 'Carne de res', 'producto', 0, 18000, 3, 40, 1, 'Platos fuertes', 1, 0);
      INSERT INTO modificador_grupo (id, empresa_id, nombre, min_seleccion, max_seleccion) VALUES (1, 1, 'Término', 1, 1);
      INSERT INTO modificador (id, grupo_id, nombre, precio_extra) VALUES (1, 1, 'Medio', 0), (2, 1, 'Bien asado', 0);
      INSERT INTO producto_modificador_grupo (producto_id, grupo_id) VALUES (1, 1);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
      INSERT INTO producto (nombre, tipo, precio_venta, iva_id, inventariable, categoria_menu, empresa_id, es_plato)
      SELECT 'Plato ' || printf('%03d', i), 'producto', 9000, 1, 0, 'Sección ' || printf('%02d', (i - 1) % 12 + 1), 1, 1 FROM n;
    `);
    const server = await startLanServer(root, DIST);
    try {
      // A fresh phone profile: nothing of the shop in its own browser.
      const context = await journey.browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
      const outside = await refuseOutsideRequests(context, server.url);
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      const fetched = [];
      page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
      page.on('worker', (worker) => fetched.push(`worker ${new URL(worker.url()).pathname}`));
      await page.goto(`${server.url}/carta/Mesa%201`);
      await page.getByRole('heading', { name: 'La Brasa' }).waitFor();
      await page.getByText('Mesa 1 · pedí desde tu celular').waitFor();
      // The shop's price with its VAT; the ingredient is not offered.
      await page.getByText('$ 23.800').first().waitFor();
      await ausente(page.getByRole('button', { name: 'Agregar Carne de res' }));

      await page.getByRole('button', { name: 'Agregar Hamburguesa' }).first().click();
      const opciones = page.getByRole('dialog', { name: 'Hamburguesa' });
      await opciones.getByRole('button', { name: /Medio/ }).click();
      await opciones.getByRole('button', { name: /Agregar/ }).click();
      await page.getByRole('button', { name: 'Ver pedido · $ 23.800' }).click();
      const datos = page.getByRole('dialog', { name: 'Tus datos' });
      assert.equal(await datos.getByLabel('Número de mesa').inputValue(), 'Mesa 1');
      await datos.getByLabel('Nota (opcional)').fill('Sin cebolla');
      await datos.getByRole('button', { name: 'Enviar pedido a cocina' }).click();
      await page.getByText('¡Pedido enviado a cocina!').waitFor();
      await page.getByText('Tu pedido de la mesa Mesa 1 ya está en preparación.').waitFor();
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      // The phone loaded the menu only: no SQLite engine or loader, no database image, no database
      // worker, no offline copy, and nothing left in its storage.
      assert.deepEqual(
        fetched.filter((path) => /sql-wasm|base-vacia|\/assets\/sqlite-|engineWorker|worker |\/sw\.js/.test(path)),
        [],
      );
      assert.ok(fetched.includes('/api/carta') && fetched.includes('/api/carta/pedido'), fetched.join(' '));
      assert.deepEqual(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name)), []);
      assert.equal(await page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length), 0);

      // The menu was sent in part; the chip of a section past the 200th dish reads it from the shop.
      await page.getByRole('button', { name: 'Volver a la carta' }).click();
      await page.getByText('Mostrando 200 de 251: buscá o elegí una categoría').waitFor();
      await page.getByRole('navigation', { name: 'Categorías' }).getByRole('button', { name: 'Sección 12' }).click();
      await page.getByRole('button', { name: 'Agregar Plato 240' }).click();
      await page.getByRole('button', { name: 'Ver pedido · $ 10.710' }).click();
      await page.getByRole('dialog', { name: 'Tus datos' }).getByRole('button', { name: 'Enviar pedido a cocina' }).click();
      await page.getByText('¡Pedido enviado a cocina!').waitFor();
      assert.deepEqual(errors, []);
      await context.close();

      // The shop's file holds the open account with the line at the shop's price.
      assert.deepEqual(shop.prepare('SELECT mesa_id, canal, estado, nota, total FROM orden ORDER BY id').all(), [
        { mesa_id: 1, canal: 'web', estado: 'en_cocina', nota: 'Sin cebolla', total: 23800 },
        { mesa_id: 1, canal: 'web', estado: 'en_cocina', nota: null, total: 10710 },
      ]);
      assert.deepEqual(
        shop.prepare('SELECT descripcion, cantidad, precio_unitario, iva_tarifa, estado_cocina FROM orden_item ORDER BY id').all(),
        [
          { descripcion: 'Hamburguesa (Medio)', cantidad: 1, precio_unitario: 20000, iva_tarifa: 19, estado_cocina: 'preparando' },
          { descripcion: 'Plato 240', cantidad: 1, precio_unitario: 9000, iva_tarifa: 19, estado_cocina: 'preparando' },
        ],
      );

      // With table service off nothing of the menu is served, and no order is taken.
      shop.exec(`UPDATE empresa SET modulos = '["pos","facturas"]'`);
      const menu = await fetch(`${server.url}/api/carta`);
      assert.equal(menu.status, 404);
      assert.deepEqual(await menu.json(), { error: 'La carta no está disponible en este momento.' });
      const pedido = await fetch(`${server.url}/api/carta/pedido`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ tipo: 'mesa', mesaNombre: 'Mesa 1', items: [{ producto_id: 1, cantidad: 1, opciones: [1] }] }),
      });
      assert.equal(pedido.status, 404);
      assert.equal(shop.prepare('SELECT COUNT(*) AS n FROM orden').get().n, 2);
      shop.exec(`UPDATE empresa SET modulos = NULL`);
    } finally {
      await server.stop();
    }
    // The kitchen display reads the account and lines exactly as the server process wrote them
    // (copied row for row, every column, into a database of the page's own runtime).
    const sql = (v) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replaceAll("'", "''")}'`);
    const copia = (tabla) =>
      shop
        .prepare(`SELECT * FROM ${tabla}`)
        .all()
        .map((fila) => `INSERT INTO ${tabla} (${Object.keys(fila).join(', ')}) VALUES (${Object.values(fila).map(sql).join(', ')});`)
        .join('\n');
    const escritas = `${copia('orden')}\n${copia('orden_item')}`;
    shop.close();
    rmSync(root, { recursive: true, force: true });
    const image = await databaseImage(`${RESTAURANTE.replace("'Mesa 5', 'Terraza'", "'Mesa 1', NULL")}\n${escritas}`);
    const { context, page, errors } = await journey.open('/cocina', { image, contextOptions: { viewport: { width: 1280, height: 900 } } });
    const tarjeta = page.getByRole('article', { name: 'Pedido 0001' });
    await tarjeta.getByText('Mesa 1').waitFor();
    await tarjeta.getByText('carta', { exact: true }).waitFor();
    await tarjeta.getByText('Hamburguesa (Medio)').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a page of another site whose name resolves to the shop server reads no customer and places no order', async () => {
    const root = mkdtempSync(join(tmpdir(), 'qelo-carta-rebinding-'));
    const prepared = spawnSync(join(dirname(QELO_BINARY), 'qelo_prepare_db'), [join(root, 'app.qelo')]);
    assert.equal(prepared.status, 0, String(prepared.stderr));
    const shop = new Database(join(root, 'app.qelo', 'qelo.db'));
    shop.exec(`
      INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
      INSERT INTO empresa (id, nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio)
      VALUES (1, '900123456', '7', 'Sabores SAS', 'comun', 'restaurante', 'restaurante');
      INSERT INTO mesa (id, empresa_id, nombre) VALUES (1, 1, 'Mesa 1');
      INSERT INTO producto (id, nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id, es_plato)
      VALUES (1, 'Limonada', 'producto', 4000, 3, 0, 0, 'Bebidas', 1, 1);
      INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, telefono) VALUES (1, 'CC', '52', 'Ana Secreta', '3001234567');
    `);
    const server = await startLanServer(root, DIST);
    // Chromium resolves the other site's name to the shop's server without any DNS, as a name the
    // other site made point at the shop's server would.
    const browser = await launchChromium({ args: ['--host-resolver-rules=MAP evil.example 127.0.0.1'] });
    try {
      const { port } = new URL(server.url);
      const evil = `http://evil.example:${port}`;
      const context = await browser.newContext();
      const page = await context.newPage();
      // Opened straight in the browser under that name, the menu is refused.
      const abierta = await page.goto(`${evil}/carta/Mesa%201`);
      assert.equal(abierta.status(), 403);
      // The other site's script, running in a page of that name, asks for what it came for.
      const intento = await page.evaluate(async () => {
        const leer = async (respuesta) => ({ status: respuesta.status, texto: await respuesta.text() });
        return {
          clientes: await leer(await fetch('/api/clientes')),
          empresa: await leer(await fetch('/api/empresa')),
          pedido: await leer(
            await fetch('/api/carta/pedido', {
              method: 'POST',
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify({ tipo: 'mesa', mesaNombre: 'Mesa 1', items: [{ producto_id: 1, cantidad: 9, opciones: null }] }),
            }),
          ),
          carta: await leer(await fetch('/carta/Mesa%201')),
        };
      });
      const negado = 'Este servidor solo atiende solicitudes dirigidas a sus propias direcciones.';
      for (const [ruta, { status, texto }] of Object.entries(intento)) {
        assert.equal(status, 403, `${ruta}: ${texto}`);
        assert.ok(texto.includes(negado), `${ruta}: ${texto}`);
        assert.ok(!texto.includes('Ana Secreta') && !texto.includes('Sabores'), `${ruta}: ${texto}`);
      }
      assert.equal(shop.prepare('SELECT COUNT(*) AS n FROM orden').get().n, 0);

      // The same browser on the server's own address reads what the other site could not.
      const propia = await context.newPage();
      await propia.goto(`${server.url}/carta/Mesa%201`);
      const clientes = await propia.evaluate(async () => (await fetch('/api/clientes')).json());
      assert.deepEqual(clientes.map((c) => c.nombre), ['Ana Secreta']);
      await context.close();
    } finally {
      await browser.close();
      await server.stop();
      shop.close();
      rmSync(root, { recursive: true, force: true });
    }
  });
});
