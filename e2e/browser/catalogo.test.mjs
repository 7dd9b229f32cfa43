// The catalogue screens of the built app in Chromium, on a restaurant's browser database: the menu
// (a new dish, an ingredient in its recipe with the cost and margin it gives, 25 dishes in three
// pages), the products page (a product with code and cost, a price typed with separators, a
// delete) and the inventory page (an item in Kg and a movement among the recent ones).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';

const platos = Array.from(
  { length: 23 },
  (_, i) => `('Plato ${String(i + 1).padStart(2, '0')}', 'producto', ${(i + 1) * 1000}, 0, 'Platos fuertes', 1, 1)`,
).join(',\n    ');

const RESTAURANTE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
  VALUES (1, '900123456', '7', 'Fonda Uno SAS', 'La Fonda', 'comun', 'restaurante', 'restaurante');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO producto (nombre, tipo, precio_venta, inventariable, categoria_menu, es_plato, empresa_id) VALUES
    ${platos};
  INSERT INTO producto (nombre, tipo, costo, unidad_medida, stock, categoria_menu, empresa_id)
  VALUES ('Carne molida', 'producto', 20000, 'Kg', 10, 'Insumos', 1);
`;

const journey = builtAppJourney();

const openApp = (path, image) =>
  journey.open(path, { image, contextOptions: { viewport: { width: 1440, height: 900 } } });

const { storedRows } = journey;

const sinEspacios = (texto) => texto.replace(/\s+/g, ' ').trim();

describe('catalogue screens in Chromium', () => {
  it('/menu creates a dish, puts an ingredient in its recipe with cost and margin, and pages 25 dishes in 3', async () => {
    const { context, page, errors, outside } = await openApp('/menu', await databaseImage(RESTAURANTE));
    await page.getByText('Mostrando 1 a 12 de 24 productos').waitFor();

    await page.getByRole('button', { name: 'Agregar producto' }).first().click();
    const hoja = page.getByRole('dialog', { name: 'Agregar producto' });
    await hoja.getByLabel('Nombre del producto').fill('Hamburguesa clásica');
    await hoja.getByLabel('Precio de venta').fill('30000');
    await hoja.getByLabel('Categoría').fill('Platos fuertes');
    await hoja.getByRole('button', { name: 'Crear' }).click();
    await toast(page, 'Producto creado').waitFor();
    await page.getByText('Mostrando 1 a 12 de 25 productos').waitFor();

    const panel = page.getByRole('region', { name: 'Detalle de Hamburguesa clásica' });
    await panel.getByLabel('Insumo', { exact: true }).selectOption({ label: 'Carne molida · $ 20.000/Kg' });
    await panel.getByLabel('Cantidad del insumo').fill('0.5');
    await panel.getByRole('button', { name: 'Agregar insumo' }).click();
    const costo = panel.getByText(/Costo receta/);
    await costo.waitFor();
    assert.equal(sinEspacios(await costo.innerText()), 'Costo receta $ 10.000');
    assert.equal(sinEspacios(await panel.getByText(/^Margen/).innerText()), 'Margen $ 20.000 (67%)');

    await page.getByRole('button', { name: '3', exact: true }).click();
    await page.getByText('Mostrando 25 a 25 de 25 productos').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Página siguiente' }).isDisabled(), true);

    const receta = await storedRows(
      page,
      `SELECT d.nombre, r.cantidad, i.es_insumo FROM receta_item r JOIN producto d ON d.id = r.producto_id
        JOIN producto i ON i.id = r.insumo_id`,
    );
    assert.deepEqual(receta, [['Hamburguesa clásica', 0.5, 1]]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('/productos creates with SKU and cost, reads "1.500,75" as $ 150.075, deletes; /inventario adds an item in Kg and a movement', async () => {
    const { context, page, errors, outside } = await openApp('/productos', await databaseImage(RESTAURANTE));
    await page.getByText('Mostrando 1 a 10 de 24 productos').waitFor();

    await page.getByRole('button', { name: 'Nuevo producto' }).first().click();
    const dialogo = page.getByRole('dialog', { name: 'Nuevo producto' });
    await dialogo.getByLabel('Nombre', { exact: true }).fill('Limonada de coco');
    await dialogo.getByLabel('Código / SKU').fill('LIM-001');
    const precio = dialogo.getByLabel('Precio de venta');
    await precio.fill('1.500,75');
    assert.equal(sinEspacios(await precio.inputValue()), '$ 150.075');
    await dialogo.getByLabel('Costo').fill('4200');
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Producto creado').waitFor();
    const detalle = page.getByRole('region', { name: 'Detalle de Limonada de coco' });
    await detalle.getByText('SKU: LIM-001').waitFor();

    await page.getByRole('textbox', { name: 'Buscar producto' }).fill('lim-');
    await page.getByText('Mostrando 1 a 1 de 1 productos').waitFor();
    await page.getByRole('button', { name: 'Eliminar Limonada de coco' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Eliminar' }).click();
    await toast(page, 'Producto eliminado').waitFor();
    await page.getByText('Ningún producto coincide').waitFor();

    await page.getByRole('link', { name: 'Insumos' }).first().click();
    await page.getByRole('heading', { name: 'Insumos' }).waitFor();
    await page.getByRole('button', { name: 'Nuevo insumo' }).first().click();
    const insumo = page.getByRole('dialog', { name: 'Nuevo insumo' });
    await insumo.getByLabel('Nombre del insumo').fill('Queso doble crema');
    await insumo.getByLabel('Código').fill('INS-0001');
    await insumo.getByLabel('Unidad').selectOption('Kg');
    await insumo.getByLabel('Costo unit.').fill('18000');
    await insumo.getByRole('button', { name: 'Crear' }).click();
    await toast(page, 'Insumo creado').waitFor();

    await page.getByRole('button', { name: 'Registrar movimiento de Queso doble crema' }).click();
    const movimiento = page.getByRole('dialog', { name: 'Nuevo movimiento' });
    await movimiento.getByLabel('Cantidad').fill('2.5');
    await movimiento.getByLabel('Motivo (opcional)').fill('Compra');
    await movimiento.getByRole('button', { name: 'Registrar' }).click();
    await toast(page, 'Movimiento registrado').waitFor();
    const recientes = page.getByRole('list', { name: 'Movimientos recientes' });
    const linea = recientes.getByRole('listitem').filter({ hasText: 'Queso doble crema' });
    await linea.waitFor();
    assert.equal(sinEspacios(await linea.innerText()), 'Entrada Queso doble crema · 2.5 Kg +$ 45.000');

    const filas = await storedRows(
      page,
      `SELECT p.nombre, p.codigo, p.unidad_medida, p.stock, p.costo, m.tipo, m.cantidad, m.motivo, b.nombre
         FROM producto p JOIN movimiento_inventario m ON m.producto_id = p.id JOIN bodega b ON b.id = m.bodega_id`,
    );
    assert.deepEqual(filas, [['Queso doble crema', 'INS-0001', 'Kg', 2.5, 18000, 'entrada', 2.5, 'Compra', 'Principal']]);
    assert.deepEqual(await storedRows(page, "SELECT COUNT(*) FROM producto WHERE nombre = 'Limonada de coco'"), [[0]]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
