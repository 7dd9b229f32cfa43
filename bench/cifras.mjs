// What every benchmark script prints the same way: progress lines as a run goes, ratios against a
// baseline of the same run (never against a figure too small to divide by), and the verdict of a
// goal. `make bench` (run.sh) sets BENCH_INICIO so that the times count from the start of the
// whole run; a script run on its own counts from its own start.

import { execFileSync } from 'node:child_process';

const INICIO = Number(process.env.BENCH_INICIO) || Date.now();

/** Minutes and seconds since the start of the run, as "[mm:ss]". */
export function reloj() {
  const s = Math.max(0, Math.round((Date.now() - INICIO) / 1000));
  return `[${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}]`;
}

/** One line saying what starts now, so that a long phase is never silent. */
export function progreso(texto) {
  console.log(`  ${reloj()} ${texto}`);
}

/** The value given on the command line as `--nombre value`, else `porDefecto`. */
export function argumento(nombre, porDefecto) {
  const i = process.argv.indexOf(`--${nombre}`);
  return i === -1 ? porDefecto : process.argv[i + 1];
}

export const VEREDICTO = (cumple) => (cumple ? 'MET' : 'NOT MET');

/**
 * `valor / base` as "1.23x". A figure under `piso` is one the measurement cannot tell from nothing
 * (a long task under the browser's 50 ms threshold, reported as 0): against such a base the ratio
 * is only bounded from below ("> 2.26x"), such a value only from above ("< 0.76x"), and with both
 * sides under it there is no ratio at all; `porque` names why.
 */
export function razon(valor, base, { piso = 0, porque = '' } = {}) {
  if (!Number.isFinite(valor) || !Number.isFinite(base)) return 'no ratio (a side was not measured)';
  const medible = (n) => n > 0 && n >= piso;
  const motivo = porque ? ` (${porque})` : '';
  if (medible(base) && medible(valor)) return `${(valor / base).toFixed(2)}x`;
  if (medible(base) && piso > 0) return `< ${(piso / base).toFixed(2)}x${motivo}`;
  if (medible(valor) && piso > 0) return `> ${(valor / piso).toFixed(2)}x${motivo}`;
  if (medible(base)) return '0.00x';
  return `no ratio${motivo || ' (baseline 0)'}`;
}

/** The median of a list of numbers (the upper one of an even count). */
export const mediana = (valores) => [...valores].sort((a, b) => a - b)[Math.floor(valores.length / 2)];

/**
 * Ratios taken pair by pair (each round's own side against its own baseline), as "1.23x [1.10–1.40]":
 * their median with the lowest and highest beside it, so that a difference can be told from the
 * noise of one round.
 */
export const horquilla = (razones) =>
  razones.length
    ? `${mediana(razones).toFixed(2)}x [${Math.min(...razones).toFixed(2)}–${Math.max(...razones).toFixed(2)}]`
    : 'no ratio';

const MODOS_SYNC = ['OFF', 'NORMAL', 'FULL', 'EXTRA'];

/** The `synchronous` setting of an open better-sqlite3 connection, by name. */
export const modoSync = (db) => MODOS_SYNC[db.pragma('synchronous', { simple: true })] ?? 'unknown';

/**
 * The sync mode the desktop program and the LAN server commit with in WAL mode: they set none, so
 * it is the default of the system's SQLite library they link (FULL, unless it was built otherwise),
 * read from that library's compile options through its command-line shell. better-sqlite3 builds
 * with NORMAL (no sync per commit), so a native baseline that keeps its own default flatters
 * itself.
 */
export function modoSyncDelPrograma() {
  let opciones = '';
  try {
    opciones = execFileSync('sqlite3', [':memory:', 'PRAGMA compile_options'], { encoding: 'utf8' });
  } catch {
    return 'FULL';
  }
  const valor = (nombre) => new RegExp(`^${nombre}=(\\d)$`, 'm').exec(opciones)?.[1];
  const n = valor('DEFAULT_WAL_SYNCHRONOUS') ?? valor('DEFAULT_SYNCHRONOUS') ?? '2';
  return MODOS_SYNC[Number(n)] ?? 'FULL';
}

/** Opens a native baseline as the program commits: WAL and the program's sync mode; returns that mode. */
export function comoElPrograma(db) {
  db.pragma('journal_mode = WAL');
  db.pragma(`synchronous = ${modoSyncDelPrograma()}`);
  return modoSync(db);
}
