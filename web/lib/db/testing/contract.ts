// The behaviour every back end of the data layer must show, so the desktop window and the browser
// cannot drift apart. Each back end's test file runs `describeDbContract` with a way to open it.
//
// A back end may hand every case the same database: cases only look at rows they wrote themselves
// (marked with a tag of their own).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createDataLayer,
  DB_WRITE_EVENT,
  TRANSACTION_ENDED_MESSAGE,
  WRITE_EVENT_DELAY_MS,
  type DataLayer,
} from '../dataLayer';
import type { DbBackend, DbHandle } from '../types';

export interface ContractSubject {
  /** A back end over a database that holds the whole schema. */
  open(): Promise<DbBackend>;
}

/** The text of a rejection: the desktop bridge rejects with a text, the browser with an Error. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('se esperaba un rechazo');
}

let tags = 0;
const newTag = () => `${Date.now().toString(36)}${(tags += 1)}${Math.random().toString(36).slice(2, 6)}`;

export function describeDbContract(name: string, subject: ContractSubject): void {
  describe(`data-layer contract: ${name}`, () => {
    let events: EventTarget;
    let written: number;
    let layer: DataLayer;
    let handle: DbHandle;
    let tag: string;

    beforeEach(async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      events = new EventTarget();
      written = 0;
      events.addEventListener(DB_WRITE_EVENT, () => (written += 1));
      layer = createDataLayer({ open: subject.open, eventTarget: () => events });
      handle = await layer.db();
      tag = newTag();
    });

    afterEach(() => {
      vi.useRealTimers();
    });

    /** Inserts a customer carrying this case's tag in its document number; gives its id. */
    async function insertCliente(nombre: string, suffix = nombre, db: DbHandle = handle): Promise<number> {
      const result = await db.execute(
        "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $2)",
        [`${tag}-${suffix}`, nombre],
      );
      return Number(result.lastInsertId);
    }

    /** The same insert issued without waiting for it (a transaction sends it later, with others). */
    function insertClienteSinEsperar(nombre: string, suffix: string, db: DbHandle): void {
      void db.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $2)", [
        `${tag}-${suffix}`,
        nombre,
      ]);
    }

    async function clientesDelCaso(): Promise<string[]> {
      const rows = await handle.select<{ nombre: string }>(
        'SELECT nombre FROM cliente WHERE numero_documento LIKE $1 ORDER BY id',
        [`${tag}-%`],
      );
      return rows.map((row) => row.nombre);
    }

    async function insertFactura(numero: string, db: DbHandle = handle): Promise<number> {
      const result = await db.execute(
        "INSERT INTO factura (numero, consecutivo, fecha) VALUES ($1, 1, '2024-05-01')",
        [`${tag}-${numero}`],
      );
      return Number(result.lastInsertId);
    }

    describe('binding', () => {
      it('gives $n the n-th value wherever it stands', async () => {
        const id = await insertCliente('antes');
        await handle.execute('UPDATE cliente SET nombre = $2 WHERE id = $1', [id, 'x']);
        expect(await clientesDelCaso()).toEqual(['x']);
      });

      it.each([
        ['$1 twice and $3 missing', 'SELECT $1 AS a, $1 AS b, $3 AS c', [7, 'y'], { a: 7, b: 7, c: null }],
        ['$10 is ten, not one', 'SELECT $10 AS diez, $1 AS uno', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], { diez: 10, uno: 1 }],
        ['undefined binds null', 'SELECT $1 AS v, $2 AS w', [undefined, 'w'], { v: null, w: 'w' }],
        [
          'numbers, text and null keep their storage type',
          'SELECT typeof($1) AS entero, typeof($2) AS grande, typeof($3) AS decimal, typeof($4) AS texto, typeof($5) AS nulo',
          [7, 3_000_000_000, 2.5, '12', null],
          { entero: 'integer', grande: 'integer', decimal: 'real', texto: 'text', nulo: 'null' },
        ],
      ])('%s', async (_case, sql, params, expected) => {
        expect(await handle.select(sql, params)).toEqual([expected]);
      });
    });

    describe('rows', () => {
      it('are plain objects keyed by result column names in column order, aliases winning', async () => {
        await layer.setConfig(`${tag}-clave`, 'valor');
        const rows = await handle.select('SELECT valor AS z_valor, clave AS a_clave FROM configuracion WHERE clave = $1', [
          `${tag}-clave`,
        ]);
        expect(rows).toEqual([{ z_valor: 'valor', a_clave: `${tag}-clave` }]);
        expect(Object.keys(rows[0] as object)).toEqual(['z_valor', 'a_clave']);
      });

      it('hold numbers, text and null', async () => {
        const [row] = await handle.select("SELECT 1 AS n, 2.5 AS r, 2.0 AS r_entero, 'ñandú' AS t, NULL AS nada");
        expect(row).toStrictEqual({ n: 1, r: 2.5, r_entero: 2, t: 'ñandú', nada: null });
      });

      it('come in the order the engine gives them; no row is an empty list', async () => {
        await insertCliente('b');
        await insertCliente('a');
        expect(await clientesDelCaso()).toEqual(['b', 'a']);
        expect(await handle.select('SELECT * FROM cliente WHERE numero_documento = $1', [`${tag}-nadie`])).toEqual([]);
      });
    });

    describe('execute', () => {
      it('reports rows affected and the id of the inserted row', async () => {
        const first = await handle.execute(
          "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, 'uno')",
          [`${tag}-1`],
        );
        expect(first.rowsAffected).toBe(1);
        const [stored] = await handle.select<{ id: number }>('SELECT id FROM cliente WHERE numero_documento = $1', [
          `${tag}-1`,
        ]);
        expect(Number(first.lastInsertId)).toBe(stored?.id);

        await insertCliente('dos');
        await insertCliente('tres');
        const like = [`${tag}-%`];
        expect((await handle.execute("UPDATE cliente SET notas = 'n' WHERE numero_documento LIKE $1", like)).rowsAffected).toBe(3);
        expect((await handle.execute("UPDATE cliente SET notas = 'n' WHERE numero_documento = $1", [`${tag}-x`])).rowsAffected).toBe(0);
        expect((await handle.execute('DELETE FROM cliente WHERE numero_documento LIKE $1', like)).rowsAffected).toBe(3);
      });

      it.each([
        ['a unique index', "INSERT INTO factura (numero, consecutivo, fecha) VALUES ($1, 2, '2024-05-02')", 'UNIQUE constraint failed'],
        ['a NOT NULL column', 'INSERT INTO factura (numero, consecutivo) VALUES ($1, 2)', 'NOT NULL constraint failed: factura.fecha'],
        ['a CHECK', "UPDATE factura SET forma_pago = 'trueque' WHERE numero = $1", 'CHECK constraint failed'],
        ['bad SQL', 'INSRT INTO factura VALUES ($1)', 'syntax error'],
      ])('a statement that breaks %s rejects with the engine text, changes nothing and raises no event', async (_case, sql, text) => {
        await insertFactura('F1');
        await vi.advanceTimersByTimeAsync(200);
        written = 0;
        const error = await rejection(handle.execute(sql, [`${tag}-F1`]));
        expect(errorText(error)).toContain(text);
        const rows = await handle.select('SELECT numero, forma_pago FROM factura WHERE numero LIKE $1', [`${tag}-%`]);
        expect(rows).toEqual([{ numero: `${tag}-F1`, forma_pago: 'contado' }]);
        await vi.advanceTimersByTimeAsync(200);
        expect(written).toBe(0);
      });
    });

    describe('foreign keys', () => {
      it('delete an invoice with its lines and refuse a line without its invoice', async () => {
        const factura = await insertFactura('F1');
        for (const descripcion of ['uno', 'dos']) {
          await handle.execute(
            'INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, 1, 10, 10, 10)',
            [factura, descripcion],
          );
        }
        await handle.execute('DELETE FROM factura WHERE id = $1', [factura]);
        expect(await handle.select('SELECT id FROM factura_item WHERE factura_id = $1', [factura])).toEqual([]);

        const error = await rejection(
          handle.execute(
            "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, 'x', 1, 1, 1, 1)",
            [factura],
          ),
        );
        expect(errorText(error)).toContain('FOREIGN KEY constraint failed');
      });

      it('stay unchecked only inside withoutForeignKeys: no cascade there, savepoints undo, enforcement back after', async () => {
        const factura = await insertFactura('F2');
        const linea = (descripcion: string) =>
          handle.execute(
            'INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, 1, 10, 10, 10)',
            [factura, descripcion],
          );
        await linea('queda');
        const lineas = () => handle.select('SELECT descripcion FROM factura_item WHERE factura_id = $1', [factura]);
        const facturas = () => handle.select('SELECT id FROM factura WHERE id = $1', [factura]);

        const error = await rejection(
          layer.withoutForeignKeys(async (h) => {
            await h.execute('SAVEPOINT prueba');
            await h.execute('DELETE FROM factura WHERE id = $1', [factura]);
            throw new Error('a medias');
          }),
        );
        expect(errorText(error)).toBe('a medias');
        expect(await facturas()).toHaveLength(1);
        await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS);
        written = 0;

        const filas = await layer.withoutForeignKeys(async (h) => {
          await h.execute('SAVEPOINT prueba');
          await h.execute('DELETE FROM factura_item WHERE factura_id = $1', [factura]);
          await h.execute('ROLLBACK TO prueba');
          await h.execute('RELEASE prueba');
          await h.execute('SAVEPOINT prueba');
          await h.execute('DELETE FROM factura WHERE id = $1', [factura]);
          await h.execute('RELEASE prueba');
          return h.select<{ foreign_keys: number }>('PRAGMA foreign_keys');
        });
        expect(filas).toEqual([{ foreign_keys: 0 }]);
        expect(await facturas()).toEqual([]);
        expect(await lineas()).toEqual([{ descripcion: 'queda' }]);
        await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS);
        expect(written).toBe(1);

        expect(await handle.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
        expect(errorText(await rejection(linea('huérfana')))).toContain('FOREIGN KEY constraint failed');
        await handle.execute('DELETE FROM factura_item WHERE factura_id = $1', [factura]);
      });

      it('inside withoutForeignKeys take many statements in one call: each answered, the first failure ends the call as its answer', async () => {
        const cliente = (suffix: string, nombre: string | null) => ({
          sql: "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, $2)",
          params: [`${tag}-${suffix}`, nombre],
          rows: false,
        });
        const { bien, mal, leidos } = await layer.withoutForeignKeys(async (h) => {
          await h.execute('SAVEPOINT grupo');
          const bien = await h.runGroup([cliente('1', 'Uno'), cliente('2', 'Dos')]);
          const mal = await h.runGroup([cliente('3', 'Tres'), cliente('4', null), cliente('5', 'Cinco')]);
          // The failure is the call's answer: the session goes on.
          const leidos = await h.runGroup([
            { sql: 'SELECT nombre FROM cliente WHERE numero_documento LIKE $1 ORDER BY id', params: [`${tag}-%`], rows: true },
          ]);
          await h.execute('RELEASE grupo');
          return { bien, mal, leidos };
        });
        expect(bien.failure).toBeUndefined();
        expect(bien.answers.map((a) => (a as { rowsAffected: number }).rowsAffected)).toEqual([1, 1]);
        const ids = bien.answers.map((a) => Number((a as { lastInsertId: number }).lastInsertId));
        expect(ids[1]).toBe(ids[0] + 1);
        expect(mal.answers).toHaveLength(1);
        expect(errorText(mal.failure?.error)).toContain('NOT NULL');
        expect(leidos.answers).toEqual([[{ nombre: 'Uno' }, { nombre: 'Dos' }, { nombre: 'Tres' }]]);
        expect(await clientesDelCaso()).toEqual(['Uno', 'Dos', 'Tres']);
        await vi.advanceTimersByTimeAsync(WRITE_EVENT_DELAY_MS);
        expect(written).toBe(1);
      });
    });

    describe('settings', () => {
      it('read null for a missing key and the empty text for an empty value', async () => {
        expect(await layer.getConfig(`${tag}-nada`)).toBeNull();
        await layer.setConfig(`${tag}-vacia`, '');
        expect(await layer.getConfig(`${tag}-vacia`)).toBe('');
        await handle.execute('INSERT INTO configuracion (clave, valor) VALUES ($1, NULL)', [`${tag}-nula`]);
        expect(await layer.getConfig(`${tag}-nula`)).toBeNull();
      });

      it('are inserted with a timestamp and replaced in place', async () => {
        const clave = `${tag}-clave`;
        await layer.setConfig(clave, 'uno');
        const [first] = await handle.select<{ rid: number; updated_at: string }>(
          'SELECT rowid AS rid, updated_at FROM configuracion WHERE clave = $1',
          [clave],
        );
        expect(first?.updated_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
        await handle.execute("UPDATE configuracion SET updated_at = '2000-01-01 00:00:00' WHERE clave = $1", [clave]);
        await layer.setConfig(clave, 'dos');
        const rows = await handle.select<{ rid: number; valor: string; updated_at: string }>(
          'SELECT rowid AS rid, valor, updated_at FROM configuracion WHERE clave = $1',
          [clave],
        );
        expect(rows).toHaveLength(1);
        expect(rows[0]?.rid).toBe(first?.rid);
        expect(rows[0]?.valor).toBe('dos');
        expect(rows[0]?.updated_at).not.toBe('2000-01-01 00:00:00');
      });
    });

    describe('write event', () => {
      it('comes once, 120 ms after the first write of a burst; a later write arms another', async () => {
        for (let i = 0; i < 5; i += 1) {
          await insertCliente(`c${i}`);
          await vi.advanceTimersByTimeAsync(20);
        }
        expect(written).toBe(0);
        await vi.advanceTimersByTimeAsync(19);
        expect(written).toBe(0);
        await vi.advanceTimersByTimeAsync(1);
        expect(written).toBe(1);

        await vi.advanceTimersByTimeAsync(10);
        await insertCliente('c5');
        await vi.advanceTimersByTimeAsync(119);
        expect(written).toBe(1);
        await vi.advanceTimersByTimeAsync(1);
        expect(written).toBe(2);
      });

      it('never follows a select', async () => {
        await handle.select('SELECT count(*) AS n FROM cliente');
        await vi.advanceTimersByTimeAsync(500);
        expect(written).toBe(0);
      });
    });

    describe('transaction', () => {
      it('of three inserts whose third breaks a constraint leaves none and rejects with the engine text', async () => {
        const error = await rejection(
          layer.transaction(async (tx) => {
            await insertCliente('uno', 'uno', tx);
            await insertCliente('dos', 'dos', tx);
            await insertCliente('tres', 'uno', tx);
          }),
        );
        expect(errorText(error)).toContain('UNIQUE constraint failed');
        expect(await clientesDelCaso()).toEqual([]);
        await vi.advanceTimersByTimeAsync(500);
        expect(written).toBe(0);
      });

      it('commits every row, gives back what the function returned and raises exactly one write event', async () => {
        const value = await layer.transaction(async (tx) => {
          await insertCliente('uno', 'uno', tx);
          await insertCliente('dos', 'dos', tx);
          return (await tx.select<{ n: number }>('SELECT count(*) AS n FROM cliente WHERE numero_documento LIKE $1', [`${tag}-%`]))[0]?.n;
        });
        expect(value).toBe(2);
        expect(await clientesDelCaso()).toEqual(['uno', 'dos']);
        await vi.advanceTimersByTimeAsync(500);
        expect(written).toBe(1);
      });

      it('hands the caller the very error the function threw', async () => {
        const thrown = new Error('No hay caja abierta');
        const error = await rejection(
          layer.transaction(async (tx) => {
            await insertCliente('uno', 'uno', tx);
            throw thrown;
          }),
        );
        expect(error).toBe(thrown);
        expect(await clientesDelCaso()).toEqual([]);
      });

      it('is rolled back when a statement failed even though the function caught its error', async () => {
        const error = await rejection(
          layer.transaction(async (tx) => {
            await insertCliente('uno', 'uno', tx);
            await insertCliente('otro', 'uno', tx).catch(() => undefined);
            return 'listo';
          }),
        );
        expect(errorText(error)).toContain('UNIQUE constraint failed');
        expect(await clientesDelCaso()).toEqual([]);
      });

      it('makes other calls wait; they then see all of a commit or none of a rollback', async () => {
        const order: string[] = [];
        let resume!: () => void;
        const paused = new Promise<void>((resolve) => (resume = resolve));
        let firstInserted!: () => void;
        const inserted = new Promise<void>((resolve) => (firstInserted = resolve));

        const committed = layer
          .transaction(async (tx) => {
            await insertCliente('uno', 'uno', tx);
            firstInserted();
            await paused;
            await insertCliente('dos', 'dos', tx);
            order.push('transaction');
          });
        await inserted;
        const seen = clientesDelCaso().then((names) => {
          order.push('select');
          return names;
        });
        const write = insertCliente('fuera').then(() => order.push('write'));
        resume();
        expect(await seen).toEqual(['uno', 'dos']);
        await Promise.all([committed, write]);
        expect(order[0]).toBe('transaction');
        expect(await clientesDelCaso()).toEqual(['uno', 'dos', 'fuera']);

        let resumeFailing!: () => void;
        const pausedFailing = new Promise<void>((resolve) => (resumeFailing = resolve));
        let failingInserted!: () => void;
        const insertedFailing = new Promise<void>((resolve) => (failingInserted = resolve));
        const failed = rejection(
          layer.transaction(async (tx) => {
            await insertCliente('tres', 'tres', tx);
            failingInserted();
            await pausedFailing;
            throw new Error('cancelada');
          }),
        );
        await insertedFailing;
        const seenAfterRollback = clientesDelCaso();
        resumeFailing();
        expect(await seenAfterRollback).toEqual(['uno', 'dos', 'fuera']);
        expect(errorText(await failed)).toBe('cancelada');
      });

      it('lets a call already under way finish outside it', async () => {
        const outside = insertCliente('fuera');
        await rejection(
          layer.transaction(async (tx) => {
            await insertCliente('dentro', 'dentro', tx);
            throw new Error('cancelada');
          }),
        );
        await outside;
        expect(await clientesDelCaso()).toEqual(['fuera']);
      });

      it('runs one after another when started together', async () => {
        await Promise.all([
          layer.transaction(async (tx) => {
            await insertCliente('a1', 'a1', tx);
            await insertCliente('a2', 'a2', tx);
          }),
          layer.transaction(async (tx) => {
            await insertCliente('b1', 'b1', tx);
            await insertCliente('b2', 'b2', tx);
          }),
        ]);
        expect(await clientesDelCaso()).toEqual(['a1', 'a2', 'b1', 'b2']);
      });

      it('runs statements nobody awaited in call order, before a later read and with the commit; awaited answers come back in order', async () => {
        const value = await layer.transaction(async (tx) => {
          insertClienteSinEsperar('uno', 'uno', tx);
          const [antes, dos] = await Promise.all([
            tx.select<{ n: number }>('SELECT count(*) AS n FROM cliente WHERE numero_documento LIKE $1', [`${tag}-%`]),
            insertCliente('dos', 'dos', tx),
            tx.execute('SELECT 1'),
          ]);
          void tx.execute('UPDATE cliente SET nombre = $2 WHERE id = $1', [dos, 'dos bis']);
          insertClienteSinEsperar('tres', 'tres', tx);
          return { antes: antes[0]?.n, dos };
        });
        expect(value.antes).toBe(1);
        const [dos] = await handle.select<{ id: number }>('SELECT id FROM cliente WHERE numero_documento = $1', [`${tag}-dos`]);
        expect(value.dos).toBe(dos?.id);
        expect(await clientesDelCaso()).toEqual(['uno', 'dos bis', 'tres']);
        await vi.advanceTimersByTimeAsync(500);
        expect(written).toBe(1);
      });

      it('whose unawaited middle statement fails leaves no row, rejects with the engine text and its later statements with it', async () => {
        const later: unknown[] = [];
        const error = await rejection(
          layer.transaction(async (tx) => {
            insertClienteSinEsperar('uno', 'uno', tx);
            insertClienteSinEsperar('repetido', 'uno', tx);
            insertClienteSinEsperar('tres', 'tres', tx);
            await tx.select('SELECT 1').catch((e: unknown) => later.push(e));
          }),
        );
        expect(errorText(error)).toContain('UNIQUE constraint failed');
        expect(later.map(errorText)).toEqual([errorText(error)]);
        expect(await clientesDelCaso()).toEqual([]);
        await vi.advanceTimersByTimeAsync(500);
        expect(written).toBe(0);
        // The connection is clean afterwards: the next transaction commits.
        await layer.transaction((tx) => insertCliente('después', 'después', tx));
        expect(await clientesDelCaso()).toEqual(['después']);
      });

      it("gives the answer of a statement the function did not await once the transaction resolved, as committed", async () => {
        const { uno } = await layer.transaction(async (tx) => {
          const uno = tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, 'uno')", [
            `${tag}-uno`,
          ]);
          insertClienteSinEsperar('dos', 'dos', tx);
          return { uno };
        });
        const [fila] = await handle.select<{ id: number }>('SELECT id FROM cliente WHERE numero_documento = $1', [`${tag}-uno`]);
        expect(Number((await uno).lastInsertId)).toBe(fila?.id);
        expect(await clientesDelCaso()).toEqual(['uno', 'dos']);
      });

      it('waits for statements the function started without awaiting, and refuses its handle afterwards', async () => {
        const kept: DbHandle[] = [];
        await layer.transaction((tx) => {
          kept.push(tx);
          void insertCliente('suelto', 'suelto', tx);
        });
        expect(await clientesDelCaso()).toEqual(['suelto']);
        const error = await rejection(insertCliente('tarde', 'tarde', kept[0]));
        expect(errorText(error)).toBe(TRANSACTION_ENDED_MESSAGE);
        expect(await clientesDelCaso()).toEqual(['suelto']);
      });
    });
  });
}
