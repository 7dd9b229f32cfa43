// The bank page of the built app in Chromium, with every request outside the app refused: a bank
// statement with a byte-order mark matched against the invoices, another in Latin-1 with CR-only
// line ends, one with a quote that opens on a line and closes lines later, a payment receipt drawn
// in the page and read with the OCR engine and language data the build ships (an undated receipt
// is matched to an invoice of the shop's day; its file deleted before the page read it, then once
// the page had), and the Gmail callback page showing an error that holds markup as plain text.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { refuseOutsideRequests } from '../lib/browser.mjs';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { instanteGuardado } from '../lib/reloj.mjs';
import { ESPERA_MS, ausente } from '../lib/espera.mjs';

const ESTADO = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio, modulos)
  VALUES ('900123456', '7', 'Tienda Banco SAS', 'comun', 'retail', 'retail', '["pos","facturas","banco"]');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana Ruiz', 1);
  INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, total, estado_dian, empresa_id) VALUES
    ('SETP1', 'SETP', 1, '2024-03-14 15:00:00', 1, 120000, 'aceptada', 1),
    ('SETP2', 'SETP', 2, '2024-02-20 15:00:00', NULL, 45000, 'aceptada', 1),
    ('SETP3', 'SETP', 3, '2024-03-15 15:00:00', NULL, 99000, 'anulada', 1),
    ('SETP4', 'SETP', 4, '${instanteGuardado()}', 1, 50000, 'aceptada', 1);
  INSERT INTO gasto (fecha, descripcion, total, empresa_id) VALUES ('2024-03-16', 'Arriendo', 800000, 1);
