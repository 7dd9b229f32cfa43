// The page shell in Chromium, served the way a web host serves it: the service worker takes the
// page over after a reload and keeps the start page, so that with the network gone a navigation
// to any route still starts the app; what the host serves beside the app (the download page, an
// error, a redirect) never takes the start page's place, nor answers offline for a file to save.
// Also the start page's own head, the install banner (on a fake clock) and the notice of a failed
// browser save. And the installed app as the real LAN server process serves it: it still starts
// once the server is gone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DIST, launchChromium, localStorageOf, refuseOutsideRequests, startTogether } from '../lib/browser.mjs';
import { DB_IMAGE_KEY, TOUR_KEY, databaseImage, openWithState } from '../lib/app-state.mjs';
import { startLanServer } from '../lib/lan-server.mjs';
import { serveLikeAHost } from '../lib/web-host.mjs';
import { LIMITE_MS, ausente } from '../lib/espera.mjs';

const UNA_EMPRESA = `
  INSERT INTO empresa (nit, dv, razon_social, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Alfa Comercial SAS', 'comun', 1, 'retail', 'retail');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
`;

// The app's container, as the start page carries it: with the set-up's first step inside.
const APP_ROOT = '<div id="root"><div id="qelo-primer-paso">';

const DOWNLOAD_PAGE = '<!doctype html><html lang="es"><title>Descargas</title><h1>Descargá QELO App</h1></html>';

let host;
let browser;
let image;

before(async () => {
  [host, browser, image] = await startTogether([
    serveLikeAHost({
      extra: {
        '/download/': { body: DOWNLOAD_PAGE },
        // A host's error page that even looks like the start page.
        '/roto': { status: 500, body: '<!doctype html><div id="root"></div><p>Error del servidor</p>' },
        '/salir': { status: 302, headers: { location: '/download/' } },
      },
    }),
    launchChromium(),
    databaseImage(UNA_EMPRESA),
  ]);
});

after(async () => {
  await browser?.close();
  await host?.close();
});

/** The signed-in frame is on screen. */
// The palette's search button stands on every signed-in screen, in the sidebar of a wide window or
// the header of a narrow one (the help button does not: a screen with its actions along the
// bottom edge goes without it).
const frameShown = (page) => page.getByRole('button', { name: /^Buscar/ }).first().waitFor();

/** Opens the app with the seeded database and waits until a service worker controls the page. */
async function openControlled(context) {
  const page = await openWithState(context, host.url, { image });
  await page.goto(`${host.url}/`);
  await frameShown(page);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  await frameShown(page);
  return page;
}

