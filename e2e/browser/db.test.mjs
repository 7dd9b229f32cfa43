// The browser database in Chromium: the built app stores its image, keeps one tab at a time and
// ships the migration texts byte for byte; through the data layer itself (a test page built
// from the app's modules), rows survive reloads and closed pages, and transactions are atomic.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import initSqlJs from 'sql.js';
import {
  buildTestPage,
  DIST,
  launchChromium,
  REPO,
  refuseOutsideRequests,
  serveDir,
  serveDist,
} from '../lib/browser.mjs';

const IMAGE_KEY = 'qelo:db:v1';

let browser;
let app;
let testPage;
let harness;
let SQL;

before(async () => {
  [browser, app, testPage, SQL] = await Promise.all([
    launchChromium(),
    serveDist(),
    buildTestPage(join(REPO, 'e2e/browser/db-page')),
    initSqlJs(),
  ]);
  harness = await serveDir(testPage.dir);
});

after(async () => {
  await browser?.close();
  await app?.close();
  await harness?.close();
  testPage?.remove();
});

/** Runs a query on a stored image (base64 text) with the engine under Node. */
function queryImage(text, sql) {
  const database = new SQL.Database(Buffer.from(text, 'base64'));
  try {
    return database.exec(sql)[0]?.values ?? [];
  } finally {
    database.close();
  }
}

const storedImage = (page) => page.evaluate((key) => localStorage.getItem(key), IMAGE_KEY);

/** Waits until the stored image differs from `previous` (a save has happened). */
async function nextSave(page, previous) {
  await page.waitForFunction(([key, before]) => localStorage.getItem(key) !== before, [IMAGE_KEY, previous]);
  return storedImage(page);
}

async function openTestPage(context) {
  const page = await context.newPage();
  await page.goto(`${harness.url}/`);
  await page.waitForFunction(() => document.body.dataset.listo === '1');
  await page.evaluate(() => window.qelo.db());
  return page;
}

/**
 * Waits until no page of `context` holds the browser database: a closed tab's lock is let go a
 * moment after `page.close()` resolves, and a page opened before that would be told another tab
 * has the database. Asked from a plain page of the same origin that does not start the app.
 */
async function lockReleased(context) {
  const probe = await context.newPage();
  await probe.goto(`${harness.url}/sin-app.txt`);
  await probe.waitForFunction(async () => !(await navigator.locks.query()).held.some((lock) => lock.name === 'qelo:db:v1'));
  await probe.close();
}

const clientes = (page) =>
  page.evaluate(async () =>
    (await (await window.qelo.db()).select('SELECT nombre FROM cliente ORDER BY id')).map((row) => row.nombre),
  );

