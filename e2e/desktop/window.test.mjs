// The real desktop window under Xvfb: one start on a fresh data folder serves most checks, then a
// second start on the same folder.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import Database from 'better-sqlite3';
import { makeDataDir, startDesktop } from '../lib/desktop.mjs';
import { ESPERA_MS } from '../lib/espera.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const builtIndex = readFileSync(join(repo, 'dist', 'index.html'), 'utf8');
const builtTitle = /<title>([^<]*)<\/title>/.exec(builtIndex)?.[1];
// The built page names its modules in its lines of script (the entry among them).
const builtScripts = [...new Set([...builtIndex.matchAll(/"(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]))];

const DB = 'sqlite:qelo.db';

function bookkeeping(dbPath) {
  const db = new Database(dbPath, { readonly: true, fileMustExist: true });
  try {
    return db.prepare('SELECT version, success, hex(checksum) AS checksum FROM _schema_migrations ORDER BY version').all();
  } finally {
    db.close();
  }
}

async function refusal(app, name, args) {
  try {
    await app.invoke(name, args);
  } catch (error) {
    return error.text;
  }
  assert.fail(`${name} was not refused`);
}

describe('desktop window', () => {
  const data = makeDataDir();
  let app;
  let firstBookkeeping;

  before(async () => {
    app = await startDesktop({ data });
    await app.ready();
  });

  after(async () => {
    await app?.stop();
    await data.remove();
  });

  test('a fresh start opens the window "QELO App" at 1280 × 800 with the built page', async () => {
    assert.equal(await app.invoke('plugin:window|title'), 'QELO App');
    assert.deepEqual(await app.invoke('plugin:window|inner_size'), { width: 1280, height: 800 });
    const page = await app.driver.executeScript(
      'return { href: location.href, title: document.title, w: innerWidth, h: innerHeight, secure: isSecureContext }',
    );
    assert.deepEqual(page, { href: 'qelo://localhost/', title: builtTitle, w: 1280, h: 800, secure: true });

    // Every script the built page names is served from the embedded table as JavaScript.
    assert.ok(builtScripts.length > 0);
    for (const src of builtScripts) {
      const served = await app.driver.executeScript(
        `return fetch(arguments[0]).then(async (r) => ({ status: r.status, type: r.headers.get('content-type'), size: (await r.text()).length }))`,
        src,
      );
      assert.equal(served.status, 200, src);
      assert.match(served.type, /^text\/javascript/, src);
      assert.equal(served.size, readFileSync(join(repo, 'dist', src)).toString('utf8').length, src);
    }

    // The bridge object is the host's own and cannot be replaced by the page.
    const bridge = await app.driver.executeScript(
      `const d = Object.getOwnPropertyDescriptor(window, '__QELO__');
       return { writable: d.writable, configurable: d.configurable, frozen: Object.isFrozen(d.value) };`,
    );
    assert.deepEqual(bridge, { writable: false, configurable: false, frozen: true });
  });

  test('qelo.db exists in the application folder with the 29 migrations recorded', () => {
    firstBookkeeping = bookkeeping(data.dbPath);
    assert.deepEqual(
      firstBookkeeping.map((r) => r.version),
      Array.from({ length: 29 }, (_, i) => i + 1),
    );
    assert.ok(firstBookkeeping.every((r) => r.success === 1 && r.checksum.length === 96));
  });

  test('the program commands answer through the bridge, names matched exactly', async () => {
    assert.equal(await app.invoke('ping'), 'pong');
    const migrations = await app.invoke('sync_migrations_sql');
    assert.match(migrations, /^-- migration 1: /);
    assert.equal(await refusal(app, 'Ping'), 'Command Ping not found');
    assert.equal(await refusal(app, 'ping '), 'Command ping  not found');
    // Its service is not part of this build yet: like any unknown name.
    assert.equal(await refusal(app, 'nada_por_aqui', { config: {} }), 'Command nada_por_aqui not found');
  });

  test('plugin:sql execute then select round-trips a row', async () => {
    assert.equal(await app.invoke('plugin:sql|load', { db: DB }), DB);
    const [rowsAffected, lastInsertId] = await app.invoke('plugin:sql|execute', {
      db: DB,
      query: 'INSERT INTO configuracion (clave, valor) VALUES ($1, $2)',
      values: ['prueba_e2e', 'ñandú 1'],
    });
    assert.equal(rowsAffected, 1);
    assert.ok(lastInsertId > 0);
    const rows = await app.invoke('plugin:sql|select', {
      db: DB,
      query: 'SELECT clave, valor FROM configuracion WHERE clave = $1',
      values: ['prueba_e2e'],
    });
    assert.deepEqual(rows, [{ clave: 'prueba_e2e', valor: 'ñandú 1' }]);
    const failure = await refusal(app, 'plugin:sql|execute', {
      db: DB,
      query: 'INSERT INTO configuracion (clave, valor) VALUES ($1, $2)',
      values: ['prueba_e2e', 'otra vez'],
    });
    assert.match(failure, /UNIQUE constraint failed/);
  });

  test('a reload turns foreign keys back on that the old page left off', async () => {
    // A restore turns them off to replace whole tables; a reload before it ends must not leave
    // every later write of the next page unchecked.
    const pragma = () => app.invoke('plugin:sql|select', { db: DB, query: 'PRAGMA foreign_keys', values: [] });
    await app.invoke('plugin:sql|execute', { db: DB, query: 'PRAGMA foreign_keys = OFF', values: [] });
    assert.deepEqual(await pragma(), [{ foreign_keys: 0 }]);
    await app.driver.navigate().refresh();
    await app.ready();
    assert.deepEqual(await pragma(), [{ foreign_keys: 1 }]);
    const orphan = await refusal(app, 'plugin:sql|execute', {
      db: DB,
      query: `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
              VALUES ($1, 'SETP', '1876', '2026-01-01', 1, 100, 0)`,
      values: [987654],
    });
    assert.match(orphan, /FOREIGN KEY constraint failed/);
  });

  test('hashed build files are kept for good, every other answer is revalidated', async () => {
    const builtStyles = [...builtIndex.matchAll(/<link\b[^>]*\bhref="(\/assets\/[^"]+\.css)"/g)].map((m) => m[1]);
    const kept = 'public, max-age=31536000, immutable';
    const cases = [
      ...[...builtScripts, ...builtStyles].map((path) => [path, kept]),
      ['/', 'no-cache'],
      ['/index.html', 'no-cache'],
      ['/facturas/12', 'no-cache'],
      ['/sw.js', 'no-cache'],
      ['/manifest.webmanifest', 'no-cache'],
      // A missing build file is answered by the start page, which must not be kept under its name.
      ['/assets/no-existe-0a1b2c3d.js', 'no-cache'],
    ];
    assert.ok(builtScripts.every((path) => path.startsWith('/assets/')));
    for (const [path, expected] of cases) {
      const caching = await app.driver.executeScript(
        `return fetch(arguments[0]).then((r) => r.status + ' ' + r.headers.get('cache-control'))`,
        path,
      );
      assert.equal(caching, `200 ${expected}`, path);
    }
  });

  test('the download page offers no installer this tree does not build, and a missing file under /download/ is 404', async () => {
    const answers = await app.driver.executeScript(`
      return Promise.all(arguments[0].map((path) =>
        fetch(path).then(async (r) => ({ path, status: r.status, body: await r.text() }))));`,
      ['/download/', '/download/qelo-app-0.1.0-x64.msi', '/download/qelo-app-0.1.0-x64-setup.exe', '/download/otro/', '/facturas/12'],
    );
    const [page, msi, exe, folder, route] = answers;
    assert.equal(page.status, 200);
    assert.match(page.body, /<h1>Descargar QELO App<\/h1>/);
    assert.doesNotMatch(page.body, /href="\/download\//);
    assert.equal(page.body.match(/<span class="action">No disponible aquí<\/span>/g)?.length, 2);
    for (const missing of [msi, exe, folder]) {
      assert.equal(missing.status, 404, missing.path);
      assert.doesNotMatch(missing.body, /<div id="root">/, missing.path);
    }
    // The application's own routes still load the start page.
    assert.equal(route.status, 200);
    assert.match(route.body, /<div id="root">/);
  });

  test('emoji are drawn in colour, not as empty boxes', async () => {
    // A missing emoji font leaves an outlined box in the text's own colour (black here); a colour
    // emoji brings pixels of other hues.
    const coloured = await app.driver.executeScript(`
      const canvas = document.createElement('canvas');
      canvas.width = 80;
      canvas.height = 80;
      const g = canvas.getContext('2d');
      g.fillStyle = '#000';
      g.textBaseline = 'top';
      g.font = '56px sans-serif';
      g.fillText('\u{1F354}', 8, 8);
      const { data } = g.getImageData(0, 0, 80, 80);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        const hue = Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]);
        if (data[i + 3] > 128 && hue > 64) count += 1;
      }
      return count;`);
    assert.ok(coloured > 100, `${coloured} coloured pixels`);
  });

  test('host commands outside the allow-list are refused and change nothing', async () => {
    assert.equal(
      await refusal(app, 'plugin:window|set_title', { title: 'Otra' }),
      'Command plugin:window|set_title not allowed by ACL',
    );
    assert.equal(await refusal(app, 'plugin:window|close'), 'Command plugin:window|close not allowed by ACL');
    assert.equal(
      await refusal(app, 'plugin:shell|execute', { program: 'sh', args: ['-c', 'true'] }),
      'Command plugin:shell|execute not allowed by ACL',
    );
    assert.equal(await refusal(app, 'plugin:sql|drop_all'), 'Command plugin:sql|drop_all not allowed by ACL');
    assert.equal(await app.invoke('plugin:window|title'), 'QELO App');
    assert.equal(await app.invoke('plugin:app|version'), '0.1.0');
  });

  test('shell open hands in-scope links to the system and refuses the rest', async () => {
    assert.equal(await app.invoke('plugin:shell|open', { path: 'mailto:ana@x.co' }), null);
    for (const path of ['mailto:', 'tel:', 'file:///etc/passwd']) {
      await refusal(app, 'plugin:shell|open', { path });
    }
    // A "_blank" link with a telephone address goes to the system; the window stays on its page.
    await app.driver.executeScript(`
      const a = document.createElement('a');
      a.id = 'enlace-externo';
      a.href = 'tel:3001234567';
      a.target = '_blank';
      a.textContent = 'Llamar';
      a.style = 'position:fixed;top:40px;left:40px;font-size:32px;z-index:99999;background:#fff';
      document.body.appendChild(a);
      window.__clickPrevented = null;
      window.addEventListener('click', (e) => { window.__clickPrevented = e.defaultPrevented; });
    `);
    await app.driver.findElement({ id: 'enlace-externo' }).click();
    await app.driver.wait(() => data.openedLinks().includes('tel:3001234567'), ESPERA_MS);
    assert.equal(await app.driver.executeScript('return window.__clickPrevented'), true);
    assert.equal(await app.driver.getCurrentUrl(), 'qelo://localhost/');
    assert.deepEqual(data.openedLinks(), ['mailto:ana@x.co', 'tel:3001234567']);
  });

  test('a script cannot take the window away from the application', async () => {
    await app.driver.executeScript("location.href = 'https://example.invalid/'");
    await app.ready();
    assert.equal(await app.driver.getCurrentUrl(), 'qelo://localhost/');
    assert.deepEqual(data.openedLinks(), ['mailto:ana@x.co', 'tel:3001234567']);
  });

  test('the window cannot be made smaller than 1024 × 640', async () => {
    await app.driver.manage().window().setRect({ width: 800, height: 500 });
    assert.deepEqual(await app.invoke('plugin:window|inner_size'), { width: 1024, height: 640 });
  });

  test('a client route loads the start page with the bridge', async () => {
    await app.driver.get('qelo://localhost/facturas/12');
    await app.ready();
    assert.equal(await app.driver.getCurrentUrl(), 'qelo://localhost/facturas/12');
    assert.equal(await app.driver.getTitle(), builtTitle);
    assert.equal(await app.invoke('ping'), 'pong');
  });

  test('closing the window exits 0; the next start keeps data and applies nothing', async () => {
    await app.driver.executeScript("localStorage.setItem('qelo:e2e', 'sigue aquí')");
    assert.equal(await app.close(), 0);
    assert.equal(app.stderr(), '');

    app = await startDesktop({ data });
    await app.ready();
    assert.equal(await app.driver.executeScript("return localStorage.getItem('qelo:e2e')"), 'sigue aquí');
    await app.invoke('plugin:sql|load', { db: DB });
    const rows = await app.invoke('plugin:sql|select', {
      db: DB,
      query: 'SELECT valor FROM configuracion WHERE clave = $1',
      values: ['prueba_e2e'],
    });
    assert.deepEqual(rows, [{ valor: 'ñandú 1' }]);
    assert.deepEqual(bookkeeping(data.dbPath), firstBookkeeping);
    assert.equal(await app.close(), 0);
    app = undefined;
  });
});