const cacheKeys = (page) =>
  page.evaluate(async () => {
    if (!(await caches.has('qelo-v1'))) return null;
    const cache = await caches.open('qelo-v1');
    return (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
  });

const storedStartPage = (page) =>
  page.evaluate(async () => (await (await caches.open('qelo-v1')).match('/index.html'))?.text() ?? null);

// The build under test has cloud features when it was given an anonymous key (make passes the
// variables it built with to the tests it runs).
const CLOUD_BUILD = Boolean(process.env.VITE_CLOUD_ANON_KEY);

describe('the start page', () => {
  it('names the shell files, the installed-app settings and no outside host', () => {
    const html = readFileSync(join(DIST, 'index.html'), 'utf8');
    for (const expected of [
      '<html lang="es-CO">',
      '<link rel="manifest" href="/manifest.webmanifest"',
      'href="/favicon.svg"',
      '<link rel="apple-touch-icon" href="/icons/pwa-192.png"',
      '<meta name="theme-color" content="#3a9942"',
      '<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent"',
      APP_ROOT,
    ]) {
      assert.ok(html.includes(expected), expected);
    }
    // The set-up's first step is in the page, drawn by the build from the wizard itself, hidden
    // until the page's first line finds the start a first start.
    const copia = html.slice(html.indexOf(APP_ROOT));
    for (const expected of ['<h2 class="text-h1 font-bold text-clay-ink">¿Qué tipo de negocio tenés?</h2>', 'data-vertical="restaurante"']) {
      assert.ok(copia.includes(expected), expected);
    }
    assert.ok(html.includes('<style>#qelo-primer-paso{display:none}html.qelo-primer-paso #qelo-primer-paso{display:contents}</style>'));
    assert.doesNotMatch(copia.slice(0, copia.indexOf('</main>')), /<script|\son[a-z]+=/);
    assert.doesNotMatch(html, /https?:\/\//);
    // The shared modules are fetched ahead, each a build file that exists, by the page's first line
    // of script: the entry first, the React runtime and the query cache; the in-browser SQLite
    // loader with its migrations and the first-run set-up's screen except on the public menu's
    // paths, which a guest's phone opens; and, only in a build with cloud features, the cloud
    // client. The page names no module otherwise (no link or module script of its own).
    const listas = html.match(/var h=(\[[^\]]*\])\.concat\(c\?\[\]:(\[[^\]]*\])\)/);
    assert.ok(listas, 'no preloads');
    const enLaPagina = (lista) => JSON.parse(lista).map((href) => href.replace('/assets/', ''));
    const preloads = enLaPagina(listas[1]);
    assert.match(preloads[0], /^index-.*\.js$/);
    for (const shared of ['react', 'query']) {
      assert.ok(preloads.some((file) => file.startsWith(`${shared}-`)), `no preload of ${shared}`);
    }
    const ahead = enLaPagina(listas[2]);
    for (const module of ['sqlite', 'migrations', 'OnboardingPage']) {
      assert.ok(ahead.some((file) => file.startsWith(`${module}-`)), `no preload of ${module}`);
      assert.ok(!preloads.some((file) => file.startsWith(`${module}-`)), `${module} preloaded on the public menu`);
    }
    preloads.push(...ahead);
    assert.equal(preloads.some((file) => file.startsWith('cliente-nube-')), CLOUD_BUILD, 'preload of the cloud client');
    for (const file of preloads) assert.ok(existsSync(join(DIST, 'assets', file)), file);
    assert.doesNotMatch(html, /<link rel="modulepreload"|<script type="module"/);
    const manifest = JSON.parse(readFileSync(join(DIST, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.start_url, '/');
    assert.equal(manifest.display, 'standalone');
    assert.deepEqual(
      manifest.icons.map((icon) => icon.src),
      ['/icons/pwa-192.png', '/icons/pwa-512.png'],
    );
    for (const icon of manifest.icons) assert.ok(readFileSync(join(DIST, icon.src)).length > 0, icon.src);
  });
});

describe('the service worker', () => {
  it('controls the page after a reload, keeps the shell in "qelo-v1" and never a build file', async () => {
    const context = await browser.newContext();
    const outside = await refuseOutsideRequests(context, host.url);
    const page = await openControlled(context);
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL), `${host.url}/sw.js`);
    assert.ok(host.requests.some((path) => path.startsWith('/assets/')), 'the app loaded no build files');
    if (!CLOUD_BUILD) assert.deepEqual(host.requests.filter((path) => path.startsWith('/assets/cliente-nube-')), []);
    const keys = await cacheKeys(page);
    for (const core of ['/', '/index.html', '/manifest.webmanifest', '/favicon.svg']) assert.ok(keys.includes(core), core);
    assert.deepEqual(
      keys.filter((path) => path.startsWith('/assets/') || path.endsWith('.wasm')),
      [],
    );
    assert.ok((await storedStartPage(page)).includes(APP_ROOT));
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('keeps the app as the offline start page after visiting the download page, an error and a redirect', async () => {
    const context = await browser.newContext();
    const page = await openControlled(context);
    // The service worker keeps the start page only; a screen's own files come from the browser's
    // cache, so the screen opened offline below is first opened online.
    const posShown = (p) => p.getByRole('textbox', { name: 'Buscar producto' }).waitFor();
    await page.goto(`${host.url}/pos`);
    await posShown(page);
    await page.goto(`${host.url}/download/`);
    await page.getByRole('heading', { name: 'Descargá QELO App' }).waitFor();
    await page.goto(`${host.url}/roto`);
    await page.getByText('Error del servidor').waitFor();
    await page.goto(`${host.url}/salir`);
    await page.getByRole('heading', { name: 'Descargá QELO App' }).waitFor();
    // The last checks run after the answers: let them finish by asking the worker something.
    await page.goto(`${host.url}/favicon.svg`);

    const stored = await storedStartPage(page);
    assert.ok(stored.includes(APP_ROOT), 'the stored start page is not the app');
    assert.ok(!stored.includes('Descarg'), 'the download page became the start page');
    assert.ok(!stored.includes('Error del servidor'), 'an error page became the start page');

    host.setOnline(false);
    try {
      await page.goto(`${host.url}/pos`);
      await frameShown(page);
      await posShown(page);
      await ausente(page.getByText('Descargá QELO App'));
      // A file to save is never answered with the stored start page: the browser would keep the
      // app's page as the installer.
      for (const path of ['/download/qelo-app-0.1.0-x64.msi', '/download/']) {
        const outcome = await page.goto(`${host.url}${path}`).then((r) => `${r?.status()} ${r?.url()}`, (e) => e.message);
        assert.match(outcome, /ERR_FAILED/, path);
      }
    } finally {
      host.setOnline(true);
    }
    await context.close();
  });

  it('where the app ran before, a database older than the mark of one never lets the set-up step show', async () => {
    const context = await browser.newContext();
    const page = await openControlled(context);
    // As a browser that kept its database before the app marked one: nothing in local storage
    // tells it, only the list of IndexedDB databases.
    await page.waitForFunction((key) => localStorage.getItem(key) === null, DB_IMAGE_KEY);
    await page.evaluate(() => {
      localStorage.removeItem('qelo:db:abierta');
      localStorage.removeItem('qelo_sesion_usuario');
    });
    // Every frame of the next document, from its first.
    await context.addInitScript(() => {
      window.__pasoVisto = false;
      const mirar = () => {
        const paso = document.querySelector('#qelo-primer-paso h2');
        if (paso?.checkVisibility()) window.__pasoVisto = true;
        if (document.readyState === 'loading' || paso) requestAnimationFrame(mirar);
      };
      requestAnimationFrame(mirar);
    });
    await page.reload();
    await frameShown(page);
    assert.equal(await page.evaluate(() => window.__pasoVisto), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('qelo:db:abierta')), '1');
    await context.close();
  });

  it('refreshes the start page from a later navigation that reached the network', async () => {
    const context = await browser.newContext();
    const page = await openControlled(context);
    await page.evaluate(async () => {
      const cache = await caches.open('qelo-v1');
      await cache.put('/index.html', new Response('<!doctype html><div id="root"></div>vieja', { headers: { 'content-type': 'text/html' } }));
    });
    await page.goto(`${host.url}/facturas`);
    await frameShown(page);
    await page.waitForFunction(async () => !(await (await caches.open('qelo-v1')).match('/index.html')).text().then((t) => t.includes('vieja')));
    await context.close();
  });
});

describe('the install banner', () => {
  it('shows 4000 ms after the browser offers installation, clear of the bottom bar, and "Ahora no" dismisses it for good', async () => {
    const context = await browser.newContext({ viewport: { width: 800, height: 800 } });
    const page = await openWithState(context, host.url, { image });
    await page.clock.install({ time: new Date('2026-03-02T10:00:00-05:00') });
    await page.goto(`${host.url}/`);
    await frameShown(page);
    await page.clock.pauseAt(new Date('2026-03-02T11:00:00-05:00'));

    const banner = page.getByRole('region', { name: 'Instalar la aplicación' });
    const prevented = await page.evaluate(() => {
      const event = new Event('beforeinstallprompt', { cancelable: true });
      event.prompt = async () => {};
      event.userChoice = Promise.resolve({ outcome: 'dismissed' });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true, "the browser's own prompt was not held back");
    await page.clock.runFor(3999);
    await ausente(banner);
    await page.clock.runFor(1);
    await banner.waitFor();
    assert.ok(await banner.getByText('Instalá QELO App').isVisible());
    const card = await banner.boundingBox();
    const barra = await page.getByRole('navigation', { name: 'Navegación inferior' }).boundingBox();
    assert.ok(card.y + card.height <= barra.y, 'the banner covers the bottom bar');
    await banner.getByRole('button', { name: 'Ahora no' }).click();
    await banner.waitFor({ state: 'detached' });
    assert.equal((await localStorageOf(page))['qelo:install:dismissed'], '1');
    await context.close();
  });
});

describe('a failed browser save', () => {
  it('is told on a banner above the page', async () => {
    const context = await browser.newContext();
    const page = await openWithState(context, host.url, { image });
    // From now on the browser refuses to keep the database anywhere: IndexedDB (where the app's
    // worker saves) has no room left, and local storage takes no image.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: host.url, quotaSize: 1 });
    await page.addInitScript((key) => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (name, value) {
        if (name === key) throw new DOMException('Sin espacio', 'QuotaExceededError');
        return setItem.call(this, name, value);
      };
      Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
    }, DB_IMAGE_KEY);
    await page.goto(`${host.url}/`);
    await frameShown(page);
    const alerta = page.getByRole('alert').filter({ hasText: 'No se pudieron guardar los cambios en este navegador' });
    await alerta.waitFor();
    await page.getByRole('button', { name: 'Cerrar aviso' }).click();
    await alerta.waitFor({ state: 'detached' });
    await context.close();
  });
});

/** Every file below `dir`. */
function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

describe('the installed app served by the LAN server', { timeout: LIMITE_MS }, () => {
  it('starts with the server gone, after whatever lifetime a browser would guess for its files', async () => {
    const root = mkdtempSync(join(tmpdir(), 'qelo-shell-lan-'));
    const web = join(root, 'dist');
    cpSync(DIST, web, { recursive: true });
    // Without caching headers a browser guesses a file's lifetime from its Last-Modified (a tenth
    // of its age when sent); dated after the reply, none at all. So only what the server says
    // keeps the build files once it is gone, as it must after any real pause.
    const later = new Date(Date.now() + 24 * 3600 * 1000);
    for (const file of filesUnder(web)) utimesSync(file, later, later);
    const server = await startLanServer(root, web);
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      // A plain file of the site (the app does not run on it) to store the database before the start.
      await page.goto(`${server.url}/favicon.svg`);
      await page.evaluate((values) => {
        for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
      }, { [DB_IMAGE_KEY]: image, [TOUR_KEY]: '1' });
      await page.goto(`${server.url}/`);
      await frameShown(page);
      await page.evaluate(() => navigator.serviceWorker.ready);
      const kept = await page.evaluate(async () => (await (await caches.open('qelo-v1')).match('/index.html')) !== undefined);
      assert.ok(kept, 'the service worker kept no start page');

      assert.equal(await server.stop(), 0);
      await page.reload();
      await frameShown(page);
      // A start from the installed app's icon: a new window on the start address.
      await page.close();
      const again = await context.newPage();
      await again.goto(`${server.url}/`);
      await frameShown(again);
    } finally {
      await context.close();
      await server.stop();
      rmSync(root, { recursive: true, force: true });
    }
  });
});
