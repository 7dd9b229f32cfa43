// The clock of a journey and the shop's days its fixtures write.
//
// Fixtures write the shop's calendar days and stored instants, never SQLite's `date('now')` (the
// UTC day, the shop's tomorrow from 19:00 on); the rule is the app's own, as the unit tests'
// helper (web/domain/tiempoDePrueba.ts) writes it, and a unit test checks that both agree:
//
//   import { diaTienda, instanteGuardado } from '../lib/reloj.mjs';
//   `INSERT INTO gasto (fecha, …) VALUES ('${diaTienda(-45)}', …)`
//   `INSERT INTO factura (fecha, …) VALUES ('${instanteGuardado({ dias: -40 })}', …)`
//
// A journey file that imports this module reads the shop's days: e2e/run.mjs runs it at both of
// the suite's clocks (`SUITE_CLOCKS`), every other file at the evening one. A clock is the whole
// process tree's: the test process, Chromium with its database worker, the desktop executable and
// its web process all run under libfaketime (Debian's `faketime`) moved to that instant, so the
// page, the worker's `datetime('now')`, the native SQLite and the fixtures written here agree. The
// app itself has no way to be told another time.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

/** The shop's zone: Colombia keeps UTC−5 all year round. */
export const SHOP_ZONE = 'America/Bogota';
const SHOP_OFFSET = '-05:00';
const DAY_MS = 86_400_000;

const shopDayFormat = new Intl.DateTimeFormat('en-CA', { timeZone: SHOP_ZONE, year: 'numeric', month: '2-digit', day: '2-digit' });

/** The stored text of an instant: UTC "YYYY-MM-DD HH:MM:SS", as the database's `datetime('now')`. */
export function textoInstante(instant) {
  return instant.toISOString().slice(0, 19).replace('T', ' ');
}

/** The shop's calendar day of an instant, "YYYY-MM-DD". */
export function diaLocal(instant) {
  return shopDayFormat.format(instant);
}

/** The calendar day `n` days after `day` (before it when negative). */
export function sumarDias(day, n) {
  return new Date(Date.parse(`${day}T00:00:00Z`) + n * DAY_MS).toISOString().slice(0, 10);
}

/** The instant at which the shop's wall clock reads `time` ("HH:MM" or "HH:MM:SS") on `day`. */
export function enLaTienda(day, time = '00:00') {
  const instant = new Date(`${day}T${time.length === 5 ? `${time}:00` : time}${SHOP_OFFSET}`);
  if (Number.isNaN(instant.getTime()) || diaLocal(instant) !== day) throw new Error(`No es un día y una hora de la tienda: ${day} ${time}`);
  return instant;
}

/** The shop's calendar day `days` days after today by `now` (before it when negative). */
export function diaTienda(days = 0, now = () => new Date()) {
  return sumarDias(diaLocal(now()), days);
}

/** The stored text of the instant `{ dias, horas, minutos }` away from now by `now`. */
export function instanteGuardado({ dias = 0, horas = 0, minutos = 0 } = {}, now = () => new Date()) {
  return textoInstante(new Date(now().getTime() + ((dias * 24 + horas) * 60 + minutos) * 60_000));
}

/**
 * The day the suite's clocks stand on (the unit tests' `DIA_DE_PRUEBA`): the last of a year, so that
 * in its evening the UTC day, month and year are all already the next ones.
 */
export const SUITE_DAY = '2026-12-31';

/**
 * The suite's two clocks: 20:30 in the shop, when the UTC day is already the next one, and 09:00,
 * when both agree. Every journey runs at the evening one; those that read days at both.
 */
export const SUITE_CLOCKS = [
  { name: '20:30', instant: enLaTienda(SUITE_DAY, '20:30') },
  { name: '09:00', instant: enLaTienda(SUITE_DAY, '09:00') },
];

/**
 * The suite clock this run stands at (e2e/run.mjs names it in QELO_SUITE_CLOCK), or the evening
 * one for a file run on its own. A file that starts its browser on an instant of its own chooses
 * it at this hour, so that it too is tried in the evening and in the morning.
 */
export function suiteClock(env = process.env) {
  return SUITE_CLOCKS.find((clock) => clock.name === env.QELO_SUITE_CLOCK) ?? SUITE_CLOCKS[0];
}

