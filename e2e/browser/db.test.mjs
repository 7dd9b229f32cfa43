// The browser database in Chromium: the built app keeps its image in IndexedDB (moving one an
// earlier version left in local storage), runs the engine in a worker, keeps one tab at a time and
// ships the migration texts byte for byte; through the data layer itself (a test page built from
// the app's modules), rows survive reloads, closed pages whose IndexedDB writes never land, and a
// killed browser (through the journal when the image save had not ended), transactions are atomic,
// and a write made while a save runs goes into the next save.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import initSqlJs from 'sql.js';
import {
  buildTestPage,
  CHROMIUM,
  CHROMIUM_ARGS,
  DIST,
  launchChromium,
  REPO,
  refuseOutsideRequests,
  serveDir,
  serveDist,
  startTogether,
} from '../lib/browser.mjs';
import { databaseImage, lockHeld, lockHolder, lockLetGo, openWithState } from '../lib/app-state.mjs';
import { imagenEnCache } from '../../bench/browser-db/restaurante.mjs';
import { imagenParaLaApp, sembrar, sitioConSemillas, VENDER } from '../../bench/browser-db/app.mjs';
import { ESPERA_MS, ausente } from '../lib/espera.mjs';

const IMAGE_KEY = 'qelo:db:v1';

let browser;
let app;
let testPage;
let harness;
let SQL;

before(async () => {
  [browser, app, testPage, SQL] = await startTogether([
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

/** The image the page's origin keeps in IndexedDB, as base64 (null when there is none). */
function storedImage(page) {
  return page.evaluate(
    ([key]) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('qelo', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('imagenes');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const database = request.result;
          const get = database.transaction('imagenes', 'readonly').objectStore('imagenes').get(key);
          get.onerror = () => reject(get.error);
          get.onsuccess = async () => {
            database.close();
            const bytes = get.result instanceof Blob ? new Uint8Array(await get.result.arrayBuffer()) : get.result;
            if (!(bytes instanceof Uint8Array)) return resolve(null);
            let text = '';
            for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
            resolve(btoa(text));
          };
        };
      }),
    [IMAGE_KEY],
  );
}

/** Waits until the stored image answers `sql` with `expected`. */
async function storedUntil(page, sql, expected) {
  for (;;) {
    const image = await storedImage(page);
    if (image && JSON.stringify(queryImage(image, sql)) === JSON.stringify(expected)) return image;
    await page.waitForTimeout(100);
  }
}

async function openTestPage(context, url = harness.url) {
  const page = await context.newPage();
  await page.goto(`${url}/`);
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
  await lockHeld(probe, false);
  await probe.close();
}

/**
 * Keeps the browser database's stores busy from `page` (any page of the origin) until the
 * returned function is called: saves of the image (and, with `journal`, of the journal) wait.
 */
async function holdStores(page, { journal = false } = {}) {
  await page.evaluate(async (journal) => {
    const hold = (name, storeName) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open(name, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(storeName);
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const database = request.result;
          const store = database.transaction(storeName, 'readwrite').objectStore(storeName);
          let holding = true;
          const spin = () => {
            if (holding) store.get('nada').onsuccess = spin;
          };
          spin();
          resolve(() => {
            holding = false;
            database.close();
          });
        };
      });
    const held = [await hold('qelo', 'imagenes')];
    if (journal) held.push(await hold('qelo:diario', 'entradas'));
    window.liberar = () => held.forEach((release) => release());
  }, journal);
  return () => page.evaluate(() => window.liberar());
}

const clientes = (page) =>
  page.evaluate(async () =>
    (await (await window.qelo.db()).select('SELECT nombre FROM cliente ORDER BY id')).map((row) => row.nombre),
  );

const insertCliente = (page, nombre) =>
  page.evaluate(async (nombre) => {
    await (await window.qelo.db()).execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $1)",
      [nombre],
    );
  }, nombre);

