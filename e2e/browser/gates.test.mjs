// The boot and its gates in Chromium against the built app: the public menu outside every gate,
// the login screen that keeps the address, onboarding until its flag is stored, the route table,
// the server chooser of the desktop window (with the host's bridge object stood in), the check of
// permissions at the route and the screen shown when the database cannot be opened, and the tab
// that holds the browser database keeping it, on 127.0.0.1 and on an address of the shop's network
// (no Web Locks there), through its reloads (however late the reloaded page's code comes) and through
// renewals held up as on a loaded machine.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, refuseOutsideRequests } from '../lib/browser.mjs';
import { DB_IMAGE_KEY, QUIET_PAGE, TOUR_KEY, databaseImage, lockHolder, openWithState, queryImage, storedImage } from '../lib/app-state.mjs';
import { SIGNED_IN, builtAppJourney, toast } from '../lib/journey.mjs';
import { completeOnboarding } from '../lib/onboarding.mjs';
import { ausente, conLoQueSeVe, hasta, oculto } from '../lib/espera.mjs';

const SEGUNDO_USUARIO = "INSERT INTO usuario (email, nombre, rol, color) VALUES ('carla@x.co', 'Carla Caja', 'cajero', 'coral');";
const ONBOARDING_HECHO = "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');";
// SHA-256 of "1234".
const PIN_1234 = '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4';

const journey = builtAppJourney();

// A shop with a coffee to sell at the till, under a numbering range that never runs out.
const TIENDA = `
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');
  INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Tienda Uno SAS', 'comun', 'retail', 'retail');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
  INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, vigencia_meses)
  VALUES (1, 'SETP', '18760000001', '2020-01-01', 1, 5000, 0, 1200);
  INSERT INTO producto (nombre, codigo, tipo, precio_venta, iva_id, stock, categoria_menu, empresa_id)
  VALUES ('Café', 'CAF-1', 'producto', 10000, 1, 100, 'Bebidas', 1);
`;

/** A name of the shop's network for this machine: pages served under it are not a secure context. */
const LAN_HOST = 'qelo-caja.lan';
let lanBrowser;
after(() => lanBrowser?.close());

/**
 * Where the app is opened: 127.0.0.1 (a secure context, with Web Locks), or an address of the
 * shop's network as the LAN server's pages are (neither Web Locks nor a service worker), reached
 * by a browser of its own that takes `LAN_HOST` for 127.0.0.1.
 */
const ADDRESSES = [
  ['on 127.0.0.1', async () => ({ browser: journey.browser, url: journey.site.url, secure: true })],
  [
    'on an address of the shop\'s network',
    async () => {
      lanBrowser ??= await launchChromium({ args: [`--host-resolver-rules=MAP ${LAN_HOST} 127.0.0.1`] });
      return { browser: lanBrowser, url: journey.site.url.replace('127.0.0.1', LAN_HOST), secure: false };
    },
  ],
];

/**
 * Every document of `context` keeps in `window.__visto` whether it ever showed the till, how many
 * times the refusal of another tab appeared (each coming back after it was gone counts) and
 * whether it ever said that another tab has the database.
 */
async function watchTabs(context) {
  await context.addInitScript(() => {
    const visto = { caja: false, rechazos: 0, otraPestana: false };
    window.__visto = visto;
    let rechazada = false;
    const mirar = () => {
      const texto = document.body?.innerText ?? '';
      if (document.querySelector('button[data-card]')) visto.caja = true;
      const ahora = texto.includes('ya está abierta en otra pestaña');
      if (ahora) visto.otraPestana = true;
      if (ahora && !rechazada) visto.rechazos += 1;
      rechazada = ahora;
    };
    new MutationObserver(mirar).observe(document, { subtree: true, childList: true, characterData: true });
  });
}

const visto = (page) => page.evaluate(() => ({ ...window.__visto }));

/** Waits until `page` shows the till, or the refusal once more than `rechazos` times; says which. */
async function veredicto(page, rechazos = 0) {
  const handle = await page.waitForFunction((antes) => window.__visto.caja || window.__visto.rechazos > antes, rechazos);
  await handle.dispose();
  return (await visto(page)).caja ? 'abierta' : 'rechazada';
}

/**
 * The lease on the browser database as the origin's IndexedDB holds it (read from any page of it);
 * none before any tab has claimed it, whose database this look does not make.
 */
function lease(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('qelo:diario');
        let none = false;
        // Made by this very look: undone, for the app to make it with its store.
        request.onupgradeneeded = () => {
          none = true;
          request.transaction.abort();
        };
        request.onerror = () => (none ? resolve({ ahora: Date.now() }) : reject(request.error));
        request.onsuccess = () => {
          const database = request.result;
          const get = database.transaction('entradas', 'readonly').objectStore('entradas').get('arriendo');
          get.onsuccess = () => {
            database.close();
            resolve({ ...get.result, ahora: Date.now() });
          };
        };
      }),
  );
}

/**
 * `wait`, or its failure with what each page of `context` showed then (with the identity its tab
 * claims the lease under) and the lease as stored.
 */
