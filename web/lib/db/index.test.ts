// @vitest-environment jsdom
import { IDBFactory } from 'fake-indexeddb';
import { expect, it, vi } from 'vitest';
import { BrowserDatabase } from './browserDatabase';
import { DbImageStore } from './imageStore';

it('loads one browser database for calls made at the same moment, and stores it in IndexedDB', async () => {
  const idb = new IDBFactory();
  vi.stubGlobal('indexedDB', idb);
  const load = vi.spyOn(BrowserDatabase, 'load');
  const open = vi.spyOn(idb, 'open');
  const { db, IS_DESKTOP } = await import('./index');
  expect(IS_DESKTOP).toBe(false);

  const handles = await Promise.all([db(), db(), db()]);
  expect(new Set(handles).size).toBe(1);
  expect(load).toHaveBeenCalledTimes(1);
  expect(open).toHaveBeenCalledTimes(1);
  expect(await handles[0]?.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 24 }]);
  await vi.waitFor(async () => {
    const stored = await new DbImageStore({ indexedDB: idb }).load();
    expect(new TextDecoder().decode(stored.bytes?.subarray(0, 15))).toBe('SQLite format 3');
  });
  vi.unstubAllGlobals();
});