/** libfaketime as Debian installs it (the `faketime` package), or null when it is missing. */
export function fakeTimeLibrary() {
  for (const dir of ['/usr/lib', '/usr/lib64']) {
    const candidates = [join(dir, 'faketime', 'libfaketime.so.1')];
    if (existsSync(dir)) {
      for (const name of readdirSync(dir)) candidates.push(join(dir, name, 'faketime', 'libfaketime.so.1'));
    }
    const found = candidates.find((path) => existsSync(path));
    if (found) return found;
  }
  return null;
}

const isFakeTime = (path) => /(^|\/)libfaketime(MT)?\.so/.test(path);

/**
 * The real time now, in milliseconds. Under libfaketime this process's own clock is moved, so the
 * real one is asked of a process started without it.
 */
function realNow(env) {
  const preload = (env.LD_PRELOAD ?? '').split(/[:\s]+/).filter(Boolean);
  if (!preload.some(isFakeTime)) return Date.now();
  const clean = { ...env, LD_PRELOAD: preload.filter((p) => !isFakeTime(p)).join(':') };
  delete clean.FAKETIME;
  const result = spawnSync('date', ['+%s%N'], { env: clean, encoding: 'utf8' });
  const nanoseconds = result.status === 0 ? result.stdout.trim() : '';
  if (!/^\d+$/.test(nanoseconds)) throw new Error('No se pudo leer la hora real fuera de libfaketime');
  return Number(BigInt(nanoseconds) / 1_000_000n);
}

/**
 * The environment (`env` plus libfaketime) under which a process and all it starts see the clock
 * read `instant` now and run on from there at the real pace.
 */
export function clockEnv(instant, env = process.env) {
  const library = fakeTimeLibrary();
  if (!library) throw new Error('Falta libfaketime: instalá el paquete "faketime" (scripts/bootstrap.sh)');
  // To the millisecond: an offset rounded to whole seconds could start the clock before `instant`
  // (at 08:59:59.6 for 09:00).
  const seconds = ((instant.getTime() - realNow(env)) / 1000).toFixed(3);
  const preload = (env.LD_PRELOAD ?? '').split(/[:\s]+/).filter((p) => p && !isFakeTime(p));
  return {
    ...env,
    LD_PRELOAD: [library, ...preload].join(':'),
    FAKETIME: seconds.startsWith('-') ? seconds : `+${seconds}`,
    // Only the calendar clock moves. A moved monotonic clock hangs programs that hand the kernel
    // absolute deadlines read from it (the bundler's worker threads under Vitest never woke up),
    // and libfaketime's rewriting of monotonic waits makes Chromium spin.
    FAKETIME_DONT_FAKE_MONOTONIC: '1',
    FAKETIME_FORCE_MONOTONIC_FIX: '0',
    // File times stay the kernel's. libfaketime would add the clock's offset to every time that
    // `stat` reads, so a time set on a file would not read back (the LAN server's Last-Modified of
    // a file dated after the reply would land in the past once the suite's day is behind the
    // real one, letting the browser keep it by guessing).
    NO_FAKE_STAT: '1',
  };
}

const shopHourFormat = new Intl.DateTimeFormat('en-CA', { timeZone: SHOP_ZONE, hour: '2-digit', hourCycle: 'h23' });

/**
 * Why a process started with `clockEnv(instant)` would not read that clock (libfaketime missing or
 * not taking hold), or null when a native child reads the shop's day and hour of `instant`. A run
 * that went on anyway would test whatever hour the wall clock happens to show.
 */
export function clockProblem(instant, env = process.env) {
  let childEnv;
  try {
    childEnv = { ...clockEnv(instant, env), TZ: SHOP_ZONE };
  } catch (error) {
    return error.message;
  }
  const result = spawnSync('date', ['+%F %H'], { env: childEnv, encoding: 'utf8' });
  const expected = `${diaLocal(instant)} ${shopHourFormat.format(instant)}`;
  const read = result.status === 0 ? result.stdout.trim() : '';
  if (read === expected) return null;
  return `libfaketime no fijó el reloj: se esperaba ${expected} y un proceso leyó ${read || `nada (${result.error?.message ?? result.stderr.trim()})`}`;
}
