// The signed-in frame of the built app in Chromium, at a wide (1280 px) and a narrow (800 px)
// window: the sidebar with its groups and its stored collapse, the header, the bottom bar and
// the "Menú" sheet, the command palette, and the company switcher between two local companies.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { localStorageOf } from '../lib/browser.mjs';
import { databaseImage, queryImage, storedImage } from '../lib/app-state.mjs';
import { builtAppJourney } from '../lib/journey.mjs';
import { ausente, oculto } from '../lib/espera.mjs';

// Two companies of different verticals, the first one active; the database's one administrator
// (no PIN, so signed in at once) carries a name with two initials.
const DOS_EMPRESAS = `
  UPDATE usuario SET nombre = 'Ana María Pérez' WHERE id = 1;
  INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Alfa Comercial SAS', 'Alfa', 'comun', 1, 'retail', 'retail'),
         ('800555111', '', 'Beta Servicios SAS', NULL, 'comun', 1, 'servicios', 'servicios');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
`;

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 800, height: 900 };

const journey = builtAppJourney();
let image;

before(async () => {
  image = await databaseImage(DOS_EMPRESAS);
});

async function openApp(viewport, path = '/') {
  const opened = await journey.open(path, { image, local: {}, contextOptions: { viewport } });
  await opened.page.locator('main').waitFor();
  return opened;
}

const sidebar = (page) => page.getByRole('complementary', { name: 'Menú lateral' });
const sidebarWidth = (page) => sidebar(page).evaluate((el) => el.getBoundingClientRect().width);
const visibleTexts = (locator) => locator.evaluateAll((els) => els.filter((el) => el.offsetParent !== null).map((el) => el.textContent.trim()));

/**
 * Records the addresses the app navigates to. Pages still missing from the route table fall back
 * to "/" at once, so the address bar alone would not tell where a click went.
 */
async function recordNavigations(page) {
  await page.evaluate(() => {
    window.__rutas = [];
    const push = history.pushState.bind(history);
    history.pushState = (state, title, url) => {
      window.__rutas.push(String(url));
      push(state, title, url);
    };
  });
  return () => page.evaluate(() => window.__rutas);
}

/** The stored database image once it shows `sql` returning `expected`. */
async function waitForStored(page, sql, expected) {
  for (;;) {
    const text = await storedImage(page);
    const rows = await queryImage(text, sql);
    if (JSON.stringify(rows) === JSON.stringify(expected)) return;
    await page.waitForTimeout(100);
  }
}

