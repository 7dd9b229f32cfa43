// The fake cloud answers as the hosted service does where the application depends on it.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLAVE_ANONIMA_PRUEBA } from './configurar';
import { iniciarNubeFalsa, leerEsquema, type NubeFalsa } from './nubeFalsa';

let nube: NubeFalsa;
let token = '';
const E = '00000000-0000-4000-8000-0000000000e1';

beforeAll(async () => {
  nube = await iniciarNubeFalsa({ maxFilas: 1000 });
});
afterAll(() => nube.cerrar());

beforeEach(async () => {
  nube.reiniciar();
  nube.agregarUsuario({ id: 'u-1', email: 'a@b.co', password: 'x' });
  nube.agregar('empresa', { id: E, nombre: 'Uno' });
  nube.agregarMiembro('u-1', E, 'cajero');
  const r = await llamar('POST', '/auth/v1/token?grant_type=password', { email: 'a@b.co', password: 'x' }, { token: null });
  token = (r.cuerpo as { access_token: string }).access_token;
});

async function llamar(
  metodo: string,
  ruta: string,
  cuerpo?: unknown,
  { token: t = token as string | null, apikey = CLAVE_ANONIMA_PRUEBA as string | null, headers = {} as Record<string, string> } = {},
) {
  const res = await fetch(nube.url + ruta, {
    method: metodo,
    headers: {
      ...(apikey ? { apikey } : {}),
      ...(t ? { authorization: `Bearer ${t}` } : {}),
      'content-type': 'application/json',
      ...headers,
    },
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
  const texto = await res.text();
  return { status: res.status, cuerpo: texto ? (JSON.parse(texto) as unknown) : null, rango: res.headers.get('content-range') };
}

describe('the fake cloud', () => {
  it('reads its tables, columns and unique keys from the cloud schema', () => {
    const esquema = leerEsquema();
    expect([...esquema.keys()].sort()).toEqual(['cliente', 'empresa', 'factura', 'gasto', 'membership', 'perfil', 'producto']);
    expect(esquema.get('cliente')?.unicas).toEqual([['id'], ['empresa_id', 'tipo_documento', 'numero_documento']]);
    expect(esquema.get('producto')?.columnas.has('activo')).toBe(true);
  });

  it.each([
    ['no public key', 'GET', '/rest/v1/cliente?select=id', undefined, { apikey: null }, 401, { message: 'No API key found in request' }],
    ['a wrong public key', 'GET', '/rest/v1/cliente?select=id', undefined, { apikey: 'otra' }, 401, { message: 'Invalid API key' }],
    ['an unknown token', 'GET', '/rest/v1/cliente?select=id', undefined, { token: 'falso' }, 401, { code: 'PGRST301' }],
    ['anonymous callers', 'GET', '/rest/v1/cliente?select=id', undefined, { token: null }, 401, { code: '42501' }],
    ['an unknown table', 'GET', '/rest/v1/clientes?select=id', undefined, {}, 404, { code: 'PGRST205' }],
    ['an unknown column', 'GET', '/rest/v1/cliente?select=id,apodo', undefined, {}, 400, { code: '42703' }],
    ['an unknown filter column', 'GET', '/rest/v1/cliente?select=id&apodo=eq.x', undefined, {}, 400, { code: '42703' }],
    [
      'an upsert on columns without a unique key',
      'POST',
      '/rest/v1/cliente?on_conflict=empresa_id,nombre',
      [{ empresa_id: E, tipo_documento: 'CC', numero_documento: '1', nombre: 'X' }],
      { headers: { prefer: 'resolution=merge-duplicates' } },
      400,
      { code: '42P10' },
    ],
    [
      'a column the table lacks in a write',
      'POST',
      '/rest/v1/cliente',
      [{ empresa_id: E, tipo_documento: 'CC', numero_documento: '1', nombre: 'X', apodo: 'y' }],
      {},
      400,
      { code: 'PGRST204' },
    ],
    [
      'a write to a company the caller does not belong to',
      'POST',
      '/rest/v1/cliente',
      [{ empresa_id: 'otra', tipo_documento: 'CC', numero_documento: '1', nombre: 'X' }],
      {},
      403,
      { code: '42501' },
    ],
  ] as const)('refuses %s', async (_caso, metodo, ruta, cuerpo, opciones, status, forma) => {
    const r = await llamar(metodo, ruta, cuerpo, opciones);
    expect(r.status).toBe(status);
    expect(r.cuerpo).toMatchObject(forma);
  });

  it('answers a unique clash with 409 and writes none of the request', async () => {
    const fila = { empresa_id: E, tipo_documento: 'CC', numero_documento: '1', nombre: 'X' };
    expect((await llamar('POST', '/rest/v1/cliente', [fila])).status).toBe(201);
    const r = await llamar('POST', '/rest/v1/cliente', [{ ...fila, numero_documento: '2' }, fila]);
    expect(r).toMatchObject({ status: 409, cuerpo: { code: '23505' } });
    expect(nube.filas('cliente').map((f) => f.numero_documento)).toEqual(['1']);
  });

  it('caps an answer at 1000 rows with its range, whatever was asked', async () => {
    nube.agregar(
      'cliente',
      ...Array.from({ length: 1500 }, (_, i) => ({ empresa_id: E, tipo_documento: 'CC', numero_documento: String(i), nombre: 'X' })),
    );
    const todo = await llamar('GET', '/rest/v1/cliente?select=id');
    expect((todo.cuerpo as unknown[]).length).toBe(1000);
    expect(todo.rango).toBe('0-999/*');
    const resto = await llamar('GET', '/rest/v1/cliente?select=id&order=id&offset=1000&limit=1000');
    expect((resto.cuerpo as unknown[]).length).toBe(500);
    expect(resto.rango).toBe('1000-1499/*');
  });

  it('expires tokens and renews them with a refresh token, which stays good a short while after its use', async () => {
    const inicio = await llamar('POST', '/auth/v1/token?grant_type=password', { email: 'a@b.co', password: 'x' }, { token: null });
    const { access_token, refresh_token, expires_in } = inicio.cuerpo as Record<string, string | number>;
    expect(expires_in).toBe(3600);
    nube.caducarTokens();
    expect(await llamar('GET', '/rest/v1/cliente?select=id', undefined, { token: String(access_token) })).toMatchObject({
      status: 401,
      cuerpo: { code: 'PGRST303', message: 'JWT expired' },
    });
    const renovada = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { refresh_token }, { token: null });
    expect(renovada.status).toBe(200);
    const nuevo = String((renovada.cuerpo as Record<string, string>).access_token);
    expect((await llamar('GET', '/rest/v1/cliente?select=id', undefined, { token: nuevo })).status).toBe(200);
    // Two tabs renewing at once: the second use, right after, renews too.
    const otraVez = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { refresh_token }, { token: null });
    expect(otraVez.status).toBe(200);
    const hija = String((otraVez.cuerpo as Record<string, string>).refresh_token);

    // Used again after the service's window: taken as stolen, it ends the whole sign-in.
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() + 11_000 });
    try {
      expect(await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { refresh_token }, { token: null })).toMatchObject({
        status: 400,
        cuerpo: { error_code: 'refresh_token_already_used' },
      });
      expect((await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { refresh_token: hija }, { token: null })).status).toBe(400);
    } finally {
      vi.useRealTimers();
    }
  });

  it('answers a page of another origin: its preflight, and the headers it may read', async () => {
    const previa = await fetch(`${nube.url}/rest/v1/cliente?select=id`, {
      method: 'OPTIONS',
      headers: { origin: 'http://127.0.0.1:1', 'access-control-request-method': 'POST', 'access-control-request-headers': 'apikey,authorization,prefer' },
    });
    expect(previa.status).toBe(200);
    expect(previa.headers.get('access-control-allow-origin')).toBe('*');
    expect(previa.headers.get('access-control-allow-headers')).toBe('apikey,authorization,prefer');
    expect(previa.headers.get('access-control-allow-methods')).toContain('PATCH');
    const res = await fetch(`${nube.url}/rest/v1/cliente?select=id`, { headers: { apikey: CLAVE_ANONIMA_PRUEBA, authorization: `Bearer ${token}` } });
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    expect(res.headers.get('access-control-expose-headers')).toContain('content-range');
  });

  it('skips the duplicates of an upsert that asks so, and writes and answers only the new rows', async () => {
    const fila = { empresa_id: E, tipo_documento: 'CC', numero_documento: '1', nombre: 'Primero' };
    nube.agregar('cliente', fila);
    const r = await llamar('POST', '/rest/v1/cliente?on_conflict=empresa_id,tipo_documento,numero_documento&select=numero_documento', [
      { ...fila, nombre: 'Otro' },
      { ...fila, numero_documento: '2' },
    ], { headers: { prefer: 'resolution=ignore-duplicates,return=representation' } });
    expect(r).toMatchObject({ status: 201, cuerpo: [{ numero_documento: '2' }] });
    expect(nube.filas('cliente').map((f) => [f.numero_documento, f.nombre])).toEqual([
      ['1', 'Primero'],
      ['2', 'Primero'],
    ]);
    const lista = await llamar('GET', '/rest/v1/cliente?select=numero_documento&numero_documento=in.(%222%22,3)');
    expect(lista.cuerpo).toEqual([{ numero_documento: '2' }]);
  });

  it('refuses an upsert that meets a row the rules hide from the caller, and a read-only member, as the database does', async () => {
    const otra = '00000000-0000-4000-8000-0000000000e2';
    nube.agregar('empresa', { id: otra, nombre: 'Dos' });
    nube.agregarMiembro('u-1', otra, 'solo_lectura');
    nube.agregar('cliente', { empresa_id: otra, tipo_documento: 'CC', numero_documento: '1', nombre: 'Ajeno' });
    const r = await llamar(
      'POST',
      '/rest/v1/cliente?on_conflict=empresa_id,tipo_documento,numero_documento',
      [{ empresa_id: otra, tipo_documento: 'CC', numero_documento: '1', nombre: 'Mío' }],
      { headers: { prefer: 'resolution=merge-duplicates' } },
    );
    expect(r).toMatchObject({ status: 403, cuerpo: { code: '42501' } });
    expect(nube.filas('cliente')[0].nombre).toBe('Ajeno');
  });

  it("changes no row when the rules hide it from an update, and answers with what changed", async () => {
    const r = await llamar('PATCH', `/rest/v1/empresa?id=eq.${E}&select=id`, { nombre: 'Otro' }, { headers: { prefer: 'return=representation' } });
    expect(r).toMatchObject({ status: 200, cuerpo: [] });
    expect(nube.filas('empresa')[0].nombre).toBe('Uno');
  });
});