`;

// Fecha;Descripción;Valor with a byte-order mark: a sure invoice, a doubtful one (23 days), an
// expense, one annulled invoice's amount (no match) and one unknown amount.
const EXTRACTO = Buffer.concat([
  Buffer.from([0xef, 0xbb, 0xbf]),
  Buffer.from(
    [
      'Fecha;Descripción;Valor',
      '15/03/2024;Transferencia Ana;120.000',
      '14/03/2024;Consignación;45.000',
      '16/03/2024;"Arriendo; local";-800.000',
      '15/03/2024;Otro;99.000',
      '17/03/2024;Sin dueño;1.234',
    ].join('\r\n'),
    'utf8',
  ),
]);

const journey = builtAppJourney();

const cifra = (page, label) => page.getByRole('group', { name: label }).locator('[data-valor]');
const espacios = (text) => text.replace(/\s/g, ' ');

describe('bank page in Chromium', () => {
  it('matches a statement and reads a receipt offline with the shipped OCR files', async () => {
    const { context, page, errors, outside } = await journey.open('/banco', {
      image: await databaseImage(ESTADO),
      contextOptions: { viewport: { width: 1280, height: 900 }, timezoneId: 'America/Bogota', acceptDownloads: true },
    });

    await page.getByRole('heading', { name: 'Conciliación bancaria' }).waitFor();
    await page.getByLabel('Archivo del extracto').setInputFiles({ name: 'marzo.csv', mimeType: 'text/csv', buffer: EXTRACTO });
    await page.getByText('5 movimientos · 3 columnas').waitFor();
    await page.getByRole('button', { name: 'Conciliar 5 movimientos' }).click();
    const lista = page.getByRole('list', { name: 'Movimientos conciliados' });
    await lista.waitFor();
    const tiles = {};
    for (const label of ['Movimientos', 'Match seguro', 'Dudosos', 'Sin match']) tiles[label] = Number(await cifra(page, label).textContent());
    assert.deepEqual(tiles, { Movimientos: 5, 'Match seguro': 2, Dudosos: 1, 'Sin match': 2 });
    assert.equal(tiles['Match seguro'] + tiles.Dudosos + tiles['Sin match'], tiles.Movimientos);
    await lista.getByRole('listitem').filter({ hasText: 'Transferencia Ana' }).getByText('SETP1').waitFor();
    await lista.getByRole('listitem').filter({ hasText: 'Arriendo; local' }).getByText('Gasto #1').waitFor();

    // A Latin-1 statement whose lines end in a carriage return alone (an older spreadsheet's
    // export) and do not all read: every line is accounted for.
    await page.getByRole('button', { name: 'Quitar archivo' }).click();
    const latin = Buffer.from(
      ['Fecha;Descripción;Valor', '15/03/2024;Consignación;120.000', '31/02/2024;Fecha mala;1.000', '16/03/2024;Comisión;800.000-', ''].join('\r'),
      'latin1',
    );
    await page.getByLabel('Archivo del extracto').setInputFiles({ name: 'latin.csv', mimeType: 'text/csv', buffer: latin });
    await page.getByText('3 movimientos · 3 columnas · texto en Windows-1252').waitFor();
    await page.getByRole('button', { name: 'Conciliar 3 movimientos' }).click();
    const lineas = page.getByRole('region', { name: 'Líneas del extracto' });
    await lineas.getByText('2 de 3 líneas importadas · 1 omitida').waitFor();
    await lineas.getByText('Línea 3: la fecha «31/02/2024» no es una fecha válida').waitFor();
    // Every reason, not only those listed, goes out as a CSV file.
    const [descarga] = await Promise.all([
      page.waitForEvent('download'),
      lineas.getByRole('button', { name: 'Descargar motivos (CSV)' }).click(),
    ]);
    assert.equal(descarga.suggestedFilename(), 'lineas-omitidas-latin.csv');
    assert.equal(readFileSync(await descarga.path(), 'utf8'), '\uFEFFLínea,Motivo\n3,la fecha «31/02/2024» no es una fecha válida');
    await lista.getByRole('listitem').filter({ hasText: 'Consignación' }).getByText('SETP1').waitFor();
    await lista.getByRole('listitem').filter({ hasText: 'Comisión' }).getByText('Gasto #1').waitFor();

    // A quote opened on one line and closed lines later: each line is still its own record.
    await page.getByRole('button', { name: 'Quitar archivo' }).click();
    const comillas = [
      'Fecha,Descripcion,Valor',
      '2024-03-01,"Pago abierto,1000',
      ...[1, 2, 3, 4].map((n) => `2024-03-0${n + 1},Pago ${n},100${n}`),
      '2024-03-06,cierra" aqui,77777',
      '2024-03-07,Pago 6,1006',
    ].join('\n');
    await page.getByLabel('Archivo del extracto').setInputFiles({ name: 'comillas.csv', mimeType: 'text/csv', buffer: Buffer.from(comillas) });
    await page.getByRole('button', { name: 'Conciliar 7 movimientos' }).click();
    await lineas.getByText('6 de 7 líneas importadas · 1 omitida').waitFor();
    await lineas.getByText('Línea 2: tiene comillas sin cerrar: un campo abre comillas y la línea termina sin cerrarlas').waitFor();
    const pago4 = lista.getByRole('listitem').filter({ hasText: 'Pago 4' });
    await pago4.waitFor();
    assert.match(espacios(await pago4.textContent()), /\+\$ 1\.004$/);
    await lista.getByRole('listitem').filter({ hasText: 'cierra" aqui' }).waitFor();

    // An Excel workbook is refused in words, and the page stays as it was.
    await page.getByRole('button', { name: 'Quitar archivo' }).click();
    await page.getByLabel('Archivo del extracto').setInputFiles({
      name: 'marzo.xlsx',
      mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      buffer: Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00]),
    });
    await page.getByText('El archivo es de Excel, no un CSV.', { exact: false }).waitFor();

    // A receipt drawn on a canvas in the page itself, handed over as a PNG file.
    const png = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 720;
      canvas.height = 260;
      const g = canvas.getContext('2d');
      g.fillStyle = '#ffffff';
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.fillStyle = '#000000';
      g.font = 'bold 44px sans-serif';
      g.fillText('Nequi', 30, 70);
      g.fillText('Recibiste $ 50.000', 30, 140);
      g.fillText('de Tienda Norte', 30, 210);
      return canvas.toDataURL('image/png').split(',')[1];
    });
    const carpeta = mkdtempSync(join(tmpdir(), 'qelo-pantallazo-'));
    const pantallazo = join(carpeta, 'pantallazo.png');

    // Chosen, then deleted before the page read it (its reads held until the file is gone): the
    // user is told it could not be read, not that it is no image; Chromium's words only under
    // "Detalle", and nothing was read.
    writeFileSync(pantallazo, Buffer.from(png, 'base64'));
    await page.evaluate(() => {
      const leer = Blob.prototype.arrayBuffer;
      const retenidas = [];
      Blob.prototype.arrayBuffer = function () {
        return new Promise((seguir) => retenidas.push(seguir)).then(() => leer.call(this));
      };
      window.__lecturasDeArchivo = {
        cuantas: () => retenidas.length,
        soltar: () => {
          Blob.prototype.arrayBuffer = leer;
          for (const seguir of retenidas.splice(0)) seguir();
        },
      };
    });
    await page.getByLabel('Pantallazo del pago').setInputFiles(pantallazo);
    await page.waitForFunction(() => window.__lecturasDeArchivo.cuantas() > 0);
    unlinkSync(pantallazo);
    await page.evaluate(() => window.__lecturasDeArchivo.soltar());
    const ilegible = toast(page, 'No se pudo leer el pantallazo');
    await ilegible.getByText(/^No se pudo leer el archivo: .* Elegilo de nuevo\.$/).waitFor();
    await ausente(ilegible.getByText(/no es una imagen/));
    const palabras = (await ilegible.locator('details p').textContent()).trim();
    assert.match(palabras, /[a-z]/i);
    assert.doesNotMatch(palabras, /^No se pudo/);
    await ausente(page.getByLabel('Comprobante leído'));
    // Gone before the next reading, so that a toast of that one is not taken for this one.
    await ilegible.waitFor({ state: 'hidden' });

    // Deleted once the reading shows, while the engine starts (its first message held until then):
    // the engine reads the bytes the page read, not the file, and the receipt is read all the same.
    writeFileSync(pantallazo, Buffer.from(png, 'base64'));
    await page.evaluate(() => {
      const enviar = Worker.prototype.postMessage;
      const retenidos = [];
      Worker.prototype.postMessage = function (mensaje, ...resto) {
        // The engine's messages name an action; the database's do not.
        if (typeof mensaje?.action !== 'string') return enviar.call(this, mensaje, ...resto);
        retenidos.push(() => enviar.call(this, mensaje, ...resto));
      };
      window.__motorRetenido = {
        cuantos: () => retenidos.length,
        soltar: () => {
          Worker.prototype.postMessage = enviar;
          for (const seguir of retenidos.splice(0)) seguir();
        },
      };
    });
    await page.getByLabel('Pantallazo del pago').setInputFiles(pantallazo);
    await page.waitForFunction(() => window.__motorRetenido.cuantos() > 0);
    await page.getByText(/^Leyendo imagen… [1-9]\d*%$/).waitFor();
    unlinkSync(pantallazo);
    await page.evaluate(() => window.__motorRetenido.soltar());
    const leido = page.getByLabel('Comprobante leído');
    const noLeido = toast(page, 'No se pudo leer el pantallazo');
    await leido.or(noLeido).first().waitFor({ timeout: ESPERA_MS });
    if ((await noLeido.count()) > 0) assert.fail(`the receipt was not read: ${await noLeido.first().textContent()}`);
    assert.equal(espacios(await leido.locator('[data-campo="Monto"]').textContent()), '$ 50.000');
    assert.equal(await leido.locator('[data-campo="Contraparte"]').textContent(), 'Tienda Norte');
    await page.getByText('Coincide con la factura SETP4 · confianza 95%.').waitFor();
    await page.getByText('Conectá Gmail en Ajustes → Cobros para verificar automáticamente.').waitFor();
    await page.getByRole('button', { name: 'Registrar pago' }).click();
    await toast(page, 'Pago registrado').waitFor();

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
    rmSync(carpeta, { recursive: true, force: true });
  });

  it('the Gmail callback page shows an error holding markup as text', async () => {
    const context = await journey.browser.newContext();
    const outside = await refuseOutsideRequests(context, journey.site.url);
    const page = await context.newPage();
    await page.goto(`${journey.site.url}/oauth/callback.html?error=${encodeURIComponent('<b>x</b>')}&code=abc`);
    await page.getByText('Se canceló o falló la autorización (<b>x</b>).').waitFor();
    await ausente(page.locator('#contenido b'));
    await page.getByText('Cerrá esta ventana y volvé a intentar desde QELO.').waitFor();
    assert.equal(await page.title(), 'QELO · Conexión con Gmail');

    await page.goto(`${journey.site.url}/oauth/callback.html?code=4/0Ab-código`);
    await page.getByText('4/0Ab-código').waitFor();
    await page.getByRole('button', { name: 'Copiar código' }).waitFor();
    assert.deepEqual(outside, []);
    await context.close();
  });
});
