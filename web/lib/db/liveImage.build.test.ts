import { describe, expect, it } from 'vitest';
import { EngineDatabase } from './engineCore';
import { withLiveImage } from './liveImage.build';
import { migratedImage, testEngine } from './testing';

describe('the live image of the engine', () => {
  it('is, between statements, a database holding every committed write and none of an open transaction', async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, await migratedImage());
    const copy = (bytes: Uint8Array) => EngineDatabase.open(engine, bytes.slice());
    try {
      const live = database.liveImage();
      expect(live).not.toBeNull();
      database.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Ana')");
      database.execute('BEGIN');
      database.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'Bea')");
      const during = copy((live?.bytes() as Uint8Array).subarray(0, live?.size()));
      expect(database.idle()).toBe(false);
      database.execute('COMMIT');
      expect(database.idle()).toBe(true);
      const after = copy((live?.bytes() as Uint8Array).subarray(0, live?.size()));
      try {
        expect(during.select('SELECT nombre FROM cliente ORDER BY id').rows).toEqual([{ nombre: 'Ana' }]);
        expect(after.select('SELECT nombre FROM cliente ORDER BY id').rows).toEqual([{ nombre: 'Ana' }, { nombre: 'Bea' }]);
        expect(after.select('PRAGMA integrity_check').rows).toEqual([{ integrity_check: 'ok' }]);
      } finally {
        during.close();
        after.close();
      }
    } finally {
      database.close();
    }
  });

  it('cannot be added to an engine of another shape: the build stops and says why', () => {
    expect(() => withLiveImage('var Module = {}; Module.Database = function () {};')).toThrow(
      'sql.js no tiene la forma esperada',
    );
  });
});
