// The cloud schema in a real PostgreSQL: it loads, and its access rules give each role what the
// application expects. The server is started by the test in a folder of its own, listening only
// on a Unix socket there, and removed at the end.
import { execFileSync, spawnSync } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const ESQUEMA = resolve(__dirname, '../../../cloud/schema.sql');

// What a Supabase project provides before the schema runs: the two API roles, the accounts table
// and `auth.uid()`, which reads the caller's id from the request's token claims.
const PLATAFORMA = `
create role anon nologin;
create role authenticated nologin;
create schema auth;
create table auth.users (id uuid primary key, email text, raw_user_meta_data jsonb not null default '{}');
create function auth.uid() returns uuid language sql stable
  as $$ select nullif(current_setting('request.jwt.claim.sub', true), '')::uuid $$;
grant usage on schema auth to anon, authenticated;
grant usage on schema public to anon, authenticated;
`;

function binarios(): string {
  const base = '/usr/lib/postgresql';
  const versiones = existsSync(base) ? readdirSync(base).sort((a, b) => Number(b) - Number(a)) : [];
  const bin = versiones.map((v) => join(base, v, 'bin')).find((d) => existsSync(join(d, 'initdb')));
  if (!bin) throw new Error('PostgreSQL no está instalado: corré scripts/bootstrap.sh');
  return bin;
}

const esRoot = process.getuid?.() === 0;

