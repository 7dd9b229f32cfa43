import { describe, expect, it } from 'vitest';
import { statementKind } from './engineCore';

describe('the kind of a statement', () => {
  it.each([
    ['BEGIN IMMEDIATE', 'control'],
    ['  commit', 'control'],
    ['END TRANSACTION', 'control'],
    ['ROLLBACK TO SAVEPOINT a', 'control'],
    ['SAVEPOINT a', 'control'],
    ['RELEASE a', 'control'],
    ['SELECT * FROM cliente', 'read'],
    ['-- lista\nSELECT 1', 'read'],
    ["SELECT 'DELETE FROM cliente'", 'read'],
    ['WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) SELECT n FROM t', 'read'],
    ['WITH x AS (SELECT id FROM cliente) DELETE FROM cliente WHERE id IN (SELECT id FROM x)', 'change'],
    ['WITH x AS (SELECT 1) UPDATE cliente SET nombre = 1 RETURNING id', 'change'],
    ['PRAGMA foreign_keys', 'read'],
    ['PRAGMA table_info(cliente)', 'read'],
    ['PRAGMA main.foreign_key_check', 'read'],
    ['PRAGMA foreign_keys = OFF', 'change'],
    ['PRAGMA user_version(3)', 'change'],
    ['PRAGMA optimize', 'change'],
    ['INSERT INTO cliente (nombre) VALUES (1) RETURNING id', 'change'],
    ["UPDATE cliente SET nombre = 'SELECT'", 'change'],
    ['CREATE TABLE nota (texto TEXT)', 'change'],
    ['DROP INDEX x', 'change'],
    ['VACUUM', 'change'],
    ['', 'change'],
  ] as const)('%j is %s', (sql, kind) => {
    expect(statementKind(sql)).toBe(kind);
  });
});
