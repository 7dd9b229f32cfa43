// Offline start of the web application in a plain browser. Nothing here is needed for the app to
// work, so every failure is swallowed.

const CACHE_PREFIXES = ['zundar-', 'qelo-'];
const CURRENT_CACHE = 'qelo-v1';

/** Caches of earlier versions of the application, which only take room. */
export function isStaleCache(name: string): boolean {
  return name !== CURRENT_CACHE && CACHE_PREFIXES.some((prefix) => name.startsWith(prefix));
}

/**
 * Whether this page can keep an offline copy: browsers register service workers only in secure
 * contexts (https, or this machine), never on the LAN server's address seen from another device.
 */
export function offlineDisponible(): boolean {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return false;
  return typeof window === 'undefined' || window.isSecureContext !== false;
}

export async function registerServiceWorker(): Promise<void> {
  if (!offlineDisponible()) return;
  try {
    if (typeof caches !== 'undefined') {
      const names = await caches.keys();
      await Promise.all(names.filter(isStaleCache).map((name) => caches.delete(name)));
    }
  } catch {
    // Old caches stay; they do no harm.
  }
  try {
    await navigator.serviceWorker.register('/sw.js');
  } catch {
    // No service worker (none served, or not allowed here): the app works online only.
  }
}