describe('the built app in Chromium', () => {
  it('stores, after the first load, an SQLite image holding the 29 migrations in IndexedDB (from the shipped empty database), from a worker, with nothing fetched from elsewhere', async () => {
    const context = await browser.newContext();
    const outside = await refuseOutsideRequests(context, app.url);
    const page = await context.newPage();
    const worker = page.waitForEvent('worker', { predicate: (started) => /\/engineWorker-/.test(started.url()) });
    // The tab's lease is kept by a small worker of its own, where no statement can hold it up.
    const leaseWorker = page.waitForEvent('worker', { predicate: (started) => /\/leaseWorker-/.test(started.url()) });
    const wasm = page.waitForResponse((response) => /\/assets\/sql-wasm-[\w-]+\.wasm$/.test(response.url()));
    // A first start opens the migrated empty database the build ships instead of migrating.
    const empty = page.waitForResponse((response) => /\/assets\/base-vacia-[\w-]+\.sqlite$/.test(response.url()));
    await page.goto(`${app.url}/`);
    assert.equal((await empty).status(), 200);
    assert.match((await worker).url(), /\/assets\/engineWorker-[\w-]+\.js$/);
    assert.match((await leaseWorker).url(), /\/assets\/leaseWorker-[\w-]+\.js$/);
    assert.equal((await wasm).status(), 200);
    const image = await storedUntil(page, 'SELECT count(*) FROM _schema_version', [[29]]);
    assert.equal(Buffer.from(image, 'base64').subarray(0, 16).toString('latin1'), 'SQLite format 3\0');
    assert.deepEqual(queryImage(image, 'SELECT min(version), max(version), count(*) FROM _schema_version'), [[1, 29, 29]]);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), IMAGE_KEY), null);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('opens an image an earlier version kept in local storage, moves it to IndexedDB and frees local storage', async () => {
    const context = await browser.newContext();
    const image = await databaseImage(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '77', 'Cliente de antes');",
    );
    const page = await openWithState(context, app.url, { image });
    await page.goto(`${app.url}/`);
    await page.waitForFunction((key) => localStorage.getItem(key) === null, IMAGE_KEY);
    const moved = await storedImage(page);
    assert.deepEqual(queryImage(moved, 'SELECT nombre FROM cliente'), [['Cliente de antes']]);
    await context.close();
  });

  it('tells a second tab that the app is open in another one, until that one closes', async () => {
    const context = await browser.newContext();
    const first = await context.newPage();
    await first.goto(`${app.url}/`);
    await lockHeld(first);

    const second = await context.newPage();
    await second.goto(`${app.url}/`);
    const alert = second.getByRole('alert').filter({ hasText: 'ya está abierta en otra pestaña' });
    await alert.waitFor();

    const holder = await lockHolder(first);
    await first.close();
    await lockLetGo(second, holder);
    await second.reload();
    await lockHeld(second);
    await ausente(alert);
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
  it('runs the engine in a worker and keeps a row written before a reload made once it is saved', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    assert.equal(await page.evaluate(() => window.pruebas.runsIn()), 'worker');
    await page.evaluate(async () => {
      await window.qelo.setConfig('prueba', 'guardado');
      await window.pruebas.whenSaved();
    });
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.listo === '1');
    assert.equal(await page.evaluate(() => window.qelo.getConfig('prueba')), 'guardado');
    await context.close();
  });

  it('keeps a row written just before the page closes or reloads, even when IndexedDB got none of it and it was never confirmed', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    await page.evaluate(() => window.pruebas.whenImageSaved());
    // Nothing the page writes to IndexedDB from now on lands before it is gone.
    const holder = await context.newPage();
    await holder.goto(`${harness.url}/sin-app.txt`);
    const release = await holdStores(holder, { journal: true });
    // Never confirmed (the journal cannot take it): the page closes with the write sent.
    await page.evaluate(async () => {
      void (await window.qelo.db()).execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', 'Ana', 'Ana')");
      await window.pruebas.direct('SELECT 1');
    });
    await page.close();
    await release();
    await holder.close();
    await lockReleased(context);

    // Should the row be missing, what the page said as it opened and what local storage holds tell why.
    const said = [];
    context.on('console', (message) => said.push(message.text()));
    const again = await openTestPage(context);
    const found = await clientes(again);
    if (found.length !== 1) said.push(`local storage: ${await again.evaluate(() => Object.keys(localStorage).join(', '))}`);
    assert.deepEqual(found, ['Ana'], [`rows: ${JSON.stringify(found)}`, ...said].join('\n'));
    await insertCliente(again, 'Bea');
    await again.reload();
    await again.waitForFunction(() => document.body.dataset.listo === '1');
    assert.deepEqual(await clientes(again), ['Ana', 'Bea']);
    // Replayed, then saved: the image itself holds both rows.
    await again.evaluate(() => window.pruebas.whenImageSaved());
    assert.deepEqual(queryImage(await storedImage(again), 'SELECT nombre FROM cliente ORDER BY id'), [['Ana'], ['Bea']]);
    await context.close();
  });

  it('puts a write made while a save runs into the next save; saves never overlap', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    await page.evaluate(() => window.pruebas.whenImageSaved());
    const first = await page.evaluate(() => window.pruebas.saves.length);

    await page.evaluate(() => window.pruebas.holdStore());
    await insertCliente(page, 'antes');
    await page.evaluate(() => window.pruebas.saveNow());
    await page.waitForFunction((count) => window.pruebas.saves.length > count, first);
    // The image is exported and waits for the store; the database answers meanwhile.
    await insertCliente(page, 'durante');
    await page.evaluate(() => window.pruebas.saveNow());
    assert.deepEqual(await clientes(page), ['antes', 'durante']);
    const running = await page.evaluate((count) => window.pruebas.saves.slice(count), first);
    assert.deepEqual(running.map((save) => save.phase), ['start']);

    await page.evaluate(() => window.pruebas.releaseStore());
    await page.evaluate(() => window.pruebas.whenImageSaved());
    const saves = await page.evaluate((count) => window.pruebas.saves.slice(count), first);
    assert.deepEqual(saves.map((save) => save.phase), ['start', 'done', 'start', 'done']);
    const [start, done, nextStart, nextDone] = saves.map((save) => save.position);
    assert.equal(done, start);
    assert.equal(nextStart, start + 1, 'the write made during the first save is the next save');
    assert.equal(nextDone, nextStart);
    assert.deepEqual(queryImage(await storedImage(page), 'SELECT nombre FROM cliente ORDER BY id'), [['antes'], ['durante']]);
    await context.close();
  });

  it('writes a transaction whole or not at all, saving only after its commit', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    await page.evaluate(() => window.pruebas.whenImageSaved());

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
    await page.evaluate(() => window.pruebas.whenImageSaved());

    // A save asked for while the transaction waits must wait for the commit.
    const savesBefore = await page.evaluate(() => window.pruebas.saves.length);
    await page.evaluate(() => {
      window.commit = null;
      window.pending = window.qelo.transaction(async (tx) => {
        await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'uno')");
        await new Promise((resolve) => (window.commit = resolve));
        await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'dos')");
      });
    });
    await page.waitForFunction(() => window.commit !== null);
    await page.evaluate(async () => {
      window.pruebas.saveNow();
      // Answered after the request to save: by then the worker has declined it.
      await window.pruebas.direct('SELECT 1');
    });
    assert.equal(await page.evaluate(() => window.pruebas.saves.length), savesBefore, 'a save started inside the transaction');
    await page.evaluate(async () => {
      window.commit();
      await window.pending;
      await window.pruebas.whenImageSaved();
    });
    assert.deepEqual(queryImage(await storedImage(page), 'SELECT nombre FROM cliente ORDER BY id'), [['uno'], ['dos']]);

    await page.reload();
    await page.waitForFunction(() => document.body.dataset.listo === '1');
    assert.deepEqual(await clientes(page), ['uno', 'dos']);
    await context.close();
  });

  it('deletes the lines of a deleted invoice after a reload, as the desktop does', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    await page.evaluate(async () => {
      const handle = await window.qelo.db();
      const { lastInsertId } = await handle.execute(
        "INSERT INTO factura (numero, consecutivo, fecha) VALUES ('F1', 1, '2024-05-01')",
      );
      await handle.execute(
        "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, 'café', 1, 10, 10, 10)",
        [lastInsertId],
      );
      await window.pruebas.whenSaved();
    });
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

  it('refuses a second tab where there are no Web Locks, while the first one is busy for 2 s, and loses nothing', async () => {
    const context = await browser.newContext();
    // As the pages served by the LAN server to other devices present (not a secure context).
    await context.addInitScript(() => {
      delete Navigator.prototype.locks;
    });
    const first = await openTestPage(context);
    assert.equal(await first.evaluate(() => 'locks' in navigator), false);
    await insertCliente(first, 'uno');

    // The first tab's page thread is held for 2 s while a second tab opens the database.
    const busy = first.evaluate(() => {
      const end = Date.now() + 2000;
      while (Date.now() < end);
    });
    const second = await context.newPage();
    await second.goto(`${harness.url}/`);
    await second.waitForFunction(() => document.body.dataset.listo === '1');
    const refused = await second.evaluate(() => window.qelo.db().then(() => 'abierta', (error) => error.message));
    await busy;
    assert.match(refused, /ya está abierta en otra pestaña/);

    await insertCliente(first, 'dos');
    assert.deepEqual(await clientes(first), ['uno', 'dos']);
    await second.close();
    // A reload of the first tab takes its own lease back at once; everything is there.
    await first.reload();
    await first.waitForFunction(() => document.body.dataset.listo === '1');
    assert.deepEqual(await clientes(first), ['uno', 'dos']);
    await context.close();
  });

  it('answers with the engine text and the storage types of the values, from the worker', async () => {
    const context = await browser.newContext();
    const page = await openTestPage(context);
    const answers = await page.evaluate(async () => {
      const handle = await window.qelo.db();
      const types = await handle.select(
        'SELECT typeof($1) AS entero, typeof($2) AS grande, typeof($3) AS decimal, typeof($4) AS texto, typeof($5) AS nulo, $2 AS valor',
        [7, 3_000_000_000, 2.5, '12', null],
      );
      const error = await handle.execute('INSRT INTO cliente VALUES (1)').then(
        () => 'sin error',
        (failure) => `${failure instanceof Error}:${failure.message}`,
      );
      const inserted = await handle.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '9', 'x')");
      return { types, error, inserted };
    });
    assert.deepEqual(answers.types, [{ entero: 'integer', grande: 'integer', decimal: 'real', texto: 'text', nulo: 'null', valor: 3_000_000_000 }]);
    assert.match(answers.error, /^true:.*syntax error/);
    assert.equal(answers.inserted.rowsAffected, 1);
    assert.equal(typeof answers.inserted.lastInsertId, 'number');
    await context.close();
  });
});

