// The service worker of the web application in a plain browser: it keeps the start page and a
// few shell files so that the installed app starts offline. The content-hashed build files and
// the SQLite engine are left to the browser's own HTTP cache (they never change under a name).

const CACHE = 'qelo-v1';
const CORE = ['/', '/index.html', '/manifest.webmanifest', '/favicon.svg'];
const OWN_PREFIXES = ['zundar-', 'qelo-'];

// The start page is the one with the element the application renders into; a host's own error
// page or any other HTML page lacks it.
const APP_MARKER = '<div id="root">';

/** Paths the worker never answers: build files, the engine, source maps, a development server. */
function leftToBrowser(path) {
  return (
    path.includes('/assets/') ||
    path.endsWith('.wasm') ||
    path.endsWith('.map') ||
    path.startsWith('/src/') ||
    path.startsWith('/@') ||
    path.includes('/node_modules/')
  );
}

/** Paths of the application itself: "/", "/index.html" and client routes (no file extension). */
function isAppRoute(path) {
  if (path === '/' || path === '/index.html') return true;
  if (path === '/download' || path.startsWith('/download/')) return false;
  const last = path.slice(path.lastIndexOf('/') + 1);
  return !last.includes('.');
}

/**
 * Whether a response is the application's start page: a direct 200 HTML answer to a navigation to
 * an application route. Anything else (the download page, an error, a redirect) must never become
 * the page the app starts from offline. Reads the body of `response`: pass a copy.
 */
async function isAppShell(request, response) {
  if (response.status !== 200 || response.type !== 'basic' || response.redirected) return false;
  if (!isAppRoute(new URL(request.url).pathname)) return false;
  if (!(response.headers.get('content-type') ?? '').includes('text/html')) return false;
  return (await response.text()).includes(APP_MARKER);
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      const entries = await Promise.all(
        CORE.map(async (path) => {
          const request = new Request(path, { cache: 'reload' });
          const response = await fetch(request);
          if (!response.ok) throw new Error(`${path}: ${response.status}`);
          if ((path === '/' || path === '/index.html') && !(await isAppShell(request, response.clone()))) {
            throw new Error(`${path} no es la aplicación`);
          }
          return [path, response];
        }),
      );
      await Promise.all(entries.map(([path, response]) => cache.put(path, response)));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      const names = await caches.keys();
      await Promise.all(
        names
          .filter((name) => name !== CACHE && OWN_PREFIXES.some((prefix) => name.startsWith(prefix)))
          .map((name) => caches.delete(name)),
      );
      await self.clients.claim();
    })(),
  );
});

async function navigate(event) {
  let response;
  try {
    response = await fetch(event.request);
  } catch {
    // Offline, the stored start page opens the application's routes only: in place of a file (an
    // installer under /download/, the download page) it would be saved or shown as that file.
    if (!isAppRoute(new URL(event.request.url).pathname)) return Response.error();
    return (await caches.match('/index.html', { cacheName: CACHE })) ?? Response.error();
  }
  // The page gets its answer at once; a copy is checked and stored meanwhile.
  const checked = response.clone();
  const kept = response.clone();
  event.waitUntil(
    isAppShell(event.request, checked)
      .then((shell) => (shell ? caches.open(CACHE).then((cache) => cache.put('/index.html', kept)) : undefined))
      .catch(() => {}),
  );
  return response;
}

async function cacheFirst(event) {
  const request = event.request;
  const stored = await caches.match(request);
  const network = fetch(request).then((response) => {
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      caches
        .open(CACHE)
        .then((cache) => cache.put(request, copy))
        .catch(() => {});
    }
    return response;
  });
  if (stored) {
    event.waitUntil(network.catch(() => {}));
    return stored;
  }
  return network;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (leftToBrowser(url.pathname)) return;
  event.respondWith(request.mode === 'navigate' ? navigate(event) : cacheFirst(event));
});