describe('the built app in Chromium', () => {
  it('stores, after the first load, an SQLite image holding the 24 migrations, with nothing fetched from elsewhere', async () => {
    const context = await browser.newContext();
    const outside = await refuseOutsideRequests(context, app.url);
    const page = await context.newPage();
    const wasm = page.waitForResponse((response) => /\/assets\/sql-wasm-[\w-]+\.wasm$/.test(response.url()));
    await page.goto(`${app.url}/`);
    assert.equal((await wasm).status(), 200);
    await page.waitForFunction((key) => localStorage.getItem(key) !== null, IMAGE_KEY);
    const image = await storedImage(page);
    assert.equal(Buffer.from(image, 'base64').subarray(0, 16).toString('latin1'), 'SQLite format 3\0');
    assert.deepEqual(queryImage(image, 'SELECT min(version), max(version), count(*) FROM _schema_version'), [[1, 24, 24]]);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('tells a second tab that the app is open in another one, until that one closes', async () => {
    const context = await browser.newContext();
    const holdsDatabase = (page) =>
      page.evaluate(async (name) => (await navigator.locks.query()).held.some((lock) => lock.name === name), IMAGE_KEY);
    const first = await context.newPage();
    await first.goto(`${app.url}/`);
    await first.waitForFunction((key) => localStorage.getItem(key) !== null, IMAGE_KEY);
    assert.equal(await holdsDatabase(first), true);

    const second = await context.newPage();
    await second.goto(`${app.url}/`);
    const alert = second.getByRole('alert').filter({ hasText: 'ya está abierta en otra pestaña' });
    await alert.waitFor();

    await first.close();
    await second.reload();
    await second.waitForFunction(
      async (name) => (await navigator.locks.query()).held.some((lock) => lock.name === name),
      IMAGE_KEY,
    );
    assert.equal(await alert.count(), 0);
    await context.close();
  });

  it('ships the migration texts with the bytes of the files (CR LF intact)', async () => {
    const golden = readFileSync(join(REPO, 'tests/fixtures/migrations.sha384'), 'utf8')
      .trim()
      .split('\n')
      .map((line) => line.split(/\s+/)[0]);
    const chunk = readdirSync(join(DIST, 'assets')).find((name) => /^migrations-[\w-]+\.js$/.test(name));
    assert.ok(chunk, 'dist/assets has no migrations chunk');
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${app.url}/`);
    const hashes = await page.evaluate(async (path) => {
      const module = await import(path);
      const list = Object.values(module).find((value) => Array.isArray(value) && value[0]?.sql !== undefined);
      const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
      return Promise.all(
        list.map(async ({ sql }) => hex(await crypto.subtle.digest('SHA-384', new TextEncoder().encode(sql)))),
      );
    }, `/assets/${chunk}`);
    assert.deepEqual(hashes, golden);
    // The same through Node, from the files themselves.
    const files = readdirSync(join(REPO, 'migrations')).filter((name) => name.endsWith('.sql')).sort();
    const fromFiles = files.map((name) => createHash('sha384').update(readFileSync(join(REPO, 'migrations', name))).digest('hex'));
    assert.deepEqual(hashes, fromFiles);
    await context.close();
  });
});

describe('the data layer in Chromium', () => {
  it('keeps a row written before a reload made once the save has happened', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    const before = await nextSave(page, null);
    await page.evaluate(() => window.qelo.setConfig('prueba', 'guardado'));
    await nextSave(page, before);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.listo === '1');
    assert.equal(await page.evaluate(() => window.qelo.getConfig('prueba')), 'guardado');
    await context.close();
  });

  it('keeps a row written just before the page closes', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    await nextSave(page, null);
    await page.evaluate(async () => {
      await (await window.qelo.db()).execute(
        "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Ana')",
      );
    });
    await page.close();
    await lockReleased(context);

    const again = await openTestPage(context);
    assert.deepEqual(await clientes(again), ['Ana']);
    await context.close();
  });

  it('writes a transaction whole or not at all, saving only after its commit', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    const first = await nextSave(page, null);

    const failure = await page.evaluate(async () => {
      const insert = (tx, numero, nombre) =>
        tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $2)", [numero, nombre]);
      try {
        await window.qelo.transaction(async (tx) => {
          await insert(tx, '1', 'uno');
          await insert(tx, '2', 'dos');
          await insert(tx, '1', 'repetido');
        });
        return 'sin error';
      } catch (error) {
        return error.message;
      }
    });
    assert.match(failure, /UNIQUE constraint failed/);
    assert.deepEqual(await clientes(page), []);

    // A save comes due while the transaction waits: it must wait for the commit.
    await page.evaluate(() => {
      window.commit = null;
      window.pending = window.qelo.transaction(async (tx) => {
        await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'uno')");
        await new Promise((resolve) => (window.commit = resolve));
        await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'dos')");
      });
    });
    await page.waitForFunction(() => window.commit !== null);
    await page.waitForTimeout(700);
    assert.equal(await storedImage(page), first, 'the image was saved in the middle of the transaction');
    await page.evaluate(async () => {
      window.commit();
      await window.pending;
    });
    const saved = await nextSave(page, first);
    assert.deepEqual(queryImage(saved, 'SELECT nombre FROM cliente ORDER BY id'), [['uno'], ['dos']]);

    await page.reload();
    await page.waitForFunction(() => document.body.dataset.listo === '1');
    assert.deepEqual(await clientes(page), ['uno', 'dos']);
    await context.close();
  });

  it('deletes the lines of a deleted invoice after a reload, as the desktop does', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    const before = await nextSave(page, null);
    await page.evaluate(async () => {
      const handle = await window.qelo.db();
      const { lastInsertId } = await handle.execute(
        "INSERT INTO factura (numero, consecutivo, fecha) VALUES ('F1', 1, '2024-05-01')",
      );
      await handle.execute(
        "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, 'café', 1, 10, 10, 10)",
        [lastInsertId],
      );
    });
    await nextSave(page, before);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.listo === '1');
    const left = await page.evaluate(async () => {
      const handle = await window.qelo.db();
      await handle.execute("DELETE FROM factura WHERE numero = 'F1'");
      return handle.select('SELECT count(*) AS n FROM factura_item');
    });
    assert.deepEqual(left, [{ n: 0 }]);
    await context.close();
  });
});
