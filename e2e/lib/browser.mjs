// Browser end-to-end helpers: the built web application served from 127.0.0.1 and a headless
// Debian Chromium, driven by playwright-core, to open it with.
//
//   const site = await serveDist();                 // site.url → 'http://127.0.0.1:PORT'
//   const browser = await launchChromium();         // fresh profile in a temporary folder
//   const context = await browser.newContext();     // storage of its own (one "browser profile")
//   const page = await context.newPage();
//   await page.goto(site.url);
//   ...
//   await browser.close(); await site.close();
//
// Pages built only for tests (they import the app's modules and hand them to the test through
// `window`) are built with `buildTestPage(folder)` and served like dist/ with `serveDir`.
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { demorarBase } from './demora.mjs';
import { ESPERA_MS } from './espera.mjs';
import { clockEnv } from './reloj.mjs';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const DIST = process.env.QELO_E2E_DIST ? resolve(process.env.QELO_E2E_DIST) : join(REPO, 'dist');
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

/** The content type a host sends for each file extension of the built app. */
export const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

/**
 * Serves the files of `root` on 127.0.0.1 at a free port, as a web host serves the app: a path
 * without an extension that names no file (a client route) gets index.html; any other missing
 * file is a 404. Nothing outside `root` is ever served.
 */
export async function serveDir(root) {
  const base = resolve(root);
  const index = join(base, 'index.html');
  if (!existsSync(index)) throw new Error(`No hay index.html en ${base}: ejecutá "npm run build" primero`);
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = resolve(base, `.${path}`);
    const inside = file === base || file.startsWith(base + sep);
    let target;
    if (inside && existsSync(file) && statSync(file).isFile()) target = file;
    else if (inside && existsSync(join(file, 'index.html'))) target = join(file, 'index.html');
    else if (extname(path) === '') target = index;
    if (!target) {
      response.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' }).end('no encontrado');
      return;
    }
    response.writeHead(200, {
      'content-type': CONTENT_TYPES[extname(target)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    response.end(readFileSync(target));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/** Serves the built web application (dist/). */
export function serveDist() {
  return serveDir(DIST);
}

/** The switches every test Chromium starts with: headless, and nothing reaching the network by itself. */
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/**
 * Headless Debian Chromium with a fresh profile; nothing of it reaches the network by itself. It
 * runs on the test's clock, or, given `at` (a Date), on a clock that reads `at` now: its pages and
 * their workers alike. `args` are switches of the test's own.
 */
export async function launchChromium({ at, args = [] } = {}) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    ...(at ? { env: clockEnv(at) } : {}),
  });
  // Every profile waits for what comes as long as the run allows (lib/espera.mjs), not the driver's
  // own half minute.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(ESPERA_MS);
    // A run with late answers (QELO_E2E_DEMORA_MS) makes them late in every page of every profile.
    await demorarBase(context);
    return context;
  };
  return browser;
}

/**
 * Aborts every request of `context` that leaves `origin` and collects its address, so a test can
 * assert that the app ran on what it ships.
 */
export async function refuseOutsideRequests(context, origin) {
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin) || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  return outside;
}

/**
 * Builds a page made for a test (a folder with an index.html whose script imports the app's
 * modules) with the app's own Vite configuration, into a temporary folder. Returns the folder
 * and `remove()`.
 */
export async function buildTestPage(folder) {
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'qelo-test-page-'));
  await build({
    configFile: join(REPO, 'vite.config.ts'),
    root: resolve(folder),
    publicDir: false,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  return { dir: outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/**
 * Starts a journey's parts side by side and gives them back in order. Where one fails, those that
 * did start are closed before the failure is passed on: the `after` that would close them never
 * got them, and a browser left running keeps the file's process alive to the run's limit.
 */
export async function startTogether(starts) {
  const settled = await Promise.allSettled(starts);
  const failed = settled.find((result) => result.status === 'rejected');
  if (!failed) return settled.map((result) => result.value);
  await Promise.allSettled(
    settled
      .filter((result) => result.status === 'fulfilled')
      .map(({ value }) => (typeof value?.close === 'function' ? value.close() : value?.remove?.())),
  );
  throw failed.reason;
}

/** Local storage of the page as a plain object. */
export function localStorageOf(page) {
  return page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
}