function conLoQueMuestran(context, wait) {
  return conLoQueSeVe(wait, async () => {
    const pages = context.pages();
    const seen = await Promise.all(
      pages.map((page, i) =>
        page
          .evaluate(() => `${sessionStorage.getItem('qelo:pestana')} ${document.visibilityState}: ${document.body?.innerText ?? ''}`)
          .then((text) => `pestaña ${i + 1} (${text.replace(/\s+/g, ' ').slice(0, 400)})`, (e) => `pestaña ${i + 1}: ${e.message}`),
      ),
    );
    const stored = pages.length ? await lease(pages[0]).then(JSON.stringify, (e) => e.message) : 'sin páginas';
    return `${seen.join('\n')}\narriendo: ${stored}`;
  });
}

/** The identity under which a page's tab holds the lease (kept in its session storage). */
const tabId = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('qelo:pestana')).id);

/**
 * Waits until the lease as stored names `page`'s tab: it holds the browser database (long before
 * the database has opened), and any tab opened after it is refused.
 */
function holdsLease(context, page) {
  const holds = async () => {
    const mine = await page.evaluate(() => JSON.parse(sessionStorage.getItem('qelo:pestana') ?? 'null')?.id ?? null);
    return mine !== null && (await lease(page)).pestana === mine;
  };
  return conLoQueMuestran(context, hasta(holds, 'la pestaña no tomó la base de datos'));
}

/**
 * Makes `page` out of sight from its next document on, as a tab behind another one is, until
 * `intoSight` brings it into view. Headless Chromium shows every tab of a profile at once, so
 * without it every refused tab would be in view and wait to take the database.
 */
async function outOfSight(page) {
  await page.addInitScript(() => {
    window.__fueraDeVista = true;
    Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (window.__fueraDeVista ? 'hidden' : 'visible') });
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => window.__fueraDeVista });
  });
  return {
    intoSight: () =>
      page.evaluate(() => {
        window.__fueraDeVista = false;
        document.dispatchEvent(new Event('visibilitychange'));
      }),
  };
}

/** Sells a coffee at the till (F9 once the ticket shows its total) and waits for the sale's number. */
async function venderCafe(page, numero) {
  await page.getByRole('button', { name: 'Café', exact: true }).click();
  const ticket = page.getByRole('region', { name: 'Ticket de venta' });
  await ticket.getByText('Café').waitFor();
  await ticket.getByTestId('total-ticket').filter({ hasText: '$ 10.000' }).waitFor();
  await page.keyboard.press('F9');
  await page.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: 'Cobrar y facturar' }).click();
  await toast(page, `Venta ${numero} registrada`).waitFor();
}

/**
 * A context of `browser` whose pages refuse every outside request and say what they show, with
 * the shop stored and its administrator signed in, and the till opened in a first tab.
 */
async function tillOpen({ browser, url }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const outside = await refuseOutsideRequests(context, url);
  await watchTabs(context);
  const till = await openWithState(context, url, { image: await databaseImage(TIENDA), local: SIGNED_IN });
  const errors = [];
  till.on('pageerror', (error) => errors.push(error.message));
  await till.goto(`${url}/pos`);
  assert.equal(await veredicto(till), 'abierta');
  return { context, till, errors, outside };
}

/**
 * A new tab of `context` on the till, which another tab holds the database of. `antes` is done
 * to the new page before it loads.
 */
async function refusedTab(context, url, { hidden = false, antes } = {}) {
  const page = await context.newPage();
  if (hidden) await outOfSight(page);
  await antes?.(page);
  await page.goto(`${url}/pos`);
  assert.equal(await veredicto(page), 'rechazada');
  return page;
}

const path = (page) => new URL(page.url()).pathname;

/** Marks the running document; `sameDocument` is false after any reload or navigation. */
async function markDocument(page) {
  await page.evaluate(() => {
    window.__mismoDocumento = true;
  });
  return { sameDocument: () => page.evaluate(() => window.__mismoDocumento === true) };
}

const DATABASE_WORKER = /\/assets\/engineWorker-[^/]*\.js$/;
const LEASE_WORKER = /\/assets\/leaseWorker-[^/]*\.js$/;

/**
 * Holds the database worker's script until `soltar()`: the database cannot answer meanwhile.
 * `fin()` stops holding it.
 */
async function holdDatabaseWorker(context) {
  let soltar;
  const suelto = new Promise((resolve) => {
    soltar = resolve;
  });
  const handler = async (route) => {
    await suelto;
    await route.continue();
  };
  await context.route(DATABASE_WORKER, handler);
  return { soltar, fin: () => context.unroute(DATABASE_WORKER, handler) };
}

/**
 * Holds the script of the lease worker that `target` (a browser context, or one page) asks for
 * until `soltar()`, as a loaded machine may: the tab that asked cannot claim the database
 * meanwhile, and other tabs' lease workers come as usual. With `soloElPrimero` only the first
 * request is held (the first tab of a context). `pedido` resolves once it was asked for.
 */
