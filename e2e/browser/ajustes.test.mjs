// The settings page of the built app in Chromium, on a browser database of its own: a sales switch
// stored at once, the backup downloaded as a file and restored from it, the payments card's
// webhook address for this origin, and the remote sync kept to the desktop window.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { LIMITE_MS } from '../lib/espera.mjs';

const UNA_EMPRESA = `
  INSERT INTO empresa (nit, dv, razon_social, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Alfa Comercial SAS', 'comun', 1, 'retail', 'retail');
  INSERT INTO producto (codigo, nombre, tipo, precio_venta, empresa_id) VALUES ('P1', 'Café', 'producto', 3000, 1);
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES
    ('onboarding_completo', '1'), ('empresa_activa_id', '1'), ('factus_password', 'clave-secreta');
`;

const journey = builtAppJourney();


describe('settings page in Chromium', { timeout: LIMITE_MS }, () => {
  it('stores a switch, downloads a backup and restores it, and shows what needs the desktop window', async () => {
    const { context, page, errors, outside } = await journey.open('/ajustes', {
      image: await databaseImage(UNA_EMPRESA),
      local: {},
      contextOptions: { acceptDownloads: true },
    });
    await page.getByRole('heading', { name: 'Ajustes' }).waitFor();
    await page.getByRole('tab', { name: 'Negocio' }).and(page.locator('[aria-selected="true"]')).waitFor();

    await page.getByRole('tab', { name: 'Ventas y carta' }).click();
    const precios = page.getByRole('switch', { name: 'Los precios ya incluyen IVA' });
    await page.waitForFunction(() =>
      document.querySelector('[role="switch"][aria-label="Los precios ya incluyen IVA"]')?.getAttribute('aria-checked') === 'true',
    );
    await precios.click();
    await toast(page, 'El IVA se suma aparte').waitFor();

    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();
    const [descarga] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Descargar backup' }).click(),
    ]);
    assert.match(descarga.suggestedFilename(), /^qelo-backup-\d{4}-\d{2}-\d{2}\.json$/);
    const ruta = await descarga.path();
    const texto = readFileSync(ruta, 'utf8');
    const archivo = JSON.parse(texto);
    assert.equal(archivo.app, 'QELO App');
    assert.match(archivo.checksum, /^[0-9a-f]{64}$/);
    assert.deepEqual(archivo.data.producto.map((p) => p.nombre), ['Café']);
    assert.doesNotMatch(texto, /clave-secreta/);
    await toast(page, 'Backup listo').waitFor();

    await page.getByLabel('Archivo de backup').setInputFiles(ruta);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await toast(page, 'Backup restaurado').waitFor();
    const resultado = page.getByRole('region', { name: 'Resultado de la restauración' });
    await resultado.getByText('Integridad verificada ✓').waitFor();

    // A backup whose users hold no administrator is refused whole, in words, with no checksum line.
    const conChecksum = (data) => JSON.stringify({ ...archivo, data, checksum: createHash('sha256').update(JSON.stringify(data)).digest('hex') });
    const sinUsuarios = `${ruta}-sin-usuarios.json`;
    writeFileSync(sinUsuarios, conChecksum({ ...archivo.data, usuario: [] }));
    await page.getByLabel('Archivo de backup').setInputFiles(sinUsuarios);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await toast(page, 'No se pudo restaurar').waitFor();
    await resultado.getByText('No se restauró nada').waitFor();
    await resultado.getByText(/ningún administrador activo/).waitFor();
    assert.equal(await resultado.getByText('Aviso: checksum no coincide').count(), 0);

    // A backup that demotes this administrator beside one whose PIN is unknown asks for an
    // administrator PIN of the file first; a wrong one is refused with nothing changed.
    const demotido = `${ruta}-demotido.json`;
    const pin0000 = createHash('sha256').update('0000').digest('hex');
    writeFileSync(
      demotido,
      conChecksum({
        ...archivo.data,
        usuario: [
          ...archivo.data.usuario.map((u) => ({ ...u, rol: 'cajero' })),
          { id: 900, email: 'fantasma@x.co', nombre: 'Fantasma', rol: 'admin', activo: 1, pin_hash: pin0000 },
        ],
      }),
    );
    await page.getByLabel('Archivo de backup').setInputFiles(demotido);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    const pedirPin = page.getByRole('dialog', { name: 'PIN de un administrador del backup' });
    await pedirPin.getByLabel('PIN de administrador').fill('1111');
    await pedirPin.getByRole('button', { name: 'Restaurar' }).click();
    await resultado.getByText(/^Ese PIN no es el de ningún administrador activo del backup/).waitFor();
    await page.goto(`${journey.site.url}/usuarios`);
    await page.getByRole('row').filter({ hasText: '(vos)' }).getByRole('combobox').waitFor();
    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();

    // A restore reported done is in the saved database: a reload at once still has it.
    const renombrado = `${ruta}-renombrado.json`;
    writeFileSync(renombrado, conChecksum({ ...archivo.data, producto: archivo.data.producto.map((p) => ({ ...p, nombre: 'Café de origen' })) }));
    await page.getByLabel('Archivo de backup').setInputFiles(renombrado);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    // The result box replaced the refusal: this restore ended, saved.
    await resultado.getByText('Integridad verificada ✓').waitFor();
    await page.goto(`${journey.site.url}/productos`);
    await page.getByText('Café de origen').first().waitFor();
    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('heading', { name: 'Ajustes' }).waitFor();

    await page.getByRole('tab', { name: 'Integraciones' }).click();
    await page.getByText('El sync a la nube solo funciona en la app de escritorio (no en el navegador).').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Subir a la nube' }).isDisabled(), true);
    await page.getByLabel('Pasarela').selectOption('wompi');
    assert.equal(await page.getByLabel('URL del webhook', { exact: true }).inputValue(), `${journey.site.url}/api/wompi-webhook`);

    // What was stored survives a new page load.
    await page.reload();
    await page.getByRole('tab', { name: 'Ventas y carta' }).click();
    await page.waitForFunction(() =>
      document.querySelector('[role="switch"][aria-label="Enviar facturas a la DIAN"]')?.getAttribute('aria-checked') === 'false',
    );
    assert.equal(await precios.getAttribute('aria-checked'), 'false');
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});