describe('the frame at 1280 px', () => {
  it('shows the sidebar with its groups and entries, and no header or bottom bar', async () => {
    const { context, page, errors, outside } = await openApp(WIDE);
    const aside = sidebar(page);
    await aside.getByRole('link', { name: 'Inicio' }).waitFor();
    assert.deepEqual(
      await aside.getByRole('group').evaluateAll((els) => els.map((el) => el.getAttribute('aria-label'))),
      ['Operación', 'Finanzas', 'Contabilidad', 'Administración'],
    );
    for (const grupo of ['Operación', 'Finanzas', 'Contabilidad', 'Administración']) {
      assert.ok(await aside.getByText(grupo, { exact: true }).isVisible(), grupo);
    }
    const operacion = await aside.getByRole('group', { name: 'Operación' }).getByRole('link').allInnerTexts();
    assert.deepEqual(operacion.map((t) => t.trim()), ['Caja', 'Clientes', 'Productos', 'Inventario']);
    // Two companies: "Empresas" shows; a retail company has no tables.
    assert.ok(await aside.getByRole('link', { name: 'Empresas' }).isVisible());
    await ausente(aside.getByRole('link', { name: 'Mesas' }));
    assert.equal(await aside.getByRole('link', { name: 'Inicio' }).getAttribute('aria-current'), 'page');
    assert.equal(await sidebarWidth(page), 256);
    await oculto(page.getByRole('navigation', { name: 'Navegación inferior' }));
    await oculto(page.getByRole('button', { name: 'Más opciones' }));
    // The user card: initials, name and role.
    assert.ok(await aside.getByText('AM', { exact: true }).isVisible());
    assert.ok(await aside.getByText('Ana María Pérez').isVisible());
    assert.ok(await aside.getByText('Administrador').isVisible());
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('says inside the frame that a screen never opened online needs the network, with the way back', async () => {
    const { context, page } = await openApp(WIDE);
    await sidebar(page).getByRole('link', { name: 'Inicio' }).waitFor();
    await context.setOffline(true);
    await sidebar(page).getByRole('link', { name: 'Clientes' }).click();
    await page.getByRole('heading', { name: 'Esta pantalla necesita conexión' }).waitFor();
    // The navigation stays, and the way back works.
    assert.ok(await sidebar(page).getByRole('link', { name: 'Productos' }).isVisible());
    await page.getByRole('link', { name: 'Volver al inicio' }).click();
    await page.waitForURL((url) => url.pathname === '/');
    await context.setOffline(false);
    await sidebar(page).getByRole('link', { name: 'Clientes' }).click();
    await page.getByRole('heading', { name: 'Esta pantalla necesita conexión' }).waitFor();
    await page.getByRole('button', { name: 'Reintentar' }).click();
    await page.getByRole('heading', { name: 'Clientes', exact: true }).waitFor();
    await context.close();
  });

  it('collapses to 74 px, keeps that after a reload, and expands again', async () => {
    const { context, page } = await openApp(WIDE);
    await page.getByRole('button', { name: 'Colapsar menú' }).click();
    assert.equal((await localStorageOf(page)).sidebar_colapsado, '1');
    await page.waitForFunction(
      () => document.querySelector('aside')?.getBoundingClientRect().width === 74,
    );

    await page.reload();
    await page.getByRole('button', { name: 'Expandir menú' }).waitFor();
    assert.equal(await sidebarWidth(page), 74);
    // Collapsed: icons with their label as tooltip, group rules instead of titles, no switcher.
    assert.equal(await sidebar(page).getByRole('link', { name: 'Clientes' }).getAttribute('title'), 'Clientes');
    await ausente(sidebar(page).getByText('Finanzas', { exact: true }));
    await ausente(page.getByRole('button', { name: /Alfa/ }));

    await page.getByRole('button', { name: 'Expandir menú' }).click();
    assert.equal((await localStorageOf(page)).sidebar_colapsado, '0');
    await page.getByRole('button', { name: 'Colapsar menú' }).waitFor();
    await context.close();
  });

  it('switches between the two companies: the choice is stored and the open view reloads for it', async () => {
    const { context, page } = await openApp(WIDE);
    const aside = sidebar(page);
    const boton = aside.getByRole('button', { name: /Alfa/ });
    await boton.waitFor();
    assert.match(await boton.innerText(), /NIT 900123456-7/);
    await aside.getByRole('link', { name: 'Inventario' }).waitFor();

    await boton.click();
    const lista = page.getByRole('listbox', { name: 'Empresas' });
    assert.deepEqual(
      (await lista.getByRole('option').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()),
      ['Alfa NIT 900123456', 'Beta Servicios SAS NIT 800555111'],
    );
    await lista.getByRole('button', { name: /Beta Servicios SAS/ }).click();

    // The services company: its own label for products and no inventory module.
    await aside.getByRole('link', { name: 'Servicios' }).waitFor();
    await ausente(aside.getByRole('link', { name: 'Inventario' }));
    assert.match(await aside.getByRole('button', { name: /Beta Servicios SAS/ }).innerText(), /NIT 800555111$/m);
    await ausente(lista);
    await waitForStored(page, "SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'", [['2']]);

    await page.reload();
    await sidebar(page).getByRole('button', { name: /Beta Servicios SAS/ }).waitFor();
    await context.close();
  });

  it('opens the palette with Ctrl+K; "iva" lists Reportes alone among the pages and Enter goes there', async () => {
    const { context, page } = await openApp(WIDE);
    await sidebar(page).getByRole('link', { name: 'Inicio' }).waitFor();
    const rutas = await recordNavigations(page);
    await page.keyboard.press('Control+k');
    const campo = page.getByRole('textbox', { name: 'Buscar páginas y acciones' });
    await campo.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Buscar páginas y acciones');
    await campo.fill('iva');
    const paginas = page.getByRole('group', { name: 'Ir a…' }).getByRole('option');
    assert.deepEqual(await paginas.allInnerTexts(), ['Reportes']);
    await page.keyboard.press('Enter');
    await campo.waitFor({ state: 'detached' });
    assert.deepEqual(await rutas(), ['/reportes']);

    await page.keyboard.press('Control+k');
    await campo.fill('caja ');
    await page.getByText('Sin resultados para “caja ”').waitFor();
    await page.keyboard.press('Escape');
    await campo.waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('a page inside the frame', () => {
  it("keeps its own fixed layers above the frame's bars and help button", async () => {
    for (const viewport of [WIDE, NARROW]) {
      const { context, page } = await openApp(viewport, '/design');
      const fab = page.getByRole('button', { name: 'Nueva acción' });
      await fab.waitFor();
      // The page's action button shares a corner with the help button; it must get the click.
      const onTop = await fab.evaluate((el) => {
        const box = el.getBoundingClientRect();
        return el.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
      });
      assert.equal(onTop, true, `${viewport.width} px`);
      await context.close();
    }
  });
});

describe('the frame at 800 px', () => {
  it('has a header with the page title, the bottom bar and the "Más" sheet, and no sidebar', async () => {
    const { context, page, errors } = await openApp(NARROW);
    const barra = page.getByRole('navigation', { name: 'Navegación inferior' });
    // The bar's entries come once the active company is read; its place shows a placeholder until then.
    await barra.getByRole('link', { name: 'Inicio' }).waitFor();
    await oculto(sidebar(page));
    assert.deepEqual(await visibleTexts(barra.locator('a, button')), ['Inicio', 'Vender', 'Facturas', 'Preguntar', 'Más']);
    assert.equal(await page.locator('header').getByRole('heading', { level: 1 }).innerText(), 'Inicio');

    await barra.getByRole('button', { name: 'Más' }).click();
    const sheet = page.getByRole('dialog', { name: 'Menú' });
    await sheet.waitFor();
    assert.ok(await sheet.getByText('Secciones adicionales').isVisible());
    const tiles = (await sheet.getByRole('link').allInnerTexts()).map((t) => t.trim());
    assert.deepEqual(tiles.slice(0, 4), ['Caja', 'Clientes', 'Productos', 'Inventario']);
    assert.ok(tiles.includes('Empresas'));
    await ausente(sheet.getByText('Operación'));

    const rutas = await recordNavigations(page);
    await sheet.getByRole('link', { name: 'Clientes' }).click();
    await sheet.waitFor({ state: 'detached' });
    assert.deepEqual(await rutas(), ['/clientes']);

    await page.getByRole('button', { name: 'Más opciones' }).click();
    await page.getByRole('dialog', { name: 'Menú' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Menú' }).waitFor({ state: 'detached' });

    // The header's search button opens the palette too.
    await page.getByRole('button', { name: 'Buscar', exact: true }).click();
    await page.getByRole('textbox', { name: 'Buscar páginas y acciones' }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('keeps the help button above the bottom bar and opens its dialog', async () => {
    const { context, page } = await openApp(NARROW);
    const ayuda = page.getByRole('button', { name: 'Ayuda', exact: true });
    await ayuda.waitFor();
    const boton = await ayuda.boundingBox();
    const barra = await page.getByRole('navigation', { name: 'Navegación inferior' }).boundingBox();
    assert.ok(boton.y + boton.height <= barra.y, 'the help button overlaps the bottom bar');
    await ayuda.click();
    const dialogo = page.getByRole('dialog', { name: '¿Cómo te ayudamos?' });
    await dialogo.waitFor();
    await dialogo.getByRole('button', { name: /Buscar cualquier cosa/ }).click();
    await dialogo.waitFor({ state: 'detached' });
    await page.getByRole('textbox', { name: 'Buscar páginas y acciones' }).waitFor();
    await context.close();
  });
});

describe('messages and dialogs at 1280 px', () => {
  it('a toast raised inside a dialog shows above it, tells a repeated e-mail in Spanish, and can be closed', async () => {
    const { context, page, errors } = await openApp(WIDE, '/usuarios');
    await page.getByRole('button', { name: /Nuevo usuario/ }).click();
    const dialogo = page.getByRole('dialog', { name: 'Nuevo usuario' });
    await dialogo.waitFor();
    // Drawn at the document's root: the dimmed layer covers the window from its very top.
    assert.deepEqual(await dialogo.boundingBox(), { x: 0, y: 0, width: WIDE.width, height: WIDE.height });

    await dialogo.getByLabel('Nombre').fill('Otra Ana');
    await dialogo.getByLabel('Email').fill('ADMIN@qelo.local');
    await dialogo.getByRole('button', { name: 'Crear' }).click();
    const aviso = page.getByRole('status').filter({ hasText: 'No se pudo crear' });
    await aviso.waitFor();
    assert.match(await aviso.innerText(), /Ya existe un usuario con ese correo/);
    assert.doesNotMatch(await aviso.innerText(), /UNIQUE/);
    // What lies under the middle of the toast's close button is that button: the toast stands
    // above the dialog. (The rest of a toast lets clicks through to what it covers.)
    const arriba = (locator) =>
      locator.evaluate((el) => {
        const box = el.getBoundingClientRect();
        return el.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
      });
    const cerrar = aviso.getByRole('button', { name: 'Cerrar' });
    assert.equal(await arriba(cerrar), true, 'the toast lies under the dialog');
    assert.ok(await dialogo.isVisible(), 'the dialog stays open with what was typed');

    await cerrar.click();
    await aviso.waitFor({ state: 'detached' });
    assert.ok(await dialogo.isVisible());
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the frame on a phone (390 px)', () => {
  const PHONE = { width: 390, height: 844 };

  it('keeps the check digit inside its card and says that the users table scrolls', async () => {
    const { context, page } = await openApp(PHONE, '/empresa');
    const dv = page.getByLabel('DV');
    await dv.waitFor();
    const campo = await dv.evaluate((el) => el.closest('label').getBoundingClientRect().right);
    const tarjeta = await dv.evaluate((el) => el.closest('[class*="rounded-clay-lg"]').getBoundingClientRect().right);
    assert.ok(campo <= tarjeta, `DV ends at ${campo}, its card at ${tarjeta}`);
    assert.ok(campo <= PHONE.width);

    await page.goto(`${journey.site.url}/usuarios`);
    await page.getByText('Deslizá para ver más columnas').waitFor();
    await context.close();
  });

  it('shows who is signed in in the "Menú" sheet and signs out from it; the next sign-in starts at the start page', async () => {
    const { context, page, errors } = await openApp(PHONE, '/empresas');
    await page.getByRole('heading', { level: 1, name: 'Empresas' }).waitFor();
    await page.getByRole('navigation', { name: 'Navegación inferior' }).getByRole('button', { name: 'Más' }).click();
    const hoja = page.getByRole('dialog', { name: 'Menú' });
    await hoja.waitFor();
    assert.ok(await hoja.getByText('Ana María Pérez').isVisible());
    assert.ok(await hoja.getByText('Administrador', { exact: true }).isVisible());
    await hoja.getByRole('button', { name: 'Cerrar sesión' }).click();

    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(await localStorageOf(page).then((s) => s.qelo_sesion_usuario), undefined);
    await page.getByRole('button', { name: /Ana María Pérez/ }).click();
    await page.getByRole('heading', { level: 1, name: 'Inicio' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
