// Builds, with sql.js under Node, the browser database a first start would make: a new database
// that has run every migration of migrations/, recorded in `_schema_version` as the browser does.
// The build ships it (vite.config.ts), so a first start opens it instead of running the migrations
// in the page; the migrations stay the source: the image is made from them at every build, a test
// checks it against them, and the browser runs any migration the image lacks.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import initSqlJs from 'sql.js';

/** The migration files of `folder` (`NNN.sql`), in version order, byte for byte. */
export function migrationFiles(folder: string): Array<{ version: number; sql: string }> {
  return readdirSync(folder)
    .filter((name) => /^\d+\.sql$/.test(name))
    .map((name) => ({ version: Number(name.slice(0, -4)), sql: readFileSync(join(folder, name), 'utf8') }))
    .sort((a, b) => a.version - b.version);
}

/** The image of a new database migrated with the files of `folder`, and its highest version. */
export async function buildEmptyImage(folder: string): Promise<{ bytes: Uint8Array; version: number }> {
  const wasm = readFileSync(createRequire(import.meta.url).resolve('sql.js/dist/sql-wasm.wasm'));
  const SQL = await initSqlJs({ wasmBinary: new Uint8Array(wasm).buffer });
  const database = new SQL.Database();
  try {
    // As EngineDatabase.runMigrations does it.
    database.run('CREATE TABLE IF NOT EXISTS _schema_version (version INTEGER PRIMARY KEY);');
    let version = 0;
    for (const migration of migrationFiles(folder)) {
      database.exec(migration.sql);
      database.run('INSERT INTO _schema_version (version) VALUES (?)', [migration.version]);
      version = migration.version;
    }
    return { bytes: database.export(), version };
  } finally {
    database.close();
  }
}
