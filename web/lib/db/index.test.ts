// @vitest-environment jsdom
import { Blob as NodeBlob } from 'node:buffer';
import { IDBFactory } from 'fake-indexeddb';
import { expect, it, vi } from 'vitest';
import { BrowserDatabase } from './browserDatabase';
import { DbImageStore } from './imageStore';

it('loads one browser database for calls made at the same moment, and stores it in IndexedDB', async () => {
  const idb = new IDBFactory();
  vi.stubGlobal('indexedDB', idb);
  // That IndexedDB copies values with Node's structured clone, which knows Node's Blob.
  vi.stubGlobal('Blob', NodeBlob);
  const load = vi.spyOn(BrowserDatabase, 'load');
  const open = vi.spyOn(idb, 'open');
  const save = DbImageStore.prototype.save;
  let firstSave!: (saving: Promise<void>) => void;
  const saved = new Promise<Promise<void>>((resolve) => (firstSave = resolve));
  vi.spyOn(DbImageStore.prototype, 'save').mockImplementation(function (this: DbImageStore, ...args) {
    const saving = save.apply(this, args);
    firstSave(saving);
    return saving;
  });
  const { db, IS_DESKTOP } = await import('./index');
  expect(IS_DESKTOP).toBe(false);

  const handles = await Promise.all([db(), db(), db()]);
  expect(new Set(handles).size).toBe(1);
  expect(load).toHaveBeenCalledTimes(1);
  expect(open.mock.calls.filter(([name]) => name === 'qelo')).toHaveLength(1);
  expect(await handles[0]?.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 29 }]);
  await (await saved);
  const stored = await new DbImageStore({ indexedDB: idb }).load();
  expect(new TextDecoder().decode(stored.bytes?.subarray(0, 15))).toBe('SQLite format 3');
  vi.unstubAllGlobals();
});
