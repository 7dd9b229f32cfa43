// The cloud back end is optional and fixed at build time. A build without the anonymous key has
// no cloud features at all: no client, no session listener, no sync, no cloud call of any kind.

/** Base address of the cloud back end (not validated). */
export const CLOUD_URL: string = import.meta.env.VITE_CLOUD_URL ?? '';

/** The project's public anonymous key. */
export const CLOUD_ANON_KEY: string = import.meta.env.VITE_CLOUD_ANON_KEY ?? '';

/** True exactly when the build carries an anonymous key. */
export const CLOUD_ENABLED: boolean = CLOUD_ANON_KEY !== '';

/** Where the client keeps its session in local storage. */
export { CLOUD_AUTH_STORAGE_KEY } from '../clavesGuardadas';

/** Period of the background sync of the active company. */
export const CLOUD_SYNC_INTERVAL_MS = 20_000;

/** Period of the status pill's own refresh. */
export const CLOUD_STATUS_POLL_MS = 15_000;