/**
 * A Chromium of its own, on a profile folder that outlives it, that the test can kill like a
 * crash does (SIGKILL, no chance to write anything more).
 */
async function startProfileBrowser(profile) {
  const child = spawn(
    CHROMIUM,
    [
      ...CHROMIUM_ARGS,
      `--user-data-dir=${profile}`,
      '--remote-debugging-port=0',
      'about:blank',
    ],
    // A process group of its own: the whole browser (renderers, storage, every helper) dies at once.
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true },
  );
  const endpoint = await new Promise((resolve, reject) => {
    let seen = '';
    child.stderr.on('data', (chunk) => {
      seen += chunk;
      const found = /DevTools listening on (ws:\/\/\S+)/.exec(seen);
      if (found) resolve(found[1]);
    });
    child.once('exit', (code) => reject(new Error(`Chromium terminó (${code}) antes de escuchar: ${seen.slice(-500)}`)));
  });
  const connected = await chromium.connectOverCDP(endpoint);
  const gone = async () => {
    for (;;) {
      try {
        process.kill(-child.pid, 0);
      } catch {
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  return {
    context: connected.contexts()[0],
    async kill() {
      process.kill(-child.pid, 'SIGKILL');
      await gone();
    },
    async close() {
      await connected.close();
      process.kill(-child.pid, 'SIGTERM');
      await gone();
    },
  };
}

describe('a browser killed after a confirmed write', () => {
  for (const [size, rows, imageHeld] of [
    ['a new database', 0, false],
    ['a database of about 12 MB, its image save still waiting', 18_000, true],
  ]) {
    it(`keeps the row once the app has it durable (${size})`, async () => {
      const profile = mkdtempSync(join(tmpdir(), 'qelo-perfil-'));
      try {
        let chromiumRun = await startProfileBrowser(profile);
        let page = await openTestPage(chromiumRun.context);
        if (rows > 0) {
          await page.evaluate(async (rows) => {
            await window.qelo.transaction((tx) =>
              tx.execute(
                `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
                 INSERT INTO cliente (tipo_documento, numero_documento, nombre, direccion, notas)
                 SELECT 'CC', 'relleno-' || i, 'Cliente ' || i, 'Calle ' || i || ' # 12-34, Bogotá', hex(randomblob(280)) FROM n`,
                [rows],
              ),
            );
          }, rows);
        }
        await page.evaluate(() => window.pruebas.whenImageSaved());
        const bytes = (await page.evaluate(async () => (await window.pruebas.storedImage()).length)) * 0.75;
        assert.ok(rows === 0 || bytes > 10e6, `the image holds ${bytes} bytes`);
        if (imageHeld) {
          // The image of this write is never saved: only the journal can bring the row back.
          const holder = await chromiumRun.context.newPage();
          await holder.goto(`${harness.url}/sin-app.txt`);
          await holdStores(holder);
        }

        // The write is confirmed; once the app has it durable, the browser dies without warning.
        await page.evaluate(async () => {
          await (await window.qelo.db()).execute(
            "INSERT INTO usuario (email, nombre, rol) VALUES ('caja@ejemplo.co', 'Caja Uno', 'cajero')",
          );
          await window.pruebas.whenSaved();
        });
        await chromiumRun.kill();

        chromiumRun = await startProfileBrowser(profile);
        page = await openTestPage(chromiumRun.context);
        const found = await page.evaluate(async () =>
          (await window.qelo.db()).select("SELECT nombre, rol FROM usuario WHERE email = 'caja@ejemplo.co'"),
        );
        assert.deepEqual(found, [{ nombre: 'Caja Uno', rol: 'cajero' }]);
        if (rows > 0) {
          const [{ n }] = await page.evaluate(async () =>
            (await window.qelo.db()).select("SELECT count(*) AS n FROM cliente WHERE numero_documento LIKE 'relleno-%'"),
          );
          assert.equal(n, rows);
        }
        await chromiumRun.close();
      } finally {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
      }
    });
  }

  it('keeps a sale confirmed on three years of a restaurant (over 60 MB) when the browser dies 100 ms later, with a save of the whole image starting as the sale did', async () => {
    const seed = imagenEnCache(3);
    assert.ok(seed.bytes >= 60e6, `the generated database holds ${seed.bytes} bytes`);
    copyFileSync(seed.archivo, join(testPage.dir, 'restaurante.db'));
    const profile = mkdtempSync(join(tmpdir(), 'qelo-perfil-'));
    let chromiumRun;
    try {
      chromiumRun = await startProfileBrowser(profile);
      let page = await chromiumRun.context.newPage();
      await page.goto(`${harness.url}/`);
      await page.waitForFunction(() => document.body.dataset.listo === '1');
      await page.evaluate(() => window.pruebas.sembrar('/restaurante.db'));
      await page.reload();
      await page.waitForFunction(() => document.body.dataset.listo === '1');

      const numero = await page.evaluate(async () => {
        // A write just before the sale: its save of the whole image starts as the sale does.
        await window.qelo.setConfig('prueba', 'antes de la venta');
        window.pruebas.saveNow();
        const confirmed = await window.pruebas.vender();
        // The screens read again after a sale (reports over three years take a while), on the
        // same worker that writes the journal.
        const handle = await window.qelo.db();
        for (let i = 0; i < 3; i += 1) {
          void handle.select(
            `SELECT f.cliente_id, count(*) AS n, sum(i.total) AS t
               FROM factura f JOIN factura_item i ON i.factura_id = f.id GROUP BY f.cliente_id`,
          );
        }
        return confirmed;
      });
      await new Promise((resolve) => setTimeout(resolve, 100));
      await chromiumRun.kill();

      chromiumRun = await startProfileBrowser(profile);
      page = await openTestPage(chromiumRun.context);
      const found = await page.evaluate(
        async (numero) =>
          (await window.qelo.db()).select(
            `SELECT f.numero, (SELECT count(*) FROM factura_item i WHERE i.factura_id = f.id) AS lineas,
                    (SELECT count(*) FROM pago p WHERE p.factura_id = f.id) AS pagos,
                    (SELECT consecutivo_actual FROM resolucion_dian WHERE activa = 1 ORDER BY id DESC LIMIT 1) AS ultimo
               FROM factura f WHERE f.numero = $1`,
            [numero],
          ),
        numero,
      );
      assert.deepEqual(found, [{ numero, lineas: 3, pagos: 1, ultimo: Number(numero.slice(2)) }]);
    } finally {
      await chromiumRun?.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    }
  });
});

describe('the till at five years of a restaurant, where there are no Web Locks', () => {
  it('keeps the database through ten sales back to back while a second tab retries every second, and after a crash opens again by itself', async () => {
    const folder = sitioConSemillas(DIST);
    const site = await serveDir(folder);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'America/Bogota' });
    try {
      const seed = imagenParaLaApp(5, folder);
      assert.ok(seed.bytes >= 100e6, `the generated database holds ${seed.bytes} bytes`);
      // As the pages served by the LAN server to other devices present (not a secure context).
      await context.addInitScript(() => {
        delete Navigator.prototype.locks;
      });
      // What a watched page shows on its way (after the crash: how much of the lease is left when
      // it asks depends on how long it takes to load, so "Abriendo…" may be over by then).
      await context.addInitScript(() => {
        if (!location.search.includes('vigilar')) return;
        window.__shown = { opening: false, otherTab: false };
        new MutationObserver(() => {
          const text = document.body?.innerText ?? '';
          if (text.includes('Abriendo…')) window.__shown.opening = true;
          if (text.includes('otra pestaña')) window.__shown.otherTab = true;
        }).observe(document, { subtree: true, childList: true, characterData: true });
      });
      const till = await context.newPage();
      await sembrar(till, site.url, `/${seed.nombre}`);
      const pageErrors = [];
      till.on('pageerror', (error) => pageErrors.push(error.message));
      await till.goto(`${site.url}/pos`);
      await till.locator('button[data-card]').first().waitFor({ timeout: ESPERA_MS });

      // A second tab of the same browser, whose user presses "Reintentar" every second.
      const second = await context.newPage();
      await second.goto(`${site.url}/`);
      const refused = second.getByRole('alert').filter({ hasText: 'ya está abierta en otra pestaña' });
      await refused.waitFor({ timeout: ESPERA_MS });
      let retrying = true;
      let retries = 0;
      const retry = (async () => {
        while (retrying) {
          await second.waitForTimeout(1000);
          const button = second.getByRole('button', { name: 'Reintentar' });
          if (await button.count()) {
            await button.click();
            // Refused again once it has seen the till renew its lease.
            await refused.waitFor({ timeout: ESPERA_MS });
            retries += 1;
          }
          assert.equal(await second.locator('button[data-card], nav').count(), 0, 'the second tab opened the app');
        }
      })();
      const retried = async (count) => {
        while (retries < count) await second.waitForTimeout(100);
      };
      await retried(1);

      const numbers = [];
      for (let i = 0; i < 10; i += 1) numbers.push((await till.evaluate(VENDER)).numero);
      await retried(retries + 1);
      retrying = false;
      await retry;
      await refused.waitFor();
      assert.equal(new Set(numbers).size, 10);
      // The till never heard that another tab took its database, and sells on.
      await ausente(till.getByText('ya está abierta en otra pestaña'));
      numbers.push((await till.evaluate(VENDER)).numero);
      await second.close();

      // The till's browser process dies: nobody lets its lease go. Opened again, the app waits for
      // the lease to run out, saying it opens, and opens by itself with every sale kept.
      const cdp = await context.newCDPSession(till);
      const crashed = till.waitForEvent('crash');
      void cdp.send('Page.crash').catch(() => undefined);
      await crashed;
      const reopened = await context.newPage();
      await reopened.goto(`${site.url}/pos?vigilar=1`);
      await reopened.locator('button[data-card]').first().waitFor({ timeout: ESPERA_MS });
      const shown = await reopened.evaluate(() => window.__shown);
      assert.equal(shown.otherTab, false, `the reopened page said another tab has the database ("Abriendo…" shown: ${shown.opening})`);
      await reopened.goto(`${site.url}/facturas`);
      for (const numero of numbers) {
        await reopened.getByText(numero, { exact: true }).first().waitFor({ timeout: ESPERA_MS });
      }
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
      await site.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
