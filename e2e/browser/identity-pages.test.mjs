// The first-run wizard, the company pages and the users page of the built app in Chromium, each
// on a browser database of its own: the wizard's enabling rules and what it stores, the logo
// limits and saving of /empresa, creation and deletion on /empresas, and the users' table,
// dialogs and sign-in on /usuarios.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { databaseImage } from '../lib/app-state.mjs';
import { SESION_ADMIN, SIGNED_IN, builtAppJourney, toast } from '../lib/journey.mjs';
import { ausente } from '../lib/espera.mjs';

const ONBOARDING_HECHO = "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');";
const DOS_EMPRESAS = `
  INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Alfa Comercial SAS', 'comun', 'retail', 'retail'),
         ('800555111', NULL, 'Beta Servicios SAS', 'simple', 'servicios', 'servicios');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
`;
// SHA-256 of "1234".
const PIN_1234 = '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4';
const PEDRO_CON_PIN = `INSERT INTO usuario (email, nombre, rol, pin_hash) VALUES ('pedro@x.co', 'Pedro Caja', 'cajero', '${PIN_1234}');`;

// The default servicios preset, in its order.
const PRESET_SERVICIOS = [
  'pos', 'facturas', 'cotizaciones', 'recurrentes', 'cartera', 'gastos', 'por_pagar', 'clientes',
  'productos', 'caja', 'banco', 'nomina', 'reportes', 'certificados', 'resoluciones',
];

const journey = builtAppJourney();

const openApp = (path, { image, local } = {}) => journey.open(path, { image, local });

const { storedRows } = journey;

const row = (page, name) => page.getByRole('row').filter({ hasText: name });

