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

  it('has room to grow once opened: the first writes past its end neither move it nor lose a byte', async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, await migratedImage());
    try {
      const live = database.liveImage() as NonNullable<ReturnType<EngineDatabase['liveImage']>>;
      const opened = live.size();
      const storage = live.bytes();
      database.execute('BEGIN');
      for (let i = 0; i < 8; i += 1) {
        database.execute('INSERT INTO configuracion (clave, valor) VALUES ($1, $2)', [`nota_${i}`, String(i).repeat(4000)]);
      }
      database.execute('COMMIT');
      expect(live.size()).toBeGreaterThan(opened);
      // Moving the file would copy every byte of it, in the middle of a sale.
      expect(live.bytes()).toBe(storage);
      const copia = EngineDatabase.open(engine, live.bytes().slice(0, live.size()));
      try {
        expect(copia.select("SELECT COUNT(*) AS n, SUM(LENGTH(valor)) AS largo FROM configuracion WHERE clave LIKE 'nota_%'").rows).toEqual([
          { n: 8, largo: 32000 },
        ]);
        expect(copia.select('PRAGMA integrity_check').rows).toEqual([{ integrity_check: 'ok' }]);
      } finally {
        copia.close();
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
