import { afterEach, describe, expect, it, vi } from 'vitest';
import { SqlBridgeClient, type Invoke } from './sqlBridgeClient';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('SqlBridgeClient', () => {
  it('sends the bridge commands with db, query and values, and reads the execute pair', async () => {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const answers: Record<string, unknown> = {
      'plugin:sql|load': 'sqlite:qelo.db',
      'plugin:sql|select': [{ id: 1 }],
      'plugin:sql|execute': [3, 42],
      'plugin:sql|close': true,
    };
    const invoke: Invoke = async (command, args) => {
      calls.push([command, args]);
      return answers[command];
    };
    const client = await SqlBridgeClient.load('sqlite:qelo.db', invoke);
    expect(await client.select('SELECT id FROM t WHERE a = $1', [undefined])).toEqual([{ id: 1 }]);
    expect(await client.execute('DELETE FROM t')).toEqual({ rowsAffected: 3, lastInsertId: 42 });
    expect(await client.close()).toBe(true);
    expect(calls).toEqual([
      ['plugin:sql|load', { db: 'sqlite:qelo.db' }],
      ['plugin:sql|select', { db: 'sqlite:qelo.db', query: 'SELECT id FROM t WHERE a = $1', values: [null] }],
      ['plugin:sql|execute', { db: 'sqlite:qelo.db', query: 'DELETE FROM t', values: [] }],
      ['plugin:sql|close', { db: 'sqlite:qelo.db' }],
    ]);
  });

  it('rejects with the bridge error text unchanged', async () => {
    const client = await SqlBridgeClient.load('sqlite:qelo.db', async (command) => {
      if (command === 'plugin:sql|load') return 'sqlite:qelo.db';
      throw 'UNIQUE constraint failed: cliente.numero_documento';
    });
    await expect(client.execute('INSERT x')).rejects.toBe('UNIQUE constraint failed: cliente.numero_documento');
  });
});

describe('SqlBridgeClient groups', () => {
  it('sends one execute with the statements, reads answers in order and a failure as the bridge text', async () => {
    const calls: Array<Record<string, unknown>> = [];
    const replies: unknown[] = [
      { results: [[0, 0], [{ n: 2 }], [1, 9]] },
      { results: [[1, 10]], error: 'UNIQUE constraint failed: cliente.numero_documento' },
    ];
    const client = await SqlBridgeClient.load('sqlite:qelo.db', async (command, args) => {
      if (command === 'plugin:sql|load') return 'sqlite:qelo.db';
      calls.push({ command, ...args });
      return replies.shift();
    });
    const statements = [
      { sql: 'BEGIN IMMEDIATE', params: [], rows: false },
      { sql: 'SELECT count(*) AS n FROM t WHERE a = $1', params: [undefined], rows: true },
      { sql: 'INSERT INTO t (a) VALUES ($1)', params: ['x'], rows: false },
    ];
    expect(await client.runGroup(statements)).toEqual({
      answers: [{ rowsAffected: 0, lastInsertId: 0 }, [{ n: 2 }], { rowsAffected: 1, lastInsertId: 9 }],
    });
    expect(await client.runGroup(statements.slice(2).concat(statements.slice(2)))).toEqual({
      answers: [{ rowsAffected: 1, lastInsertId: 10 }],
      failure: { error: 'UNIQUE constraint failed: cliente.numero_documento' },
    });
    expect(calls[0]).toEqual({
      command: 'plugin:sql|execute',
      db: 'sqlite:qelo.db',
      statements: [
        { query: 'BEGIN IMMEDIATE', values: [], rows: false },
        { query: 'SELECT count(*) AS n FROM t WHERE a = $1', values: [null], rows: true },
        { query: 'INSERT INTO t (a) VALUES ($1)', values: ['x'], rows: false },
      ],
    });
  });
});

describe('the data layer inside the desktop window', () => {
  it('sees the host bridge, uses the SQL bridge and never loads the browser engine', async () => {
    const invoke = vi.fn(async (command: string, _args?: Record<string, unknown>) => {
      if (command === 'plugin:sql|load') return 'sqlite:qelo.db';
      if (command === 'plugin:sql|execute') return [1, 7];
      return [{ valor: 'oscuro' }];
    });
    vi.stubGlobal('window', Object.assign(new EventTarget(), { __QELO__: { invoke } }));
    vi.doMock('./browserDatabase', () => {
      throw new Error('the browser engine must not load in the desktop window');
    });
    const layer = await import('./index');
    expect(layer.IS_DESKTOP).toBe(true);
    expect(await layer.getConfig('tema')).toBe('oscuro');
    await layer.setConfig('tema', 'claro');
    expect(invoke.mock.calls.map(([command, args]) => `${command} ${args?.query ?? ''}`.trim())).toEqual([
      'plugin:sql|load',
      'plugin:sql|select SELECT valor FROM configuracion WHERE clave = $1',
      expect.stringMatching(/^plugin:sql\|execute INSERT INTO configuracion/),
    ]);
    expect(invoke.mock.calls[0]).toEqual(['plugin:sql|load', { db: 'sqlite:qelo.db' }]);
    expect(invoke.mock.calls[2]?.[1]).toEqual({
      db: 'sqlite:qelo.db',
      query:
        'INSERT INTO configuracion (clave, valor, updated_at)\nVALUES ($1, $2, CURRENT_TIMESTAMP)\n' +
        'ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor, updated_at = CURRENT_TIMESTAMP',
      values: ['tema', 'claro'],
    });
  });

  it('is a plain browser without the bridge object, and exposes a frozen module object', async () => {
    const layer = await import('./index');
    expect(layer.IS_DESKTOP).toBe(false);
    expect(Object.isFrozen(layer.dbModule)).toBe(true);
    expect(layer.dbModule).toMatchObject({
      DB_WRITE_EVENT: 'qelo:db-write',
      IS_DESKTOP: false,
      db: layer.db,
      getConfig: layer.getConfig,
      setConfig: layer.setConfig,
    });
  });
});
