// A stored state for the built web application in the browser: a database image made under Node
// the way the page makes its own (every migration of migrations/, then the test's statements),
// written into the origin's local storage before the app starts.
//
//   const image = await databaseImage("INSERT INTO usuario (email, nombre, rol) VALUES ('c@x.co', 'Caja', 'cajero')");
//   const page = await openWithState(context, site.url, { image, local: { qelo_sesion_usuario: '2' } });
//   await page.goto(`${site.url}/ajustes`);
//
// And back: once the app is left (`page.goto(QUIET_PAGE)`), `storedImage(page)` gives what it kept.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import initSqlJs from 'sql.js';
import { REPO } from './browser.mjs';
import { ESPERA_MS } from './espera.mjs';

export const DB_IMAGE_KEY = 'qelo:db:v1';
/** The client (a page of the origin) that holds the browser database's lock, or null. */
export function lockHolder(page) {
  return page.evaluate(
    async (name) => (await navigator.locks.query()).held.find((lock) => lock.name === name)?.clientId ?? null,
    DB_IMAGE_KEY,
  );
}

/**
 * Waits until some page of the origin holds the browser database (or, with `held` false, none
 * does). A closed tab's lock is let go a moment after `page.close()` resolves. Polled from Node: a
 * predicate that answers through a promise is not waited for by `waitForFunction`.
 */
export async function lockHeld(page, held = true) {
  await untilLockHolder(page, (holder) => (holder !== null) === held, held ? 'no se tomó' : 'no se soltó');
}

/**
 * Waits until `holder` (a client named by `lockHolder`), typically a tab just closed, no longer
 * holds the browser database. A tab of the app that was refused the database takes it by itself
 * as soon as it is free, so "nobody holds it" may never be seen there.
 */
export async function lockLetGo(page, holder) {
  await untilLockHolder(page, (now) => now !== holder, 'no se soltó');
}

async function untilLockHolder(page, done, failure) {
  const until = Date.now() + ESPERA_MS;
  for (;;) {
    if (done(await lockHolder(page))) return;
    if (Date.now() > until) throw new Error(`el bloqueo de la base de datos ${failure} en ${ESPERA_MS} ms`);
    await page.waitForTimeout(50);
  }
}

/** A same-origin address that is a plain 404: the app does not run while storage is written. */
export const QUIET_PAGE = '/__estado-de-prueba.txt';

let engine;
let migrated;

/** The image of a database that has run every migration, built once per test file. */
async function migratedImage() {
  migrated ??= (async () => {
    engine ??= await initSqlJs();
    const database = new engine.Database();
    try {
      database.run('PRAGMA foreign_keys = ON');
      database.run('CREATE TABLE IF NOT EXISTS _schema_version (version INTEGER PRIMARY KEY);');
      const dir = join(REPO, 'migrations');
      for (const file of readdirSync(dir).filter((f) => /^\d+\.sql$/.test(f)).sort()) {
        database.exec(readFileSync(join(dir, file), 'utf8'));
        database.run('INSERT INTO _schema_version (version) VALUES (?)', [Number(file.slice(0, -4))]);
      }
      return database.export();
    } finally {
      database.close();
    }
  })();
  return migrated;
}

/** Base64 image of a migrated database after `statements` (SQL text, may hold several). */
export async function databaseImage(statements = '') {
  const bytes = await migratedImage();
  const database = new engine.Database(bytes);
  try {
    if (statements) database.exec(statements);
    return Buffer.from(database.export()).toString('base64');
  } finally {
    database.close();
  }
}

/** Reads a stored image (base64) with the engine under Node: the rows of `sql`. */
export async function queryImage(text, sql) {
  engine ??= await initSqlJs();
  const database = new engine.Database(Buffer.from(text, 'base64'));
  try {
    return database.exec(sql)[0]?.values ?? [];
  } finally {
    database.close();
  }
}

/** Local-storage flag of the start page's welcome tour, taken once per device. */
export const TOUR_KEY = 'qelo:tour:completed:v1';

/**
 * Opens a page of `context` on the quiet address of `origin`, writes the image and the given
 * local-storage entries, and returns the page (still on the quiet address). The welcome tour
 * counts as taken, as it would lie over the start page; `tourTaken: false` leaves it to come.
 */
export async function openWithState(context, origin, { image, local = {}, tourTaken = true } = {}) {
  const page = await context.newPage();
  await page.goto(`${origin}${QUIET_PAGE}`);
  const entries = tourTaken ? { [TOUR_KEY]: '1', ...local } : { ...local };
  if (image) entries[DB_IMAGE_KEY] = image;
  await page.evaluate((values) => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, entries);
  return page;
}

/** Local-storage key of the statements the app had not saved yet when it went away. */
const JOURNAL_KEY = 'qelo:db:v1:pendiente';

