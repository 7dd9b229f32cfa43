import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import * as e2e from '../../e2e/lib/reloj.mjs';
import { diaLocal, hoy, sumarDias, textoInstante } from './tiempo';
import { DIA_DE_PRUEBA, RELOJES_DEL_DIA, diaTienda, enLaTienda, instanteGuardado, relojFijo } from './tiempoDePrueba';

// Clocks around the edges of the shop's calendar, and what a fixture written at each reads.
const CASOS = [
  { nombre: '18:59, the UTC day agrees', ahora: '2026-12-15T23:59:00Z', hoy: '2026-12-15', menos45: '2026-10-31', ayer: '2026-12-14 23:59:00' },
  { nombre: '19:00, the UTC day is the next', ahora: '2026-12-16T00:00:00Z', hoy: '2026-12-15', menos45: '2026-10-31', ayer: '2026-12-15 00:00:00' },
  { nombre: '20:30 on a month end', ahora: '2026-12-01T01:30:00Z', hoy: '2026-11-30', menos45: '2026-10-16', ayer: '2026-11-30 01:30:00' },
  { nombre: '23:59 on new year\'s eve', ahora: '2027-01-01T04:59:00Z', hoy: '2026-12-31', menos45: '2026-11-16', ayer: '2026-12-31 04:59:00' },
  { nombre: 'midnight of new year', ahora: '2027-01-01T05:00:00Z', hoy: '2027-01-01', menos45: '2026-11-17', ayer: '2026-12-31 05:00:00' },
  { nombre: 'the evening of a leap day', ahora: '2028-03-01T02:00:00Z', hoy: '2028-02-29', menos45: '2028-01-15', ayer: '2028-02-29 02:00:00' },
  { nombre: '09:00', ahora: '2026-12-15T14:00:00Z', hoy: '2026-12-15', menos45: '2026-10-31', ayer: '2026-12-14 14:00:00' },
];

describe('fixtures written at a clock', () => {
  it.each(CASOS)('$nombre', ({ ahora, hoy: dia, menos45, ayer }) => {
    const reloj = relojFijo(new Date(ahora));
    expect(diaTienda(0, reloj)).toBe(dia);
    expect(diaTienda(-45, reloj)).toBe(menos45);
    expect(instanteGuardado({ dias: -1 }, reloj)).toBe(ayer);
    expect(instanteGuardado({ horas: 1, minutos: -30 }, reloj)).toBe(textoInstante(new Date(Date.parse(ahora) + 30 * 60_000)));
    // The journeys' helper writes the same days and instants.
    expect(e2e.diaTienda(0, reloj)).toBe(dia);
    expect(e2e.diaTienda(-45, reloj)).toBe(menos45);
    expect(e2e.instanteGuardado({ dias: -1 }, reloj)).toBe(ayer);
    expect(e2e.instanteGuardado({ horas: 1, minutos: -30 }, reloj)).toBe(instanteGuardado({ horas: 1, minutos: -30 }, reloj));
  });

  it('a fixed clock is not moved by what reads it', () => {
    const reloj = relojFijo(new Date('2026-12-15T14:00:00Z'));
    reloj().setUTCFullYear(1999);
    expect(reloj().toISOString()).toBe('2026-12-15T14:00:00.000Z');
  });
});

describe("the shop's wall clock", () => {
  it.each([
    ['2026-12-15', '20:30', '2026-12-16T01:30:00.000Z'],
    ['2026-12-15', '09:00', '2026-12-15T14:00:00.000Z'],
    ['2026-12-31', '23:59:59', '2027-01-01T04:59:59.000Z'],
    ['2028-02-29', '00:00', '2028-02-29T05:00:00.000Z'],
  ])('%s at %s', (dia, hora, iso) => {
    expect(enLaTienda(dia, hora).toISOString()).toBe(iso);
    expect(e2e.enLaTienda(dia, hora).toISOString()).toBe(iso);
    expect(diaLocal(enLaTienda(dia, hora))).toBe(dia);
  });

  it.each([
    ['2026-12-15', '24:00'],
    ['2026-12-15', '9:00'],
    ['2026-02-30', '10:00'],
    ['15/12/2026', '10:00'],
  ])('refuses %s at %s', (dia, hora) => {
    expect(() => enLaTienda(dia, hora)).toThrow('No es un día y una hora de la tienda');
    expect(() => e2e.enLaTienda(dia, hora)).toThrow('No es un día y una hora de la tienda');
  });
});

describe("the suite's clocks", () => {
  it("stand on a year's last day, the evening one when the UTC day, month and year are already the next", () => {
    expect(e2e.SUITE_DAY).toBe(DIA_DE_PRUEBA);
    expect(RELOJES_DEL_DIA.map((r) => [r.nombre, r.instante.toISOString()])).toEqual(
      e2e.SUITE_CLOCKS.map((c) => [c.name, c.instant.toISOString()]),
    );
    const [noche, manana] = RELOJES_DEL_DIA;
    expect(hoy(relojFijo(noche.instante))).toBe(DIA_DE_PRUEBA);
    expect(noche.instante.toISOString().slice(0, 10)).toBe(sumarDias(DIA_DE_PRUEBA, 1));
    expect(noche.instante.toISOString().slice(0, 4)).not.toBe(DIA_DE_PRUEBA.slice(0, 4));
    expect(hoy(relojFijo(manana.instante))).toBe(DIA_DE_PRUEBA);
    expect(manana.instante.toISOString().slice(0, 10)).toBe(DIA_DE_PRUEBA);
  });
});

describe("a suite clock in a process tree", () => {
  // What a native child started on each clock reads: SQLite's own days, in UTC and in the shop's
  // zone, as the desktop window's and the browser worker's SQLite do in the journeys.
  it.each([
    { nombre: '20:30', utc: '2027-01-01', tienda: '2026-12-31', hora: '20' },
    { nombre: '09:00', utc: '2026-12-31', tienda: '2026-12-31', hora: '09' },
  ])('SQLite reads the shop day at $nombre', ({ nombre, utc, tienda, hora }) => {
    const reloj = e2e.SUITE_CLOCKS.find((c) => c.name === nombre)!;
    expect(e2e.clockProblem(reloj.instant)).toBeNull();
    const env = { ...e2e.clockEnv(reloj.instant), TZ: e2e.SHOP_ZONE };
    const sql = "select date('now') || ' ' || date('now', 'localtime') || ' ' || strftime('%H', 'now', 'localtime')";
    const result = spawnSync('sqlite3', [':memory:', sql], { env, encoding: 'utf8' });
    expect(result.stderr).toBe('');
    expect(result.stdout.trim()).toBe(`${utc} ${tienda} ${hora}`);
  });

  it('says why when the clock does not take hold, instead of leaving the wall clock', () => {
    // A day the wall clock never reads again, so that reading the wall clock always shows.
    const antes = enLaTienda('2001-01-01', '12:00');
    expect(e2e.clockProblem(antes)).toBeNull();
    // libfaketime loaded but told to leave `date` alone: the child reads the wall clock.
    expect(e2e.clockProblem(antes, { ...process.env, FAKETIME_SKIP_CMDS: 'date' })).toMatch(
      /^libfaketime no fijó el reloj: se esperaba 2001-01-01 12 y un proceso leyó \d{4}-\d{2}-\d{2} \d{2}$/,
    );
  });
});
