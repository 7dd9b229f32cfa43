// Cloud accounts in Chromium: the application built with cloud features against the fake cloud
// service on 127.0.0.1, each browser profile a device of its own. An edit made after a row went up
// reaches the cloud and is never reverted; two devices numbering an invoice alike both keep theirs;
// a cloud sign-in opens a device only with the PIN of the local user it stands for, and a
// read-only one never moves the company every user of the device shares.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { QUIET_PAGE, databaseImage, openWithState, queryImage, storedImage } from '../lib/app-state.mjs';
import { launchChromium, serveDir, startTogether } from '../lib/browser.mjs';
import { toast } from '../lib/journey.mjs';
import { argsNube, CLOUD_URL, iniciarNube, NUBE_DIST } from '../lib/nube.mjs';

const EMPRESA = '10000000-0000-4000-8000-000000000001';
const OTRA = '10000000-0000-4000-8000-000000000009';
const DUENA = { id: '20000000-0000-4000-8000-000000000001', email: 'duena@nube.co', password: 'secreta-1' };

const pinHash = (pin) => createHash('sha256').update(pin).digest('hex');

/** Two active users without PIN: the device shows the login list instead of signing one in. */
const DOS_USUARIOS = `INSERT INTO usuario (email, nombre, rol) VALUES ('caja@local.co', 'Caja Local', 'cajero');`;

/** A device that already mirrors the cloud company as its company 1, with one sale SETP1 waiting to go up. */
const conVenta = (total, segundo) => `
  ${DOS_USUARIOS}
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
  INSERT INTO empresa (id, nit, razon_social, regimen, tipo_negocio, cloud_id)
  VALUES (1, '900123456', 'Tienda Nube', 'comun', 'general', '${EMPRESA}');
  INSERT INTO factura (id, empresa_id, numero, prefijo, consecutivo, fecha, medio_pago, subtotal, total, estado_dian)
  VALUES (1, 1, 'SETP1', 'SETP', 1, '2026-12-31 14:00:${segundo}', 'efectivo', ${total}, ${total}, 'pendiente');
  INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total)
  VALUES (1, 'Café', 1, ${total}, ${total}, ${total});
`;

let nube;
let site;
let browser;

before(async () => {
  nube = await iniciarNube();
  [site, browser] = await startTogether([serveDir(NUBE_DIST), launchChromium({ args: argsNube(nube) })]);
});

after(async () => {
  await browser?.close();
  await site?.close();
  await nube?.cerrar();
});

beforeEach(() => {
  nube.reiniciar();
  nube.agregar('empresa', { id: EMPRESA, nombre: 'Tienda Nube', nit: '901111111-3' });
  nube.agregarUsuario(DUENA);
  nube.agregarMiembro(DUENA.id, EMPRESA, 'admin');
});

/**
 * A device: a browser profile of its own on the cloud build, its database `image`, refusing every
 * request that leaves the app's and the cloud's addresses.
 */
async function dispositivo(image) {
  const context = await browser.newContext();
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if ([site.url, CLOUD_URL, 'data:', 'blob:'].some((inicio) => url.startsWith(inicio))) return route.continue();
    outside.push(url);
    return route.abort();
  });
  const page = await openWithState(context, site.url, { image });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // What the page said and asked of the cloud, told when a wait for the cloud session fails.
  const registro = [];
  page.on('console', (m) => registro.push(`${m.type()}: ${m.text()}`));
  const aLaNube = (r) => r.url().startsWith(CLOUD_URL);
  page.on('requestfinished', async (r) => aLaNube(r) && registro.push(`${r.method()} ${r.url()} → ${(await r.response())?.status()}`));
  page.on('requestfailed', (r) => aLaNube(r) && registro.push(`${r.method()} ${r.url()} → ${r.failure()?.errorText}`));
  page.on('framenavigated', (f) => f === page.mainFrame() && registro.push(`página: ${f.url()}`));
  await page.goto(`${site.url}/`);
  return { context, page, errors, outside, registro };
}

async function entrarConCorreo(page, { email, password }) {
  await page.getByRole('button', { name: 'Entrar con correo y contraseña' }).click();
  await page.getByPlaceholder('Correo').fill(email);
  await page.getByPlaceholder('Contraseña').fill(password);
  await page.getByRole('button', { name: 'Entrar con correo' }).click();
}

