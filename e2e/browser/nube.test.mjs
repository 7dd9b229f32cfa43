// Cloud accounts in Chromium: the application built with cloud features against the fake cloud
// service on 127.0.0.1, each browser profile a device of its own. An edit made after a row went up
// reaches the cloud and is never reverted; two devices editing one product keep both edits, even
// when one's edit dialog was open while its pull brought the other's change; a DIAN
// acceptance stands over an annulment made without the DIAN; a company linked to the cloud gets no
// sample data; two devices numbering an invoice alike both keep theirs;
// a cloud sign-in opens a device only with the PIN of the local user it stands for, and a
// read-only one never moves the company every user of the device shares.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { QUIET_PAGE, databaseImage, openWithState, queryImage, storedImage } from '../lib/app-state.mjs';
import { launchChromium, serveDir, startTogether } from '../lib/browser.mjs';
import { ausente, hasta } from '../lib/espera.mjs';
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

/** The product's edit dialog of the product shown as `nombre`, opened. */
async function abrirEdicion(page, nombre) {
  await page.getByRole('button', { name: `Editar ${nombre}`, exact: true }).click();
  return page.getByRole('dialog', { name: 'Editar producto' });
}

/**
 * Edits one field of the product shown as `nombre`. The pill is not waited for: each device's own
 * timer may send the edit up first, which changes nothing of what the tests hold.
 */
async function editar(page, nombre, campo, valor) {
  const dialogo = await abrirEdicion(page, nombre);
  await dialogo.getByLabel(campo, { exact: true }).fill(valor);
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.waitFor({ state: 'detached' });
}

const productos = (page) => guardado(page, "SELECT nombre, precio_venta, cloud_synced FROM producto WHERE codigo = 'PE1'");
const enNube = () => nube.filas('producto').map((p) => [p.codigo, p.nombre, p.precio_venta]);
/** The pill's notices of what a run changed that the device must hear of. */
const avisos = (page) => page.getByRole('note', { name: 'Avisos de la nube' });

/**
 * Two devices of the shop, the owner signed in on each and its cloud up to date, on /productos; the
 * cloud holds the product PE1, «Café» at $ 1.000.
 */