describe('onboarding, company pages and users page in Chromium', () => {
  it('onboarding opens each step by its rules, stores the chosen modules and opens the app without a reload', async () => {
    const { context, page, errors, outside } = await openApp('/');
    await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor();
    await page.evaluate(() => {
      window.__mismoDocumento = true;
    });
    const siguiente = page.getByRole('button', { name: 'Siguiente' });

    assert.equal(await siguiente.isDisabled(), true);
    await page.getByRole('button', { name: /^Servicios/ }).click();
    await siguiente.click();
    await page.getByRole('checkbox', { name: /^Inventario/ }).check();
    await siguiente.click();

    await page.getByLabel('Razón social o nombre *').fill('A');
    assert.equal(await siguiente.isDisabled(), true);
    await page.getByLabel('Razón social o nombre *').fill('Estudio Creativo');
    await siguiente.click();

    const nit = page.getByLabel('NIT / Cédula *');
    await nit.pressSequentially('12ab3-45');
    assert.equal(await nit.inputValue(), '12345');
    assert.equal(await siguiente.isDisabled(), true);
    await page.getByLabel('DV').pressSequentially('x7');
    assert.equal(await page.getByLabel('DV').inputValue(), '7');
    await nit.pressSequentially('6');
    await siguiente.click();

    await page.getByText('5 de 5').waitFor();
    await page.getByRole('button', { name: '¡Listo, empezar!' }).click();
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    await ausente(page.getByRole('heading', { name: /Bienvenido a/ }));
    assert.equal(await page.evaluate(() => window.__mismoDocumento), true);

    const [[id, modulos, subtipo, razon, dv, telefono]] = await storedRows(
      page,
      'SELECT id, modulos, subtipo_negocio, razon_social, dv, telefono FROM empresa',
    );
    assert.deepEqual(JSON.parse(modulos), [...PRESET_SERVICIOS, 'inventario']);
    assert.deepEqual([subtipo, razon, dv, telefono], ['servicios', 'Estudio Creativo', '7', null]);
    assert.deepEqual(
      await storedRows(page, "SELECT clave, valor FROM configuracion WHERE clave IN ('empresa_activa_id', 'onboarding_completo') ORDER BY clave"),
      [['empresa_activa_id', String(id)], ['onboarding_completo', '1']],
    );
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('/empresa accepts a 300,000-byte logo, refuses one byte more, and saves with "Empresa actualizada"', async () => {
    const image = await databaseImage(ONBOARDING_HECHO + DOS_EMPRESAS);
    const { context, page, errors } = await openApp('/empresa', { image });
    await page.getByRole('heading', { name: 'Datos fiscales' }).waitFor();
    const picker = page.getByLabel('Archivo del logo');

    await picker.setInputFiles({ name: 'grande.png', mimeType: 'image/png', buffer: Buffer.alloc(300_001) });
    await toast(page, 'Logo muy grande').waitFor();
    await ausente(page.getByRole('img', { name: 'Logo de la empresa' }));

    await picker.setInputFiles({ name: 'justo.png', mimeType: 'image/png', buffer: Buffer.alloc(300_000) });
    await toast(page, 'Logo cargado').waitFor();
    await page.getByRole('button', { name: 'Cambiar' }).waitFor();

    await page.getByLabel('Dirección').fill('Calle 10 # 5-32');
    await page.getByRole('button', { name: 'Guardar cambios' }).click();
    await toast(page, 'Empresa actualizada').waitFor();

    const [[logo, direccion]] = await storedRows(page, 'SELECT logo_base64, direccion FROM empresa WHERE id = 1');
    assert.ok(logo.startsWith('data:image/png;base64,'));
    assert.equal(Buffer.from(logo.slice(logo.indexOf(',') + 1), 'base64').length, 300_000);
    assert.equal(direccion, 'Calle 10 # 5-32');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('/empresas refuses a repeated NIT, and deleting the active company of two, stock movements in its warehouse included, leaves the other active and untouched, numbering from the shared DIAN resolution', async () => {
    // Each company has a product with a movement in its own warehouse; the one DIAN resolution both
    // number from is filed under the first company, as every resolution is.
    const INVENTARIO = `
      INSERT INTO producto (id, empresa_id, codigo, nombre, tipo) VALUES (1, 1, 'A-1', 'Café', 'producto'), (2, 2, 'B-1', 'Té', 'producto');
      INSERT INTO bodega (id, empresa_id, nombre, es_principal) VALUES (1, 1, 'Principal', 1), (2, 2, 'Principal', 1);
      INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, bodega_id, motivo) VALUES (1, 'entrada', 5, 1, 'compra'), (2, 'entrada', 3, 2, 'compra');
      INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, activa)
      VALUES (1, 'SETP', '18760000001', '2026-01-01', 1, 5000, 4, 1);
    `;
    const image = await databaseImage(ONBOARDING_HECHO + DOS_EMPRESAS + INVENTARIO);
    const { context, page, errors } = await openApp('/empresas', { image });
    const alfa = page.getByRole('group', { name: 'Alfa Comercial SAS' });
    await alfa.getByText('activa', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Nueva empresa' }).click();
    await page.getByLabel('NIT *').fill('800555111');
    await page.getByLabel('Razón social *').fill('Gamma SAS');
    await page.getByRole('button', { name: 'Crear empresa' }).click();
    await toast(page, 'NIT duplicado').waitFor();
    assert.equal(await page.getByLabel('Razón social *').inputValue(), 'Gamma SAS');

    await alfa.getByRole('button', { name: 'Eliminar' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('¿Eliminar Alfa Comercial SAS?').waitFor();
    await dialog.getByText(/los movimientos de inventario quedan con sus productos, sin bodega/).waitFor();
    await dialog.getByText(/Las resoluciones DIAN, los usuarios y los ajustes son de todas las empresas y se quedan/).waitFor();
    await dialog.getByRole('button', { name: 'Sí, eliminar' }).click();
    await toast(page, 'Empresa eliminada').waitFor();
    await alfa.waitFor({ state: 'detached' });
    const beta = page.getByRole('group', { name: 'Beta Servicios SAS' });
    await beta.getByText('activa', { exact: true }).waitFor();
    assert.equal(await beta.getByRole('button', { name: 'Eliminar' }).isDisabled(), true);

    assert.deepEqual(await storedRows(page, "SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'"), [['2']]);
    assert.deepEqual(await storedRows(page, 'SELECT razon_social FROM empresa'), [['Beta Servicios SAS']]);
    assert.deepEqual(await storedRows(page, 'SELECT id, empresa_id FROM bodega'), [[2, 2]]);
    assert.deepEqual(await storedRows(page, 'SELECT empresa_id, prefijo, consecutivo_actual, activa FROM resolucion_dian'), [[2, 'SETP', 4, 1]]);
    assert.deepEqual(await storedRows(page, 'SELECT producto_id, bodega_id, cantidad FROM movimiento_inventario ORDER BY id'), [
      [1, null, 5],
      [2, 2, 3],
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('/usuarios as admin: own row, a new user without PIN who enters with one tap, PIN removal, a cancelled role change; as cashier "Sin acceso"', async () => {
    const image = await databaseImage(ONBOARDING_HECHO + DOS_EMPRESAS + PEDRO_CON_PIN + SESION_ADMIN);
    const { context, page, errors } = await openApp('/usuarios', { image, local: SIGNED_IN });
    const admin = row(page, 'Administrador Local');
    await admin.getByText('(vos)').waitFor();
    assert.equal(await admin.getByRole('combobox').isDisabled(), true);

    await page.getByRole('button', { name: 'Nuevo usuario' }).click();
    await page.getByLabel('Nombre').fill('Caja 2');
    await page.getByLabel('Email').fill('caja2@x.co');
    await page.getByRole('button', { name: 'Crear' }).click();
    await toast(page, 'Usuario creado').waitFor();
    await row(page, 'Caja 2').getByText('sin PIN').waitFor();

    const pedro = row(page, 'Pedro Caja');
    await pedro.getByText('con PIN').waitFor();
    await pedro.getByRole('button', { name: /PIN de Pedro Caja/ }).click();
    await page.getByRole('heading', { name: 'PIN de Pedro Caja' }).waitFor();
    await page.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'PIN removido').waitFor();
    await pedro.getByText('sin PIN').waitFor();

    await pedro.getByRole('combobox').selectOption('contador');
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Cambiar rol de Pedro Caja').waitFor();
    await dialog.getByRole('button', { name: 'Cancelar' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await pedro.getByRole('combobox').inputValue(), 'cajero');

    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
    await page.getByRole('button', { name: /Caja 2/ }).click();
    // A sign-out leads the next user to the start page; the address typed there is still guarded.
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/');
    await page.goto(`${journey.site.url}/usuarios`);
    await page.getByRole('heading', { name: 'Sin acceso' }).waitFor();
    assert.equal(await page.getByText('Solo un administrador puede gestionar usuarios.').count(), 1);
    // However the address is spelled, the guard sees the screen the router would show.
    for (const ruta of ['/AJUSTES', '/%61justes', '/Resoluciones/', '/USUARIOS']) {
      await page.goto(`${journey.site.url}${ruta}`);
      await page.getByRole('heading', { name: 'Sin acceso' }).waitFor();
      await ausente(page.getByText('800555111'));
    }

    assert.deepEqual(
      await storedRows(page, "SELECT nombre, rol, pin_hash FROM usuario WHERE nombre IN ('Caja 2', 'Pedro Caja') ORDER BY id"),
      [['Pedro Caja', 'cajero', null], ['Caja 2', 'cajero', null]],
    );
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a remembered sign-in is a session token: a reload keeps it, an id written in by hand asks for the PIN, a sign-out ends it', async () => {
    const image = await databaseImage(
      `${ONBOARDING_HECHO}${DOS_EMPRESAS}${PEDRO_CON_PIN} UPDATE usuario SET pin_hash = '${PIN_1234}' WHERE id = 1;`,
    );
    const { context, page, errors } = await openApp('/', { image, local: {} });
    const entrarComoPedro = async () => {
      await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
      await page.getByRole('button', { name: /Pedro Caja/ }).click();
      await page.getByLabel('PIN').fill('1234');
      await page.getByRole('button', { name: 'Entrar', exact: true }).click();
      await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    };
    const recordado = () => page.evaluate(() => localStorage.getItem('qelo_sesion_usuario'));
    const esCajero = async () => {
      await page.goto(`${journey.site.url}/usuarios`);
      await page.getByRole('heading', { name: 'Sin acceso' }).waitFor();
    };

    await entrarComoPedro();
    const token = await recordado();
    assert.match(token, /^[0-9a-f]{64}$/);
    await esCajero();

    // The cashier names the administrator's id and reloads: the login asks, and the administrator needs the PIN.
    await page.evaluate(() => localStorage.setItem('qelo_sesion_usuario', '1'));
    await page.reload();
    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
    assert.equal(await recordado(), null);
    await page.getByRole('button', { name: /Administrador Local/ }).click();
    await page.getByRole('heading', { name: 'Hola, Administrador' }).waitFor();
    await page.getByLabel('PIN').waitFor();
    await page.getByRole('button', { name: 'Elegir otro usuario' }).click();

    // A sign-out ends the session: its token, copied before and put back, opens nothing.
    await entrarComoPedro();
    const otro = await recordado();
    assert.notEqual(otro, token);
    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
    await page.evaluate((t) => localStorage.setItem('qelo_sesion_usuario', t), otro);
    await page.reload();
    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();

    // A forged value counted no wrong PIN. The one row left is Pedro's first session, whose token
    // the forged value overwrote on this device: nothing holds it any more.
    assert.deepEqual(await storedRows(page, "SELECT count(*) FROM configuracion WHERE clave = 'pin_intentos' AND valor NOT IN ('{}')"), [[0]]);
    assert.deepEqual(await storedRows(page, 'SELECT usuario_id FROM usuario_sesion'), [[2]]);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