/** PostgreSQL refuses to run as root: as root, the server's tools run as the postgres account. */
function correrServidor(bin: string, herramienta: string, args: string[]): void {
  const comando = esRoot ? 'runuser' : join(bin, herramienta);
  const argumentos = esRoot ? ['-u', 'postgres', '--', join(bin, herramienta), ...args] : args;
  const r = spawnSync(comando, argumentos, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${herramienta} falló: ${r.stderr || r.stdout}`);
}

let carpeta = '';
let bin = '';
const PUERTO = '5499';

function psql(sql: string): string {
  try {
    return execFileSync(
      join(bin, 'psql'),
      ['-h', carpeta, '-p', PUERTO, '-U', 'postgres', '-d', 'postgres', '-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1'],
      { input: sql, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] },
    ).trim();
  } catch (error) {
    const e = error as { stderr?: string };
    throw new Error(e.stderr?.trim() || String(error));
  }
}

/** Runs `sql` as a signed-in person, as the API would: role authenticated with their id as claim. */
function comoPersona(id: string, sql: string): string {
  return psql(`begin;
set local role authenticated;
select set_config('request.jwt.claim.sub', '${id}', true) \\g /dev/null
${sql}
commit;`);
}

const P = {
  cajero: '00000000-0000-4000-8000-000000000001',
  admin: '00000000-0000-4000-8000-000000000002',
  lector: '00000000-0000-4000-8000-000000000003',
  super: '00000000-0000-4000-8000-000000000004',
};
const E1 = '10000000-0000-4000-8000-000000000001';
const E2 = '10000000-0000-4000-8000-000000000002';

beforeAll(() => {
  bin = binarios();
  carpeta = mkdtempSync(join(tmpdir(), 'qelo-pg-'));
  if (esRoot) {
    const uid = Number(execFileSync('id', ['-u', 'postgres'], { encoding: 'utf8' }));
    const gid = Number(execFileSync('id', ['-g', 'postgres'], { encoding: 'utf8' }));
    chownSync(carpeta, uid, gid);
  }
  const datos = join(carpeta, 'datos');
  correrServidor(bin, 'initdb', ['-D', datos, '-A', 'trust', '-U', 'postgres', '--no-sync', '-E', 'UTF8']);
  correrServidor(bin, 'pg_ctl', [
    'start',
    '-w',
    '-D',
    datos,
    '-l',
    join(carpeta, 'registro.txt'),
    '-o',
    `-c listen_addresses='' -k ${carpeta} -p ${PUERTO} -c fsync=off`,
  ]);
  psql(PLATAFORMA);
  psql(readFileSync(ESQUEMA, 'utf8'));
  psql(`
insert into auth.users (id, email, raw_user_meta_data) values
  ('${P.cajero}', 'cajero@x.co', '{"full_name": "Carla Cajera"}'),
  ('${P.admin}', 'admin@x.co', '{}'),
  ('${P.lector}', 'lector@x.co', '{}'),
  ('${P.super}', 'super@x.co', '{}');
update public.perfil set es_superadmin = true where id = '${P.super}';
insert into public.empresa (id, nombre, nit) values ('${E1}', 'Tienda Uno', '9001'), ('${E2}', 'Tienda Dos', '9002');
insert into public.membership (perfil_id, empresa_id, rol) values
  ('${P.cajero}', '${E1}', 'cajero'), ('${P.admin}', '${E1}', 'admin'), ('${P.lector}', '${E1}', 'solo_lectura');
insert into public.cliente (empresa_id, tipo_documento, numero_documento, nombre) values
  ('${E1}', 'CC', '1', 'De la uno'), ('${E2}', 'CC', '2', 'De la dos');
`);
});

afterAll(() => {
  if (!carpeta) return;
  try {
    correrServidor(bin, 'pg_ctl', ['stop', '-m', 'immediate', '-D', join(carpeta, 'datos')]);
  } finally {
    rmSync(carpeta, { recursive: true, force: true });
  }
});

describe('cloud schema in PostgreSQL', () => {
  it('makes a profile for every new account, with the name of its metadata', () => {
    expect(psql(`select nombre from public.perfil where id = '${P.cajero}'`)).toBe('Carla Cajera');
  });

  it('lets a member read only the rows of its own companies', () => {
    expect(comoPersona(P.cajero, 'select nombre from public.cliente order by nombre;')).toBe('De la uno');
    expect(comoPersona(P.cajero, 'select nombre from public.empresa;')).toBe('Tienda Uno');
    expect(comoPersona(P.super, 'select count(*) from public.cliente;')).toBe('2');
    expect(comoPersona(P.super, 'select count(*) from public.empresa;')).toBe('2');
  });

  it("changes no row when a non-administrator updates the company, and the admin's update lands", () => {
    expect(comoPersona(P.cajero, `update public.empresa set nombre = 'Hackeada' where id = '${E1}' returning id;`)).toBe('');
    expect(comoPersona(P.admin, `update public.empresa set nombre = 'Tienda Uno SAS' where id = '${E1}' returning nombre;`)).toBe(
      'Tienda Uno SAS',
    );
    expect(comoPersona(P.admin, `update public.empresa set nombre = 'Ajena' where id = '${E2}' returning id;`)).toBe('');
  });

  it('lets writing roles upsert on the conflict targets the application uses, and refuses a read-only member', () => {
    const upsert = (quien: string, doc: string) =>
      comoPersona(
        quien,
        `insert into public.cliente (empresa_id, tipo_documento, numero_documento, nombre) values ('${E1}', 'CC', '${doc}', 'Nuevo')
         on conflict (empresa_id, tipo_documento, numero_documento) do update set nombre = excluded.nombre returning numero_documento;`,
      );
    expect(upsert(P.cajero, '77')).toBe('77');
    expect(upsert(P.cajero, '77')).toBe('77');
    expect(() => upsert(P.lector, '78')).toThrow(/row-level security/);
    expect(() =>
      comoPersona(
        P.cajero,
        `insert into public.cliente (empresa_id, tipo_documento, numero_documento, nombre) values ('${E2}', 'CC', '79', 'Ajeno');`,
      ),
    ).toThrow(/row-level security/);
    for (const [tabla, columnas, valores] of [
      ['producto', 'empresa_id, codigo, nombre', `'${E1}', 'P1', 'Café'`],
      ['factura', 'empresa_id, numero, payload', `'${E1}', 'SETP1', '{}'`],
      ['gasto', 'empresa_id, sync_uid', `'${E1}', 'uid-1'`],
    ] as const) {
      const objetivo = { producto: 'empresa_id, codigo', factura: 'empresa_id, numero', gasto: 'empresa_id, sync_uid' }[tabla];
      const sql = `insert into public.${tabla} (${columnas}) values (${valores}) on conflict (${objetivo}) do nothing;`;
      expect(() => comoPersona(P.cajero, sql + sql)).not.toThrow();
    }
  });

  it("keeps another device's invoice under an upload that skips duplicates, and changes one only from the state it was read in", () => {
    const subir = (total: number) =>
      comoPersona(
        P.cajero,
        `insert into public.factura (empresa_id, numero, total, estado, payload) values ('${E1}', 'SETP9', ${total}, 'pendiente', '{}')
         on conflict (empresa_id, numero) do nothing returning numero;`,
      );
    expect(subir(1000)).toBe('SETP9');
    expect(subir(5000)).toBe('');
    expect(psql(`select total from public.factura where numero = 'SETP9'`)).toBe('1000');
    const cambiar = (desde: string) =>
      comoPersona(
        P.cajero,
        `update public.factura set estado = 'aceptada' where empresa_id = '${E1}' and numero = 'SETP9' and estado = '${desde}' returning numero;`,
      );
    expect(cambiar('rechazada')).toBe('');
    expect(cambiar('pendiente')).toBe('SETP9');
    expect(psql(`select estado from public.factura where numero = 'SETP9'`)).toBe('aceptada');
  });

  it('never lets a person raise their own super-administrator flag, nor anonymous callers read anything', () => {
    expect(() => comoPersona(P.cajero, `update public.perfil set es_superadmin = true where id = '${P.cajero}';`)).toThrow(
      /permission denied/,
    );
    expect(() => psql('begin; set local role anon; select count(*) from public.cliente; commit;')).toThrow(/permission denied/);
  });
});
