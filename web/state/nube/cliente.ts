// The one client of the cloud back end, and the sign-in calls the screens use. Without the
// anonymous key there is no client: the calls answer null, do nothing or refuse, and the cloud
// library (a large module) is never fetched; with the key it is fetched as the application loads.
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { falloDeNube } from '../../domain/errores';
import { setLogoutNube } from '../auth-store';
import type { UsuarioNube } from '../nube-tipos';
import { CLOUD_ANON_KEY, CLOUD_AUTH_STORAGE_KEY, CLOUD_ENABLED, CLOUD_URL } from './config';

export type SesionNube = Session;

export const SIN_SUPABASE = 'Supabase no está configurado';

/** A cloud request that has not answered by then is given up, so a sync run cannot hang forever. */
export const CLOUD_REQUEST_TIMEOUT_MS = 60_000;

function fetchConLimite(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const control = new AbortController();
  const reloj = setTimeout(() => control.abort(new Error('La nube no respondió a tiempo')), CLOUD_REQUEST_TIMEOUT_MS);
  const externa = init?.signal;
  if (externa) {
    if (externa.aborted) control.abort(externa.reason);
    else externa.addEventListener('abort', () => control.abort(externa.reason), { once: true });
  }
  // The global is looked up at each call, never captured.
  return globalThis.fetch(input, { ...init, signal: control.signal }).finally(() => clearTimeout(reloj));
}

const direccionDe = (input: RequestInfo | URL) => (typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);

/**
 * A request the cloud never answered (the connection dropped, or no answer in time): the browser's
 * own error, named after the request it was for. The table client shows such a failure's stack as
 * its detail, which in a built page is minified code that tells nobody anything: here the stack is
 * the request. The name and code stay, so an abort still reads as one to the client.
 */
class SinRespuestaNube extends Error {
  readonly code?: unknown;

  constructor(error: unknown, metodo: string, direccion: string) {
    const original = error instanceof Error ? error : new Error(String(error));
    super(original.message);
    this.name = original.name;
    if ('code' in original) this.code = (original as { code?: unknown }).code;
    this.stack = `${metodo.toUpperCase()} ${sinConsulta(direccion)}`;
  }
}

/** The address without its query: which table was asked is enough to tell the request. */
function sinConsulta(direccion: string): string {
  try {
    const url = new URL(direccion);
    return `${url.origin}${url.pathname}`;
  } catch {
    return direccion.split('?')[0];
  }
}

async function fetchNombrado(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  try {
    return await fetchConLimite(input, init);
  } catch (error) {
    const metodo = init?.method ?? (typeof input === 'object' && 'method' in input ? input.method : 'GET');
    throw new SinRespuestaNube(error, metodo, direccionDe(input));
  }
}

/** An answer of the table service refusing the request's session token as expired. */
async function tokenVencido(res: Response): Promise<boolean> {
  if (res.status !== 401) return false;
  const cuerpo = (await res
    .clone()
    .json()
    .catch(() => null)) as { code?: unknown; message?: unknown } | null;
  return cuerpo?.code === 'PGRST303' || /JWT expired/i.test(String(cuerpo?.message ?? ''));
}

// One renewal at a time for the whole page: every request refused meanwhile waits for it.
let renovando: Promise<string | null> | null = null;

function renovarSesion(): Promise<string | null> {
  renovando ??= (async () => {
    const cloudClient = await clienteNube();
    if (!cloudClient) return null;
    const { data, error } = await cloudClient.auth.refreshSession();
    return error ? null : (data.session?.access_token ?? null);
  })().finally(() => {
    renovando = null;
  });
  return renovando;
}

/**
 * The client's requests. The service may hold a session token for expired before the client does
 * (the device's clock runs behind, or the computer slept past the renewal): such a refused request
 * renews the session once and goes again with the new token. When the session cannot be renewed,
 * the refusal stands and says so.
 */
async function fetchNube(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const res = await fetchNombrado(input, init);
  if (!direccionDe(input).includes('/rest/v1/') || !(await tokenVencido(res))) return res;
  const token = await renovarSesion();
  if (!token) return res;
  const headers = new Headers(init?.headers);
  headers.set('Authorization', `Bearer ${token}`);
  return fetchNombrado(input, { ...init, headers });
}