async function holdLeaseWorker(target, { soloElPrimero = false } = {}) {
  let soltar;
  const suelto = new Promise((resolve) => {
    soltar = resolve;
  });
  let avisar;
  const pedido = new Promise((resolve) => {
    avisar = resolve;
  });
  let retenidos = 0;
  await target.route(LEASE_WORKER, async (route) => {
    if (!soloElPrimero || retenidos++ === 0) {
      avisar();
      await suelto;
    }
    await route.fallback();
  });
  return { soltar, pedido };
}

/** How long a lease lasts unrenewed, and the mark of a page that went (LEASE_MS, web/lib/db/journalStore.ts). */
const TERMINO_DEL_ARRIENDO_MS = 4_000;

/**
 * The clock by which `page` tells whether a lease has run out: the real one until `parar(instante)`
 * stops it at that instant, and again from `soltar()`. Each claim of the database starts a lease
 * worker of its own, which takes the clock as it stands when its script is fetched; a claim under
 * way keeps the clock it began with. Install it before the page loads.
 */
async function relojDelArriendo(page) {
  let fijo = null;
  await page.route(LEASE_WORKER, async (route) => {
    // Fetched by the test, which takes no name of the shop's network: its address is this machine.
    const response = await route.fetch({ url: route.request().url().replace(LAN_HOST, '127.0.0.1') });
    const reloj = `Date.now = ((real, fijo) => () => fijo ?? real())(Date.now, ${JSON.stringify(fijo)});\n`;
    await route.fulfill({ response, body: reloj + (await response.text()) });
  });
  return {
    parar: (instante) => {
      fijo = instante;
    },
    soltar: () => {
      fijo = null;
    },
  };
}

/**
 * Holds the app's own code (the start page's entry script) until `soltar()`: nothing of the app
 * runs meanwhile, only the start page with its first line of script.
 */
async function holdAppCode(context) {
  let soltar;
  const suelto = new Promise((resolve) => {
    soltar = resolve;
  });
  await context.route(/\/assets\/index-[^/]*\.js$/, async (route) => {
    await suelto;
    await route.continue();
  });
  return { soltar };
}

/**
 * Watches every frame of every document from its very first: `window.__configuracion` tells
 * whether the set-up was ever drawn (its welcome heading visible) and whether, once drawn, a
 * frame went without it.
 */
async function watchSetUp(context) {
  await context.addInitScript(() => {
    const estado = { vista: false, huecos: 0 };
    window.__configuracion = estado;
    const mirar = () => {
      const visible = Array.from(document.querySelectorAll('h1')).some(
        (h) => h.textContent.startsWith('Bienvenido a') && h.checkVisibility(),
      );
      if (visible) estado.vista = true;
      else if (estado.vista) estado.huecos += 1;
      requestAnimationFrame(mirar);
    };
    requestAnimationFrame(mirar);
  });
}

const setUpSeen = (page) => page.evaluate(() => ({ ...window.__configuracion }));

/**
 * Watches every change of every document from its very first: `window.__configuracionDeLaApp`
 * tells whether the app ever drew its set-up (the welcome heading, outside the start page's own
 * copy of the first step), however soon something else replaced it.
 */
