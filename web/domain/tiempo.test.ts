import { describe, expect, it } from 'vitest';
import { openTestDataLayer } from '../lib/db/testing';
import {
  bimestreLocal,
  diaDeTexto,
  diaLocal,
  diaDeTextoSql,
  fechaHoraLocal,
  fechaHoraLocalDeTexto,
  paredLocal,
  diaLocalSql,
  instanteDeTextoSql,
  diasDelMes,
  diasEntre,
  formatHora,
  hoy,
  horaLocal,
  horaLocalSql,
  instanteSql,
  leerFecha,
  leerInstante,
  limitesDia,
  limitesMes,
  mesActual,
  mesLocal,
  mesLocalSql,
  sumarDias,
  sumarMeses,
  textoInstante,
} from './tiempo';

// Instants around the edges of the shop's calendar (UTC−5), each in both stored forms.
const BORDES: { nombre: string; guardado: string; dia: string; mes: string; hora: number; bimestre: number }[] = [
  { nombre: '18:59 local, still the same UTC day', guardado: '2025-06-10 23:59:59', dia: '2025-06-10', mes: '2025-06', hora: 18, bimestre: 3 },
  { nombre: '19:00 local, next UTC day', guardado: '2025-06-11 00:00:00', dia: '2025-06-10', mes: '2025-06', hora: 19, bimestre: 3 },
  { nombre: '23:59 local', guardado: '2025-06-11 04:59:59', dia: '2025-06-10', mes: '2025-06', hora: 23, bimestre: 3 },
  { nombre: 'local midnight', guardado: '2025-06-11 05:00:00', dia: '2025-06-11', mes: '2025-06', hora: 0, bimestre: 3 },
  { nombre: 'evening of a month end', guardado: '2025-05-01 01:30:00', dia: '2025-04-30', mes: '2025-04', hora: 20, bimestre: 2 },
  { nombre: 'evening of a two-month period end', guardado: '2025-03-01 02:00:00', dia: '2025-02-28', mes: '2025-02', hora: 21, bimestre: 1 },
  { nombre: 'new year\'s eve at 23:59', guardado: '2026-01-01 04:59:00', dia: '2025-12-31', mes: '2025-12', hora: 23, bimestre: 6 },
  { nombre: 'new year at 00:00', guardado: '2026-01-01 05:00:00', dia: '2026-01-01', mes: '2026-01', hora: 0, bimestre: 1 },
  { nombre: 'leap day evening', guardado: '2024-03-01 00:30:00', dia: '2024-02-29', mes: '2024-02', hora: 19, bimestre: 1 },
  { nombre: 'leap day morning', guardado: '2024-02-29 12:00:00', dia: '2024-02-29', mes: '2024-02', hora: 7, bimestre: 1 },
];

const aIso = (guardado: string) => `${guardado.replace(' ', 'T')}.000Z`;

describe('the shop calendar of an instant', () => {
  it.each(BORDES)('$nombre', ({ guardado, dia, mes, hora, bimestre }) => {
    for (const texto of [guardado, aIso(guardado), guardado.replace(' ', 'T') + 'Z']) {
      const instante = leerInstante(texto);
      expect(instante?.toISOString()).toBe(aIso(guardado));
      expect(diaLocal(instante!)).toBe(dia);
      expect(mesLocal(instante!)).toBe(mes);
      expect(horaLocal(instante!)).toBe(hora);
      expect(bimestreLocal(instante!).bimestre).toBe(bimestre);
      expect(diaDeTexto(texto)).toBe(dia);
      expect(textoInstante(instante!)).toBe(guardado);
      // "today" from a fixed clock agrees with the day of the instant
      expect(hoy(() => instante!)).toBe(dia);
      expect(mesActual(() => instante!)).toBe(mes);
    }
  });

  it('reads zone offsets, fractions and minutes without seconds; refuses what is no instant', () => {
    expect(leerInstante('2025-06-10T20:00:00-05:00')?.toISOString()).toBe('2025-06-11T01:00:00.000Z');
    expect(leerInstante('2025-06-10 20:00')?.toISOString()).toBe('2025-06-10T20:00:00.000Z');
    expect(leerInstante(' 2025-06-10 20:00:00.123456 ')?.toISOString()).toBe('2025-06-10T20:00:00.123Z');
    for (const malo of [null, undefined, '', '2025-06-10', 'ayer', '2025-02-30 10:00:00', '2025-06-10 24:00:00']) {
      expect(leerInstante(malo)).toBeNull();
    }
  });

  it('keeps calendar dates as they are, in any zone', () => {
    expect(leerFecha(' 2024-02-29 ')).toBe('2024-02-29');
    expect(leerFecha('2025-02-29')).toBeNull();
    expect(diaDeTexto('2025-12-31')).toBe('2025-12-31');
    expect(diaDeTexto('no es fecha')).toBeNull();
  });
});

describe('the shop clock time', () => {
  it.each([
    ['2026-12-14 00:22:00', '7:22 p. m.'],
    ['2026-12-14 05:00:00', '12:00 a. m.'],
    ['2026-12-14 17:05:00', '12:05 p. m.'],
    ['2026-12-14 13:30:00', '8:30 a. m.'],
  ])('%s reads %s', (guardado, esperado) => {
    // The platform may put a no-break space inside the day half.
    expect(formatHora(leerInstante(guardado)!).replace(/\s/g, ' ')).toBe(esperado);
  });
});

