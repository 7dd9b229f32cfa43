// Time for tests: fixtures write the shop's calendar days and stored instants taken from a clock,
// never SQLite's `date('now')`, which is the UTC day (the shop's tomorrow from 19:00 on). The
// browser and desktop journeys use the same rule from e2e/lib/reloj.mjs.
//
//   gasto.fecha     = diaTienda(-45)                  // the shop's day 45 days ago
//   factura.fecha   = instanteGuardado({ dias: -40 }) // the stored text of 40 days ago
//   factura.fecha   = textoInstante(enLaTienda(diaTienda(), '08:00'))
//
// A test whose outcome depends on the day fixes its clock, and one that reads "today" runs at both
// `RELOJES_DEL_DIA`: the evening, when the UTC day is already the next one, and the morning.
import { afterEach, beforeEach, vi } from 'vitest';
import { type Reloj, hoy, leerFecha, leerInstante, limitesDia, relojSistema, sumarDias, textoInstante } from './tiempo';

const HORA = /^(\d{2}):(\d{2})(?::(\d{2}))?$/;

/** The instant at which the shop's wall clock reads `hora` ("HH:MM" or "HH:MM:SS") on the day `dia`. */
export function enLaTienda(dia: string, hora = '00:00'): Date {
  const m = HORA.exec(hora);
  const inicio = leerFecha(dia) ? leerInstante(limitesDia(dia).desde) : null;
  if (!m || !inicio || Number(m[1]) > 23 || Number(m[2]) > 59 || Number(m[3] ?? 0) > 59) {
    throw new Error(`No es un día y una hora de la tienda: ${dia} ${hora}`);
  }
  return new Date(inicio.getTime() + ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3] ?? 0)) * 1000);
}

/** The shop's calendar day `dias` days after today by `reloj` (before it when negative), "YYYY-MM-DD". */
export function diaTienda(dias = 0, reloj: Reloj = relojSistema): string {
  return sumarDias(hoy(reloj), dias);
}

export interface Desplazamiento {
  dias?: number;
  horas?: number;
  minutos?: number;
}

/**
 * The stored text ("YYYY-MM-DD HH:MM:SS" in UTC, as the database writes `datetime('now')`) of the
 * instant `cambio` away from now by `reloj`.
 */
export function instanteGuardado(cambio: Desplazamiento = {}, reloj: Reloj = relojSistema): string {
  const { dias = 0, horas = 0, minutos = 0 } = cambio;
  return textoInstante(new Date(reloj().getTime() + ((dias * 24 + horas) * 60 + minutos) * 60_000));
}

/** A clock that always reads `instante`. */
export function relojFijo(instante: Date): Reloj {
  return () => new Date(instante.getTime());
}

/**
 * The day the suite's clocks stand on: the last of a year, so that in its evening the UTC day,
 * month, two-month period and year are all already the next ones.
 */
export const DIA_DE_PRUEBA = '2026-12-31';

/**
 * The two clocks a test that reads "today" runs at, every run: 20:30 in the shop, when the UTC day
 * is already the next one, and 09:00, when both days agree.
 */
export const RELOJES_DEL_DIA: readonly { nombre: string; instante: Date }[] = [
  { nombre: '20:30', instante: enLaTienda(DIA_DE_PRUEBA, '20:30') },
  { nombre: '09:00', instante: enLaTienda(DIA_DE_PRUEBA, '09:00') },
];

/**
 * Inside a `describe`: every test of it runs with `Date` standing at `instante` (timers stay real,
 * so the database and the page's awaits go on as usual), and the real clock is back after each.
 */
export function fijarHoraEnCadaPrueba(instante: Date): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(instante);
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}
