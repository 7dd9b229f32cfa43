// A stand-in for the cloud back end on 127.0.0.1, answering from memory the authentication and
// table endpoints the real client library calls. It is as strict as the hosted service where the
// application depends on it: the tables and columns of the project's cloud schema
// (cloud/schema.sql) and nothing else, its unique keys, the public key and a live token on every
// request, short-lived tokens renewed with a refresh token, at most 1000 rows per answer, and the
// schema's access rules. Tests point the client at it and read what it received and what it holds.
import { readFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CLAVE_ANONIMA_PRUEBA } from './clave';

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

export interface OpcionesNubeFalsa {
  /** Lifetime of an access token; the hosted service gives one hour. */
  duracionTokenSeg?: number;
  /** Most rows one answer carries, as the hosted service's default. */
  maxFilas?: number;
  /** The project's public key every request must carry. */
  claveAnonima?: string;
  /**
   * How long a used refresh token still renews (two tabs, or a retry, renewing at once); the
   * hosted service gives 10 s. A reuse after that ends the whole sign-in.
   */
  reusoRefrescoSeg?: number;
}

export interface NubeFalsa {
  url: string;
  /** Every request received, in order. */
  peticiones: PeticionNube[];
  tablas: Map<string, FilaNube[]>;
  filas(tabla: string): FilaNube[];
  /** Seeds rows as the project's owner would (no access rules); columns are checked. */
  agregar(tabla: string, ...filas: FilaNube[]): void;
  /** An account, with its profile row. */
  agregarUsuario(usuario: UsuarioFalso, perfil?: { es_superadmin?: boolean }): void;
  /** Makes `perfilId` a member of the cloud company `empresaId` with `rol`. */
  agregarMiembro(perfilId: string, empresaId: string, rol: string): void;
  /** Every access token given so far expires now (their refresh tokens stay usable). */
  caducarTokens(): void;
  /** Answers every request of that method on that path ("POST /rest/v1/cliente") with an error. */
  fallar(metodo: string, ruta: string, status?: number, cuerpo?: unknown): void;
  /** Drops the connection of every request of that method and path without answering, as a network that went down. */
  cortar(metodo: string, ruta: string): void;
  /** Holds requests of that method and path until the returned function (or `reiniciar`) is called. */
  retener(metodo: string, ruta: string): () => void;
  /** Requests of the table endpoints, optionally of one method and table. */
  rest(metodo?: string, tabla?: string): PeticionNube[];
  reiniciar(): void;
  cerrar(): Promise<void>;
}

interface TablaEsquema {
  columnas: Map<string, { defecto?: () => unknown }>;
  /** The unique keys (the primary key first), each a list of columns. */
  unicas: string[][];
}

// By folder, not by module address: under a simulated browser the module's address is not a file.
// Loaded as a plain module (a journey's service) there is no folder name, and the address is one.
const ESQUEMA_SQL =
  typeof __dirname === 'string'
    ? resolve(__dirname, '../../../../cloud/schema.sql')
    : fileURLToPath(new URL('../../../../cloud/schema.sql', import.meta.url));

// Ids in the order rows were made, so what a test seeds comes back in that order (the service orders
// pages by id); still well-formed UUIDs.
let siguienteUuid = 1;
const uuidOrdenado = () => `00000000-0000-4000-8000-${(siguienteUuid++).toString(16).padStart(12, '0')}`;

function valorPorDefecto(expr: string): (() => unknown) | undefined {
  const e = expr.trim();
  if (/^gen_random_uuid\(\)$/i.test(e)) return uuidOrdenado;
  if (/^now\(\)$/i.test(e)) return () => new Date().toISOString();
  if (/^(true|false)$/i.test(e)) return () => e.toLowerCase() === 'true';
  const texto = /^'(.*)'$/.exec(e);
  if (texto) return () => texto[1];
  if (/^-?\d+(\.\d+)?$/.test(e)) return () => Number(e);
  return undefined;
}

