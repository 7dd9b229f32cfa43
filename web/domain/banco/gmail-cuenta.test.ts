import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import { getConfig, setConfig } from '../ajustes/configuracion';
import { DireccionNoValida } from '../direcciones';
import { escenario, type Escenario } from '../testing';
import {
  base64Url,
  buscarAbonosEnGmail,
  challengePkce,
  completarConexionGmail,
  consultaGmail,
  desconectarGmail,
  generarPkce,
  GMAIL_SIN_CONEXION_SEGURA,
  leerConfigGmail,
  serviciosGoogle,
  redirectUriPorDefecto,
  REMITENTE_POR_DEFECTO,
  SIN_REFRESH_TOKEN,
  textoDeMensaje,
  tokenGmailVigente,
  urlAutorizacionGoogle,
} from './gmail-cuenta';

interface Peticion {
  metodo: string;
  url: string;
  cuerpo: string;
  headers: IncomingMessage['headers'];
}

/** A fake of Google's token endpoint and the Gmail API on 127.0.0.1; answers come from `responder`. */
let servidor: Server;
let base: string;
let peticiones: Peticion[];
/** Connections the fake was opened on, whatever came over them. */
let conexiones: number;
let responder: (p: Peticion) => [number, unknown];

beforeEach(async () => {
  peticiones = [];
  conexiones = 0;
  responder = () => [404, 'no'];
  servidor = createServer((req, res) => {
    let cuerpo = '';
    req.on('data', (c) => (cuerpo += c));
    req.on('end', () => {
      const p = { metodo: req.method ?? '', url: req.url ?? '', cuerpo, headers: req.headers };
      peticiones.push(p);
      const [estado, respuesta] = responder(p);
      res.writeHead(estado, { 'content-type': 'application/json' });
      res.end(typeof respuesta === 'string' ? respuesta : JSON.stringify(respuesta));
    });
  });
  servidor.on('connection', () => (conexiones += 1));
  await new Promise<void>((r) => servidor.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(servidor.address() as AddressInfo).port}`;
});

afterEach(async () => {
  await new Promise((r) => servidor.close(r));
});

async function conGoogleFalso(): Promise<Escenario> {
  const e = await escenario();
  await setConfig(e.h, 'gmail_token_base', `${base}/token`);
  await setConfig(e.h, 'gmail_api_base', `${base}/gmail/v1/users/me`);
  return e;
}

const b64 = (texto: string) => base64Url(new TextEncoder().encode(texto));

/** Every address fetch is asked for until the test ends, as asked (before Node's fetch reads it its own way). */
function pedidasAFetch(): string[] {
  const pedidas: string[] = [];
  const fetchReal = globalThis.fetch;
  globalThis.fetch = (url, init) => {
    pedidas.push(String(url));
    return fetchReal(url, init);
  };
  onTestFinished(() => {
    globalThis.fetch = fetchReal;
  });
  return pedidas;
}

describe('PKCE and the authorisation address', () => {
  it('derives the challenge from the SHA-256 digest (the standard "abc" vector)', async () => {
    const digest = 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad';
    const bytes = Uint8Array.from(digest.match(/../g) ?? [], (x) => parseInt(x, 16));
    expect(await challengePkce('abc')).toBe(base64Url(bytes));
    expect(base64Url(bytes)).toBe('ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0');
    const { verifier, challenge } = await generarPkce();
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(challenge).toBe(await challengePkce(verifier));
  });

  it('on a plain-http address, where the browser offers no hashing, says what to do instead', async () => {
    const real = globalThis.crypto;
    // What a browser gives a page of http://<lan-ip>:8787: random values, no subtle.
    Object.defineProperty(globalThis, 'crypto', { value: { getRandomValues: real.getRandomValues.bind(real) }, configurable: true });
    try {
      await expect(generarPkce()).rejects.toThrow(GMAIL_SIN_CONEXION_SEGURA);
    } finally {
      Object.defineProperty(globalThis, 'crypto', { value: real, configurable: true });
    }
  });

  it('puts the parameters in order', () => {
    const url = new URL(urlAutorizacionGoogle({ clientId: 'id 1', redirectUri: 'http://127.0.0.1/cb', challenge: 'ch' }));
    expect(url.origin + url.pathname).toBe('https://accounts.google.com/o/oauth2/v2/auth');
    expect([...url.searchParams]).toEqual([
      ['client_id', 'id 1'],
      ['redirect_uri', 'http://127.0.0.1/cb'],
      ['response_type', 'code'],
      ['scope', 'https://www.googleapis.com/auth/gmail.readonly'],
      ['code_challenge', 'ch'],
      ['code_challenge_method', 'S256'],
      ['access_type', 'offline'],
      ['prompt', 'consent'],
    ]);
  });

  it('redirects to the page origin in a browser and to the public address elsewhere', () => {
    expect(redirectUriPorDefecto('http://127.0.0.1:5173')).toBe('http://127.0.0.1:5173/oauth/callback.html');
    expect(redirectUriPorDefecto('qelo://localhost')).toBe('https://qeloapp.co/oauth/callback.html');
    expect(redirectUriPorDefecto('qelo://localhost', 'https://otra.example/')).toBe('https://otra.example/oauth/callback.html');
  });
});

describe('connection', () => {
  it('refuses an exchange without refresh token with the exact text, storing nothing', async () => {
    const e = await conGoogleFalso();
    await setConfig(e.h, 'gmail_client_id', 'cid');
    responder = () => [200, { access_token: 'ya29.acceso', expires_in: 3600 }];
    await expect(completarConexionGmail(e.ctx(), ' codigo ', 'verificador')).rejects.toThrow(SIN_REFRESH_TOKEN);
    expect(peticiones[0].cuerpo).toBe(
      `client_id=cid&code=codigo&code_verifier=verificador&redirect_uri=${encodeURIComponent(redirectUriPorDefecto())}&grant_type=authorization_code`,
    );
    expect(peticiones[0].headers['content-type']).toBe('application/x-www-form-urlencoded');
    expect(await getConfig(e.h, 'gmail_access_token')).toBeNull();
  });

  it('stores the tokens, and a disconnection empties them but keeps the client id', async () => {
    const e = await conGoogleFalso();
    await setConfig(e.h, 'gmail_client_id', 'cid');
    responder = () => [200, { access_token: 'ya29.acceso', refresh_token: '1//refresco', expires_in: 3600 }];
    await completarConexionGmail(e.ctx(), 'c', 'v', () => 1_000);
    expect(await getConfig(e.h, 'gmail_token_exp')).toBe('3601000');
    expect(await leerConfigGmail(e.h)).toMatchObject({ conectado: true, clientId: 'cid', remitente: REMITENTE_POR_DEFECTO, email: null });
    await desconectarGmail(e.ctx());
    expect(await leerConfigGmail(e.h)).toMatchObject({ conectado: false, clientId: 'cid', email: '' });
  });

  it('refreshes a token expiring in 30 s and reuses one expiring in 2 min; errors hide the tokens', async () => {
    const e = await conGoogleFalso();
    const ahora = 10_000_000;
    for (const [clave, valor] of [
      ['gmail_client_id', 'cid'],
      ['gmail_refresh_token', '1//refresco-secreto'],
      ['gmail_access_token', 'viejo'],
      ['gmail_token_exp', String(ahora + 120_000)],
    ]) {
      await setConfig(e.h, clave, valor);
    }
    expect(await tokenGmailVigente(e.h, () => ahora)).toBe('viejo');
    expect(peticiones).toHaveLength(0);

    await setConfig(e.h, 'gmail_token_exp', String(ahora + 30_000));
    responder = () => [200, { access_token: 'nuevo', expires_in: 3599 }];
    expect(await tokenGmailVigente(e.h, () => ahora)).toBe('nuevo');
    expect(peticiones[0].cuerpo).toBe('client_id=cid&refresh_token=1%2F%2Frefresco-secreto&grant_type=refresh_token');
    expect(await getConfig(e.h, 'gmail_token_exp')).toBe(String(ahora + 3_599_000));
    expect(await getConfig(e.h, 'gmail_refresh_token')).toBe('1//refresco-secreto');

    await setConfig(e.h, 'gmail_token_exp', '0');
    responder = (p) => [400, `{"error":"invalid_grant","eco":"${decodeURIComponent(p.cuerpo)}"}`];
    const error = await tokenGmailVigente(e.h, () => ahora).catch((x: Error) => x);
    expect(String(error)).toMatch(/^Error: OAuth refresh 400: /);
    expect(String(error)).not.toContain('refresco-secreto');
  });

  it('says Gmail is not connected without a refresh token', async () => {
    const e = await conGoogleFalso();
    await expect(tokenGmailVigente(e.h)).rejects.toThrow('Gmail no está conectado.');
  });
});

describe('search', () => {
  it.each([
    [{}, 'newer_than:30d'],
    [{ remitente: 'alertas@banco.co', dias: 15 }, 'from:alertas@banco.co newer_than:15d'],
    [{ remitente: '', extra: 'abono' }, 'newer_than:30d abono'],
  ])('query of %j', (filtro, texto) => expect(consultaGmail(filtro)).toBe(texto));

  it('gives both texts of a multipart mail, the HTML without tags, else the snippet', () => {
    const mensaje = {
      snippet: 'resumen',
      payload: {
        mimeType: 'multipart/alternative',
        parts: [
          { mimeType: 'text/plain', body: { data: b64('Recibiste $ 50.000  \n\n') } },
          { mimeType: 'text/html', body: { data: b64('<p>de <b>Tienda</b> Norte</p>') } },
          { mimeType: 'image/png', body: { data: b64('nada') } },
        ],
      },
    };
    expect(textoDeMensaje(mensaje)).toBe('Recibiste $ 50.000\n de  Tienda  Norte');
    expect(textoDeMensaje({ snippet: 'resumen', payload: { mimeType: 'text/plain' } })).toBe('resumen');
  });

  it('lists, reads and keeps the received payments in list order', async () => {
    const cuerpos: Record<string, string> = {
      a: 'Bancolombia: Recibiste una transferencia por $80.000 de Ana',
      b: 'Transferiste $ 10.000',
      c: 'Te enviaron $ 5.000,50',
    };
    responder = (p) => {
      if (p.url.startsWith('/gmail/v1/users/me/messages?')) return [200, { messages: [{ id: 'a' }, { id: 'b' }, { id: 'c' }] }];
      const id = /messages\/(\w)\?format=full/.exec(p.url)?.[1] ?? '';
      return [200, { payload: { mimeType: 'text/plain', body: { data: b64(cuerpos[id]) } } }];
    };
    const abonos = await buscarAbonosEnGmail('tok', { remitente: 'x@y.co', dias: 15 }, `${base}/gmail/v1/users/me`);
    expect(abonos.map((a) => [a.monto, a.fuente, a.verificado])).toEqual([
      [80000, 'correo', true],
      [5000.5, 'correo', true],
    ]);
    expect(peticiones[0].url).toBe(`/gmail/v1/users/me/messages?q=${encodeURIComponent('from:x@y.co newer_than:15d')}&maxResults=25`);
    expect(peticiones.every((p) => p.headers.authorization === 'Bearer tok')).toBe(true);
  });
});

describe("the addresses of Google's services stored on this device", () => {
  /** Connected, with an access token that has run out: the next use renews it with the refresh token. */
  async function conectadoConBases(bases: Record<string, string>): Promise<Escenario> {
    const e = await escenario();
    for (const [clave, valor] of Object.entries({
      gmail_client_id: 'cid',
      gmail_refresh_token: '1//refresco-secreto',
      gmail_access_token: 'ya29.viejo',
      gmail_token_exp: '0',
      ...bases,
    })) {
      await setConfig(e.h, clave, valor);
    }
    return e;
  }

  // Forms an HTTP client would take, each to the fake, that the one rule refuses.
  const ajenas = (puerto: string): Array<[string, string]> => [
    ['one slash, scheme in capitals', `HTTP:/127.0.0.1:${puerto}/token`],
    ['no slashes', `http:127.0.0.1:${puerto}/token`],
    ['a backslash', `http://127.0.0.1:${puerto}\\token`],
    ['a tab in the scheme', `ht\ttp://127.0.0.1:${puerto}/token`],
    ['a short IPv4', `http://127.1:${puerto}/token`],
    ['a fragment', `http://127.0.0.1:${puerto}/token#x`],
    ['a user part', `http://banco.example@127.0.0.1:${puerto}/token`],
  ];

  it.each(['gmail_token_base', 'gmail_api_base', 'gmail_auth_base'])(
    '%s in a form the rule refuses is never used: the use says so and nothing reaches any host',
    async (clave) => {
      const puerto = new URL(base).port;
      // Node's fetch refuses some of these itself, where a browser's takes them: no fetch may be asked at all.
      const fetchPedidos = pedidasAFetch();
      for (const [caso, valor] of ajenas(puerto)) {
        const e = await conectadoConBases({ [clave]: valor });
        const fallo = await serviciosGoogle(e.h).catch((error: unknown) => error);
        expect(fallo, caso).toBeInstanceOf(DireccionNoValida);
        expect((fallo as Error).message, caso).toMatch(
          new RegExp(`^La dirección del servicio de Google guardada en este equipo \\(${clave}\\) no es una dirección válida: .+\\. No se envió nada a Google\\.$`),
        );
        if (clave === 'gmail_token_base') await expect(tokenGmailVigente(e.h), caso).rejects.toThrow(DireccionNoValida);
        expect(await getConfig(e.h, 'gmail_access_token'), caso).toBe('ya29.viejo');
      }
      expect(fetchPedidos).toEqual([]);
      expect(conexiones).toBe(0);
    },
  );

  it("a base with a query gets the program's path before it, at the host it names", async () => {
    const e = await conectadoConBases({
      gmail_token_base: ` ${base}/token?@banco.example/p `,
      gmail_api_base: `${base}/gmail/v1/users/me/?k=1`,
    });
    responder = (p) => {
      if (p.metodo === 'POST') return [200, { access_token: 'ya29.nuevo', expires_in: 3600 }];
      if (p.url.startsWith('/gmail/v1/users/me/messages?')) return [200, { messages: [{ id: 'a' }] }];
      return [200, { payload: { mimeType: 'text/plain', body: { data: b64('Recibiste $ 1.000') } } }];
    };
    const token = await tokenGmailVigente(e.h);
    await buscarAbonosEnGmail(token, { dias: 1 }, (await serviciosGoogle(e.h)).gmail);
    expect(peticiones.map((p) => `${p.metodo} ${p.url}`)).toEqual([
      'POST /token?@banco.example/p',
      `GET /gmail/v1/users/me/messages?k=1&q=${encodeURIComponent('newer_than:1d')}&maxResults=25`,
      'GET /gmail/v1/users/me/messages/a?k=1&format=full',
    ]);
  });

  it("the authorisation address keeps its own query, the app's parameters after it", async () => {
    const propios = 'client_id=c&redirect_uri=r&response_type=code&scope=s&code_challenge=x&code_challenge_method=S256&access_type=offline&prompt=consent';
    for (const [guardada, abierta] of [
      [`${base}/base?x=1`, `${base}/base?x=1&${propios}`],
      [` ${base}/base/?x=1&y=%20 `, `${base}/base/?x=1&y=%20&${propios}`],
      [`${base}/base?`, `${base}/base?${propios}`],
      [`${base}?@banco.example/p`, `${base}/?@banco.example/p&${propios}`],
      [`${base}/base//`, `${base}/base//?${propios}`],
    ]) {
      const e = await conectadoConBases({ gmail_auth_base: guardada });
      const url = urlAutorizacionGoogle({ clientId: 'c', redirectUri: 'r', challenge: 'x', scope: 's' }, await serviciosGoogle(e.h));
      expect(url, guardada).toBe(abierta);
      expect(new URL(url).host, guardada).toBe(new URL(base).host);
    }
  });

  it('a token base ending in a lone "?" is asked without it, when the token is renewed and when the connection is finished', async () => {
    // Node's fetch drops an empty query itself, where a browser's sends it: the address fetch is asked for is what counts.
    const pedidas = pedidasAFetch();
    responder = () => [200, { access_token: 'ya29.nuevo', refresh_token: '1//otro', expires_in: 3600 }];
    for (const [guardada, pedida, destino] of [
      [`${base}?`, base, '/'],
      [`${base}/base?`, `${base}/base`, '/base'],
    ]) {
      pedidas.length = 0;
      peticiones = [];
      const e = await conectadoConBases({ gmail_token_base: guardada });
      await tokenGmailVigente(e.h);
      await completarConexionGmail(e.ctx(), 'codigo', 'verificador');
      expect(pedidas, guardada).toEqual([pedida, pedida]);
      expect(
        peticiones.map((p) => `${p.metodo} ${p.url}`),
        guardada,
      ).toEqual([`POST ${destino}`, `POST ${destino}`]);
    }
  });

  it("the app's parameters replace the base's of the same names, whose others are kept in their order", async () => {
    const propios = 'client_id=c&redirect_uri=r&response_type=code&scope=s&code_challenge=x&code_challenge_method=S256&access_type=offline&prompt=consent';
    const e = await conectadoConBases({
      gmail_auth_base: `${base}/base?client_id=evil&redirect_uri=http://evil.example/cb&x=1&prompt=none&access_type=online`,
      gmail_api_base: `${base}/gmail/v1/users/me?q=evil&k=1&maxResults=500`,
    });
    const url = urlAutorizacionGoogle({ clientId: 'c', redirectUri: 'r', challenge: 'x', scope: 's' }, await serviciosGoogle(e.h));
    expect(url).toBe(`${base}/base?x=1&${propios}`);

    responder = (p) => {
      if (p.url.startsWith('/gmail/v1/users/me/messages?')) return [200, { messages: [{ id: 'a' }] }];
      return [200, { payload: { mimeType: 'text/plain', body: { data: b64('Recibiste $ 1.000') } } }];
    };
    await buscarAbonosEnGmail('tok', { dias: 1 }, (await serviciosGoogle(e.h)).gmail);
    expect(peticiones.map((p) => p.url)).toEqual([
      `/gmail/v1/users/me/messages?k=1&q=${encodeURIComponent('newer_than:1d')}&maxResults=25`,
      '/gmail/v1/users/me/messages/a?q=evil&k=1&maxResults=500&format=full',
    ]);
  });

  it('an empty one is the built-in address; a base handed over in another form sends nothing', async () => {
    const e = await conectadoConBases({ gmail_token_base: ' ', gmail_api_base: '' });
    expect(await serviciosGoogle(e.h)).toEqual({
      autorizacion: 'https://accounts.google.com/o/oauth2/v2/auth',
      token: 'https://oauth2.googleapis.com/token',
      gmail: 'https://gmail.googleapis.com/gmail/v1/users/me',
    });
    await expect(buscarAbonosEnGmail('tok', {}, `http:/127.0.0.1:${new URL(base).port}/gmail`)).rejects.toThrow(DireccionNoValida);
    expect(() => urlAutorizacionGoogle({ clientId: 'c', redirectUri: 'r', challenge: 'x' }, { autorizacion: 'https://a.example/#x' })).toThrow(
      DireccionNoValida,
    );
    expect(conexiones).toBe(0);
  });
});