describe('calendar arithmetic', () => {
  it.each([
    ['2025-06-10', '2025-06-11', 1],
    ['2025-06-11', '2025-06-10', -1],
    ['2025-12-31', '2026-01-01', 1],
    ['2024-02-28', '2024-03-01', 2],
    ['2025-02-28', '2025-03-01', 1],
    ['2025-01-01', '2025-12-31', 364],
  ])('from %s to %s is %i days', (a, b, n) => {
    expect(diasEntre(a, b)).toBe(n);
    expect(sumarDias(a, n)).toBe(b);
  });

  it('moves months across years and knows month lengths', () => {
    expect(sumarMeses('2025-12', 1)).toBe('2026-01');
    expect(sumarMeses('2025-01', -1)).toBe('2024-12');
    expect(diasDelMes('2024-02')).toEqual({ inicio: '2024-02-01', fin: '2024-02-29' });
    expect(diasDelMes('2025-02').fin).toBe('2025-02-28');
  });

  it('gives the bounds of a local day and month as stored UTC text', () => {
    expect(limitesDia('2025-06-10')).toEqual({ desde: '2025-06-10 05:00:00', hasta: '2025-06-11 05:00:00' });
    expect(limitesMes('2025-12')).toEqual({ desde: '2025-12-01 05:00:00', hasta: '2026-01-01 05:00:00' });
    expect(limitesMes('2024-02').hasta).toBe('2024-03-01 05:00:00');
  });
});

describe('dates and times in files for people', () => {
  it.each([
    ['2027-03-01 01:00:12', '2027-02-28 20:00:12'],
    ['2027-03-01T04:59:59.900Z', '2027-02-28 23:59:59'],
    ['2027-03-01T05:00:00Z', '2027-03-01 00:00:00'],
    ['2027-02-28', '2027-02-28'],
    ['no es fecha', 'no es fecha'],
    [null, null],
  ])('%j reads %j', (guardado, esperado) => {
    expect(fechaHoraLocalDeTexto(guardado)).toBe(esperado);
  });

  it('keeps the shop\'s wall time in the UTC fields of a date, for formats without a zone', () => {
    const pared = paredLocal(new Date('2024-03-01T04:30:00Z'));
    expect([pared.getUTCFullYear(), pared.getUTCMonth() + 1, pared.getUTCDate(), pared.getUTCHours()]).toEqual([2024, 2, 29, 23]);
    expect(fechaHoraLocal(new Date('2024-03-01T04:30:00Z'))).toBe('2024-02-29 23:30:00');
  });
});

describe('the SQL fragments', () => {
  it('put both stored forms of an instant on the same local day, month and hour, and compare them as instants', async () => {
    const h = await (await openTestDataLayer()).db();
    const limites = limitesDia('2025-06-10');
    for (const { guardado, dia, mes, hora } of BORDES) {
      for (const texto of [guardado, aIso(guardado)]) {
        const [fila] = await h.select<{ dia: string; mes: string; hora: number; dentro: number }>(
          `SELECT ${diaLocalSql('$1')} AS dia, ${mesLocalSql('$1')} AS mes, ${horaLocalSql('$1')} AS hora,
                  (${instanteSql('$1')} >= $2 AND ${instanteSql('$1')} < $3) AS dentro`,
          [texto, limites.desde, limites.hasta],
        );
        expect({ dia: fila.dia, mes: fila.mes, hora: Number(fila.hora) }).toEqual({ dia, mes, hora });
        expect(Number(fila.dentro)).toBe(dia === '2025-06-10' ? 1 : 0);
      }
    }
  });

  it('takes a calendar date as the shop\'s midnight and a stored time as itself', async () => {
    const h = await (await openTestDataLayer()).db();
    for (const [texto, instante] of [
      ['2025-06-10', '2025-06-10 05:00:00'],
      [' 2025-06-10 ', '2025-06-10 05:00:00'],
      ['2025-06-11 01:00:00', '2025-06-11 01:00:00'],
      ['2025-06-11T01:00:00.000Z', '2025-06-11 01:00:00'],
    ]) {
      const [fila] = await h.select<{ t: string }>(`SELECT ${instanteDeTextoSql('$1')} AS t`, [texto]);
      expect(fila.t).toBe(instante);
    }
    expect(limitesDia('2025-06-10').desde).toBe('2025-06-10 05:00:00');
  });

  it('reads the shop\'s day of a calendar date or a stored time as the rule in code does', async () => {
    const h = await (await openTestDataLayer()).db();
    for (const texto of ['2025-06-10', ' 2025-06-10 ', '2025-06-10 23:59:59', '2025-06-11 04:59:59', '2025-06-11T05:00:00.000Z', '2025-06-11 00:00:00-05:00']) {
      const [fila] = await h.select<{ dia: string }>(`SELECT ${diaDeTextoSql('$1')} AS dia`, [texto]);
      expect([texto, fila.dia]).toEqual([texto, diaDeTexto(texto)]);
    }
  });
});
