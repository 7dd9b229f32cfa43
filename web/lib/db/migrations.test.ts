import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { buildEmptyImage } from './emptyImage.build';
import { EngineDatabase } from './engineCore';
import { BROWSER_MIGRATIONS } from './migrations';
import { testEngine } from './testing';

const root = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));
const sha384 = (bytes: Uint8Array | string) => createHash('sha384').update(bytes).digest('hex');

describe('BROWSER_MIGRATIONS', () => {
  const files = readdirSync(root('migrations')).filter((name) => name.endsWith('.sql')).sort();

  it('hold every migration file in version order', () => {
    expect(files).toHaveLength(29);
    expect(BROWSER_MIGRATIONS.map((m) => m.version)).toEqual(files.map((_name, index) => index + 1));
  });

  it('carry the bytes of the files, CR LF line ends included', () => {
    const golden = new Map(
      readFileSync(root('tests/fixtures/migrations.sha384'), 'utf8')
        .trim()
        .split('\n')
        .map((line) => line.split(/\s+/))
        .map(([hash, name]) => [name, hash]),
    );
    BROWSER_MIGRATIONS.forEach((migration, index) => {
      const name = files[index] as string;
      const fromText = sha384(new TextEncoder().encode(migration.sql));
      expect(fromText, name).toBe(sha384(readFileSync(root(`migrations/${name}`))));
      expect(fromText, name).toBe(golden.get(name));
    });
    expect(BROWSER_MIGRATIONS[0]?.sql).toContain('\r\n');
    expect(BROWSER_MIGRATIONS[6]?.sql).not.toContain('\r');
  });
});

describe('the migrated empty database the build ships', () => {
  it('is what running the migrations in the browser makes: the same schema, every version recorded', async () => {
    const { bytes, version } = await buildEmptyImage(root('migrations'));
    const engine = await testEngine();
    const shipped = EngineDatabase.open(engine, bytes);
    const migrated = EngineDatabase.open(engine, null);
    try {
      migrated.runMigrations(BROWSER_MIGRATIONS);
      const schema = (database: EngineDatabase) =>
        database.select('SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name').rows;
      const versions = (database: EngineDatabase) => database.select('SELECT version FROM _schema_version ORDER BY version').rows;
      expect(schema(shipped)).toEqual(schema(migrated));
      expect(versions(shipped)).toEqual(versions(migrated));
      expect(version).toBe(BROWSER_MIGRATIONS.at(-1)?.version);
      // The seeded rows too (the administrator, the VAT rates...).
      const usuarios = 'SELECT id, email, nombre, rol, activo FROM usuario ORDER BY id';
      expect(shipped.select(usuarios).rows).toEqual(migrated.select(usuarios).rows);
      // Opened in the browser, it runs no migration again.
      expect(shipped.runMigrations(BROWSER_MIGRATIONS)).toBe(false);
    } finally {
      shipped.close();
      migrated.close();
    }
  });
});