async function watchAppSetUp(context) {
  await context.addInitScript(() => {
    window.__configuracionDeLaApp = false;
    new MutationObserver(() => {
      window.__configuracionDeLaApp ||= Array.from(document.querySelectorAll('h1')).some(
        (h) => h.textContent.startsWith('Bienvenido a') && !h.closest('#qelo-primer-paso'),
      );
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
}

const appSetUpDrawn = (page) => page.evaluate(() => window.__configuracionDeLaApp);

/** The refusal a tab shows while another tab of the browser holds the database. */
const refusal = (page) => page.getByRole('alert').filter({ hasText: 'QELO App ya está abierta en otra pestaña' });

async function newPage(context, { image, local } = {}) {
  const page = await openWithState(context, journey.site.url, { image, local });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return { page, errors };
}

describe('gates of the built app in Chromium', () => {
  it('with empty storage /carta/5 shows the public menu of table 5: no login, no onboarding', async () => {
    const context = await journey.browser.newContext();
    const outside = await refuseOutsideRequests(context, journey.site.url);
    const { page, errors } = await newPage(context);
    await page.goto(`${journey.site.url}/carta/5`);
    await page.getByRole('heading', { name: 'Nuestra carta' }).waitFor();
    await page.getByText('5 · pedí desde tu celular').waitFor();
    await page.goto(`${journey.site.url}/carta`);
    await page.getByText('Esta carta todavía no tiene productos.').waitFor();
    for (const absent of ['Iniciá sesión', 'Inicializando QELO App…', 'Bienvenido a']) {
      await ausente(page.getByText(absent));
    }
    assert.equal(path(page), '/carta');
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('with a second user and nobody signed in, every path shows the login and keeps its address', async () => {
    const context = await journey.browser.newContext();
    const { page } = await newPage(context, { image: await databaseImage(SEGUNDO_USUARIO) });
    for (const address of ['/ajustes', '/nada', '/']) {
      await page.goto(`${journey.site.url}${address}`);
      await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
      assert.equal(path(page), address);
    }
    // Outside the desktop window the login offers the download page.
    assert.equal(await page.getByRole('link', { name: 'Descargar app' }).getAttribute('href'), '/download/');
    // A build without cloud accounts offers no cloud sign-in: only this device's users.
    await page.getByRole('list', { name: 'Usuarios' }).getByRole('button', { name: /Carla Caja/ }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Continuar con Google' }).count(), 0);
    assert.equal(await page.getByText('o con tu usuario').count(), 0);
    assert.equal(await page.getByText('Elegí tu usuario', { exact: true }).count(), 1);

    // "Cambiar servidor" forgets the stored choice and reloads the page.
    await page.evaluate(() => localStorage.setItem('qelo_server_config', '{"mode":"local","url":null}'));
    const doc = await markDocument(page);
    await page.getByRole('button', { name: 'Cambiar servidor' }).click();
    await page.waitForFunction(() => window.__mismoDocumento === undefined);
    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
    assert.equal(await doc.sameDocument(), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('qelo_server_config')), null);
    await context.close();
  });

  it('onboarding shows on every path until "onboarding_completo" is "1", then the routes open without a reload', async () => {
    const context = await journey.browser.newContext();
    // A fresh database: its one administrator has no PIN and is signed in at once.
    const { page, errors } = await newPage(context);
    for (const address of ['/ajustes', '/']) {
      await page.goto(`${journey.site.url}${address}`);
      await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor();
      assert.equal(path(page), address);
    }
    const doc = await markDocument(page);
    await completeOnboarding(page);
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    assert.equal(await doc.sameDocument(), true);
    await ausente(page.getByRole('heading', { name: /Bienvenido a/ }));

    await page.goto(`${journey.site.url}${QUIET_PAGE}`);
    const stored = await storedImage(page);
    assert.deepEqual(await queryImage(stored, "SELECT valor FROM configuracion WHERE clave = 'onboarding_completo'"), [['1']]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("on a first start the set-up's first step draws while the database is still opening, and what was chosen meanwhile stays", async () => {
    const context = await journey.browser.newContext();
    // The database cannot answer until its worker's script arrives.
    const suelto = await holdDatabaseWorker(context);
    const { page, errors } = await newPage(context);
    await page.goto(`${journey.site.url}/`);
    await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor();
    await ausente(page.getByText('Inicializando QELO App…'));
    await page.getByRole('button', { name: /^Servicios/ }).click();
    await page.getByRole('button', { name: 'Siguiente' }).click();
    await page.getByRole('heading', { name: '¿Qué querés usar?' }).waitFor();

    suelto.soltar();
    // The database is open and its one administrator signed in: the gates agree with what shows.
    await page.waitForFunction(() => localStorage.getItem('qelo_sesion_usuario') !== null);
    await page.getByRole('heading', { name: '¿Qué querés usar?' }).waitFor();
    assert.equal(await page.getByText('Preseleccionamos lo típico de Servicios', { exact: false }).count(), 1);
    const siguiente = page.getByRole('button', { name: 'Siguiente' });
    await siguiente.click();
    await page.getByLabel('Razón social o nombre *').fill('Estudio Uno');
    await siguiente.click();
    await page.getByLabel('NIT / Cédula *').fill('900123456');
    await siguiente.click();
    await page.evaluate((key) => localStorage.setItem(key, '1'), TOUR_KEY);
    await page.getByRole('button', { name: '¡Listo, empezar!' }).click();
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();

    await page.goto(`${journey.site.url}${QUIET_PAGE}`);
    assert.deepEqual(await queryImage(await storedImage(page), 'SELECT razon_social, subtipo_negocio FROM empresa'), [
      ['Estudio Uno', 'servicios'],
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a browser that holds a database never draws the set-up while it opens, with nobody remembered', async () => {
    const context = await journey.browser.newContext();
    await watchSetUp(context);
    const { page } = await newPage(context, { image: await databaseImage(ONBOARDING_HECHO + SEGUNDO_USUARIO) });
    // Its first opening moves the image an earlier version kept in local storage into IndexedDB, where
    // the database of every later start lies.
    for (const [address, where] of [['/', 'local storage'], ['/', 'IndexedDB'], ['/pos', 'IndexedDB']]) {
      const suelto = await holdDatabaseWorker(context);
      await page.goto(`${journey.site.url}${address}`);
      await page.getByText('Inicializando QELO App…').waitFor();
      suelto.soltar();
      await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
      assert.deepEqual(await setUpSeen(page), { vista: false, huecos: 0 }, `${address}, database in ${where}`);
      await suelto.fin();
      await page.waitForFunction((key) => localStorage.getItem(key) === null, DB_IMAGE_KEY);
    }
    await context.close();
  });

  it("the start page's own copy of the first step shows before any of the app's code runs, and the app goes on from what was done on it", async () => {
    const context = await journey.browser.newContext();
    await watchSetUp(context);
    const codigo = await holdAppCode(context);
    const base = await holdDatabaseWorker(context);
    const { page, errors } = await newPage(context);
    await page.goto(`${journey.site.url}/`, { waitUntil: 'commit' });
    const paso = page.locator('#qelo-primer-paso');
    await paso.getByRole('heading', { name: '¿Qué tipo de negocio tenés?' }).waitFor();
    assert.equal(await page.evaluate(() => typeof window.__qeloBasesIndexadas), 'object');
    const servicios = paso.getByRole('button', { name: /^Servicios/ });
    await servicios.click();
    assert.equal(await servicios.getAttribute('aria-pressed'), 'true');
    assert.equal(await paso.getByRole('button', { name: /^Restaurante/ }).getAttribute('aria-pressed'), 'false');
    // The copy has no second step: "Siguiente" comes on with the app.
    assert.equal(await paso.getByRole('button', { name: 'Siguiente' }).isDisabled(), true);

    // The app's code arrives: its first drawing takes the page over with the choice, with no
    // frame in between without the set-up; the database is still held.
    codigo.soltar();
    await page.waitForFunction(() => document.readyState === 'complete' && !document.getElementById('qelo-primer-paso'));
    assert.equal(await page.getByRole('heading', { name: /Bienvenido a/ }).count(), 1);
    assert.equal(await page.getByRole('button', { name: /^Servicios/ }).getAttribute('aria-pressed'), 'true');
    await page.getByRole('button', { name: 'Siguiente' }).click();
    await page.getByRole('heading', { name: '¿Qué querés usar?' }).waitFor();
    assert.equal(await page.getByText('Preseleccionamos lo típico de Servicios', { exact: false }).count(), 1);

    base.soltar();
    await page.waitForFunction(() => localStorage.getItem('qelo_sesion_usuario') !== null);
    await page.getByRole('heading', { name: '¿Qué querés usar?' }).waitFor();
    assert.deepEqual(await setUpSeen(page), { vista: true, huecos: 0 });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a browser that remembers a signed-in user waits for its database without the copy of the first step', async () => {
    const context = await journey.browser.newContext();
    await watchSetUp(context);
    const base = await holdDatabaseWorker(context);
    const { page } = await newPage(context, { local: { qelo_sesion_usuario: 'una-sesion-vieja' } });
    await page.goto(`${journey.site.url}/`);
    await page.getByText('Inicializando QELO App…').waitFor();
    await ausente(page.locator('#qelo-primer-paso'));
    assert.deepEqual(await setUpSeen(page), { vista: false, huecos: 0 });
    base.soltar();
    await context.close();
  });

  it('a stored flag other than "1" still shows onboarding', async () => {
    const context = await journey.browser.newContext();
    const image = await databaseImage("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '0');");
    const { page } = await newPage(context, { image });
    await page.goto(`${journey.site.url}/`);
    await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor();
    await context.close();
  });

  it('an unknown path inside the application redirects to "/"', async () => {
    const context = await journey.browser.newContext();
    const { page, errors } = await newPage(context, { image: await databaseImage(ONBOARDING_HECHO) });
    await page.goto(`${journey.site.url}/nada`);
    await page.waitForURL(`${journey.site.url}/`);
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    // The design showcase stays a route of its own.
    await page.goto(`${journey.site.url}/design`);
    await page.getByRole('heading', { name: 'Tipografía' }).waitFor();
    assert.equal(path(page), '/design');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a cashier who types /usuarios or /ajustes sees "Sin acceso"; the start page stays open to them', async () => {
    const context = await journey.browser.newContext();
    const image = await databaseImage(ONBOARDING_HECHO + SEGUNDO_USUARIO);
    const { page } = await newPage(context, { image });
    await page.goto(`${journey.site.url}/usuarios`);
    // Signed in from the list (no PIN: one tap); the address typed is kept through the login.
    await page.getByRole('button', { name: /Carla Caja/ }).click();
    await page.getByRole('heading', { name: 'Sin acceso' }).waitFor();
    assert.equal(await page.getByText('Solo un administrador puede gestionar usuarios.').count(), 1);
    assert.equal(path(page), '/usuarios');

    await page.goto(`${journey.site.url}/ajustes`);
    await page.getByRole('heading', { name: 'Sin acceso' }).waitFor();
    await page.goto(`${journey.site.url}/`);
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    await ausente(page.getByRole('heading', { name: 'Sin acceso' }));
    await context.close();
  });

  it('after a sign-out the next user starts at the start page, without the toasts shown before', async () => {
    const context = await journey.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const image = await databaseImage(ONBOARDING_HECHO + SEGUNDO_USUARIO);
    const { page, errors } = await newPage(context, { image });
    await page.goto(`${journey.site.url}/usuarios`);
    await page.getByRole('button', { name: /Administrador Local/ }).click();
    await page.getByRole('heading', { level: 1, name: 'Usuarios' }).waitFor();
    const propia = page.getByRole('row').filter({ hasText: '(vos)' });
    await propia.getByRole('button', { name: /Desactivar/ }).click();
    await page.getByRole('status').filter({ hasText: 'No podés desactivar tu propio usuario' }).waitFor();

    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByRole('heading', { name: 'Iniciá sesión' }).waitFor();
    const viejo = page.getByText('No podés desactivar tu propio usuario');
    assert.equal(path(page), '/');
    await ausente(viejo);
    await page.getByRole('button', { name: /Carla Caja/ }).click();
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    assert.equal(path(page), '/');
    await ausente(page.getByRole('heading', { name: 'Sin acceso' }));
    await ausente(viejo);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('at 1280 × 800 the onboarding\'s "Siguiente" is in view after each choice of the first two steps', async () => {
    const context = await journey.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const { page } = await newPage(context);
    await page.goto(`${journey.site.url}/`);
    await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor();
    // The vertical is fixed once the company exists (Ajustes shows it so): no promise of a change.
    await page
      .getByText('Ajustamos la app a tu operación. El tipo de negocio queda fijo al crear la empresa: no se cambia después.')
      .waitFor();
    const siguiente = page.getByRole('button', { name: 'Siguiente' });
    // Waited for, not read once: the step may still be drawing when the click returns (a choice
    // made on the start page's copy is drawn again when the app takes the page over).
    const enVista = (paso) =>
      hasta(async () => {
        const caja = await siguiente.boundingBox();
        return caja !== null && caja.y >= 0 && caja.y + caja.height <= 800;
      }, `«Siguiente» no quedó a la vista en el paso ${paso}`);
    await page.getByRole('button', { name: /^Restaurante/ }).click();
    await enVista(1);
    await siguiente.click();
    await page.getByText('Mesas / Salón').waitFor();
    await enVista(2);
    assert.equal(
      await page.getByRole('progressbar', { name: 'Progreso de la configuración' }).getAttribute('aria-valuetext'),
      'Paso 2 de 5',
    );
    await context.close();
  });

  it('a user with a PIN: a wrong PIN is refused with a toast and an empty field, the right one signs in', async () => {
    const context = await journey.browser.newContext();
    const image = await databaseImage(
      `${ONBOARDING_HECHO} UPDATE usuario SET pin_hash = '${PIN_1234}' WHERE email = 'admin@qelo.local';`,
    );
    const { page } = await newPage(context, { image });
    await page.goto(`${journey.site.url}/`);
    await page.getByRole('button', { name: /Administrador Local/ }).click();
    await page.getByRole('heading', { name: 'Hola, Administrador' }).waitFor();
    const entrar = page.getByRole('button', { name: 'Entrar', exact: true });
    assert.equal(await entrar.isDisabled(), true);
    await page.getByLabel('PIN').fill('9999');
    await entrar.click();
    await page.getByRole('status').filter({ hasText: 'PIN incorrecto' }).waitFor();
    assert.equal(await page.getByLabel('PIN').inputValue(), '');
    await page.getByLabel('PIN').fill('1234');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
    await context.close();
  });

  it('with the desktop bridge object present the chooser shows; "red" needs four characters and is stored without a reload', async () => {
    const context = await journey.browser.newContext();
    // Stands in for the host's bridge: every command stays unanswered, as a busy host would.
    await context.addInitScript(() => {
      Object.defineProperty(window, '__QELO__', { value: Object.freeze({ invoke: () => new Promise(() => {}) }) });
    });
    const { page, errors } = await newPage(context);
    await page.goto(`${journey.site.url}/pos`);
    await page.getByRole('heading', { name: '¿A qué servidor te conectás?' }).waitFor();
    const doc = await markDocument(page);
    const continuar = page.getByRole('button', { name: 'Continuar' });
    assert.equal(await continuar.isEnabled(), true, '"Este equipo" is chosen at first');

    // A build without cloud accounts offers no cloud server.
    await ausente(page.getByRole('button', { name: /Servidor oficial/ }));
    await page.getByRole('button', { name: /Servidor en red/ }).click();
    const address = page.getByLabel('Dirección del servidor (IP o host)');
    // The LAN server's port, and where its address really shows.
    assert.equal(await address.getAttribute('placeholder'), '192.168.1.10:8787');
    await page.getByText('La muestra el equipo principal al encender su servidor de red (qelo --serve).').waitFor();
    await address.fill('abc');
    assert.equal(await continuar.isDisabled(), true);
    await address.fill('  abc  ');
    assert.equal(await continuar.isDisabled(), true);
    await address.fill('abcd');
    assert.equal(await continuar.isEnabled(), true);
    await continuar.click();

    await page.getByText('Inicializando QELO App…').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('qelo_server_config')), '{"mode":"red","url":"http://abcd"}');
    assert.equal(await doc.sameDocument(), true);
    assert.equal(path(page), '/pos');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a database held by another tab says so with "Reintentar"; the tab opens the app by itself once it holds it, and a third waits its turn', async () => {
    const context = await journey.browser.newContext();
    const first = await context.newPage();
    await first.goto(`${journey.site.url}/`);
    await holdsLease(context, first);
    await first.getByRole('heading', { name: /Bienvenido a/ }).waitFor();

    // A second and a third tab cannot hold the browser database while the first one does.
    const second = await context.newPage();
    await second.goto(`${journey.site.url}/`);
    await conLoQueMuestran(context, refusal(second).waitFor());
    assert.equal(await refusal(second).getByRole('heading').textContent(), 'No se pudo abrir la base de datos');
    await refusal(second).getByRole('button', { name: 'Reintentar' }).waitFor();
    // The third is a tab behind the others: a refused tab out of sight waits until it is in view.
    const third = await context.newPage();
    const detras = await outOfSight(third);
    await third.goto(`${journey.site.url}/`);
    await conLoQueMuestran(context, refusal(third).waitFor());
    const firstHolder = await lockHolder(second);
    assert.ok(firstHolder, 'the first tab holds the database');

    // The first closes: the second, in view, takes the database and shows the app, nobody pressing
    // anything; the third is refused because of it, and still says so.
    await first.close();
    await conLoQueMuestran(context, second.getByRole('heading', { name: /Bienvenido a/ }).waitFor());
    await ausente(refusal(second));
    const secondHolder = await lockHolder(second);
    assert.notEqual(secondHolder, firstHolder);
    assert.equal(await refusal(third).count(), 1);

    // Its turn comes when the second closes and it comes into view.
    await second.close();
    await detras.intoSight();
    await conLoQueMuestran(context, third.getByRole('heading', { name: /Bienvenido a/ }).waitFor());
    await ausente(refusal(third));
    assert.notEqual(await lockHolder(third), secondHolder);
    await context.close();
  });

  it('on a first start a second tab, refused the database, never draws the set-up, which the first draws once it holds it', async () => {
    const context = await journey.browser.newContext();
    await watchAppSetUp(context);
    // Neither tab's database opens: nothing is stored, so both are first starts all along.
    const base = await holdDatabaseWorker(context);
    const first = await context.newPage();
    await first.goto(`${journey.site.url}/`);
    await holdsLease(context, first);
    await first.getByRole('heading', { name: /Bienvenido a/ }).waitFor();

    const second = await context.newPage();
    await second.goto(`${journey.site.url}/`);
    await conLoQueMuestran(context, refusal(second).waitFor());
    assert.equal(await appSetUpDrawn(second), false);
    // The heading awaited above may be the start page's copy of the first step: the app's own
    // set-up is drawn once the app's code has run in that tab, which is waited for.
    await conLoQueMuestran(context, first.waitForFunction(() => window.__configuracionDeLaApp));
    base.soltar();
    await context.close();
  });

  it('on a first start a tab whose claim comes late, after a second tab took the database, says so and never draws the set-up', async () => {
    const context = await journey.browser.newContext();
    await watchAppSetUp(context);
    const base = await holdDatabaseWorker(context);
    const tarde = await holdLeaseWorker(context, { soloElPrimero: true });
    const first = await context.newPage();
    await first.goto(`${journey.site.url}/`);
    await tarde.pedido;

    const second = await context.newPage();
    await second.goto(`${journey.site.url}/`);
    await holdsLease(context, second);
    await second.getByRole('heading', { name: /Bienvenido a/ }).waitFor();
    tarde.soltar();
    await conLoQueMuestran(context, refusal(first).waitFor());
    assert.equal(await appSetUpDrawn(first), false);
    await conLoQueMuestran(context, second.waitForFunction(() => window.__configuracionDeLaApp));
    base.soltar();
    await context.close();
  });

  it('a stored database the updates cannot apply to says so in Spanish, the engine text under "Detalle", and is left as it was', async () => {
    // Its bookkeeping says the warehouses' update never ran, but their table is there.
    const image = await databaseImage(`${ONBOARDING_HECHO} DELETE FROM _schema_version WHERE version >= 11;`);
    const context = await journey.browser.newContext();
    const outside = await refuseOutsideRequests(context, journey.site.url);
    const { page, errors } = await newPage(context, { image });
    await page.goto(`${journey.site.url}/`);

    const alert = page.getByRole('alert');
    assert.equal(await alert.getByRole('heading').textContent(), 'No se pudo abrir la base de datos');
    await alert
      .getByText('Los datos guardados no coinciden con esta versión de QELO App (ya tienen la tabla bodega), así que no se pudieron poner al día.', { exact: false })
      .waitFor();
    const detalle = alert.getByText('table bodega already exists', { exact: true });
    await oculto(detalle);
    await alert.getByText('Detalle', { exact: true }).click();
    await detalle.waitFor();
    // Nothing of the failed load was saved: the stored data is as it was.
    assert.equal(await page.evaluate(() => localStorage.getItem('qelo:db:v1')), image);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
});

describe('the tab that holds the browser database keeps it while it lives', () => {
  for (const [where, place] of ADDRESSES) {
    it(`${where}: a reload takes it back at once, before a refused tab in view or out of sight, however late its code comes; once closed, the one in view opens`, async () => {
      const address = await place();
      const { context, till, errors, outside } = await tillOpen(address);
      assert.equal(await till.evaluate(() => isSecureContext && 'locks' in navigator), address.secure);
      let reloj;
      const enVista = await refusedTab(context, address.url, { antes: async (page) => (reloj = await relojDelArriendo(page)) });
      const detras = await refusedTab(context, address.url, { hidden: true });
      const mia = await tabId(till);

      // The tab in view tells by its own clock whether the time kept for a page that went has run
      // out. It stands still through these reloads, so each of them comes back within that time
      // however long a loaded machine takes over it; the late one is made on purpose below.
      reloj.parar((await lease(enVista)).ahora);
      for (let vuelta = 1; vuelta <= 3; vuelta += 1) {
        await till.reload();
        assert.equal(await veredicto(till), 'abierta', `reload ${vuelta}`);
        assert.equal((await lease(enVista)).pestana, mia, `reload ${vuelta}`);
      }

      // A loaded machine: the reloaded page's code, which claims the database, comes late.
      const tarde = await holdLeaseWorker(till);
      await till.reload({ waitUntil: 'commit' });
      await tarde.pedido;
      // The start page's first line has run: it keeps the lease, stamped again from now on.
      const { ahora: volvio } = await lease(enVista);
      await conLoQueMuestran(
        context,
        hasta(async () => {
          const stored = await lease(enVista);
          return stored.pestana === mia && stored.saliendo === true && stored.hasta > volvio + TERMINO_DEL_ARRIENDO_MS;
        }, 'la primera línea de la página no guardó el arriendo'),
      );
      // By the clock of the tab in view, the time kept for the page that went has run out, and it asks.
      reloj.parar(volvio + TERMINO_DEL_ARRIENDO_MS);
      const antes = (await visto(enVista)).rechazos;
      await enVista.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Reintentar'))?.click());
      assert.equal(await conLoQueMuestran(context, veredicto(enVista, antes)), 'rechazada');
      assert.equal((await lease(enVista)).pestana, mia);
      tarde.soltar();
      assert.equal(await conLoQueMuestran(context, veredicto(till)), 'abierta');
      assert.equal((await lease(enVista)).pestana, mia);
      // The till holds its lease again, and answers who asks after it: the real clock takes over.
      reloj.soltar();

      await venderCafe(till, 'SETP1');
      for (const page of [enVista, detras]) assert.equal((await visto(page)).caja, false);
      assert.equal(await tabId(till), mia);

      // Closed for good: the tab in view opens by itself, with the sale; the one behind takes nothing.
      await till.close();
      assert.equal(await veredicto(enVista, Infinity), 'abierta');
      assert.notEqual((await lease(enVista)).pestana, mia);
      await enVista.goto(`${address.url}/facturas`);
      await enVista.getByText('SETP1', { exact: true }).first().waitFor();
      assert.deepEqual(await visto(detras), { caja: false, rechazos: 1, otraPestana: true });
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    });

    it(`${where}: held-up renewals and a busy page lose it to no refused tab that retries, and the till sells on`, async () => {
      const address = await place();
      const { context, till, errors, outside } = await tillOpen(address);
      const otra = await refusedTab(context, address.url);
      const mia = await tabId(till);

      // A loaded machine: the till's lease worker hears and answers, but its timers are held back
      // until the test lets them go, so its lease is not renewed and runs out.
      const worker = till.workers().find((started) => LEASE_WORKER.test(started.url()));
      assert.ok(worker, "the till's lease worker");
      await worker.evaluate(() => {
        const held = [];
        const real = self.setTimeout;
        self.setTimeout = (work, ms) => {
          held.push([work, ms]);
          return 0;
        };
        self.__soltarTemporizadores = () => {
          self.setTimeout = real;
          for (const [work, ms] of held) real(work, ms);
        };
      });
      // (Or, were its living tab not asked, until the refused tab, retrying by itself, took it.)
      await hasta(async () => {
        const { pestana, hasta: termino, ahora } = await lease(otra);
        return pestana !== mia || termino < ahora;
      }, "the till's lease did not run out");

      // The till's page is busy too (a long task of its own), until the test says so.
      let libre = false;
      await context.route(`${address.url}/__pagina-libre`, (route) => route.fulfill({ body: libre ? '1' : '0' }));
      const ocupada = till.evaluate(() => {
        for (;;) {
          const pregunta = new XMLHttpRequest();
          pregunta.open('GET', '/__pagina-libre', false);
          pregunta.send();
          if (pregunta.responseText === '1') return;
        }
      });
      try {
        // The refused tab's user presses "Reintentar": it asks, and is refused again.
        const antes = (await visto(otra)).rechazos;
        await otra.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Reintentar'))?.click());
        assert.equal(await veredicto(otra, antes), 'rechazada');
        assert.equal((await lease(otra)).pestana, mia);
      } finally {
        libre = true;
        await ocupada;
      }

      // Still held back, the till sells; then its timers come back and it sells again.
      await venderCafe(till, 'SETP1');
      await worker.evaluate(() => self.__soltarTemporizadores());
      await hasta(async () => {
        const { hasta: termino, ahora } = await lease(otra);
        return termino > ahora;
      }, "the till's lease was not renewed");
      await venderCafe(till, 'SETP2');
      assert.equal((await lease(otra)).pestana, mia);
      assert.equal((await visto(till)).otraPestana, false);
      assert.equal((await visto(otra)).caja, false);
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
      await context.close();
    });
  }
});

