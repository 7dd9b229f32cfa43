import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BROWSER_MIGRATIONS } from './migrations';

const root = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));
const sha384 = (bytes: Uint8Array | string) => createHash('sha384').update(bytes).digest('hex');

describe('BROWSER_MIGRATIONS', () => {
  const files = readdirSync(root('migrations')).filter((name) => name.endsWith('.sql')).sort();

  it('hold every migration file in version order', () => {
    expect(files).toHaveLength(24);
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