describe('the units sold per product', () => {
  it('are counted, when the migration runs, from the lines an existing database already holds', async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, null);
    try {
      database.runMigrations(BROWSER_MIGRATIONS.filter((m) => m.version < 25));
      database.execute(
        "INSERT INTO producto (id, nombre, tipo, precio_venta) VALUES (1, 'Café', 'producto', 3000), (2, 'Pan', 'producto', 1000), (3, 'Té', 'producto', 2000)",
      );
      database.execute("INSERT INTO factura (id, numero, consecutivo, fecha) VALUES (1, 'F1', 1, '2024-05-01'), (2, 'F2', 2, '2024-05-01')");
      database.execute(
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES
           (1, 1, 'Café', 2, 1, 1, 1), (1, 2, 'Pan', 5, 1, 1, 1), (2, 1, 'Café', 1.5, 1, 1, 1), (2, NULL, 'Suelto', 9, 1, 1, 1)`,
      );
      database.runMigrations(BROWSER_MIGRATIONS);
      expect(database.select('SELECT producto_id, cantidad, lineas FROM producto_vendido ORDER BY producto_id').rows).toEqual([
        { producto_id: 1, cantidad: 3.5, lineas: 2 },
        { producto_id: 2, cantidad: 5, lineas: 1 },
      ]);
      // And kept in step from then on.
      database.execute("INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES (2, 3, 'Té', 1, 1, 1, 1)");
      database.execute('DELETE FROM factura WHERE id = 1');
      expect(database.select('SELECT producto_id, cantidad, lineas FROM producto_vendido ORDER BY producto_id').rows).toEqual([
        { producto_id: 1, cantidad: 1.5, lineas: 1 },
        { producto_id: 2, cantidad: 0, lineas: 0 },
        { producto_id: 3, cantidad: 1, lineas: 1 },
      ]);
    } finally {
      database.close();
    }
  });
});

describe('the indexes of the invoice list', () => {
  it('are built over the invoices and orders a database already holds, which stay as they were', async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, null);
    try {
      database.runMigrations(BROWSER_MIGRATIONS.filter((m) => m.version < 27));
      database.execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (1, '900', 'A', 'comun'), (2, '800', 'B', 'simple')");
      database.execute(
        `INSERT INTO factura (id, numero, consecutivo, fecha, empresa_id, estado_dian, forma_pago, total) VALUES
           (1, 'F1', 1, '2024-05-01', 1, 'aceptada', 'contado', 1000), (2, 'F2', 2, '2024-05-02', 1, 'anulada', 'credito', 250.5),
           (3, 'F3', 3, '2024-05-02', 2, 'pendiente', 'credito', 70), (4, 'F4', 4, '2024-05-03', 1, 'borrador', 'credito', 30)`,
      );
      database.execute(
        `INSERT INTO orden (id, empresa_id, tipo, estado, factura_id) VALUES
           (1, 1, 'mesa', 'cerrada', 1), (2, 1, 'domicilio', 'cerrada', 1), (3, 1, 'llevar', 'abierta', NULL), (4, 2, 'mesa', 'cerrada', 3)`,
      );
      const filas = () => ({
        facturas: database.select('SELECT * FROM factura ORDER BY id').rows,
        ordenes: database.select('SELECT * FROM orden ORDER BY id').rows,
      });
      const antes = filas();

      expect(database.runMigrations(BROWSER_MIGRATIONS)).toBe(true);
      expect(filas()).toEqual(antes);
      expect(database.select('PRAGMA integrity_check').rows).toEqual([{ integrity_check: 'ok' }]);
      expect(database.select('PRAGMA foreign_key_check').rows).toEqual([]);
      const columnas = (indice: string) =>
        database.select(`SELECT name FROM pragma_index_info('${indice}') ORDER BY seqno`).rows.map((r) => r.name);
      expect(columnas('idx_factura_cifras')).toEqual(['empresa_id', 'estado_dian', 'forma_pago', 'total']);
      expect(columnas('idx_orden_factura')).toEqual(['factura_id']);
      // Both indexes hold every row: a walk through each finds what the table holds.
      expect(database.select('SELECT empresa_id, estado_dian, forma_pago, total FROM factura INDEXED BY idx_factura_cifras WHERE empresa_id > 0').rows).toEqual([
        { empresa_id: 1, estado_dian: 'aceptada', forma_pago: 'contado', total: 1000 },
        { empresa_id: 1, estado_dian: 'anulada', forma_pago: 'credito', total: 250.5 },
        { empresa_id: 1, estado_dian: 'borrador', forma_pago: 'credito', total: 30 },
        { empresa_id: 2, estado_dian: 'pendiente', forma_pago: 'credito', total: 70 },
      ]);
      expect(database.select('SELECT id FROM orden INDEXED BY idx_orden_factura WHERE factura_id = 1 ORDER BY id').rows).toEqual([{ id: 1 }, { id: 2 }]);
      // Run again on a database that has them, nothing more is done.
      expect(database.runMigrations(BROWSER_MIGRATIONS)).toBe(false);
    } finally {
      database.close();
    }
  });
});

describe('the index of the customers list', () => {
  it('is built over the invoices a database already holds, which stay as they were', async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, null);
    try {
      database.runMigrations(BROWSER_MIGRATIONS.filter((m) => m.version < 28));
      database.execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (1, '900', 'A', 'comun')");
      database.execute("INSERT INTO cliente (id, empresa_id, tipo_documento, numero_documento, nombre) VALUES (1, 1, 'CC', '1', 'Ana'), (2, 1, 'CC', '2', 'Beto')");
      database.execute(
        `INSERT INTO factura (id, numero, consecutivo, fecha, empresa_id, cliente_id, estado_dian, forma_pago, total) VALUES
           (1, 'F1', 1, '2024-05-01 10:00:00', 1, 1, 'aceptada', 'contado', 1000), (2, 'F2', 2, '2024-05-02 10:00:00', 1, 1, 'anulada', 'credito', 250.5),
           (3, 'F3', 3, '2024-05-02 11:00:00', 1, NULL, 'pendiente', 'credito', 70), (4, 'F4', 4, '2024-05-03 12:00:00', 1, 2, 'borrador', 'credito', 30)`,
      );
      const filas = () => database.select('SELECT * FROM factura ORDER BY id').rows;
      const antes = filas();

      expect(database.runMigrations(BROWSER_MIGRATIONS)).toBe(true);
      expect(filas()).toEqual(antes);
      expect(database.select('PRAGMA integrity_check').rows).toEqual([{ integrity_check: 'ok' }]);
      expect(database.select("SELECT name FROM pragma_index_info('idx_factura_cliente_cifras') ORDER BY seqno").rows.map((r) => r.name)).toEqual([
        'cliente_id',
        'estado_dian',
        'total',
        'fecha',
      ]);
      // The index holds every invoice: a walk through it finds what the table holds.
      expect(
        database.select('SELECT cliente_id, estado_dian, total, fecha FROM factura INDEXED BY idx_factura_cliente_cifras WHERE cliente_id > 0').rows,
      ).toEqual([
        { cliente_id: 1, estado_dian: 'aceptada', total: 1000, fecha: '2024-05-01 10:00:00' },
        { cliente_id: 1, estado_dian: 'anulada', total: 250.5, fecha: '2024-05-02 10:00:00' },
        { cliente_id: 2, estado_dian: 'borrador', total: 30, fecha: '2024-05-03 12:00:00' },
      ]);
      expect(database.runMigrations(BROWSER_MIGRATIONS)).toBe(false);
    } finally {
      database.close();
    }
  });
});

describe('the copy each row shared with the cloud had', () => {
  it('is kept, over rows a database already holds, from their first change after they were up to date', async () => {
    const engine = await testEngine();
    const database = EngineDatabase.open(engine, null);
    try {
      database.runMigrations(BROWSER_MIGRATIONS.filter((m) => m.version < 29));
      database.execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (1, '900', 'A', 'comun')");
      database.execute(
        "INSERT INTO producto (id, empresa_id, codigo, nombre, tipo, precio_venta, cloud_synced) VALUES (1, 1, 'P1', 'Café', 'producto', 1000, 1), (2, 1, 'P2', 'Pan', 'producto', 500, 0)",
      );
      const antes = database.select('SELECT * FROM producto ORDER BY id').rows;

      expect(database.runMigrations(BROWSER_MIGRATIONS)).toBe(true);
      expect(database.select('SELECT * FROM producto ORDER BY id').rows).toEqual(antes);
      const copias = () =>
        database
          .select(
            `SELECT tabla, fila_id, (SELECT json_group_object(columna, valor) FROM nube_base_valor v WHERE v.tabla = b.tabla AND v.fila_id = b.fila_id) AS valores
               FROM nube_base b ORDER BY fila_id`,
          )
          .rows.map((r) => ({ ...r, valores: JSON.parse(String(r.valores)) as unknown }));
      expect(copias()).toEqual([]);

      // Up to date, then changed: the row as it was is kept; a row that was waiting already keeps none.
      database.execute("UPDATE producto SET precio_venta = 3000, cloud_synced = 0 WHERE id IN (1, 2)");
      database.execute("UPDATE producto SET nombre = 'Café 2', cloud_synced = 0 WHERE id = 1");
      expect(copias()).toEqual([
        { tabla: 'producto', fila_id: 1, valores: { codigo: 'P1', nombre: 'Café', tipo: 'producto', precio_venta: 1000, costo: 0, stock: 0, activo: 1 } },
      ]);
      // Up to date again, or gone: the copy goes.
      database.execute('UPDATE producto SET cloud_synced = 1 WHERE id = 1');
      expect(copias()).toEqual([]);
      database.execute('UPDATE producto SET cloud_synced = 0 WHERE id = 1');
      database.execute('DELETE FROM producto WHERE id = 1');
      expect(copias()).toEqual([]);
      expect(database.select('SELECT count(*) AS n FROM nube_base_valor').rows).toEqual([{ n: 0 }]);
      expect(database.select('PRAGMA integrity_check').rows).toEqual([{ integrity_check: 'ok' }]);
      expect(database.runMigrations(BROWSER_MIGRATIONS)).toBe(false);
    } finally {
      database.close();
    }
  });
});