/** The tables of the cloud schema, read from the same file a project's owner runs. */
export function leerEsquema(sql = readFileSync(ESQUEMA_SQL, 'utf8')): Map<string, TablaEsquema> {
  const tablas = new Map<string, TablaEsquema>();
  const bloque = /create table if not exists public\.(\w+) \(([\s\S]*?)\n\);/g;
  for (const [, nombre, cuerpo] of sql.matchAll(bloque)) {
    const tabla: TablaEsquema = { columnas: new Map(), unicas: [] };
    for (const crudo of cuerpo.split('\n')) {
      const linea = crudo.trim().replace(/,$/, '');
      if (!linea || linea.startsWith('--')) continue;
      const unica = /^unique \(([^)]+)\)/.exec(linea);
      if (unica) {
        tabla.unicas.push(unica[1].split(',').map((c) => c.trim()));
        continue;
      }
      const [columna] = linea.split(/\s+/);
      const defecto = /\bdefault (.+?)(?:\s+(?:references|check|unique|not null)\b|$)/.exec(linea)?.[1];
      tabla.columnas.set(columna, { defecto: defecto ? valorPorDefecto(defecto) : undefined });
      if (/\bprimary key\b/.test(linea)) tabla.unicas.unshift([columna]);
    }
    tablas.set(nombre, tabla);
  }
  return tablas;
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

/** The items of a list filter's parentheses: `("a,b",c)` → ["a,b", "c"]. */
function itemsDeLista(lista: string): string[] {
  const items: string[] = [];
  let actual = '';
  let entreComillas = false;
  for (let i = 0; i < lista.length; i++) {
    const ch = lista[i];
    if (ch === '"') entreComillas = !entreComillas;
    else if (ch === '\\' && entreComillas) actual += lista[++i] ?? '';
    else if (ch === ',' && !entreComillas) {
      items.push(actual);
      actual = '';
    } else actual += ch;
  }
  items.push(actual);
  return items;
}

/** A column filter of the table service (`eq.x`, `in.(x,y)`, `is.null`) as a test of a value. */
function condicion(filtro: string): (valor: unknown) => boolean {
  if (filtro.startsWith('eq.')) return (v) => igual(v, filtro.slice(3));
  if (filtro.startsWith('neq.')) return (v) => v != null && !igual(v, filtro.slice(4));
  const lista = /^in\.\((.*)\)$/.exec(filtro);
  if (lista) {
    const items = new Set(itemsDeLista(lista[1]));
    return (v) => v != null && items.has(String(v));
  }
  if (filtro === 'is.null') return (v) => v == null;
  throw new Respuesta(400, { code: 'PGRST100', details: null, hint: null, message: `"failed to parse filter (${filtro})"` });
}

/** An error the service answers with its own status and body. */
class Respuesta extends Error {
  constructor(
    readonly status: number,
    readonly cuerpo: Record<string, unknown>,
  ) {
    super(String(cuerpo.message ?? cuerpo.msg ?? status));
  }
}

const errorPg = (status: number, code: string, message: string, hint: string | null = null) =>
  new Respuesta(status, { code, details: null, hint, message });

/** Who is calling: nobody signed in (the public key alone) or a person. */
type Llamante = { tipo: 'anon' } | { tipo: 'persona'; id: string };

const ROLES_QUE_ESCRIBEN = new Set(['admin', 'contador', 'cajero']);

/** What every answer carries for a page of another origin, as the hosted service's gateway sends. */
const CORS = {
  'access-control-allow-origin': '*',
  'access-control-expose-headers': 'content-range, x-supabase-api-version',
};
const TABLAS_DE_DATOS = new Set(['cliente', 'producto', 'factura', 'gasto']);

