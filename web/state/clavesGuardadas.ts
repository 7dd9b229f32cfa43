// Keys of what this device keeps in local storage that decide how a start goes, in a module that
// imports nothing: the start page's first line of script reads them before the app's code arrives.

/** The token of the signed-in local user's session (auth-store.ts). */
export const SESION_USUARIO_KEY = 'qelo_sesion_usuario';

/** Where the cloud client keeps its session. */
export const CLOUD_AUTH_STORAGE_KEY = 'qelo_supabase_auth';