/**
 * The database the app kept in the page's origin, as base64 of its image (null when it kept
 * nothing): the image saved in IndexedDB (or, by an earlier version, in local storage) with the
 * statements it had not saved yet when it went away replayed, as its next load does. Call it once
 * the app is left (on the quiet page).
 */
export async function storedImage(page) {
  const kept = await page.evaluate(
    async ({ key, journalKey }) => {
      const database = await new Promise((resolve) => {
        const request = indexedDB.open('qelo', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('imagenes');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => resolve(null);
      });
      let image = null;
      let position = 0;
      if (database) {
        const store = database.transaction('imagenes', 'readonly').objectStore('imagenes');
        const read = (name) =>
          new Promise((resolve) => {
            const request = store.get(name);
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => resolve(undefined);
          });
        const [stored, state] = await Promise.all([read(key), read(`${key}:estado`)]);
        database.close();
        // The app keeps the image as a Blob; earlier versions kept the bytes themselves.
        const bytes = stored instanceof Blob ? new Uint8Array(await stored.arrayBuffer()) : stored;
        if (bytes instanceof Uint8Array) {
          let text = '';
          for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
          image = btoa(text);
          position = Number(state?.posicion ?? 0);
        }
      }
      // Statements confirmed since that image: the journal database, then what a page going away
      // left in local storage.
      const diario = await new Promise((resolve) => {
        const request = indexedDB.open('qelo:diario', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('entradas');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => resolve(null);
      });
      let journalEntries = [];
      if (diario) {
        journalEntries = await new Promise((resolve) => {
          const request = diario.transaction('entradas', 'readonly').objectStore('entradas').getAll();
          request.onsuccess = () => resolve(request.result ?? []);
          request.onerror = () => resolve([]);
        });
        diario.close();
      }
      return {
        image,
        position,
        legacy: localStorage.getItem(key),
        journal: localStorage.getItem(journalKey),
        journalEntries,
      };
    },
    { key: DB_IMAGE_KEY, journalKey: JOURNAL_KEY },
  );
  let entries = [];
  try {
    entries = JSON.parse(kept.journal ?? 'null')?.entradas ?? [];
  } catch {
    entries = [];
  }
  const byPosition = new Map();
  for (const entry of [...kept.journalEntries, ...entries]) if (!byPosition.has(entry.n)) byPosition.set(entry.n, entry);
  entries = [...byPosition.values()].sort((a, b) => a.n - b.n);
  const base = kept.image ?? kept.legacy;
  const pending = entries.filter((entry) => entry.n > kept.position);
  if (pending.length === 0) return base;
  engine ??= await initSqlJs();
  // A first start opens the migrated empty database the build ships, and runs no migration: a page
  // that went away before its first image was saved left only the statements it ran on it.
  const shipped = !base && pending[0]?.migrateTo === undefined;
  const database = new engine.Database(base ? Buffer.from(base, 'base64') : shipped ? await migratedImage() : undefined);
  try {
    database.run('PRAGMA foreign_keys = ON');
    let next = kept.position + 1;
    for (const entry of pending) {
      if (entry.n !== next) break;
      next += 1;
      replayEntry(database, entry);
    }
    try {
      database.run('ROLLBACK');
    } catch {
      // No transaction left open.
    }
    return Buffer.from(database.export()).toString('base64');
  } finally {
    database.close();
  }
}

/** Runs one kept statement (or migration step) again, with the clock it had. */
function replayEntry(database, entry) {
  const realNow = Date.now;
  Date.now = () => entry.at;
  try {
    if (entry.migrateTo !== undefined) {
      database.run('CREATE TABLE IF NOT EXISTS _schema_version (version INTEGER PRIMARY KEY);');
      const current = Number(database.exec('SELECT MAX(version) FROM _schema_version')[0]?.values[0]?.[0] ?? 0);
      const dir = join(REPO, 'migrations');
      for (const file of readdirSync(dir).filter((f) => /^\d+\.sql$/.test(f)).sort()) {
        const version = Number(file.slice(0, -4));
        if (version <= current || version > entry.migrateTo) continue;
        database.exec(readFileSync(join(dir, file), 'utf8'));
        database.run('INSERT INTO _schema_version (version) VALUES (?)', [version]);
      }
      return;
    }
    const params = [];
    const sql = entry.sql.replace(/\$(\d+)/g, (_match, digits) => {
      const value = entry.params[Number(digits) - 1] ?? null;
      params.push(typeof value === 'number' && Number.isSafeInteger(value) && (value | 0) !== value ? BigInt(value) : value);
      return '?';
    });
    try {
      database.run(sql, params);
    } catch {
      // It failed the first time too.
    }
  } finally {
    Date.now = realNow;
  }
}
