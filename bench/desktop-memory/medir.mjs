// The desktop window under Xvfb, in two parts.
//
// The goal: the program against a bare GTK3 + WebKitGTK window (bare_window.c, built here with the
// system's compiler) showing the same start page: the built dist/ index, at the program's size,
// under the program's own address, with WebKit's data and cache in a temporary folder and the same
// WebKit settings (the hardware-acceleration policy "never" that the program sets), and told it
// runs in the desktop window so that it draws the same first screen (the server chooser). What is
// left between the two is the program's own work: its database and migrations, embedded files,
// command bridge, content policy, printing and downloads. For
// each: the time from the program's start to its first frame with content (the page's own
// first-contentful-paint, on the machine's clock) and the proportional set size (PSS) of its whole
// process tree 10 s after the start. Both run as shipped (no WebKit variable set), both under
// WebDriver, in alternating pairs (A B, B A, ...); each figure is the median of the pairs' ratios
// with the lowest and highest beside it. Goal: at most 1.15x the bare window, on each.
//
// Then, for information, each way WebKit may draw the program: WebKit's own default
// hardware-acceleration policy (the baseline of this part), the policy "never", and compositing
// turned off by WebKit's environment variable. For each: PSS of the whole process tree (qelo and
// its WebKit web and network processes) after opening the app and the design page, and the frame
// intervals of a scripted scroll down the design page and of its animations standing still, read
// through WebDriver as the desktop tests do.
//
//   node bench/desktop-memory/medir.mjs                       # needs build/qelo (make build)
//   QELO_BENCH_PAIRS=9 node bench/desktop-memory/medir.mjs    # more pairs against the bare window (5)
//   QELO_BENCH_ROUNDS=3 node bench/desktop-memory/medir.mjs   # more rounds of the policies (1)
//   QELO_BENCH_BARE_WEBKIT=1 node bench/desktop-memory/medir.mjs  # the bare window with WebKit's own
//                                                   # acceleration policy instead of the program's
//
// Figures are printed with their ratio against the baseline measured in the same run.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeDataDir, startDesktop } from '../../e2e/lib/desktop.mjs';
import { horquilla, mediana, progreso, VEREDICTO } from '../cifras.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const DIST = process.env.QELO_E2E_DIST ? resolve(process.env.QELO_E2E_DIST) : join(REPO, 'dist');
const DB = 'sqlite:qelo.db';
const PAIRS = Number(process.env.QELO_BENCH_PAIRS ?? 5);
const ROUNDS = Number(process.env.QELO_BENCH_ROUNDS ?? 1);
// The program's memory is read once its start has settled, at the same moment for both windows.
const PSS_AT_MS = 10_000;
const GOAL = 1.15;
// The bare window draws as the program does unless asked otherwise: a setting is no work of the
// program's, and WebKit's default policy alone changes memory and start by a third or more.
const BARE_WEBKIT = process.env.QELO_BENCH_BARE_WEBKIT === '1';
const SETTLE_MS = 3_000;
const SCROLL_MS = 4_000;
const SCROLL_SPEED = 1_200; // px/s, a brisk wheel or drag
const STILL_MS = 3_000;

const VARIANTS = [
  { name: 'default', label: 'política de WebKit por omisión', env: { QELO_HARDWARE_ACCELERATION: 'webkit' } },
  { name: 'never', label: 'política never', env: { QELO_HARDWARE_ACCELERATION: 'never' } },
  {
    name: 'no-compositing',
    label: 'WEBKIT_DISABLE_COMPOSITING_MODE=1',
    env: { QELO_HARDWARE_ACCELERATION: 'webkit', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  },
  { name: 'program', label: 'el programa tal como se entrega', env: {} },
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Every process: pid → { ppid, comm }. */
function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      table.set(Number(entry), { ppid, comm });
    } catch {
      // ended meanwhile
    }
  }
  return table;
}

/** The program's process (the one whose environment points at this run's data folder). */
function programPid(data) {
  const marker = `XDG_CONFIG_HOME=${data.env.XDG_CONFIG_HOME}`;
  for (const [pid, { comm }] of processTable()) {
    if (comm !== 'qelo') continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(marker)) return pid;
    } catch {
      // not ours to read, or gone
    }
  }
  throw new Error('no se encontró el proceso qelo de esta medición');
}

