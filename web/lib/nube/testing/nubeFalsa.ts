// A stand-in for the cloud back end on 127.0.0.1, answering from memory: the few authentication
// and table endpoints the real client library calls. Tests point the client at it and read what
// it received and what it holds.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type FilaNube = Record<string, unknown>;

export interface PeticionNube {
  metodo: string;
  ruta: string;
  params: URLSearchParams;
  headers: IncomingMessage['headers'];
  cuerpo: unknown;
}

export interface UsuarioFalso {
  id: string;
  email: string;
  password: string;
  metadata?: Record<string, unknown>;
}

interface Falla {
  status: number;
  cuerpo: unknown;
}

export interface NubeFalsa {
  url: string;
  /** Every request received, in order. */
  peticiones: PeticionNube[];
  tablas: Map<string, FilaNube[]>;
  filas(tabla: string): FilaNube[];
  agregar(tabla: string, ...filas: FilaNube[]): void;
  agregarUsuario(usuario: UsuarioFalso): void;
  /** Answers every request of that method on that path ("POST /rest/v1/cliente") with an error. */
  fallar(metodo: string, ruta: string, status?: number, cuerpo?: unknown): void;
  /** Holds requests of that method and path until the returned function (or `reiniciar`) is called. */
  retener(metodo: string, ruta: string): () => void;
  /** Requests of the table endpoints, optionally of one method and table. */
  rest(metodo?: string, tabla?: string): PeticionNube[];
  reiniciar(): void;
  cerrar(): Promise<void>;
}

function base64url(valor: unknown): string {
  return Buffer.from(JSON.stringify(valor)).toString('base64url');
}

/** Top-level items of a select list: "a,b,rel(c,d)" → ["a", "b", "rel(c,d)"]. */
function partirSelect(select: string): string[] {
  const partes: string[] = [];
  let nivel = 0;
  let actual = '';
  for (const ch of select) {
    if (ch === '(') nivel++;
    if (ch === ')') nivel--;
    if (ch === ',' && nivel === 0) {
      partes.push(actual);
      actual = '';
    } else {
      actual += ch;
    }
  }
  if (actual) partes.push(actual);
  return partes.map((p) => p.trim());
}

function leerCuerpo(req: IncomingMessage): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const trozos: Buffer[] = [];
    req.on('data', (t: Buffer) => trozos.push(t));
    req.on('end', () => {
      const texto = Buffer.concat(trozos).toString('utf8');
      if (!texto) return resolve(undefined);
      try {
        resolve(JSON.parse(texto));
      } catch {
        resolve(texto);
      }
    });
    req.on('error', reject);
  });
}

const igual = (a: unknown, b: string) => a != null && String(a) === b;

