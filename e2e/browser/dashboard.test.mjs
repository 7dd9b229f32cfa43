// The home page of the built app in Chromium, each case on a browser database of its own: the
// welcome tour and its stored flag, the first-run card that loads demo data, and the restaurant
// vertical's own dashboard, on a day that sold less than nothing too. The page's month is the shop's, also in the evening of a year's last
// day, when the UTC month and year are already the next ones.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { localStorageOf } from '../lib/browser.mjs';
import { TOUR_KEY, databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney } from '../lib/journey.mjs';
import { diaTienda, instanteGuardado } from '../lib/reloj.mjs';
import { ausente } from '../lib/espera.mjs';

const BASE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Ferretería Central SAS', 'Ferre Central', 'comun', 'retail', 'retail');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;
const RESTAURANTE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('800111222', 'La Fonda SAS', 'comun', 'restaurante', 'restaurante');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;

// A restaurant's day below zero: yesterday FE1 sold two bandejas (56 912); today its credit note
// NC1 took them back and FE2 sold a limonada and an ajiaco (15 000). Today's Platos are −46 912,
// its Bebidas 5 000, the day −41 912.
const DIA_BAJO_CERO = `
  INSERT INTO producto (id, codigo, nombre, tipo, categoria_menu, empresa_id) VALUES
    (1, 'BAN', 'Bandeja paisa', 'producto', 'Platos', 1),
    (2, 'LIM', 'Limonada', 'producto', 'Bebidas', 1),
    (3, 'AJI', 'Ajiaco', 'producto', 'Platos', 1);
  INSERT INTO factura (id, numero, prefijo, consecutivo, fecha, forma_pago, subtotal, total, estado_dian, empresa_id) VALUES
    (1, 'FE1', 'FE', 1, '${instanteGuardado({ dias: -1 })}', 'contado', 56912, 56912, 'anulada', 1),
    (2, 'FE2', 'FE', 2, '${instanteGuardado({ minutos: -20 })}', 'contado', 15000, 15000, 'aceptada', 1);
  INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES
    (1, 1, 'Bandeja paisa', 2, 28456, 56912, 56912),
    (2, 2, 'Limonada', 1, 5000, 5000, 5000),
    (2, 3, 'Ajiaco', 1, 10000, 10000, 10000);
  INSERT INTO nota_fiscal (id, tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
  VALUES (1, 'credito', 'NC1', 'NC', 1, '${instanteGuardado({ minutos: -30 })}', 1, '2', 'Anulación de factura electrónica', 56912, 0, 56912, 'aceptada');
  INSERT INTO nota_fiscal_item (nota_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
  VALUES (1, 1, 'Bandeja paisa', 2, 28456, 0, 0, 56912, 56912);
`;

const journey = builtAppJourney();

const MESES = ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre'];
/** The shop's month as the page names it: "Diciembre de 2026". */
function mesDeLaTienda() {
  const [anio, mes] = diaTienda().split('-').map(Number);
  const nombre = MESES[mes - 1];
  return `${nombre[0].toUpperCase()}${nombre.slice(1)} de ${anio}`;
}

const openApp = (path, { image, tourTaken = true, reloj = false } = {}) =>
  journey.open(path, { image, tourTaken, clock: reloj });

describe('dashboard in Chromium', () => {
  it('opens the tour only without its stored flag; Escape ends it and stores the flag', async () => {
    const image = await databaseImage(BASE);
    const { context, page, errors, outside } = await openApp('/', { image, tourTaken: false });
    const tour = page.getByRole('dialog', { name: '¡Bienvenido! 👋' });
    await tour.waitFor();
    await page.getByText('Paso 1 de 4').waitFor();
    await page.getByRole('button', { name: /Siguiente/ }).click();
    // The second step highlights the quick actions of the page.
    await page.getByRole('dialog', { name: 'Acciones rápidas' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal((await localStorageOf(page))[TOUR_KEY], '1');
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();

    // With the flag stored the tour never comes, however long the page stays.
    const otra = await openApp('/', { image, reloj: true });
    await otra.page.getByRole('heading', { name: 'Ferre Central' }).waitFor();
    await otra.page.clock.fastForward(10_000);
    await otra.page.getByText('¿Qué querés hacer?').waitFor();
    await ausente(otra.page.getByRole('dialog'));
    await otra.context.close();
  });

  it('shows the demo card on an empty company, and after loading the demo data the month fills', async () => {
    const image = await databaseImage(BASE);
    const { context, page, errors } = await openApp('/', { image });
    await page.getByText('¿Primera vez? Probá sin miedo').waitFor();
    await ausente(page.getByText('Cómo viene el negocio'));
    await page.getByRole('button', { name: 'Cargar datos de prueba' }).click();
    await page.getByRole('status').filter({ hasText: '¡Todo listo para explorar!' }).waitFor();
    await page.getByText('8 productos · 5 facturas · 2 empleados').waitFor();
    await page.getByText('¿Primera vez? Probá sin miedo').waitFor({ state: 'detached' });
    await page.getByText('Cómo viene el negocio').waitFor();
    await page.getByText(mesDeLaTienda(), { exact: true }).waitFor();
    await page.getByRole('img', { name: 'Ventas y gastos de los últimos meses' }).waitFor();
    // The demo filed its own range: the "no range" alert goes, the simulated-mode one comes.
    await page.getByText('No hay resolución DIAN activa').waitFor({ state: 'detached' });
    await page.getByText('Facturas en modo simulado').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a restaurant sees its own dashboard, without demo card, alerts or tour', async () => {
    const image = await databaseImage(RESTAURANTE);
    const { context, page, errors } = await openApp('/', { image, tourTaken: false, reloj: true });
    await page.getByText('Acá tenés un resumen de tu negocio').waitFor();
    await page.getByRole('group', { name: 'Ventas del día' }).waitFor();
    await page.getByText('Sin ventas hoy').waitFor();
    await page.clock.fastForward(10_000);
    await page.getByText('Estado del negocio').waitFor();
    await ausente(page.getByText('¿Primera vez? Probá sin miedo'));
    await ausente(page.getByRole('list', { name: 'Alertas del negocio' }));
    await ausente(page.getByRole('dialog'));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("a restaurant's day below zero: the categories' shares are the ring's, and the one the note took back has none", async () => {
    const { context, page, errors } = await openApp('/', { image: await databaseImage(RESTAURANTE + DIA_BAJO_CERO) });
    const leyenda = page.getByRole('list', { name: 'Ventas por categoría' });
    await leyenda.getByRole('listitem').nth(1).waitFor();
    const filas = (await leyenda.getByRole('listitem').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(filas, ['Bebidas 100% $ 5.000', 'Platos — −$ 46.912']);
    // What the ring draws of each category, in percent of its round.
    const anillo = await leyenda.locator('xpath=..').locator('svg circle[stroke-dasharray]').evaluateAll((arcos) =>
      arcos.map((arco) => {
        const [trazo, blanco] = arco.getAttribute('stroke-dasharray').split(' ').map(Number);
        return Math.round((trazo / (trazo + blanco)) * 100);
      }),
    );
    assert.deepEqual(anillo, [100, 0]);
    await leyenda.locator('xpath=..').getByText(/^−\$\s41\.912$/).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});