/**
 * PSS in KiB of `root` and all its descendants, per command name, with the tree's RSS and its
 * private memory (USS). PSS shares each library page among every process of the machine that
 * maps it, so it drops when other WebKit programs run beside; USS does not move with them.
 */
function treePss(root) {
  const table = processTable();
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, { ppid }] of table) if (ppid === tree[i]) tree.push(pid);
  }
  const byName = {};
  let [total, rss, uss] = [0, 0, 0];
  for (const pid of tree) {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
    const kib = field('Pss');
    const name = table.get(pid)?.comm ?? String(pid);
    byName[name] = (byName[name] ?? 0) + kib;
    total += kib;
    rss += field('Rss');
    uss += field('Private_Clean') + field('Private_Dirty');
  }
  return { total, byName, rss, uss };
}

/**
 * Frame stamps while the page's main scroller moves down at a steady speed, each frame placing it
 * where the clock says; the clock ends the window, so a page that draws few frames still ends.
 */
const SCROLL_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const [ms, speed] = [arguments[0], arguments[1]];
  const candidates = [document.scrollingElement, ...document.querySelectorAll('*')].filter(
    (el) => el && el.scrollHeight > el.clientHeight + 100 &&
      (el === document.scrollingElement || /(auto|scroll)/.test(getComputedStyle(el).overflowY)),
  );
  const scroller = candidates.sort((a, b) => b.scrollHeight - a.scrollHeight)[0];
  if (!scroller) return done({ error: 'nada que desplazar' });
  scroller.scrollTop = 0;
  const reach = scroller.scrollHeight - scroller.clientHeight;
  const stamps = [];
  const start = performance.now();
  let running = true;
  const tick = (t) => {
    stamps.push(t);
    scroller.scrollTop = (((t - start) * speed) / 1000) % reach;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  setTimeout(() => { running = false; done({ stamps, reach }); }, ms);`;

/** Frame intervals (ms) with nothing but the page's own animations running. */
const STILL_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const stamps = [];
  let running = true;
  const tick = (t) => {
    stamps.push(t);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  // A frame may never come while nothing moves; the clock, not the frames, ends the window.
  setTimeout(() => { running = false; done({ stamps }); }, arguments[0]);`;

function intervals(stamps) {
  const out = [];
  for (let i = 1; i < stamps.length; i++) out.push(stamps[i] - stamps[i - 1]);
  return out.sort((a, b) => a - b);
}

function summary(sorted) {
  if (sorted.length === 0) return { fps: 0, p50: 0, p95: 0, max: 0, long: 0 };
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const total = sorted.reduce((a, b) => a + b, 0);
  return {
    fps: (sorted.length * 1000) / total,
    p50: at(0.5),
    p95: at(0.95),
    max: sorted[sorted.length - 1],
    // Frames that took longer than two refreshes at 60 Hz: visible as a stutter.
    long: sorted.filter((ms) => ms > 33.4).length / sorted.length,
  };
}

/** The run's folders, once the last WebKit process has let go of them. */
async function removeFolder(data) {
  for (let attempt = 1; ; attempt++) {
    try {
      return data.remove();
    } catch (error) {
      if (attempt === 6) throw error;
      await sleep(500);
    }
  }
}

async function measure(variant) {
  const data = makeDataDir('qelo-bench-memory-');
  delete data.env.WEBKIT_DISABLE_COMPOSITING_MODE;
  Object.assign(data.env, variant.env);
  let app;
  try {
    app = await startDesktop({ data });
    await app.ready();
    await app.invoke('plugin:sql|load', { db: DB });
    await app.invoke('plugin:sql|execute', {
      db: DB,
      query: "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1')",
      values: [],
    });
    await app.driver.executeScript(
      `localStorage.setItem('qelo_server_config', '{"mode":"local","url":null}');
       location.assign(new URL('/', location.href).href);`,
    );
    await app.ready();
    await sleep(SETTLE_MS);
    await app.driver.executeScript("location.assign(new URL('/design', location.href).href)");
    await app.ready();
    await app.driver.wait(
      () => app.driver.executeScript("return document.body.innerText.includes('Tipografía')"),
      30_000,
    );
    await sleep(SETTLE_MS);
    const pid = programPid(data);
    const memory = treePss(pid);

    const scroll = await app.driver.executeAsyncScript(SCROLL_SCRIPT, SCROLL_MS, SCROLL_SPEED);
    if (scroll.error) throw new Error(scroll.error);
    const still = await app.driver.executeAsyncScript(STILL_SCRIPT, STILL_MS);
    const after = treePss(pid);
    return {
      memory,
      afterScroll: after.total,
      scroll: summary(intervals(scroll.stamps)),
      still: summary(intervals(still.stamps)),
    };
  } finally {
    // Closed and waited for, so that no WebKit process still writes in the folder being removed.
    await app?.close();
    await removeFolder(data);
  }
}

/** The bare window, compiled from its source into `folder` with the system's compiler. */
function buildBareWindow(folder) {
  const output = join(folder, 'bare_window');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  execFileSync('cc', ['-O2', '-o', output, join(REPO, 'bench/desktop-memory/bare_window.c'), ...flags.trim().split(/\s+/)]);
  return output;
}

/** The program the driver started under its shell (the shell's only child). */
function childOf(shell) {
  for (const [pid, { ppid }] of processTable()) if (ppid === shell) return pid;
  throw new Error(`el proceso ${shell} no tiene hijo`);
}

/**
 * One start of `side` ({ binary, args }) as shipped (no WebKit variable set): milliseconds from the
 * program's start to its page's first-contentful-paint, and the PSS of its process tree
 * PSS_AT_MS after the start.
 */
async function startOnce(side) {
  const data = makeDataDir('qelo-bench-start-');
  delete data.env.WEBKIT_DISABLE_COMPOSITING_MODE;
  let app;
  try {
    app = await startDesktop({ data, binary: side.binary, args: side.args, tourTaken: false });
    // The browser's own record of the first frame with content, read whenever the page has it.
    const painted = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      new PerformanceObserver((list, observer) => {
        const entry = list.getEntries().find((e) => e.name === 'first-contentful-paint');
        if (entry) { observer.disconnect(); done(performance.timeOrigin + entry.startTime); }
      }).observe({ type: 'paint', buffered: true });`);
    const started = app.started();
    const text = await app.driver.executeScript('return document.body.innerText');
    if (!text.includes('¿A qué servidor te conectás?')) throw new Error(`${side.name}: otra primera pantalla: ${text.slice(0, 200)}`);
    await sleep(Math.max(0, started.ms + PSS_AT_MS - Date.now()));
    const memory = treePss(childOf(started.shell));
    return { firstFrameMs: painted - started.ms, pss: memory.total, uss: memory.uss };
  } finally {
    await app?.close();
    await removeFolder(data);
  }
}

/** The program against the bare window, in alternating pairs; prints every line with its verdict. */
async function againstBareWindow() {
  const folder = mkdtempSync(join(tmpdir(), 'qelo-bench-bare-'));
  try {
    progreso('la ventana desnuda: compilada con el compilador del sistema');
    const sides = {
      program: { name: 'programa', binary: undefined, args: [] },
      bare: {
        name: 'ventana desnuda',
        binary: buildBareWindow(folder),
        args: ['--dist', DIST, '--desktop', ...(BARE_WEBKIT ? [] : ['--never-accelerate'])],
      },
    };
    const runs = { program: [], bare: [] };
    const loads = [loadavg()[0].toFixed(1)];
    for (let pair = 0; pair < PAIRS; pair++) {
      const order = pair % 2 === 0 ? ['program', 'bare'] : ['bare', 'program'];
      progreso(`par ${pair + 1} de ${PAIRS}: ${order.map((k) => sides[k].name).join(', luego ')}`);
      for (const key of order) runs[key].push(await startOnce(sides[key]));
      loads.push(loadavg()[0].toFixed(1));
    }
    console.log(
      `El programa contra una ventana GTK3 + WebKitGTK desnuda con la misma página (dist/, ${PAIRS} pares alternados, ` +
        `ambos como se entregan y bajo WebDriver; la desnuda con la política de aceleración ` +
        `${BARE_WEBKIT ? 'de WebKit por omisión (información: la meta es contra la del programa)' : '"never", la misma del programa'}; carga ${loads.join(' → ')})`,
    );
    const line = (label, get, format, goal) => {
      const ratios = runs.program.map((r, i) => get(r) / get(runs.bare[i]));
      const ratio = mediana(ratios);
      const verdict = goal && !BARE_WEBKIT ? `   meta ≤ ${GOAL}x la ventana desnuda: ${VEREDICTO(ratio <= GOAL)}` : '   (información)';
      console.log(
        `  ${label.padEnd(38)} programa ${format(mediana(runs.program.map(get))).padStart(9)}   desnuda ${format(mediana(runs.bare.map(get))).padStart(9)}   ` +
          `${horquilla(ratios)}${verdict}`,
      );
    };
    const ms = (n) => `${Math.round(n)} ms`;
    const mb = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
    line('inicio hasta el primer cuadro', (r) => r.firstFrameMs, ms, true);
    line(`PSS a los ${PSS_AT_MS / 1000} s del inicio`, (r) => r.pss, mb, true);
    line(`USS (privada) a los ${PSS_AT_MS / 1000} s`, (r) => r.uss, mb, false);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

await againstBareWindow();

// Rounds take the variants in turn (A B C D, A B C D …) so that a machine slowing down over the
// run weighs on all of them alike; each figure is the median of its rounds.
const runs = Object.fromEntries(VARIANTS.map((v) => [v.name, []]));
for (let round = 0; round < ROUNDS; round++) {
  for (const variant of VARIANTS) {
    progreso(`ronda ${round + 1} de ${ROUNDS}: ${variant.name}`);
    runs[variant.name].push(await measure(variant));
  }
}

const mib = (kib) => kib / 1024;
const pick = (name, get) => median(runs[name].map(get));
const rows = [
  ['PSS tras abrir /design (MiB)', (r) => mib(r.memory.total)],
  ['  de ello qelo (MiB)', (r) => mib(r.memory.byName.qelo ?? 0)],
  ['  de ello WebKitWebProcess (MiB)', (r) => mib(r.memory.byName.WebKitWebProces ?? 0)],
  ['  de ello WebKitNetworkProcess (MiB)', (r) => mib(r.memory.byName.WebKitNetworkPr ?? 0)],
  ['USS (privada) tras abrir /design (MiB)', (r) => mib(r.memory.uss)],
  ['RSS tras abrir /design (MiB)', (r) => mib(r.memory.rss)],
  ['PSS tras desplazar (MiB)', (r) => mib(r.afterScroll)],
  ['desplazamiento: cuadros/s', (r) => r.scroll.fps],
  ['desplazamiento: intervalo p50 (ms)', (r) => r.scroll.p50],
  ['desplazamiento: intervalo p95 (ms)', (r) => r.scroll.p95],
  ['desplazamiento: intervalo máx (ms)', (r) => r.scroll.max],
  ['desplazamiento: cuadros > 33 ms (%)', (r) => 100 * r.scroll.long],
  ['animaciones quietas: cuadros/s', (r) => r.still.fps],
  ['animaciones quietas: intervalo p95 (ms)', (r) => r.still.p95],
];

console.log(`\nPolíticas de dibujo de WebKit (información), medianas de ${ROUNDS} rondas; razón = variante / política por omisión`);
for (const variant of VARIANTS) console.log(`  ${variant.name}: ${variant.label}`);
const width = Math.max(...rows.map(([label]) => label.length)) + 2;
const header = ['', ...VARIANTS.map((v) => v.name.padStart(15))].join('');
console.log(`${''.padEnd(width)}${header}`);
for (const [label, get] of rows) {
  const base = pick('default', get);
  const cells = VARIANTS.map((v) => {
    const value = pick(v.name, get);
    const ratio = v.name === 'default' || base === 0 ? '' : ` ×${(value / base).toFixed(2)}`;
    return `${value.toFixed(1)}${ratio}`.padStart(16);
  });
  console.log(`${label.padEnd(width)}${cells.join('')}`);
}