export async function iniciarNubeFalsa(opciones: OpcionesNubeFalsa = {}): Promise<NubeFalsa> {
  const duracion = opciones.duracionTokenSeg ?? 3600;
  const reusoRefresco = opciones.reusoRefrescoSeg ?? 10;
  const maxFilas = opciones.maxFilas ?? 1000;
  const claveAnonima = opciones.claveAnonima ?? CLAVE_ANONIMA_PRUEBA;
  const esquema = leerEsquema();
  const tablas = new Map<string, FilaNube[]>();
  const usuarios = new Map<string, UsuarioFalso>();
  /** Access token → its person and expiry (seconds). */
  const tokens = new Map<string, { id: string; exp: number }>();
  /** Refresh token → its person; each is good for one renewal. */
  /**
   * Refresh token → its person, its sign-in (all the tokens renewed from one sign-in) and when it
   * was used, if it was.
   */
  const refrescos = new Map<string, { id: string; sesion: number; usadoEn: number | null }>();
  const fallas = new Map<string, Falla>();
  const cortes = new Set<string>();
  const retenciones = new Map<string, Promise<void>>();
  const soltadores = new Set<() => void>();
  const peticiones: PeticionNube[] = [];
  let serie = 1;

  const filas = (tabla: string) => {
    if (!tablas.has(tabla)) tablas.set(tabla, []);
    return tablas.get(tabla) as FilaNube[];
  };

  const ahora = () => Math.floor(Date.now() / 1000);

  function tablaDe(nombre: string): TablaEsquema {
    const tabla = esquema.get(nombre);
    if (!tabla) {
      throw errorPg(404, 'PGRST205', `Could not find the table 'public.${nombre}' in the schema cache`);
    }
    return tabla;
  }

  function columna(nombre: string, tabla: string): void {
    if (!tablaDe(tabla).columnas.has(nombre)) throw errorPg(400, '42703', `column ${tabla}.${nombre} does not exist`);
  }

  function completar(tabla: string, fila: FilaNube): FilaNube {
    const esq = tablaDe(tabla);
    for (const clave of Object.keys(fila)) {
      if (!esq.columnas.has(clave)) {
        throw errorPg(400, 'PGRST204', `Could not find the '${clave}' column of '${tabla}' in the schema cache`);
      }
    }
    const completa: FilaNube = {};
    for (const [nombre, { defecto }] of esq.columnas) {
      completa[nombre] = nombre in fila ? fila[nombre] : (defecto?.() ?? null);
    }
    return completa;
  }

  /** The row of `tabla` that shares a unique key with `fila`; nulls never match, as in SQL. */
  function choque(tabla: string, fila: FilaNube, ignorar?: FilaNube): FilaNube | undefined {
    for (const clave of tablaDe(tabla).unicas) {
      if (clave.some((c) => fila[c] == null)) continue;
      const otra = filas(tabla).find((f) => f !== ignorar && clave.every((c) => f[c] === fila[c]));
      if (otra) return otra;
    }
    return undefined;
  }

  function errorChoque(tabla: string): Respuesta {
    return errorPg(409, '23505', `duplicate key value violates unique constraint "${tabla}_key"`);
  }

  function sesionPara(usuario: UsuarioFalso, sesion = serie++) {
    const exp = ahora() + duracion;
    const token = `${base64url({ alg: 'HS256', typ: 'JWT' })}.${base64url({
      sub: usuario.id,
      email: usuario.email,
      role: 'authenticated',
      exp,
      serie: serie++,
    })}.firma`;
    tokens.set(token, { id: usuario.id, exp });
    const refresco = `refresco-${usuario.id}-${serie++}`;
    refrescos.set(refresco, { id: usuario.id, sesion, usadoEn: null });
    return {
      access_token: token,
      token_type: 'bearer',
      expires_in: duracion,
      expires_at: exp,
      refresh_token: refresco,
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

  // --- access rules of the schema ---
  //
  // As cloud/schema.sql grants and as the database applies row rules to each statement: a read
  // sees only the rows its rule lets through; an update changes only those its rule lets it touch
  // (the others are simply left alone) and fails when a changed row breaks the rule; an insert
  // fails for a row the rule refuses; an upsert checks the row it proposes as an insert, and, on a
  // conflict, fails when the rules hide the existing row or refuse the changed one. Skipping
  // duplicates checks only the proposed rows.

  type Orden = 'leer' | 'insertar' | 'cambiar';

  const esSuperadmin = (id: string) => filas('perfil').some((p) => p.id === id && p.es_superadmin === true);
  const rolEn = (id: string, empresa: unknown) =>
    filas('membership').find((m) => m.perfil_id === id && m.empresa_id === empresa)?.rol as string | undefined;
  const puedeEscribirEn = (id: string, empresa: unknown) => esSuperadmin(id) || ROLES_QUE_ESCRIBEN.has(rolEn(id, empresa) ?? '');

  /** Whether the schema's rule of `tabla` for `orden` lets the caller through with `fila`. */
  function permite(quien: Llamante, tabla: string, orden: Orden, fila: FilaNube): boolean {
    if (quien.tipo !== 'persona') return false;
    const id = quien.id;
    if (tabla === 'perfil') return orden === 'leer' ? fila.id === id || esSuperadmin(id) : orden === 'cambiar' && fila.id === id;
    if (tabla === 'empresa') {
      if (orden === 'leer') return esSuperadmin(id) || rolEn(id, fila.id) !== undefined;
      if (orden === 'insertar') return esSuperadmin(id);
      return esSuperadmin(id) || rolEn(id, fila.id) === 'admin';
    }
    if (tabla === 'membership') {
      const administra = esSuperadmin(id) || rolEn(id, fila.empresa_id) === 'admin';
      return orden === 'leer' ? fila.perfil_id === id || administra : administra;
    }
    if (TABLAS_DE_DATOS.has(tabla)) {
      return orden === 'leer' ? esSuperadmin(id) || rolEn(id, fila.empresa_id) !== undefined : puedeEscribirEn(id, fila.empresa_id);
    }
    return false;
  }

  const puedeLeer = (quien: Llamante, tabla: string, fila: FilaNube) => permite(quien, tabla, 'leer', fila);

  function exigirPrivilegio(quien: Llamante, tabla: string, escritura: boolean): void {
    // The schema grants nothing to anonymous callers, and profiles are written only by the owner
    // (a person may rename theirs, which this service does not need).
    if (quien.tipo === 'anon' || (escritura && tabla === 'perfil')) {
      throw errorPg(quien.tipo === 'anon' ? 401 : 403, '42501', `permission denied for table ${tabla}`);
    }
  }

  const violacion = (tabla: string) =>
    errorPg(403, '42501', `new row violates row-level security policy for table "${tabla}"`);
  const violacionExistente = (tabla: string) =>
    errorPg(403, '42501', `new row violates row-level security policy (USING expression) for table "${tabla}"`);

  // --- reading ---

  function filtrar(tabla: string, params: URLSearchParams, quien: Llamante): FilaNube[] {
    let resultado = filas(tabla).filter((f) => puedeLeer(quien, tabla, f));
    for (const [clave, valor] of params) {
      if (['select', 'order', 'columns', 'on_conflict', 'limit', 'offset'].includes(clave)) continue;
      columna(clave, tabla);
      const cumple = condicion(valor);
      resultado = resultado.filter((f) => cumple(f[clave]));
    }
    const orden = params.get('order');
    if (orden) {
      const criterios = orden.split(',').map((c) => c.split('.'));
      for (const [col] of criterios) columna(col, tabla);
      resultado.sort((a, b) => {
        for (const [col, dir] of criterios) {
          const x = String(a[col] ?? '');
          const y = String(b[col] ?? '');
          if (x !== y) return (x < y ? -1 : 1) * (dir === 'desc' ? -1 : 1);
        }
        return 0;
      });
    }
    return resultado;
  }

  /** The service checks the select list against the schema before reading anything. */
  function validarSelect(tabla: string, select: string): void {
    if (select === '*') return;
    for (const item of partirSelect(select)) {
      const rel = /^(\w+)\((.*)\)$/.exec(item);
      if (rel) validarSelect(rel[1], rel[2]);
      else columna(item, tabla);
    }
  }

  function proyectar(tabla: string, fila: FilaNube, select: string, quien: Llamante): FilaNube {
    if (select === '*') return { ...fila };
    const salida: FilaNube = {};
    for (const item of partirSelect(select)) {
      const rel = /^(\w+)\((.*)\)$/.exec(item);
      if (rel) {
        const [, nombre, cols] = rel;
        tablaDe(nombre);
        const relacionada = filas(nombre).find(
          (r) => igual(r.id, String(fila[`${nombre}_id`])) && puedeLeer(quien, nombre, r),
        );
        salida[nombre] = relacionada ? proyectar(nombre, relacionada, cols, quien) : null;
      } else {
        columna(item, tabla);
        salida[item] = fila[item] ?? null;
      }
    }
    return salida;
  }

  /** The window of rows asked for (limit and offset, or a Range header), capped at `maxFilas`. */
  function ventana(req: IncomingMessage, params: URLSearchParams): { desde: number; cuantas: number } {
    let desde = Number(params.get('offset') ?? 0);
    let cuantas = params.has('limit') ? Number(params.get('limit')) : Infinity;
    const rango = /^(\d+)-(\d+)$/.exec(String(req.headers.range ?? ''));
    if (rango) {
      desde = Number(rango[1]);
      cuantas = Number(rango[2]) - desde + 1;
    }
    return { desde, cuantas: Math.min(cuantas, maxFilas) };
  }

  // --- writing ---

  function upsert(tabla: string, cuerpo: unknown, params: URLSearchParams, prefer: string, quien: Llamante): FilaNube[] {
    exigirPrivilegio(quien, tabla, true);
    const nuevas = (Array.isArray(cuerpo) ? cuerpo : [cuerpo]) as FilaNube[];
    const mezclar = prefer.includes('resolution=merge-duplicates');
    const saltar = prefer.includes('resolution=ignore-duplicates');
    const conflicto = params.get('on_conflict');
    const objetivo = conflicto ? conflicto.split(',').map((c) => c.trim()) : (tablaDe(tabla).unicas[0] ?? ['id']);
    if (
      (mezclar || saltar) &&
      !tablaDe(tabla).unicas.some((u) => u.length === objetivo.length && u.every((c) => objetivo.includes(c)))
    ) {
      throw errorPg(400, '42P10', `no unique key of ${tabla} covers the conflict columns (${objetivo.join(', ')})`);
    }
    // All or nothing, as one statement: work on a copy and swap it in at the end.
    const copia = filas(tabla).map((f) => ({ ...f }));
    const original = filas(tabla);
    tablas.set(tabla, copia);
    const escritas: FilaNube[] = [];
    try {
      for (const cruda of nuevas) {
        const propuesta = completar(tabla, cruda);
        if (!permite(quien, tabla, 'insertar', propuesta)) throw violacion(tabla);
        const existente =
          (mezclar || saltar) && objetivo.every((c) => propuesta[c] != null)
            ? copia.find((f) => objetivo.every((c) => f[c] === propuesta[c]))
            : undefined;
        if (existente && saltar) continue;
        if (existente) {
          if (!puedeLeer(quien, tabla, existente) || !permite(quien, tabla, 'cambiar', existente)) {
            throw violacionExistente(tabla);
          }
          const cambiada = { ...existente, ...completarParcial(tabla, cruda) };
          if (!permite(quien, tabla, 'cambiar', cambiada)) throw violacion(tabla);
          if (choque(tabla, cambiada, existente)) throw errorChoque(tabla);
          Object.assign(existente, cambiada);
          escritas.push(existente);
        } else {
          if (choque(tabla, propuesta)) throw errorChoque(tabla);
          copia.push(propuesta);
          escritas.push(propuesta);
        }
      }
    } catch (error) {
      tablas.set(tabla, original);
      throw error;
    }
    return escritas;
  }

  function completarParcial(tabla: string, fila: FilaNube): FilaNube {
    const esq = tablaDe(tabla);
    for (const clave of Object.keys(fila)) {
      if (!esq.columnas.has(clave)) {
        throw errorPg(400, 'PGRST204', `Could not find the '${clave}' column of '${tabla}' in the schema cache`);
      }
    }
    return fila;
  }

  function actualizar(tabla: string, cuerpo: unknown, params: URLSearchParams, quien: Llamante): FilaNube[] {
    exigirPrivilegio(quien, tabla, true);
    const cambios = completarParcial(tabla, (cuerpo ?? {}) as FilaNube);
    // Rows the rules do not let the caller change are simply not changed, as in the database.
    const elegidas = filtrar(tabla, params, quien).filter((f) => permite(quien, tabla, 'cambiar', f));
    for (const fila of elegidas) {
      const cambiada = { ...fila, ...cambios };
      if (!permite(quien, tabla, 'cambiar', cambiada)) throw violacion(tabla);
      if (choque(tabla, cambiada, fila)) throw errorChoque(tabla);
    }
    for (const fila of elegidas) Object.assign(fila, cambios);
    return elegidas;
  }

  // --- the service ---

  function responder(res: ServerResponse, status: number, cuerpo?: unknown, headers: Record<string, string> = {}): void {
    res.writeHead(status, { 'content-type': 'application/json', ...CORS, ...headers });
    res.end(cuerpo === undefined ? '' : JSON.stringify(cuerpo));
  }

  /** Checks the public key and the token; answers who is calling. */
  function llamante(req: IncomingMessage): Llamante {
    const apikey = req.headers.apikey;
    if (!apikey) {
      throw new Respuesta(401, {
        message: 'No API key found in request',
        hint: 'No `apikey` request header or url param was found.',
      });
    }
    if (apikey !== claveAnonima) {
      throw new Respuesta(401, { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' });
    }
    const token = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    if (!token || token === claveAnonima) return { tipo: 'anon' };
    const datos = tokens.get(token);
    if (!datos) throw errorPg(401, 'PGRST301', 'No suitable key or wrong key type');
    if (datos.exp <= ahora()) throw errorPg(401, 'PGRST303', 'JWT expired');
    return { tipo: 'persona', id: datos.id };
  }

  async function atenderAuth(req: IncomingMessage, res: ServerResponse, url: URL, cuerpo: unknown): Promise<void> {
    const ruta = url.pathname;
    const metodo = req.method ?? 'GET';
    const errorAuth = (status: number, error_code: string, msg: string) => responder(res, status, { code: status, error_code, msg });
    if (ruta === '/auth/v1/token' && url.searchParams.get('grant_type') === 'password') {
      const { email, password } = (cuerpo ?? {}) as { email?: string; password?: string };
      const usuario = [...usuarios.values()].find((u) => u.email === email && u.password === password);
      if (!usuario) return errorAuth(400, 'invalid_credentials', 'Invalid login credentials');
      return responder(res, 200, sesionPara(usuario));
    }
    if (ruta === '/auth/v1/token' && url.searchParams.get('grant_type') === 'refresh_token') {
      const { refresh_token } = (cuerpo ?? {}) as { refresh_token?: string };
      const datosRefresco = refresh_token ? refrescos.get(refresh_token) : undefined;
      const usuario = datosRefresco ? usuarios.get(datosRefresco.id) : undefined;
      if (!datosRefresco || !usuario) {
        return errorAuth(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      }
      if (datosRefresco.usadoEn !== null && Date.now() - datosRefresco.usadoEn > reusoRefresco * 1000) {
        // Used again too late: taken as stolen, the whole sign-in ends.
        for (const [r, d] of refrescos) if (d.sesion === datosRefresco.sesion) refrescos.delete(r);
        return errorAuth(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
      }
      datosRefresco.usadoEn ??= Date.now();
      return responder(res, 200, sesionPara(usuario, datosRefresco.sesion));
    }
    const token = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    const datos = tokens.get(token);
    if (ruta === '/auth/v1/user' && metodo === 'GET') {
      if (!datos) return errorAuth(401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
      if (datos.exp <= ahora()) return errorAuth(403, 'bad_jwt', 'invalid JWT: token is expired');
      const usuario = usuarios.get(datos.id);
      if (!usuario) return errorAuth(403, 'user_not_found', 'User from sub claim in JWT does not exist');
      return responder(res, 200, usuarioJson(usuario));
    }
    if (ruta === '/auth/v1/logout' && metodo === 'POST') {
      if (!datos) return errorAuth(401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
      tokens.delete(token);
      for (const [r, d] of refrescos) if (d.id === datos.id) refrescos.delete(r);
      return responder(res, 204);
    }
    return responder(res, 404, { code: 404, error_code: 'not_found', msg: 'Not found' });
  }

  async function atender(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const cuerpo = await leerCuerpo(req);
    const metodo = req.method ?? 'GET';
    const ruta = url.pathname;
    // A page of another origin asks first; the service lets any origin through (it needs the key anyway).
    if (metodo === 'OPTIONS') {
      return responder(res, 200, undefined, {
        'access-control-allow-methods': 'GET,HEAD,PUT,PATCH,POST,DELETE',
        'access-control-allow-headers': String(req.headers['access-control-request-headers'] ?? '*'),
        'access-control-max-age': '3600',
      });
    }
    peticiones.push({ metodo, ruta, params: url.searchParams, headers: req.headers, cuerpo });

    const clave = `${metodo} ${ruta}`;
    const retenida = retenciones.get(clave);
    if (retenida) await retenida;
    if (cortes.has(clave)) {
      req.socket.destroy();
      return;
    }
    const falla = fallas.get(clave);
    if (falla) return responder(res, falla.status, falla.cuerpo);

    try {
      if (ruta.startsWith('/auth/v1/')) {
        if (!req.headers.apikey) throw new Respuesta(401, { message: 'No API key found in request' });
        return await atenderAuth(req, res, url, cuerpo);
      }
      const tabla = /^\/rest\/v1\/(\w+)$/.exec(ruta)?.[1];
      if (!tabla) return responder(res, 404, { message: `ruta desconocida: ${ruta}` });
      const quien = llamante(req);
      tablaDe(tabla);
      const select = url.searchParams.get('select') ?? '*';
      validarSelect(tabla, select);
      const prefer = String(req.headers.prefer ?? '');
      const conFilas = prefer.includes('return=representation');
      if (metodo === 'GET') {
        exigirPrivilegio(quien, tabla, false);
        const todas = filtrar(tabla, url.searchParams, quien);
        const { desde, cuantas } = ventana(req, url.searchParams);
        const pagina = todas.slice(desde, desde + cuantas).map((f) => proyectar(tabla, f, select, quien));
        const rango = pagina.length === 0 ? '*/*' : `${desde}-${desde + pagina.length - 1}/*`;
        if (String(req.headers.accept ?? '').includes('vnd.pgrst.object')) {
          if (pagina.length !== 1) {
            throw errorPg(406, 'PGRST116', 'Cannot coerce the result to a single JSON object', null);
          }
          return responder(res, 200, pagina[0], { 'content-range': rango });
        }
        return responder(res, 200, pagina, { 'content-range': rango });
      }
      if (metodo === 'POST') {
        const escritas = upsert(tabla, cuerpo, url.searchParams, prefer, quien);
        return conFilas
          ? responder(res, 201, escritas.map((f) => proyectar(tabla, f, select, quien)))
          : responder(res, 201);
      }
      if (metodo === 'PATCH') {
        const cambiadas = actualizar(tabla, cuerpo, url.searchParams, quien);
        return conFilas
          ? responder(res, 200, cambiadas.map((f) => proyectar(tabla, f, select, quien)))
          : responder(res, 204);
      }
      return responder(res, 405, { message: 'método no soportado' });
    } catch (error) {
      if (error instanceof Respuesta) return responder(res, error.status, error.cuerpo);
      throw error;
    }
  }

  const servidor = createServer((req, res) => {
    atender(req, res).catch((error: unknown) => responder(res, 500, { message: String(error) }));
  });
  // Clients keep connections open between requests; a test that spends a while seeding rows must not
  // find its next request on a socket the server has just closed for idleness.
  servidor.keepAliveTimeout = 120_000;
  await new Promise<void>((resolve) => servidor.listen(0, '127.0.0.1', resolve));
  const { port } = servidor.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    peticiones,
    tablas,
    filas,
    agregar(tabla, ...nuevas) {
      // Seeding thousands of rows at once: the unique keys are checked against an index, not row by row.
      const claves = tablaDe(tabla).unicas;
      const firma = (f: FilaNube, clave: string[]) => (clave.some((c) => f[c] == null) ? null : JSON.stringify(clave.map((c) => f[c])));
      const vistas = claves.map((clave) => new Set(filas(tabla).map((f) => firma(f, clave)).filter((x) => x !== null)));
      for (const fila of nuevas) {
        // The owner editing a profile that the account's creation already made.
        const perfil = tabla === 'perfil' ? filas('perfil').find((p) => p.id === fila.id) : undefined;
        if (perfil) {
          Object.assign(perfil, completarParcial('perfil', fila));
          continue;
        }
        const completa = completar(tabla, fila);
        const firmas = claves.map((clave) => firma(completa, clave));
        if (firmas.some((f, i) => f !== null && vistas[i].has(f))) {
          throw new Error(`fila repetida en ${tabla}: ${JSON.stringify(fila)}`);
        }
        firmas.forEach((f, i) => f !== null && vistas[i].add(f));
        filas(tabla).push(completa);
      }
    },
    agregarUsuario(usuario, perfil = {}) {
      usuarios.set(usuario.id, usuario);
      if (!filas('perfil').some((p) => p.id === usuario.id)) {
        filas('perfil').push(
          completar('perfil', {
            id: usuario.id,
            email: usuario.email,
            nombre: (usuario.metadata?.full_name as string | undefined) ?? null,
            es_superadmin: perfil.es_superadmin ?? false,
          }),
        );
      }
    },
    agregarMiembro(perfilId, empresaId, rol) {
      filas('membership').push(completar('membership', { perfil_id: perfilId, empresa_id: empresaId, rol }));
    },
    caducarTokens() {
      for (const datos of tokens.values()) datos.exp = ahora();
    },
    fallar(metodo, ruta, status = 400, cuerpo = { code: '23505', message: 'falla simulada', details: null, hint: null }) {
      fallas.set(`${metodo} ${ruta}`, { status, cuerpo });
    },
    cortar(metodo, ruta) {
      cortes.add(`${metodo} ${ruta}`);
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
      refrescos.clear();
      fallas.clear();
      cortes.clear();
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