export async function iniciarNubeFalsa(): Promise<NubeFalsa> {
  const tablas = new Map<string, FilaNube[]>();
  const usuarios = new Map<string, UsuarioFalso>();
  const tokens = new Map<string, string>();
  const fallas = new Map<string, Falla>();
  const retenciones = new Map<string, Promise<void>>();
  const soltadores = new Set<() => void>();
  const peticiones: PeticionNube[] = [];
  let siguienteId = 1;

  const filas = (tabla: string) => {
    if (!tablas.has(tabla)) tablas.set(tabla, []);
    return tablas.get(tabla) as FilaNube[];
  };

  function sesionPara(usuario: UsuarioFalso) {
    const token = `${base64url({ alg: 'HS256', typ: 'JWT' })}.${base64url({
      sub: usuario.id,
      email: usuario.email,
      role: 'authenticated',
      exp: Math.floor(Date.now() / 1000) + 24 * 3600,
    })}.firma`;
    tokens.set(token, usuario.id);
    return {
      access_token: token,
      token_type: 'bearer',
      expires_in: 24 * 3600,
      expires_at: Math.floor(Date.now() / 1000) + 24 * 3600,
      refresh_token: `refresco-${usuario.id}`,
      user: usuarioJson(usuario),
    };
  }

  function usuarioJson(usuario: UsuarioFalso) {
    return {
      id: usuario.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: usuario.email,
      app_metadata: { provider: 'email' },
      user_metadata: usuario.metadata ?? {},
      created_at: '2026-01-01T00:00:00Z',
    };
  }

  function filtrar(tabla: string, params: URLSearchParams): FilaNube[] {
    let resultado = [...filas(tabla)];
    for (const [clave, valor] of params) {
      if (['select', 'order', 'columns', 'on_conflict', 'limit'].includes(clave)) continue;
      if (!valor.startsWith('eq.')) throw new Error(`filtro no soportado: ${clave}=${valor}`);
      resultado = resultado.filter((f) => igual(f[clave], valor.slice(3)));
    }
    const orden = params.get('order');
    if (orden) {
      const [col, dir] = orden.split('.');
      resultado.sort((a, b) => (String(a[col]) < String(b[col]) ? -1 : String(a[col]) > String(b[col]) ? 1 : 0));
      if (dir === 'desc') resultado.reverse();
    }
    return resultado;
  }

  function proyectar(fila: FilaNube, select: string): FilaNube {
    if (select === '*') return { ...fila };
    const salida: FilaNube = {};
    for (const item of partirSelect(select)) {
      const rel = /^(\w+)\((.*)\)$/.exec(item);
      if (rel) {
        const [, nombre, cols] = rel;
        const relacionada = filas(nombre).find((r) => igual(r.id, String(fila[`${nombre}_id`])));
        salida[nombre] = relacionada ? proyectar(relacionada, cols) : null;
      } else {
        salida[item] = fila[item] ?? null;
      }
    }
    return salida;
  }

  function upsert(tabla: string, cuerpo: unknown, conflicto: string | null): void {
    const nuevas = (Array.isArray(cuerpo) ? cuerpo : [cuerpo]) as FilaNube[];
    const columnas = conflicto ? conflicto.split(',') : ['id'];
    for (const nueva of nuevas) {
      // As in the database: a null in the conflict columns never matches another row.
      const existente = columnas.every((c) => nueva[c] != null)
        ? filas(tabla).find((f) => columnas.every((c) => f[c] === nueva[c]))
        : undefined;
      if (existente) Object.assign(existente, nueva);
      else filas(tabla).push({ id: nueva.id ?? `nube-${siguienteId++}`, ...nueva });
    }
  }

  function responder(res: ServerResponse, status: number, cuerpo?: unknown): void {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(cuerpo === undefined ? '' : JSON.stringify(cuerpo));
  }

  async function atender(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const cuerpo = await leerCuerpo(req);
    const metodo = req.method ?? 'GET';
    const ruta = url.pathname;
    peticiones.push({ metodo, ruta, params: url.searchParams, headers: req.headers, cuerpo });

    const clave = `${metodo} ${ruta}`;
    const retenida = retenciones.get(clave);
    if (retenida) await retenida;
    const falla = fallas.get(clave);
    if (falla) return responder(res, falla.status, falla.cuerpo);

    const tokenDe = () => (req.headers.authorization ?? '').replace(/^Bearer /, '');

    if (ruta === '/auth/v1/token' && url.searchParams.get('grant_type') === 'password') {
      const { email, password } = (cuerpo ?? {}) as { email?: string; password?: string };
      const usuario = [...usuarios.values()].find((u) => u.email === email && u.password === password);
      if (!usuario) {
        return responder(res, 400, { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' });
      }
      return responder(res, 200, sesionPara(usuario));
    }
    if (ruta === '/auth/v1/user' && metodo === 'GET') {
      const id = tokens.get(tokenDe());
      const usuario = id ? usuarios.get(id) : undefined;
      if (!usuario) return responder(res, 401, { code: 401, error_code: 'bad_jwt', msg: 'invalid JWT' });
      return responder(res, 200, usuarioJson(usuario));
    }
    if (ruta === '/auth/v1/logout' && metodo === 'POST') {
      tokens.delete(tokenDe());
      return responder(res, 204);
    }

    const tabla = /^\/rest\/v1\/(\w+)$/.exec(ruta)?.[1];
    if (!tabla) return responder(res, 404, { message: `ruta desconocida: ${ruta}` });
    try {
      if (metodo === 'GET') {
        const select = url.searchParams.get('select') ?? '*';
        const resultado = filtrar(tabla, url.searchParams).map((f) => proyectar(f, select));
        if (String(req.headers.accept ?? '').includes('vnd.pgrst.object')) return responder(res, 200, resultado[0] ?? null);
        return responder(res, 200, resultado);
      }
      if (metodo === 'POST') {
        upsert(tabla, cuerpo, url.searchParams.get('on_conflict'));
        return responder(res, 201);
      }
      if (metodo === 'PATCH') {
        for (const fila of filtrar(tabla, url.searchParams)) Object.assign(fila, cuerpo as FilaNube);
        return responder(res, 204);
      }
    } catch (error) {
      return responder(res, 400, { code: 'PGRST100', message: (error as Error).message, details: null, hint: null });
    }
    return responder(res, 405, { message: 'método no soportado' });
  }

  const servidor = createServer((req, res) => {
    atender(req, res).catch((error: unknown) => responder(res, 500, { message: String(error) }));
  });
  await new Promise<void>((resolve) => servidor.listen(0, '127.0.0.1', resolve));
  const { port } = servidor.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    peticiones,
    tablas,
    filas,
    agregar(tabla, ...nuevas) {
      filas(tabla).push(...nuevas);
    },
    agregarUsuario(usuario) {
      usuarios.set(usuario.id, usuario);
    },
    fallar(metodo, ruta, status = 400, cuerpo = { code: '23505', message: 'falla simulada', details: null, hint: null }) {
      fallas.set(`${metodo} ${ruta}`, { status, cuerpo });
    },
    retener(metodo, ruta) {
      let soltar = () => {};
      retenciones.set(
        `${metodo} ${ruta}`,
        new Promise<void>((resolve) => {
          soltar = () => {
            retenciones.delete(`${metodo} ${ruta}`);
            soltadores.delete(soltar);
            resolve();
          };
        }),
      );
      soltadores.add(soltar);
      return () => soltar();
    },
    rest(metodo, tabla) {
      return peticiones.filter(
        (p) =>
          p.ruta.startsWith('/rest/v1/') && (!metodo || p.metodo === metodo) && (!tabla || p.ruta === `/rest/v1/${tabla}`),
      );
    },
    reiniciar() {
      tablas.clear();
      usuarios.clear();
      tokens.clear();
      fallas.clear();
      // A held request of an earlier test is let go, so no run waits for it forever.
      for (const soltar of [...soltadores]) soltar();
      peticiones.length = 0;
    },
    cerrar() {
      servidor.closeAllConnections();
      return new Promise((resolve) => servidor.close(() => resolve()));
    },
  };
}
