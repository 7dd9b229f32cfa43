import { describe, expect, it } from 'vitest';
import { compile } from './browserDatabase';

describe('compile', () => {
  it.each([
    ['$2, $1, $2 by occurrence', 'UPDATE t SET a = $2, b = $1 WHERE c = $2', [5, 'x'], 'UPDATE t SET a = ?, b = ? WHERE c = ?', ['x', 5, 'x']],
    ['$3 missing binds null', 'SELECT $1, $3', [1, 2], 'SELECT ?, ?', [1, null]],
    ['$10 is the tenth value', 'SELECT $10, $1', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 'SELECT ?, ?', [10, 1]],
    ['undefined binds null', 'SELECT $1', [undefined], 'SELECT ?', [null]],
    ['no placeholders', 'SELECT 1', [9], 'SELECT 1', []],
    ['a $ without digits stays', "SELECT '$' || $1", ['a'], "SELECT '$' || ?", ['a']],
  ])('%s', (_case, sql, params, expectedSql, expectedParams) => {
    expect(compile(sql, params)).toEqual({ sql: expectedSql, params: expectedParams });
  });
});
