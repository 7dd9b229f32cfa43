// @vitest-environment jsdom
import { expect, it, vi } from 'vitest';
import { BrowserDatabase } from './browserDatabase';
import { DB_IMAGE_KEY } from './imageStore';

it('loads one browser database for calls made at the same moment, and stores it', async () => {
  const load = vi.spyOn(BrowserDatabase, 'load');
  const getItem = vi.spyOn(Storage.prototype, 'getItem');
  const { db, IS_DESKTOP } = await import('./index');
  expect(IS_DESKTOP).toBe(false);

  const handles = await Promise.all([db(), db(), db()]);
  expect(new Set(handles).size).toBe(1);
  expect(load).toHaveBeenCalledTimes(1);
  expect(getItem.mock.calls.filter(([key]) => key === DB_IMAGE_KEY)).toHaveLength(1);
  expect(await handles[0]?.select('SELECT count(*) AS n FROM _schema_version')).toEqual([{ n: 24 }]);
  await vi.waitFor(() => expect(localStorage.getItem(DB_IMAGE_KEY)).toMatch(/^U1FMaXRlIGZvcm1hdCAz/));
});
