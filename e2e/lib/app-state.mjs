// A stored state for the built web application in the browser: a database image made under Node
// the way the page makes its own (every migration of migrations/, then the test's statements),
// written into the origin's local storage before the app starts.
//
//   const image = await databaseImage("INSERT INTO usuario (email, nombre, rol) VALUES ('c@x.co', 'Caja', 'cajero')");
//   const page = await openWithState(context, site.url, { image, local: { qelo_sesion_usuario: '2' } });
//   await page.goto(`${site.url}/ajustes`);
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import initSqlJs from 'sql.js';
import { REPO } from './browser.mjs';

export const DB_IMAGE_KEY = 'qelo:db:v1';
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
