// Memory and smoothness of the real desktop window under Xvfb, for each way WebKit may draw it:
// WebKit's own default hardware-acceleration policy (the baseline), the policy "never", and
// compositing turned off by WebKit's environment variable. For each: the proportional set size
// (PSS) of the whole process tree (qelo and its WebKit web and network processes) after opening
// the app and the design page, and the frame intervals of a scripted scroll down the design page
// and of its animations standing still, read through WebDriver as the desktop tests do.
//
//   node bench/desktop-memory/medir.mjs                       # needs build/qelo (make build)
//   QELO_BENCH_ROUNDS=3 node bench/desktop-memory/medir.mjs   # more rounds (1 by default)
//
// Figures are printed with their ratio against the default policy measured in the same run.
import { readFileSync, readdirSync } from 'node:fs';
import { makeDataDir, startDesktop } from '../../e2e/lib/desktop.mjs';
import { progreso } from '../cifras.mjs';

const DB = 'sqlite:qelo.db';
const ROUNDS = Number(process.env.QELO_BENCH_ROUNDS ?? 1);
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

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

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

console.log(`Ventana de escritorio bajo Xvfb, medianas de ${ROUNDS} rondas; razón = variante / política por omisión`);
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
