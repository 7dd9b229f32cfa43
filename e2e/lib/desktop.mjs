// Desktop end-to-end harness: the real `qelo` executable in a real window under Xvfb, driven
// through WebKitWebDriver. Every run gets its own X display and its own data folders (roaming
// folder with qelo.db, WebKit's data and cache) in a temporary directory.
//
//   const app = await startDesktop();            // window `main` showing the embedded web app
//   await app.invoke('ping');                    // → 'pong' through window.__QELO__.invoke
//   await app.close();                           // closes the window; resolves the exit code
//
//   const run = await runDesktop({ data });      // the executable alone, for start-up failures
//
// The binary is build/qelo (or QELO_BINARY). Nothing here waits without a time-out.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver, until } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { ESPERA_MS } from './espera.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const QELO_BINARY = process.env.QELO_BINARY ? resolve(process.env.QELO_BINARY) : join(repo, 'build', 'qelo');


function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: sin respuesta en ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

/**
 * `promise`'s value, or `fallback` once `ms` pass; the timer goes with the race, so a long limit
 * never keeps the test's process alive after what it waited for came.
 */
function within(promise, ms, fallback) {
  let timer;
  const late = new Promise((r) => (timer = setTimeout(() => r(fallback), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** Temporary data folders and the environment that points the program at them. */
export function makeDataDir(prefix = 'qelo-desktop-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {
    home: join(root, 'home'),
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    runtime: join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const env = { ...process.env };
  delete env.APPDATA;
  delete env.WEBKIT_INSPECTOR_SERVER;
  Object.assign(env, {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    // Software rendering under Xvfb: compositing only costs memory there.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  });
  // The system's default handler for web, mail and telephone links is a recorder: links the
  // program hands to the system land in a file, and no real browser ever starts from a test.
  const openedFile = join(root, 'opened-links.txt');
  const recorder = join(root, 'record-link.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${openedFile}"\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(dirs.data, 'applications'), { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    join(dirs.data, 'applications', 'qelo-test-links.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Registro de enlaces',
      `Exec=${recorder} %u`,
      'NoDisplay=true',
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}`,
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(dirs.config, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `x-scheme-handler/${s}=qelo-test-links.desktop`), ''].join('\n'),
  );

  const appDir = join(dirs.config, 'app.qelo');
  return {
    root,
    env,
    appDir,
    dbPath: join(appDir, 'qelo.db'),
    webkitDataDir: join(dirs.data, 'app.qelo'),
    /** Links handed to the system's default handler so far, oldest first. */
    openedLinks: () =>
      existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter((l) => l !== '') : [],
    // The web and network processes of a window killed during the test may still be writing
    // their caches here while the folder goes (for seconds on a busy machine): the removal tries
    // again until they are gone, up to the run's wait limit.
    remove: async () => {
      const limite = Date.now() + ESPERA_MS;
      for (;;) {
        try {
          rmSync(root, { recursive: true, force: true });
          return;
        } catch (error) {
          if (!['ENOTEMPTY', 'EBUSY'].includes(error.code) || Date.now() > limite) throw error;
          await new Promise((r) => setTimeout(r, 200));
        }
      }
    },
  };
}

/** Starts Xvfb on a free display; `stop()` ends it. */
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const display = await withTimeout(
    new Promise((resolveDisplay, reject) => {
      let text = '';
      child.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolveDisplay(`:${text.trim()}`);
      });
      child.on('exit', (code) => reject(new Error(`Xvfb terminó (${code}): ${errors}`)));
      child.on('error', reject);
    }),
    ESPERA_MS,
    'Xvfb',
  );
  return {
    display,
    stop: () => stopChild(child),
  };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const done = await within(exited.then(() => true), 5_000, false);
  if (!done) child.kill('SIGKILL');
}

/** A port on 127.0.0.1 the system gave and took back: nothing listens there until someone binds it. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function waitForDriver(url, child) {
  const deadline = Date.now() + ESPERA_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver terminó al arrancar');
    try {
      const res = await fetch(`${url}/status`, { signal: AbortSignal.timeout(2_000) });
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver no respondió en ${ESPERA_MS / 1000} s`);
}

async function waitForFile(path, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (existsSync(path)) {
      const text = readFileSync(path, 'utf8');
      if (text.endsWith('\n')) return text.trim();
    }
    await sleep(50);
  }
  return null;
}

/** Local-storage flag of the start page's welcome tour, taken once per device. */
const TOUR_KEY = 'qelo:tour:completed:v1';

/**
 * Starts the program through WebKitWebDriver on its own X display.
 * Options: `data` (from makeDataDir; a fresh one when absent), `args` (extra program arguments),
 * `tourTaken` (default true: `ready()` marks the start page's welcome tour as taken, as it would
 * lie over the window; false leaves it to come), `binary` (another WebKitGTK program the driver can
 * start, for the benchmarks' baseline window).
 * Returns { driver, data, display, invoke, ready, visible, openLocal, exitCode, stderr, started,
 * close, stop }; `started()` tells when the driver ran the program (epoch ms) and the pid of the
 * shell it runs under.
 */
export async function startDesktop({ data = makeDataDir(), args = [], tourTaken = true, binary = QELO_BINARY } = {}) {
  const xvfb = await startXvfb();
  const env = { ...data.env, DISPLAY: xvfb.display };
  const exitFile = join(data.root, 'qelo.exit');
  const stderrFile = join(data.root, 'qelo.stderr');
  const startFile = join(data.root, 'qelo.start');
  rmSync(exitFile, { force: true });
  rmSync(startFile, { force: true });
  // The driver starts the browser binary itself; this wrapper keeps the program's exit code and
  // standard error where the test can read them.
  const wrapper = join(data.root, 'qelo-under-driver.sh');
  writeFileSync(
    wrapper,
    `#!/bin/sh\necho "$$ $(date +%s%N)" > "${startFile}"\n"${binary}" "$@" 2>>"${stderrFile}"\n` +
      `echo $? > "${exitFile}.tmp" && mv "${exitFile}.tmp" "${exitFile}"\n`,
  );
  chmodSync(wrapper, 0o755);

  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (d) => (driverLog += d));
  const url = `http://127.0.0.1:${port}`;

  const stop = async () => {
    await stopChild(driverProcess);
    await xvfb.stop();
  };

  let driver;
  try {
    await waitForDriver(url, driverProcess);
    const caps = new Map([
      ['webkitgtk:browserOptions', { binary: wrapper, args: ['--automation', ...args] }],
    ]);
    driver = WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    await withTimeout(driver.getSession(), ESPERA_MS, 'sesión de WebDriver');
    await driver.manage().setTimeouts({ script: ESPERA_MS, pageLoad: ESPERA_MS, implicit: 0 });
  } catch (error) {
    await stop();
    const stderr = existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : '';
    throw new Error(`${error.message}\nqelo: ${stderr}\nWebKitWebDriver: ${driverLog}`);
  }

  let startQueue = Promise.resolve();
  let lastCall = 0;
  const app = {
    driver,
    data,
    display: xvfb.display,
    /**
     * Calls the bridge from the page: resolves with the answer, rejects with an Error whose
     * `text` is the error text. Calls reach the page in the order they were made, as a page's own
     * calls do; their answers are awaited side by side.
     */
    async invoke(name, args) {
      const id = ++lastCall;
      const started = startQueue.then(() =>
        withTimeout(
          driver.executeScript(
            `const calls = (window.__qeloE2eCalls ??= new Map());
             calls.set(arguments[0], window.__QELO__.invoke(arguments[1], arguments[2])
               .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })));`,
            id,
            name,
            args === undefined ? {} : args,
          ),
          ESPERA_MS,
          `invoke ${name}`,
        ),
      );
      startQueue = started.catch(() => {});
      await started;
      const outcome = await withTimeout(
        driver.executeScript(
          `const calls = window.__qeloE2eCalls;
           const pending = calls && calls.get(arguments[0]);
           if (calls) calls.delete(arguments[0]);
           return pending ?? { ok: false, error: 'la página se recargó antes de la respuesta' };`,
          id,
        ),
        ESPERA_MS,
        `invoke ${name}`,
      );
      if (outcome.ok) return outcome.value ?? null;
      const error = new Error(String(outcome.error));
      error.text = outcome.error;
      throw error;
    },
    /**
     * Waits until the page has loaded and its bridge object exists; then, unless the start told
     * otherwise, the welcome tour counts as taken for the next start page.
     */
    async ready() {
      await driver.wait(
        () =>
          driver.executeScript(
            `const ready = document.readyState === 'complete' && typeof window.__QELO__?.invoke === 'function';
             if (ready && arguments[0]) {
               try {
                 localStorage.setItem(arguments[0], '1');
               } catch {
                 // No storage on this page: nothing to mark.
               }
             }
             return ready;`,
            tourTaken ? TOUR_KEY : null,
          ),
        ESPERA_MS,
      );
    },
    /** The element once shown; when it never is, the error says the address and text of the page. */
    async visible(locator) {
      const element = await driver.wait(until.elementLocated(locator), ESPERA_MS).catch(async (error) => {
        const url = await driver.getCurrentUrl();
        const texto = await driver.executeScript('return document.body.innerText');
        throw new Error(`${error.message}\nen ${url}:\n${texto}`);
      });
      await driver.wait(until.elementIsVisible(element), ESPERA_MS);
      return element;
    },
    /**
     * Answers the server chooser (this installation keeps its data here) and opens `path`: a new
     * page, which opens its database again.
     */
    async openLocal(path) {
      const start = new URL(await driver.getCurrentUrl());
      await driver.executeScript("localStorage.setItem('qelo_server_config', JSON.stringify({ mode: 'local', url: null }))");
      const target = new URL(path, start);
      await driver.get(target.href);
      // A busy window can still show the page it leaves when the driver answers; a call made then
      // is lost with that page. Wait for the new one, its bridge ready.
      await driver.wait(
        () => driver.executeScript('return location.pathname === arguments[0]', target.pathname),
        ESPERA_MS,
        `${path} never opened`,
      );
      await app.ready();
    },
    /** The program's exit code once it has ended (null when it did not end in time). */
    async exitCode(ms = ESPERA_MS) {
      const text = await waitForFile(exitFile, ms);
      return text === null ? null : Number(text);
    },
    stderr: () => (existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : ''),
    started: () => {
      const [pid, ns] = readFileSync(startFile, 'utf8').trim().split(' ');
      return { shell: Number(pid), ms: Number(BigInt(ns) / 1000n) / 1000 };
    },
    /** Closes the window (the driver closes its web view), then ends driver and display. */
    async close() {
      try {
        await withTimeout(driver.close(), 10_000, 'cerrar la ventana');
      } catch {
        // the session may end with the window
      }
      const code = await app.exitCode();
      await stop();
      return code;
    },
    /** Ends everything without waiting for the program's own exit. */
    async stop() {
      try {
        await withTimeout(driver.quit(), 10_000, 'cerrar la sesión');
      } catch {
        // already gone
      }
      await stop();
    },
  };
  return app;
}

/**
 * What a program that did not end in time was doing, for the failure to say: each thread's name,
 * state and kernel wait, and its stacks where gdb is installed. A hang seen once on a loaded
 * machine is otherwise a bare time-out.
 */
function whatItWasDoing(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return `el programa terminó (${child.exitCode ?? child.signalCode}), pero algo más tiene abierta su salida`;
  }
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const lines = [`el programa (pid ${child.pid}) seguía en marcha; sus hilos:`];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${child.pid}/task`);
  } catch {
    // Gone meanwhile.
  }
  for (const task of tasks) {
    const base = `/proc/${child.pid}/task/${task}`;
    const state = read(`${base}/stat`).replace(/^.*\) /, '').split(' ')[0];
    lines.push(`  ${task} ${read(`${base}/comm`)} estado ${state} espera ${read(`${base}/wchan`)}`);
  }
  const gdb = spawnSync('gdb', ['-p', String(child.pid), '-batch', '-ex', 'thread apply all bt'], {
    encoding: 'utf8',
    timeout: 60_000,
  });
  if (!gdb.error) lines.push(gdb.stdout.trim());
  return lines.join('\n');
}

/**
 * Runs the executable alone on its own X display (no driver; `display: false` for none at all)
 * until it ends or `timeoutMs` passes; for start-up outcomes. Resolves { code, signal, stderr,
 * stdout, timedOut } and, when it timed out, `hung`: what the program was doing then.
 */
export async function runDesktop({ data = makeDataDir(), args = [], timeoutMs = ESPERA_MS, display = true } = {}) {
  const xvfb = display ? await startXvfb() : { display: undefined, stop: async () => {} };
  try {
    const env = { ...data.env, DISPLAY: xvfb.display };
    if (!display) {
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
    }
    const child = spawn(QELO_BINARY, args, {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const ended = new Promise((r) => child.once('close', (code, signal) => r({ code, signal })));
    const outcome = await within(ended, timeoutMs, null);
    if (outcome === null) {
      const hung = whatItWasDoing(child);
      await stopChild(child);
      return { code: null, signal: null, stdout, stderr, timedOut: true, hung };
    }
    return { ...outcome, stdout, stderr, timedOut: false };
  } finally {
    await xvfb.stop();
  }
}
