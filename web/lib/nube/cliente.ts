// The one client of the cloud back end, and the sign-in calls the screens use. Without the
// anonymous key there is no client: the calls answer null, do nothing or refuse.
import { createClient, type Session, type SupabaseClient } from '@supabase/supabase-js';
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

function crearCliente(): SupabaseClient | null {
  if (!CLOUD_ENABLED) return null;
  try {
    return createClient(CLOUD_URL, CLOUD_ANON_KEY, {
      auth: {
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: true,
        storageKey: CLOUD_AUTH_STORAGE_KEY,
        storage: almacenSesion,
      },
      global: { fetch: fetchConLimite },
    });
  } catch (error) {
    // A build with a key but an unusable address: the application runs as if it had no cloud.
    console.error('[nube] no se pudo crear el cliente:', error);
    return null;
  }
}

/** Created once, when the application loads; null without cloud features. */
export const cloudClient: SupabaseClient | null = crearCliente();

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
  if (!cloudClient) throw new Error(SIN_SUPABASE);
  const { error } = await cloudClient.auth.signInWithOAuth({
    provider: 'google',
    options: { redirectTo: window.location.origin },
  });
  if (error) throw error;
}

/** Signs in with e-mail and password; the session listener reports it as well. */
export async function loginConCorreo(email: string, password: string): Promise<SesionNube> {
  if (!cloudClient) throw new Error(SIN_SUPABASE);
  const { data, error } = await cloudClient.auth.signInWithPassword({ email, password });
  if (error) throw error;
  return data.session;
}

export async function logoutNube(): Promise<void> {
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
  if (!cloudClient) return null;
  const { data } = await cloudClient.auth.getSession();
  return data.session ?? null;
}

/** Calls `callback` with the session of every change of the cloud sign-in; answers the unsubscribe. */
export function onSesionNube(callback: (sesion: SesionNube | null) => unknown): () => void {
  if (!cloudClient) return () => {};
  const { data } = cloudClient.auth.onAuthStateChange((_evento, sesion) => {
    // Not returned: the client waits for its listeners, and the handler may run a whole sync.
    void callback(sesion ?? null);
  });
  return () => data.subscription.unsubscribe();
}

// A local sign-out also ends the cloud session.
if (cloudClient) setLogoutNube(logoutNube);
