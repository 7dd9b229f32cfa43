// The public menu of the built app in Chromium, without signing in: a guest at table "Mesa 5"
// adds a dish twice (one line of two) and sends the order; the kitchen display then shows it with
// the public menu's mark.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, SIGNED_IN } from '../lib/journey.mjs';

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
});