async function dosEquiposConCafe() {
  nube.agregar('producto', { empresa_id: EMPRESA, codigo: 'PE1', nombre: 'Café', tipo: 'producto', precio_venta: 1000, costo: 0, stock: 0, activo: true });
  const equipos = [await dispositivo(await databaseImage(DOS_USUARIOS)), await dispositivo(await databaseImage(DOS_USUARIOS))];
  for (const { page } of equipos) {
    await entrarConCorreo(page, DUENA);
    await pildora(page, 'Nube · Al día').waitFor();
    await page.goto(`${site.url}/productos`);
  }
  return equipos;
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
      // The edit waits to go up, unless the pill's own timer has sent it already: both are the
      // edit on its way, and a wait for the first alone would never end after the second.
      await hasta(
        async () =>
          (await pildora(page, 'Nube · 1 por subir').isVisible()) ||
          nube.filas('producto')[0]?.precio_venta === Number(precio),
        `la edición a ${precio} nunca quedó por subir ni llegó a la nube`,
      );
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

  it('two devices editing the same product keep both edits; a price changed on both keeps the later one, told on that pill', async () => {
    const [a, b] = await dosEquiposConCafe();
    const sincronizarABA = async () => {
      for (const { page } of [a, b, a]) await sincronizar(page, 'Nube · Al día');
    };

    // A sets the price, B the name; sync A, B, A.
    await editar(a.page, 'Café', 'Precio de venta', '3000');
    await editar(b.page, 'Café', 'Nombre', 'Café B');
    await sincronizarABA();
    assert.deepEqual(enNube(), [['PE1', 'Café B', 3000]]);
    for (const { page } of [a, b]) await page.getByRole('row').filter({ hasText: 'Café B' }).getByText(/^\$\s?3\.000$/).waitFor();
    for (const { page } of [a, b]) await ausente(avisos(page));

    // Both set the price, B later: B's stays. The device that sends second meets the other's change
    // and its pill names the product with the value that went (A's, with sync A, B, A; B's own,
    // should B's timer have sent first).
    await editar(a.page, 'Café B', 'Precio de venta', '4000');
    await editar(b.page, 'Café B', 'Precio de venta', '5000');
    await sincronizarABA();
    assert.deepEqual(enNube(), [['PE1', 'Café B', 5000]]);
    const frase =
      'El producto «PE1» se cambió a la vez en este equipo y en otro: en precio de venta quedó el cambio más reciente. En el detalle está el valor que se reemplazó.';
    const avisado = await Promise.any([a, b].map((d) => avisos(d.page).getByText(frase).waitFor().then(() => d)));
    const detalle =
      avisado === b
        ? /^El producto «PE1», precio de venta: quedó \$\s?5\.000 de este equipo; se reemplazó \$\s?4\.000 de otro equipo$/
        : /^El producto «PE1», precio de venta: quedó \$\s?5\.000 de otro equipo; se reemplazó \$\s?4\.000 de este equipo$/;
    await avisos(avisado.page).getByText('Detalle', { exact: true }).click();
    await avisos(avisado.page).getByText(detalle).waitFor();
    await avisos(avisado.page).getByRole('button', { name: 'Entendido' }).click();
    await avisos(avisado.page).waitFor({ state: 'detached' });

    for (const d of [a, b]) assert.deepEqual(await productos(d.page), [['Café B', 5000, 1]]);
    for (const { context, errors, outside } of [a, b]) {
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    }
  });

  it("an edit dialog opened before the pull brought another device's price writes only the name: the price stays everywhere, untold", async () => {
    const [a, b] = await dosEquiposConCafe();
    const precio = /^\$\s?3\.000$/;

    // B opens «Editar Café» on the price it holds; only then does A change the price and send it up.
    const dialogo = await abrirEdicion(b.page, 'Café');
    assert.match(await dialogo.getByLabel('Precio de venta', { exact: true }).inputValue(), /^\$\s?1\.000$/);
    await editar(a.page, 'Café', 'Precio de venta', '3000');
    await sincronizar(a.page, 'Nube · Al día');
    assert.deepEqual(enNube(), [['PE1', 'Café', 3000]]);

    // B's pull brings the price under the open dialog: a run of B's timer, or of its pill, asked for
    // here through the dialog's backdrop. The list behind the dialog shows it once it is in.
    await b.page.getByRole('button', { name: /^Nube · / }).dispatchEvent('click');
    await b.page.getByRole('row').filter({ hasText: 'Café' }).getByText(precio).waitFor();
    assert.match(await dialogo.getByLabel('Precio de venta', { exact: true }).inputValue(), /^\$\s?1\.000$/);
    await dialogo.getByLabel('Nombre', { exact: true }).fill('Café B');
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await dialogo.waitFor({ state: 'detached' });

    for (const { page } of [b, a]) await sincronizar(page, 'Nube · Al día');
    assert.deepEqual(enNube(), [['PE1', 'Café B', 3000]]);
    for (const { page } of [a, b]) await page.getByRole('row').filter({ hasText: 'Café B' }).getByText(precio).waitFor();
    for (const { page } of [a, b]) await ausente(avisos(page));
    for (const d of [a, b]) assert.deepEqual(await productos(d.page), [['Café B', 3000, 1]]);
    for (const { context, errors, outside } of [a, b]) {
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    }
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

  it("a DIAN acceptance sent from one device stands over another device's annulments without a note, and that device learns it", async () => {
    const CUFE = { SETP1: 'f1e2d3c4b5a6978877665544332211ffeeddccbbaa99887766554433221100aa', SETP2: 'a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8' };
    const linea = { codigo: null, descripcion: 'Café', cantidad: 1, precio_unitario: 1000, descuento_pct: 0, iva_tarifa: 0, iva_valor: 0, subtotal: 1000, total: 1000 };
    const payload = (n, estado) => ({
      prefijo: 'SETP', consecutivo: n, fecha: `2026-12-31 14:00:0${n}`, fecha_vencimiento: null, forma_pago: 'contado', medio_pago: 'efectivo',
      subtotal: 1000, descuento_total: 0, impuestos_total: 0, retenciones_total: 0, total: 1000, notas: null,
      estado_dian: estado, cufe: null, qr_url: null, cliente: null, items: [linea],
    });
    // Device A sent both sales up pending; device B pulled them, annulled SETP2 and sent that up.
    nube.agregar(
      'factura',
      { empresa_id: EMPRESA, numero: 'SETP1', fecha: '2026-12-31 14:00:01', total: 1000, estado: 'pendiente', payload: payload(1, 'pendiente') },
      { empresa_id: EMPRESA, numero: 'SETP2', fecha: '2026-12-31 14:00:02', total: 1000, estado: 'anulada', payload: payload(2, 'anulada') },
    );
    const ventas = (estado, cufe, marca) => `
      ${DOS_USUARIOS}
      INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
      INSERT INTO empresa (id, nit, razon_social, regimen, tipo_negocio, cloud_id) VALUES (1, '900123456', 'Tienda Nube', 'comun', 'general', '${EMPRESA}');
      ${[1, 2]
        .map(
          (n) => `
        INSERT INTO factura (id, empresa_id, numero, prefijo, consecutivo, fecha, medio_pago, subtotal, total, estado_dian, cufe, qr_url, cloud_synced)
        VALUES (${n}, 1, 'SETP${n}', 'SETP', ${n}, '2026-12-31 14:00:0${n}', 'efectivo', 1000, 1000, '${estado(n)}', ${cufe(n)},
                ${cufe(n) === 'NULL' ? 'NULL' : `'https://catalogo-vpfe.dian.gov.co/document/searchqr?documentkey=' || ${cufe(n)}`}, ${marca(n)});
        INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES (${n}, 'Café', 1, 1000, 1000, 1000);`,
        )
        .join('\n')}
    `;
    // A has sent both to the DIAN since («Reintentar DIAN» in the desktop window): accepted, waiting to go up.
    const a = await dispositivo(await databaseImage(ventas(() => 'aceptada', (n) => `'${CUFE[`SETP${n}`]}'`, () => 0)));
    const b = await dispositivo(await databaseImage(ventas((n) => (n === 2 ? 'anulada' : 'pendiente'), () => 'NULL', () => 1)));
    await entrarConCorreo(b.page, DUENA);
    await pildora(b.page, 'Nube · Al día').waitFor();

    // B annuls SETP1, which it holds as pending.
    await b.page.goto(`${site.url}/facturas`);
    await b.page.getByRole('table', { name: 'Facturas' }).getByRole('row').filter({ hasText: 'SETP1' }).click();
    await b.page.getByLabel('Detalle de la factura').getByRole('button', { name: 'Anular factura' }).click();
    await b.page.getByRole('dialog').getByRole('button', { name: 'Anular' }).click();
    await toast(b.page, 'Factura anulada').waitFor();

    // Sync A, B, A.
    await entrarConCorreo(a.page, DUENA);
    await pildora(a.page, 'Nube · Al día').waitFor();
    await sincronizar(b.page, 'Nube · Al día');
    const avisos = b.page.getByRole('note', { name: 'Avisos de la nube' });
    for (const n of ['SETP1', 'SETP2']) {
      await avisos.getByText(new RegExp(`${n}.* que se anul(ó|aron) en este equipo qued(ó|aron) aceptadas?: otro equipo`)).first().waitFor();
    }
    for (const detalle of await avisos.locator('details').all()) await detalle.locator('summary').click();
    for (const n of ['SETP1', 'SETP2']) {
      await avisos.getByText(`${n}: en este equipo anulada sin nota crédito; en la nube aceptada por la DIAN con CUFE ${CUFE[n]}`, { exact: false }).waitFor();
    }
    await sincronizar(a.page, 'Nube · Al día');

    assert.deepEqual(
      nube.filas('factura').map((f) => [f.numero, f.estado, f.payload.estado_dian, f.payload.cufe]),
      [
        ['SETP1', 'aceptada', 'aceptada', CUFE.SETP1],
        ['SETP2', 'aceptada', 'aceptada', CUFE.SETP2],
      ],
    );
    const estados = 'SELECT numero, estado_dian, cufe, cloud_synced FROM factura ORDER BY numero';
    const esperado = [
      ['SETP1', 'aceptada', CUFE.SETP1, 1],
      ['SETP2', 'aceptada', CUFE.SETP2, 1],
    ];
    assert.deepEqual(await guardado(a.page, estados), esperado);
    assert.deepEqual(await guardado(b.page, estados), esperado);
    for (const { context, errors, outside } of [a, b]) {
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    }
  });

  it('offers no sample data to a company linked to the cloud, and sends none up', async () => {
    const { context, page, errors, outside } = await dispositivo(await databaseImage(DOS_USUARIOS));
    await entrarConCorreo(page, DUENA);
    await pildora(page, 'Nube · Al día').waitFor();

    // The dashboard of the new, empty mirror: its name is there, the sample data card is not.
    await page.getByRole('heading', { name: 'Tienda Nube', level: 1 }).waitFor();
    await ausente(page.getByRole('button', { name: 'Cargar datos de prueba' }));
    await page.goto(`${site.url}/ajustes`);
    await page.getByRole('tab', { name: 'Datos y respaldo' }).click();
    await page.getByText('Esta empresa está vinculada a una empresa de la nube: los datos de prueba se subirían').waitFor();
    await ausente(page.getByRole('button', { name: 'Cargar datos de prueba' }));

    await sincronizar(page, 'Nube · Al día');
    for (const tabla of ['cliente', 'producto', 'factura', 'gasto']) assert.deepEqual([tabla, nube.filas(tabla)], [tabla, []]);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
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