// The session lives in the page's local storage; where there is none (or it refuses access), in
// memory for the life of the page.
const memoria = new Map<string, string>();
const enMemoria = {
  getItem: (clave: string) => memoria.get(clave) ?? null,
  setItem: (clave: string, valor: string) => void memoria.set(clave, valor),
  removeItem: (clave: string) => void memoria.delete(clave),
};
function almacen(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> {
  try {
    return globalThis.localStorage ?? enMemoria;
  } catch {
    return enMemoria;
  }
}
const almacenSesion = {
  getItem: (clave: string) => almacen().getItem(clave),
  setItem: (clave: string, valor: string) => almacen().setItem(clave, valor),
  removeItem: (clave: string) => almacen().removeItem(clave),
};

type BibliotecaNube = typeof import('@supabase/supabase-js');

function crearCliente({ createClient }: BibliotecaNube): SupabaseClient | null {
  try {
    return createClient(CLOUD_URL, CLOUD_ANON_KEY, {
      auth: {
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: true,
        storageKey: CLOUD_AUTH_STORAGE_KEY,
        storage: almacenSesion,
      },
      global: { fetch: fetchNube },
    });
  } catch (error) {
    // A build with a key but an unusable address: the application runs as if it had no cloud.
    console.error('[nube] no se pudo crear el cliente:', error);
    return null;
  }
}

let biblioteca: Promise<BibliotecaNube> | undefined;
let cliente: Promise<SupabaseClient | null> | undefined;

/** The cloud library; only a build with cloud features ever asks for it. */
export function bibliotecaNube(): Promise<BibliotecaNube> {
  biblioteca ??= import('@supabase/supabase-js').catch((error: unknown) => {
    // Not fetched (the network dropped while the page loaded): the next call tries again.
    biblioteca = undefined;
    throw error;
  });
  return biblioteca;
}

/** The one client, created once; null without cloud features (or when it could not be created). */
export function clienteNube(): Promise<SupabaseClient | null> {
  if (!CLOUD_ENABLED) return Promise.resolve(null);
  cliente ??= bibliotecaNube().then(crearCliente, (error: unknown) => {
    console.error('[nube] no se pudo cargar el cliente:', error);
    cliente = undefined;
    return null;
  });
  return cliente;
}

// Created when the application loads, as before the first call: the client takes a session coming
// back from the sign-in page out of the address and keeps the stored one fresh.
if (CLOUD_ENABLED) void clienteNube();

function textoNoVacio(valor: unknown): string | null {
  return typeof valor === 'string' && valor !== '' ? valor : null;
}

/** The cloud person of a session as the application shows them. */
export function usuarioDeSesion(sesion: SesionNube | null | undefined): UsuarioNube | null {
  const user = sesion?.user;
  if (!user) return null;
  const email = user.email ?? '';
  const meta: Record<string, unknown> = user.user_metadata ?? {};
  const nombre =
    textoNoVacio(meta.full_name) ?? textoNoVacio(meta.name) ?? textoNoVacio(email.split('@')[0]) ?? 'Usuario';
  return { email, nombre };
}

/** Leaves the page for Google; the client takes the session from the address on the way back. */
export async function loginConGoogle(): Promise<void> {
  const cloudClient = await clienteNube();
  if (!cloudClient) throw new Error(SIN_SUPABASE);
  const { error } = await cloudClient.auth.signInWithOAuth({
    provider: 'google',
    options: { redirectTo: window.location.origin },
  });
  if (error) throw falloDeNube(error);
}

/** Signs in with e-mail and password; the session listener reports it as well. A refusal is a `FalloNube`. */
export async function loginConCorreo(email: string, password: string): Promise<SesionNube> {
  const cloudClient = await clienteNube();
  if (!cloudClient) throw new Error(SIN_SUPABASE);
  const { data, error } = await cloudClient.auth.signInWithPassword({ email, password });
  // Said in a sentence, with the service's own words (and status) as its detail.
  if (error) throw falloDeNube(error);
  return data.session;
}

export async function logoutNube(): Promise<void> {
  const cloudClient = await clienteNube();
  if (!cloudClient) return;
  const { error } = await cloudClient.auth.signOut();
  if (!error) return;
  // The back end could not be told (no network): the client then keeps its session, and the next
  // page start would sign the cloud account in again. Forget it on this device; without a stored
  // session the client's local sign-out asks nothing of the back end and still notifies.
  almacenSesion.removeItem(CLOUD_AUTH_STORAGE_KEY);
  await cloudClient.auth.signOut({ scope: 'local' });
}

export async function getSesionNube(): Promise<SesionNube | null> {
  const cloudClient = await clienteNube();
  if (!cloudClient) return null;
  const { data } = await cloudClient.auth.getSession();
  return data.session ?? null;
}

/** Calls `callback` with the session of every change of the cloud sign-in; answers the unsubscribe. */
export function onSesionNube(callback: (sesion: SesionNube | null) => unknown): () => void {
  if (!CLOUD_ENABLED) return () => {};
  let quitar: (() => void) | null = null;
  let vigente = true;
  void clienteNube().then((cloudClient) => {
    if (!cloudClient || !vigente) return;
    const { data } = cloudClient.auth.onAuthStateChange((_evento, sesion) => {
      // Not returned: the client waits for its listeners, and the handler may run a whole sync.
      void callback(sesion ?? null);
    });
    quitar = () => data.subscription.unsubscribe();
  });
  return () => {
    vigente = false;
    quitar?.();
  };
}

// A local sign-out also ends the cloud session.
if (CLOUD_ENABLED) setLogoutNube(logoutNube);
