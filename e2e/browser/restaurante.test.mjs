// The restaurant screens of the built app in Chromium: a table created in a room and opened, two
// dishes with a tip and the send to the kitchen, the kitchen display printing the account's ticket
// (80 mm wide, one page as long as its content), marking the account ready and handing it over, the charge on credit that first needs a customer, the cash guard, and a
// take-away account left and found again on the floor plan, an overpaid split whose change is
// never recorded as income, and the kitchen and the floor plan while their reads are slow to answer.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { retenerLecturas } from '../lib/lecturas.mjs';

const RESTAURANTE = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Sabores SAS', 'Sabores', 'comun', 'restaurante', 'restaurante');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
  VALUES (1, 'SETP', '18760000001', '2026-01-01', 1, 5000, 0);
  INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id, es_plato) VALUES
    ('Bandeja paisa', 'producto', 10000, 1, 0, 0, 'Platos fuertes', 1, 1),
    ('Limonada', 'producto', 4000, 3, 0, 0, 'Bebidas', 1, 1);
`;

const journey = builtAppJourney();
const abrir = (path, image) => journey.open(path, { image, contextOptions: { viewport: { width: 1366, height: 900 } } });
const ir = (page, nombre) => page.getByRole('navigation').getByRole('link', { name: nombre }).first().click();
const plano = (text) => text.replace(/\s/g, ' ');
const MM = 72 / 25.4;

/**
 * The document of the kitchen tickets' print frame, as it stands when printed: caught when the frame
 * is added, after the click's handler has written and measured it (observers run once it returns).
 */
function capturarComandas(page) {
  return page.evaluate(() => {
    window.__comandas = new Promise((resolve) => {
      const observador = new MutationObserver((cambios) => {
        for (const cambio of cambios) {
          for (const nodo of cambio.addedNodes) {
            if (nodo instanceof HTMLIFrameElement && nodo.contentDocument) {
              observador.disconnect();
              resolve(`<!doctype html>${nodo.contentDocument.documentElement.outerHTML}`);
            }
          }
        }
      });
      observador.observe(document.body, { childList: true });
    });
  });
}

/** Page count and first page size (points) of a PDF written by Chromium. */
function paginasPdf(pdf) {
  const texto = pdf.toString('latin1');
  const caja = /\/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\]/.exec(texto);
  assert.ok(caja, 'el PDF no tiene MediaBox');
  return {
    paginas: texto.match(/\/Type\s*\/Page(?![s\w])/g)?.length ?? 0,
    ancho: Number(caja[3]) - Number(caja[1]),
    alto: Number(caja[4]) - Number(caja[2]),
  };
}

describe('restaurant screens in Chromium', () => {
  it('a table from creation to the kitchen and a charge on credit', async () => {
    const { context, page, errors, outside } = await abrir('/mesas', await databaseImage(RESTAURANTE));

    await page.getByRole('button', { name: 'Crear primera mesa' }).click();
    const nueva = page.getByRole('dialog', { name: 'Nueva mesa' });
    await nueva.getByLabel('Nombre *').fill('Mesa 7');
    await nueva.getByLabel('Salón (opcional)').fill('Terraza');
    await nueva.getByRole('button', { name: 'Crear mesa' }).click();
    await toast(page, 'Mesa creada').waitFor();
    const mesa = page.getByRole('button', { name: 'Mesa 7', exact: true });
    await mesa.getByText('07', { exact: true }).waitFor();
    await mesa.getByText('Disponible').waitFor();
    await mesa.getByText('Terraza').waitFor();

    // A double tap opens the table's account.
    await mesa.dblclick();
    await page.getByRole('heading', { name: /^Mesa #\d+$/ }).waitFor();
    const cuenta = page.getByRole('region', { name: 'Cuenta' });
    await page.getByRole('button', { name: 'Bandeja paisa', exact: true }).click();
    await cuenta.getByText('Bandeja paisa').waitFor();
    await page.getByRole('button', { name: 'Bandeja paisa', exact: true }).click();
    await cuenta.getByText('Bandeja paisa').nth(1).waitFor();
    await page.getByRole('group', { name: 'Propina' }).getByRole('button', { name: '10%' }).click();
    const totales = page.getByRole('group', { name: 'Totales' });
    await totales.getByText('Propina').waitFor();
    assert.equal(plano(await totales.getByText('Propina').locator('xpath=following-sibling::span').innerText()), '$ 2.380');
    assert.equal(plano(await totales.getByText('Total', { exact: true }).locator('xpath=following-sibling::span').innerText()), '$ 26.180');
    await page.getByRole('button', { name: 'Enviar a cocina (2)' }).click();
    await toast(page, 'Enviado a cocina').waitFor();
    await page.getByRole('button', { name: 'Todo en cocina ✓' }).waitFor();

    // The kitchen: new, ready, handed over.
    await ir(page, /^Cocina/);
    const nuevos = page.getByRole('region', { name: 'Nuevos' });
    const pedido = nuevos.getByRole('article', { name: /^Pedido \d{4}$/ });
    await pedido.getByText('Mesa 7').waitFor();

    // The kitchen ticket, printed on the paper its page rule asks for: 80 mm wide and one page as
    // long as the ticket (an "auto" length gave the roll printer an A4-long page).
    await capturarComandas(page);
    await pedido.getByRole('button', { name: 'Imprimir comanda' }).click();
    const comandas = await page.evaluate(() => window.__comandas);
    const regla = /@page\s*\{\s*size:\s*80mm (\d+)mm;\s*margin:\s*(\d+)mm;\s*\}/.exec(comandas);
    assert.ok(regla, 'la comanda no tiene largo medido');
    const hojaComanda = await context.newPage();
    await hojaComanda.setContent(comandas);
    await hojaComanda.getByText('Mesa 7').waitFor();
    // The content as the paper lays it out: the roll's width less the margins.
    const contenidoMm = await hojaComanda.evaluate((margen) => {
      document.body.style.width = `${80 - 2 * margen}mm`;
      return (document.body.getBoundingClientRect().height * 25.4) / 96;
    }, Number(regla[2]));
    const largo = Number(regla[1]);
    assert.ok(largo >= contenidoMm + 2 * Number(regla[2]) && largo <= contenidoMm + 2 * Number(regla[2]) + 5, `comanda de ${largo} mm para ${contenidoMm} mm de contenido`);
    const impresa = paginasPdf(await hojaComanda.pdf({ preferCSSPageSize: true }));
    await hojaComanda.close();
    assert.equal(impresa.paginas, 1);
    assert.ok(Math.abs(impresa.ancho - 80 * MM) < 1, `comanda de ${impresa.ancho / MM} mm de ancho`);
    assert.ok(Math.abs(impresa.alto - largo * MM) < 1, `comanda de ${impresa.alto / MM} mm de largo`);
    assert.ok(largo > 30 && largo < 120, `comanda de ${largo} mm de largo`);
    await pedido.getByRole('button', { name: 'Marcar listo' }).click();
    const listo = page.getByRole('region', { name: 'Listos' }).getByRole('article', { name: /^Pedido \d{4}$/ });
    await listo.getByRole('button', { name: 'Entregar' }).click();
    await page.getByText('Cocina al día').waitFor();

    // Back to the table, the same account, charged on credit.
    await ir(page, 'Mesas');
    await page.getByRole('button', { name: 'Mesa 7', exact: true }).getByText('Ocupada').waitFor();
    await page.getByRole('button', { name: 'Mesa 7', exact: true }).dblclick();
    await page.getByRole('button', { name: 'Cobrar', exact: true }).click();
    const hoja = page.getByRole('dialog', { name: 'Cobrar' });
    assert.equal(plano(await hoja.getByTestId('total-cobro').innerText()), '$ 26.180');
    await hoja.getByRole('button', { name: 'Fiado' }).click();
    await hoja.getByRole('button', { name: 'Registrar fiado' }).click();
    await toast(page, 'El fiado necesita un cliente').waitFor();
    const picker = page.getByRole('dialog', { name: 'Elegir cliente' });
    await picker.getByPlaceholder('Buscar por nombre o documento…').fill('Marta Gómez');
    await picker.getByRole('button', { name: 'Crear y usar' }).click();
    await toast(page, 'Cliente creado').waitFor();
    await hoja.getByRole('button', { name: 'Cliente: Marta Gómez' }).waitFor();
    await hoja.getByRole('button', { name: 'Registrar fiado' }).click();
    await toast(page, 'Fiado registrado').waitFor();
    await page.getByRole('button', { name: 'Mesa 7', exact: true }).getByText('Disponible').waitFor();

    // The invoice of the account, on credit to the new customer, without the tip.
    await ir(page, 'Facturas');
    const factura = page.getByRole('row').filter({ hasText: 'SETP1' });
    await factura.getByText('Marta Gómez').waitFor();
    assert.match(plano(await factura.innerText()), /\$ 23\.800/);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the cash guard stops a charge, and a take-away account left is found again on the floor plan', async () => {
    const image = await databaseImage(`${RESTAURANTE}
      INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('restricciones_caja', '1');`);
    const { context, page, errors, outside } = await abrir('/mesas', image);

    await page.getByRole('button', { name: 'Para llevar', exact: true }).click();
    await page.getByRole('heading', { name: 'Para llevar #1' }).waitFor();
    await page.getByRole('button', { name: 'Limonada', exact: true }).click();
    await page.getByRole('region', { name: 'Cuenta' }).getByText('Limonada').waitFor();
    await page.getByRole('button', { name: 'Enviar a cocina (1)' }).click();
    await toast(page, 'Enviado a cocina').waitFor();
    await page.getByRole('button', { name: 'Cobrar', exact: true }).click();
    await page.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: 'Cobrar y facturar' }).click();
    await toast(page, 'Caja cerrada').waitFor();
    await page.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: 'Cerrar' }).click();

    await page.getByRole('button', { name: 'Mesas', exact: true }).click();
    const sinMesa = page.getByRole('region', { name: 'Para llevar y domicilios' });
    await sinMesa.getByRole('button', { name: /Para llevar #1/ }).click();
    await page.getByRole('heading', { name: 'Para llevar #1' }).waitFor();
    await page.getByRole('region', { name: 'Cuenta' }).getByText('Limonada').waitFor();

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('an overpaid split records what is due and gives the rest as change, and the cash page agrees', async () => {
    const image = await databaseImage(`${RESTAURANTE}
      INSERT INTO turno_caja (empresa_id, base_inicial, estado, apertura) VALUES (1, 20000, 'abierto', datetime('now', '-1 hour'));`);
    const { context, page, errors, outside } = await abrir('/mesas', image);

    await page.getByRole('button', { name: 'Para llevar', exact: true }).click();
    await page.getByRole('heading', { name: 'Para llevar #1' }).waitFor();
    const cuenta = page.getByRole('region', { name: 'Cuenta' });
    await page.getByRole('button', { name: 'Bandeja paisa', exact: true }).click();
    await cuenta.getByText('Bandeja paisa').waitFor();
    await page.getByRole('button', { name: 'Bandeja paisa', exact: true }).click();
    await cuenta.getByText('Bandeja paisa').nth(1).waitFor();
    await page.getByRole('group', { name: 'Propina' }).getByRole('button', { name: '10%' }).click();
    const totales = page.getByRole('group', { name: 'Totales' });
    await totales.getByText('Propina').waitFor();

    await page.getByRole('button', { name: 'Cobrar', exact: true }).click();
    const hoja = page.getByRole('dialog', { name: 'Cobrar' });
    assert.equal(plano(await hoja.getByTestId('total-cobro').innerText()), '$ 26.180');
    await hoja.getByRole('button', { name: 'Dividir' }).click();
    await hoja.getByLabel('Monto 1').fill('100000');
    const cobrarBoton = hoja.getByRole('button', { name: 'Cobrar y facturar' });

    // By card the excess cannot be given back: refused in words, the button off.
    await hoja.getByLabel('Medio 1').selectOption('tarjeta');
    await hoja.getByRole('alert').getByText(/Solo el efectivo da vuelto/).waitFor();
    assert.equal(await cobrarBoton.isDisabled(), true);

    // In cash it is change.
    await hoja.getByLabel('Medio 1').selectOption('efectivo');
    assert.equal(plano(await hoja.getByText('Restante').locator('xpath=following-sibling::span').innerText()), '$ 0');
    assert.equal(plano(await hoja.getByText('Vuelto').locator('xpath=following-sibling::span').innerText()), '$ 73.820');
    await cobrarBoton.click();
    await toast(page, 'Mesa cobrada').waitFor();

    // The drawer holds the base and what the guest paid, not the change handed back.
    await ir(page, 'Caja');
    const saldo = page.getByRole('group', { name: 'Saldo actual en caja' });
    await saldo.getByText('$ 46.180').waitFor();

    assert.deepEqual(await journey.storedRows(page, 'SELECT f.total, p.medio, p.monto FROM pago p JOIN factura f ON f.id = p.factura_id'), [
      [23800, 'efectivo', 26180],
    ]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the kitchen and the floor plan say they are loading while their reads wait, never "Cocina al día" nor a count of 0, and show the shop once answered', async () => {
    const mesas = Array.from({ length: 14 }, (_, i) => `(${i + 1}, 1, 'Mesa ${i + 1}')`).join(', ');
    const image = await databaseImage(`${RESTAURANTE}
      INSERT INTO mesa (id, empresa_id, nombre) VALUES ${mesas};
      INSERT INTO orden (id, empresa_id, mesa_id, tipo, estado) VALUES (1, 1, 11, 'mesa', 'en_cocina');
      INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, estado_cocina, enviado_at)
      VALUES (1, 1, 'Bandeja paisa', 1, 10000, 19, 'preparando', datetime('now'));`);
    const { context, page, errors, outside } = await abrir('/', image);
    await page.getByRole('navigation').getByRole('link', { name: /^Cocina/ }).first().waitFor();

    // The kitchen, opened while every read of the page waits.
    const cocina = await retenerLecturas(page, { nunca: [/Cocina al día/, /No hay comandas pendientes/, /Todos · 0/, /Pedidos totales\s+0\b/] });
    await ir(page, /^Cocina/);
    await page.getByRole('heading', { name: 'Cocina', exact: true }).waitFor();
    await page.getByRole('status', { name: 'Cargando datos' }).first().waitFor();
    assert.ok((await cocina.cuantas()) > 0, 'la cocina no pidió nada a la base');
    assert.equal(await page.getByRole('article', { name: /^Pedido / }).count(), 0);
    await cocina.soltar();
    await page.getByRole('article', { name: 'Pedido 0001' }).getByText('Mesa 11').waitFor();
    await page.getByRole('group', { name: 'Filtro' }).getByText('Todos · 1').waitFor();
    assert.deepEqual(await cocina.vistos(), []);

    // The floor plan, the same way: no empty room, no table counted before the tables are read.
    const salon = await retenerLecturas(page, {
      nunca: [/Aún no tenés mesas/, /Total mesas\s+0\b/, /Disponibles\s+0\b/, /Ocupadas\s+0\b/],
    });
    await ir(page, 'Mesas');
    await page.getByRole('heading', { name: 'Mesas', exact: true }).waitFor();
    const resumen = page.getByRole('group', { name: 'Resumen de mesas' });
    await resumen.getByRole('status', { name: 'Cargando datos' }).first().waitFor();
    assert.ok((await salon.cuantas()) > 0, 'el plano no pidió nada a la base');
    assert.equal(await page.getByRole('button', { name: 'Mesa 11', exact: true }).count(), 0);
    await salon.soltar();
    await page.getByRole('button', { name: 'Mesa 11', exact: true }).getByText('Ocupada').waitFor();
    assert.equal((await resumen.innerText()).replace(/\s+/g, ' ').trim(), 'Total mesas 14 Disponibles 13 Ocupadas 1 Reservadas 0 Cuentas abiertas 0');
    assert.deepEqual(await salon.vistos(), []);

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
