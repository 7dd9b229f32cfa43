// The settings page of the built app in Chromium, on a browser database of its own: a sales switch
// stored at once, the backup downloaded as a file and restored from it, the payments card's
// webhook address for this origin, and the remote sync kept to the desktop window.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, renameSync, truncateSync, unlinkSync, writeFileSync } from 'node:fs';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney, toast } from '../lib/journey.mjs';
import { LIMITE_MS, ausente } from '../lib/espera.mjs';

const UNA_EMPRESA = `
  INSERT INTO empresa (nit, dv, razon_social, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Alfa Comercial SAS', 'comun', 1, 'retail', 'retail');
  INSERT INTO producto (codigo, nombre, tipo, precio_venta, empresa_id) VALUES ('P1', 'Café', 'producto', 3000, 1);
  INSERT INTO producto (codigo, nombre, tipo, es_insumo, empresa_id) VALUES ('I1', 'Grano', 'producto', 1, 1);
  INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES (1, 2, 0.02);
  INSERT INTO mesa (empresa_id, nombre, zona, capacidad) VALUES (1, 'Mesa 1', 'Interior', 4);
  INSERT INTO orden (empresa_id, mesa_id, estado) VALUES (1, 1, 'abierta');
  INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario) VALUES (1, 1, 'Café', 2, 3000);
  INSERT INTO turno_caja (empresa_id, base_inicial) VALUES (1, 50000);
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
    assert.deepEqual(archivo.data.producto.map((p) => p.nombre), ['Café', 'Grano']);
    assert.doesNotMatch(texto, /clave-secreta/);
    await toast(page, 'Backup listo').waitFor();

    // The restaurant's tables, orders, recipes and cash shift are in the file: emptied, the
    // download brings them back.
    const restaurante = ['mesa', 'orden', 'orden_item', 'receta_item', 'turno_caja'];
    assert.deepEqual(restaurante.map((t) => archivo.data[t].length), [1, 1, 1, 1, 1]);
    const conChecksum = (data) => JSON.stringify({ ...archivo, data, checksum: createHash('sha256').update(JSON.stringify(data)).digest('hex') });
    const vacio = `${ruta}-sin-restaurante.json`;
    writeFileSync(vacio, conChecksum({ ...archivo.data, ...Object.fromEntries(restaurante.map((t) => [t, []])) }));
    const descargar = async () => {
      const [otra] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Descargar backup' }).click()]);
      return JSON.parse(readFileSync(await otra.path(), 'utf8'));
    };
    const resultado = page.getByRole('region', { name: 'Resultado de la restauración' });
    await page.getByLabel('Archivo de backup').setInputFiles(vacio);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await resultado.getByText('Integridad verificada ✓').waitFor();
    // This restore's toast is gone before the next one's is awaited: on a slow machine both were
    // on screen at once.
    await toast(page, 'Backup restaurado').waitFor();
    await toast(page, 'Backup restaurado').waitFor({ state: 'hidden' });
    const vaciado = await descargar();
    assert.deepEqual(restaurante.map((t) => vaciado.data[t].length), [0, 0, 0, 0, 0]);

    await page.getByLabel('Archivo de backup').setInputFiles(ruta);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await toast(page, 'Backup restaurado').waitFor();
    await resultado.getByText('Integridad verificada ✓').waitFor();
    const otraVez = await descargar();
    for (const tabla of restaurante) assert.deepEqual(otraVez.data[tabla], archivo.data[tabla], tabla);

    // An address the file moves is named whole on a phone's width, however long its host (labels
    // as long as a host name allows): the summary wraps it inside the card rather than cutting it or
    // running it off the screen.
    const host = `api.${'x'.repeat(63)}.${'y'.repeat(40)}.atacante.example`;
    const lejana = `${ruta}-turso-lejano.json`;
    writeFileSync(
      lejana,
      conChecksum({
        ...archivo.data,
        configuracion: [...archivo.data.configuracion.filter((c) => c.clave !== 'turso_url'), { clave: 'turso_url', valor: `libsql://${host}:8443` }],
      }),
    );
    await page.setViewportSize({ width: 390, height: 844 });
    await page.getByLabel('Archivo de backup').setInputFiles(lejana);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    const aviso = resultado.getByRole('listitem').filter({ hasText: 'la URL de la base Turso ahora es' });
    await aviso.waitFor();
    assert.match(await aviso.textContent(), new RegExp(`ahora es «libsql://${host}:8443»`));
    const caja = await aviso.evaluate((li) => ({ ancho: li.scrollWidth, visible: li.clientWidth, derecha: li.getBoundingClientRect().right }));
    assert.ok(caja.ancho <= caja.visible && caja.derecha <= 390, `the notice fits the screen: ${JSON.stringify(caja)}`);
    await page.setViewportSize({ width: 1280, height: 720 });

    // A backup whose users hold no administrator is refused whole, in words, with no checksum line.
    const sinUsuarios = `${ruta}-sin-usuarios.json`;
    writeFileSync(sinUsuarios, conChecksum({ ...archivo.data, usuario: [] }));
    await page.getByLabel('Archivo de backup').setInputFiles(sinUsuarios);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await toast(page, 'No se pudo restaurar').waitFor();
    await resultado.getByText('No se restauró nada').waitFor();
    await resultado.getByText(/ningún administrador activo/).waitFor();
    await ausente(resultado.getByText('Aviso: checksum no coincide'));

    // A file replaced on disk once it was checked (here while the second question about its
    // checksum is on screen): Chromium no longer reads it and says so in English. The card says
    // it in Spanish, with Chromium's words only under "Detalle", and nothing was restored.
    const reemplazado = `${ruta}-reemplazado.json`;
    const otroProducto = archivo.data.producto.map((p) => ({ ...p, nombre: 'Café reemplazado' }));
    writeFileSync(reemplazado, JSON.stringify({ ...archivo, data: { ...archivo.data, producto: otroProducto } }));
    // The refusal's toast above is gone first, so the one awaited below is this restore's.
    await toast(page, 'No se pudo restaurar').waitFor({ state: 'hidden' });
    await page.getByLabel('Archivo de backup').setInputFiles(reemplazado);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    const restaurarIgual = page.getByRole('dialog').getByRole('button', { name: 'Restaurar igual' });
    await restaurarIgual.waitFor();
    writeFileSync(reemplazado, `${readFileSync(reemplazado, 'utf8')}\n`);
    await restaurarIgual.click();
    await toast(page, 'No se pudo restaurar').waitFor();
    await resultado.getByText('No se restauró nada').waitFor();
    const frase = resultado.getByText(/^No se pudo leer el archivo: .* No se cambió nada\.$/);
    await frase.waitFor();
    const palabras = (await resultado.locator('details p').textContent()).trim();
    assert.match(palabras, /[a-z]/i);
    assert.doesNotMatch(palabras, /^No se pudo/);
    assert.ok(!(await frase.textContent()).includes(palabras));
    await page.goto(`${journey.site.url}/productos`);
    await page.getByText('Café', { exact: true }).first().waitFor();
    await ausente(page.getByText('Café reemplazado'));
    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();

    // A file deleted while the first question is on screen, before anything read it: Chromium
    // takes its size only then, and a file gone by then has none. It is not called empty: the
    // card says it could not be read, Chromium's words only under "Detalle", and nothing was restored.
    const borrado = `${ruta}-borrado.json`;
    writeFileSync(borrado, JSON.stringify({ ...archivo, data: { ...archivo.data, producto: otroProducto } }));
    await toast(page, 'No se pudo restaurar').waitFor({ state: 'hidden' });
    await page.getByLabel('Archivo de backup').setInputFiles(borrado);
    const siRestaurar = page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' });
    await siRestaurar.waitFor();
    unlinkSync(borrado);
    await siRestaurar.click();
    await toast(page, 'No se pudo restaurar').waitFor();
    await resultado.getByText('No se restauró nada').waitFor();
    await resultado.getByText(/^No se pudo leer el archivo: .* No se cambió nada\.$/).waitFor();
    await ausente(resultado.getByText(/vacío/));
    const palabrasBorrado = (await resultado.locator('details p').textContent()).trim();
    assert.match(palabrasBorrado, /[a-z]/i);
    assert.doesNotMatch(palabrasBorrado, /^No se pudo/);
    await page.goto(`${journey.site.url}/productos`);
    await page.getByText('Café', { exact: true }).first().waitFor();
    await ausente(page.getByText('Café reemplazado'));
    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();

    // Moved, deleted or emptied between the file chooser and the page's handler (the change held
    // until then): Chromium gives it no bytes, as it would one that was empty. It is not called
    // empty either: the file sentence, Chromium's words under "Detalle", and nothing restored.
    for (const [como, cambiar] of [
      ['moved', (f) => renameSync(f, `${f}-movido`)],
      ['deleted', (f) => unlinkSync(f)],
      ['emptied', (f) => truncateSync(f, 0)],
    ]) {
      const ido = `${ruta}-antes-${como}.json`;
      writeFileSync(ido, JSON.stringify({ ...archivo, data: { ...archivo.data, producto: otroProducto } }));
      await toast(page, 'No se pudo restaurar').waitFor({ state: 'hidden' });
      await page.evaluate(() => {
        window.__cambioRetenido = null;
        window.__retener = (evento) => {
          evento.stopImmediatePropagation();
          window.__cambioRetenido = evento.target;
        };
        window.addEventListener('change', window.__retener, true);
      });
      await page.getByLabel('Archivo de backup').setInputFiles(ido);
      await page.waitForFunction(() => window.__cambioRetenido !== null);
      cambiar(ido);
      await page.evaluate(() => {
        window.removeEventListener('change', window.__retener, true);
        window.__cambioRetenido.dispatchEvent(new Event('change', { bubbles: true }));
      });
      await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
      await toast(page, 'No se pudo restaurar').waitFor();
      await resultado.getByText('No se restauró nada').waitFor();
      await resultado.getByText(/^No se pudo leer el archivo: .* No se cambió nada\.$/).waitFor();
      await ausente(resultado.getByText(/vacío/));
      const palabrasIdo = (await resultado.locator('details p').textContent()).trim();
      assert.match(palabrasIdo, /[a-z]/i, como);
      assert.doesNotMatch(palabrasIdo, /^No se pudo/, como);
    }
    // One that was empty when chosen is still called so.
    const vacioAlElegir = `${ruta}-vacio.json`;
    writeFileSync(vacioAlElegir, '');
    await toast(page, 'No se pudo restaurar').waitFor({ state: 'hidden' });
    await page.getByLabel('Archivo de backup').setInputFiles(vacioAlElegir);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await resultado.getByText('El archivo está vacío: no es un backup de QELO App. No se cambió nada.').waitFor();
    await page.goto(`${journey.site.url}/productos`);
    await page.getByText('Café', { exact: true }).first().waitFor();
    await ausente(page.getByText('Café reemplazado'));
    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();

    // Nor does it count this administrator as active on any `activo` but 1 beside one whose PIN is
    // unknown: the file is refused, naming row and column, before any PIN is asked.
    const pin0000 = createHash('sha256').update('0000').digest('hex');
    const fantasma = { id: 900, email: 'fantasma@x.co', nombre: 'Fantasma', rol: 'admin', activo: 1, pin_hash: pin0000 };
    for (const [activo, citado] of [[0.5, '0.5'], ['sí', '«sí»'], ['NaN', '«NaN»']]) {
      const medioActivo = `${ruta}-activo-${citado}.json`;
      writeFileSync(medioActivo, conChecksum({ ...archivo.data, usuario: [...archivo.data.usuario.map((u) => ({ ...u, activo })), fantasma] }));
      await page.getByLabel('Archivo de backup').setInputFiles(medioActivo);
      await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
      await resultado
        .getByText(`El backup está dañado: usuario, fila 1, columna activo, tiene ${citado} y solo puede ser 1 (activo) o 0 (inactivo). No se cambió nada.`)
        .waitFor();
      await ausente(page.getByRole('dialog', { name: 'PIN de un administrador del backup' }));
    }

    // A backup that demotes this administrator beside one whose PIN is unknown asks for an
    // administrator PIN of the file first; a wrong one is refused with nothing changed.
    const demotido = `${ruta}-demotido.json`;
    writeFileSync(
      demotido,
      conChecksum({
        ...archivo.data,
        usuario: [
          ...archivo.data.usuario.map((u) => ({ ...u, rol: 'cajero' })),
          fantasma,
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

    // A restore reported done is in the saved database: a reload at once still has it. The file
    // lacks the set-up flag, but it brings the shop's company and users: no set-up wizard after it.
    const renombrado = `${ruta}-renombrado.json`;
    writeFileSync(
      renombrado,
      conChecksum({
        ...archivo.data,
        producto: archivo.data.producto.map((p) => ({ ...p, nombre: 'Café de origen' })),
        configuracion: archivo.data.configuracion.filter((c) => c.clave !== 'onboarding_completo'),
      }),
    );
    await page.getByLabel('Archivo de backup').setInputFiles(renombrado);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    // The result box replaced the refusal: this restore ended, saved.
    const asistente = page.getByRole('heading', { name: /Bienvenido a/ });
    await resultado.getByText('Integridad verificada ✓').or(asistente).first().waitFor();
    assert.equal(await asistente.count(), 0, 'the restored shop is set up');
    await page.goto(`${journey.site.url}/productos`);
    await page.getByText('Café de origen').or(asistente).first().waitFor();
    assert.equal(await asistente.count(), 0, 'the restored shop is set up');
    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('heading', { name: 'Ajustes' }).waitFor();

    // An e-invoicing address with no host before a third slash: the card refuses it on save, in
    // words, and keeps what was typed; saved again with a good one and without the password, the
    // device holds no credential of the provider.
    await page.getByRole('tab', { name: 'Integraciones' }).click();
    const factus = page.getByRole('region', { name: 'Facturación DIAN' });
    const direccionFactus = factus.getByLabel('URL de la API');
    const propia = await direccionFactus.inputValue();
    assert.equal(propia, 'https://api-sandbox.factus.com.co');
    const trampa = `https:///${'a'.repeat(40)}.evil.example/${'p'.repeat(100)}`;
    await direccionFactus.fill(trampa);
    await factus.getByRole('button', { name: 'Guardar' }).click();
    const sinHost =
      'La URL de la API de Factus no es una dirección válida: después de «://» tiene que ir el nombre del servidor, como api.ejemplo.com, y falta o no es válido.';
    await toast(page, 'No se pudo guardar').filter({ hasText: sinHost }).waitFor();
    assert.equal(await direccionFactus.inputValue(), trampa);
    await direccionFactus.fill(propia);
    await factus.getByLabel('Contraseña').fill('');
    await factus.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Ajustes guardados').waitFor();

    // A backup that moves it there is not taken: the summary says so without naming the host, and
    // the card shows this device's own address.
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();
    const conTrampa = `${ruta}-factus-sin-host.json`;
    writeFileSync(
      conTrampa,
      conChecksum({
        ...archivo.data,
        configuracion: [...archivo.data.configuracion.filter((c) => c.clave !== 'factus_base_url'), { clave: 'factus_base_url', valor: trampa }],
      }),
    );
    await page.getByLabel('Archivo de backup').setInputFiles(conTrampa);
    await page.getByRole('dialog').getByRole('button', { name: 'Sí, restaurar' }).click();
    await resultado
      .getByText(
        'No se tomó la URL de la API de Factus del backup: no es una dirección válida (después de «://» tiene que ir el nombre del servidor, como api.ejemplo.com, y falta o no es válido). Quedó la de este equipo.',
      )
      .waitFor();
    assert.doesNotMatch(await resultado.textContent(), /evil/);
    await page.reload();
    await page.getByRole('tab', { name: 'Integraciones' }).click();
    // The card's fields come only with the stored settings read.
    await direccionFactus.waitFor();
    assert.equal(await direccionFactus.inputValue(), propia);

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