/** The cloud pill of the sidebar. */
const pildora = (page, texto) => page.getByRole('button', { name: texto, exact: true });

/** Syncs now from the pill and waits for the run to end in `texto`. */
async function sincronizar(page, texto) {
  await page.getByRole('button', { name: /^Nube · / }).click();
  await pildora(page, texto).waitFor();
}

/** Leaves the app (which keeps its database) and reads what it kept with `sql`. */
async function guardado(page, sql) {
  await page.goto(`${site.url}${QUIET_PAGE}`);
  return queryImage(await storedImage(page), sql);
}

describe('cloud accounts in Chromium, each profile a device', () => {
  it('an edit made after a product went up reaches the cloud and stays, run after run', async () => {
    nube.agregar('producto', { empresa_id: EMPRESA, codigo: 'PE1', nombre: 'Café', tipo: 'producto', precio_venta: 1000, costo: 0, stock: 0, activo: true });
    const { context, page, errors, outside } = await dispositivo(await databaseImage(DOS_USUARIOS));
    await entrarConCorreo(page, DUENA);
    await pildora(page, 'Nube · Al día').waitFor();

    await page.goto(`${site.url}/productos`);
    for (const precio of ['2000', '3000']) {
      await page.getByRole('button', { name: 'Editar Café' }).click();
      const dialogo = page.getByRole('dialog', { name: 'Editar producto' });
      await dialogo.getByLabel('Precio de venta').fill(precio);
      await dialogo.getByRole('button', { name: 'Guardar' }).click();
      await dialogo.waitFor({ state: 'detached' });
      await pildora(page, 'Nube · 1 por subir').waitFor();
      await sincronizar(page, 'Nube · Al día');
      // Another run brings the cloud's copy down again: it is the edit.
      await sincronizar(page, 'Nube · Al día');
      assert.deepEqual(
        nube.filas('producto').map((p) => [p.codigo, p.precio_venta]),
        [['PE1', Number(precio)]],
      );
      await page.getByRole('row').filter({ hasText: 'Café' }).getByText(`$ ${precio.slice(0, 1)}.000`).waitFor();
    }
    assert.deepEqual(await guardado(page, "SELECT precio_venta, cloud_synced FROM producto WHERE codigo = 'PE1'"), [[3000, 1]]);
    // The push kept the cloud company's NIT with its check digit.
    assert.equal(nube.filas('empresa')[0].nit, '901111111-3');
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it("two devices numbering an invoice alike keep both, and the second one's pill names the number", async () => {
    const uno = await dispositivo(await databaseImage(conVenta(1000, '05')));
    await entrarConCorreo(uno.page, DUENA);
    await pildora(uno.page, 'Nube · Al día').waitFor();
    assert.deepEqual(
      nube.filas('factura').map((f) => [f.numero, f.total]),
      [['SETP1', 1000]],
    );

    const dos = await dispositivo(await databaseImage(conVenta(5000, '09')));
    await entrarConCorreo(dos.page, DUENA);
    await pildora(dos.page, 'Nube · No se pudo sincronizar').waitFor();
    await dos.page
      .getByText(
        'Dos equipos están usando la misma numeración de facturas: la factura SETP1 de este equipo no se subió a la nube porque otro equipo ya subió una factura distinta con ese número. Se conservan las dos; cada equipo necesita su propia resolución o prefijo.',
      )
      .waitFor();
    await dos.page.getByText('Detalle').click();
    await dos.page.getByText(/^SETP1: en este equipo \$\s?5\.000 del 2026-12-31 14:00:09; en la nube \$\s?1\.000/).waitFor();

    // The first device's runs go on as before, and nobody's invoice changed.
    await sincronizar(uno.page, 'Nube · Al día');
    assert.deepEqual(
      nube.filas('factura').map((f) => [f.numero, f.total, f.payload.total]),
      [['SETP1', 1000, 1000]],
    );
    assert.deepEqual(await guardado(dos.page, 'SELECT numero, total, cloud_synced <> 1 FROM factura'), [['SETP1', 5000, 1]]);
    assert.deepEqual(await guardado(uno.page, 'SELECT numero, total, cloud_synced FROM factura'), [['SETP1', 1000, 1]]);
    for (const { context, errors, outside } of [uno, dos]) {
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    }
  });

  describe('a cloud sign-in on a device of another business', () => {
    const EXTRANO = { id: '20000000-0000-4000-8000-000000000002', email: 'extrano@nube.co', password: 'secreta-2' };
    // "Local Dos SAS" alone, its administrator behind PIN 0000; a customer of its own.
    const LOCAL_DOS = `
      UPDATE usuario SET pin_hash = '${pinHash('0000')}' WHERE email = 'admin@qelo.local';
      INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
      INSERT INTO empresa (id, nit, razon_social, regimen, tipo_negocio) VALUES (1, '800222', 'Local Dos SAS', 'comun', 'general');
      INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES (1, 'CC', '77', 'Cliente Reservado');
    `;
    const estado = (page) =>
      guardado(
        page,
        `SELECT (SELECT group_concat(id || ':' || IFNULL(cloud_id, '-')) FROM empresa),
                (SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'),
                (SELECT COUNT(*) FROM audit_log WHERE accion = 'usuario.login_nube')`,
      );

    beforeEach(() => {
      // A person who administers only an unrelated cloud company.
      nube.agregar('empresa', { id: OTRA, nombre: 'Otra Nube', nit: null });
      nube.agregarUsuario(EXTRANO);
      nube.agregarMiembro(EXTRANO.id, OTRA, 'admin');
    });

    it('opens nothing without the PIN of the local administrator it stands for, and everything with it', async () => {
      const { context, page, errors, outside, registro } = await dispositivo(await databaseImage(LOCAL_DOS));
      await entrarConCorreo(page, EXTRANO);
      const dialogo = page.getByRole('dialog', { name: 'Ingresá el PIN de Administrador Local' });
      await dialogo.waitFor();
      await dialogo.getByLabel('PIN').fill('1234');
      await dialogo.getByRole('button', { name: 'Entrar' }).click();
      await toast(page, 'PIN incorrecto').waitFor();
      await dialogo.getByRole('button', { name: 'Cancelar' }).click();
      await dialogo.waitFor({ state: 'detached' });
      await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
      // The cloud session ends with it (once the back end was told): the next start does not try
      // the account again. Awaited before the stored data is read, which takes the page off the
      // app and would cut the sign-out short.
      await page.waitForFunction(() => localStorage.getItem('qelo_supabase_auth') === null).catch((error) => {
        throw new Error(`${error.message}\nLa sesión de la nube quedó guardada. La página:\n${registro.join('\n')}`);
      });
      assert.deepEqual(await estado(page), [['1:-', '1', 0]]);

      await page.goto(`${site.url}/`);
      await entrarConCorreo(page, EXTRANO);
      await dialogo.getByLabel('PIN').fill('0000');
      await dialogo.getByRole('button', { name: 'Entrar' }).click();
      await pildora(page, 'Nube · Al día').waitFor();
      assert.deepEqual(await estado(page), [[`1:-,2:${OTRA}`, '2', 1]]);
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    });

    it('as a read-only member signs in the local read-only user and leaves the active company as it was', async () => {
      const LECTOR = { id: '20000000-0000-4000-8000-000000000003', email: 'lector@nube.co', password: 'secreta-3' };
      nube.agregarUsuario(LECTOR);
      nube.agregarMiembro(LECTOR.id, OTRA, 'solo_lectura');
      const image = await databaseImage(`${LOCAL_DOS}
        INSERT INTO usuario (email, nombre, rol) VALUES ('consulta@local.co', 'Consulta', 'solo_lectura');
        INSERT INTO empresa (id, nit, razon_social, regimen, tipo_negocio, cloud_id) VALUES (2, '800333', 'Otra Nube', 'comun', 'general', '${OTRA}');
      `);
      const { context, page, errors, outside } = await dispositivo(image);
      await entrarConCorreo(page, LECTOR);
      await toast(page, 'La empresa activa no cambió').waitFor();
      await page.getByText('Consulta', { exact: true }).first().waitFor();
      assert.deepEqual(await estado(page), [[`1:-,2:${OTRA}`, '1', 1]]);
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    });
  });
});
