import { beforeEach, describe, expect, it } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  activarResolucion,
  calcularSiguienteNumero,
  consumoResolucion,
  crearResolucion,
  listarResoluciones,
  obtenerResolucionActiva,
  reservarNumeroFactura,
  vigenciaResolucion,
  type NuevaResolucion,
} from './resolucion';

const nueva = (cambios: Partial<NuevaResolucion> = {}): NuevaResolucion => ({
  prefijo: 'SETP',
  numero_resolucion: '18760000001',
  fecha_resolucion: '2024-01-15',
  desde: 1,
  hasta: 5000,
  vigencia_meses: 24,
  activa: true,
  ...cambios,
});

let e: Escenario;
beforeEach(async () => {
  e = await escenario();
});

describe('calcularSiguienteNumero', () => {
  it.each([
    ['SETP', 1, 5000, 0, { numero: 'SETP1', consecutivo: 1, agotada: false }],
    ['SETP', 100, 200, 3, { numero: 'SETP100', consecutivo: 100, agotada: false }],
    ['', 1, 10, 4, { numero: '5', consecutivo: 5, agotada: false }],
    ['FE', 1, 10, 10, { numero: '', consecutivo: 11, agotada: true }],
  ])('%s %d..%d after %d', (prefijo, desde, hasta, actual, esperado) => {
    expect(calcularSiguienteNumero(prefijo, desde, hasta, actual)).toEqual(esperado);
  });
});

describe('reservarNumeroFactura', () => {
  it('hands out the range in sequence and advances the counter at once, leaving gaps when a caller fails', async () => {
    const id = await crearResolucion(e.ctx(), nueva());
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(0);
    const primero = await reservarNumeroFactura(e.h);
    expect(primero).toMatchObject({ numero: 'SETP1', consecutivo: 1 });
    expect(primero.resolucion).toMatchObject({ id, consecutivo_actual: 1, prefijo: 'SETP' });
    // The caller of the first number never recorded its invoice: the next one goes on.
    expect((await reservarNumeroFactura(e.h)).numero).toBe('SETP2');
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(2);
  });

  it('starts at desde when the counter lies below it', async () => {
    const id = await crearResolucion(e.ctx(), nueva({ desde: 100, hasta: 200 }));
    await e.h.execute('UPDATE resolucion_dian SET consecutivo_actual = 3 WHERE id = $1', [id]);
    expect((await reservarNumeroFactura(e.h)).numero).toBe('SETP100');
  });

  it('refuses without an active resolution and when the range is used up, writing nothing', async () => {
    await expect(reservarNumeroFactura(e.h)).rejects.toThrow(
      'No hay resolución DIAN activa. Configurala en Resoluciones.',
    );
    const id = await crearResolucion(e.ctx(), nueva({ numero_resolucion: '187600', desde: 1, hasta: 2 }));
    await reservarNumeroFactura(e.h);
    await reservarNumeroFactura(e.h);
    await expect(reservarNumeroFactura(e.h)).rejects.toThrow(
      'Resolución 187600 agotada (hasta 2). Solicita una nueva a la DIAN.',
    );
    const [fila] = await e.h.select<{ consecutivo_actual: number }>(
      'SELECT consecutivo_actual FROM resolucion_dian WHERE id = $1',
      [id],
    );
    expect(fila.consecutivo_actual).toBe(2);
  });

  it('uses the active row with the highest id when several are active', async () => {
    await crearResolucion(e.ctx(), nueva({ prefijo: 'A' }));
    const segunda = await crearResolucion(e.ctx(), nueva({ prefijo: 'B', activa: false }));
    await e.h.execute('UPDATE resolucion_dian SET activa = 1');
    expect((await obtenerResolucionActiva(e.h))?.id).toBe(segunda);
    expect((await reservarNumeroFactura(e.h)).numero).toBe('B1');
  });

  it('gives two different numbers to two reservations started together', async () => {
    await crearResolucion(e.ctx(), nueva());
    const [a, b, c] = await Promise.all([
      reservarNumeroFactura(e.h),
      reservarNumeroFactura(e.h),
      e.datos.transaction((tx) => reservarNumeroFactura(tx)),
    ]);
    expect(new Set([a.numero, b.numero, c.numero]).size).toBe(3);
    expect((await obtenerResolucionActiva(e.h))?.consecutivo_actual).toBe(3);
  });
});

describe('crearResolucion and activarResolucion', () => {
  it('an active creation deactivates every other row; an inactive one leaves the active row alone', async () => {
    const a = await crearResolucion(e.ctx(), nueva({ prefijo: 'A' }));
    const b = await crearResolucion(e.ctx(), nueva({ prefijo: 'B', activa: false }));
    expect((await obtenerResolucionActiva(e.h))?.id).toBe(a);
    const c = await crearResolucion(e.ctx(), nueva({ prefijo: 'C' }));
    const filas = await listarResoluciones(e.h);
    expect(filas.map((r) => [r.id, r.activa])).toEqual([
      [c, 1],
      [b, 0],
      [a, 0],
    ]);
    expect(filas[0]).toMatchObject({ empresa_id: e.empresaId, consecutivo_actual: 0, vigencia_meses: 24 });

    await activarResolucion(e.ctx(), a);
    expect((await listarResoluciones(e.h)).map((r) => r.activa)).toEqual([0, 0, 1]);
  });

  it('an unknown id and a failed insert leave the active resolution as it was', async () => {
    const a = await crearResolucion(e.ctx(), nueva());
    await expect(activarResolucion(e.ctx(), 999)).rejects.toThrow('Esa resolución ya no existe');
    // A required column left null makes the insert fail after the deactivation.
    await expect(
      crearResolucion(e.ctx(), nueva({ numero_resolucion: null as unknown as string })),
    ).rejects.toThrow();
    expect((await obtenerResolucionActiva(e.h))?.id).toBe(a);
  });

  it('refuses to create without any company, and without the settings permission', async () => {
    await expect(crearResolucion(e.ctx('cajero'), nueva())).rejects.toThrow(SIN_PERMISO);
    await expect(activarResolucion(e.ctx('contador'), 1)).rejects.toThrow(SIN_PERMISO);
    await e.h.execute('DELETE FROM empresa');
    await expect(crearResolucion(e.ctx(), nueva())).rejects.toThrow('No hay empresa configurada');
    expect(await listarResoluciones(e.h)).toEqual([]);
  });
});

describe('consumoResolucion', () => {
  it.each([
    [0, 0, false],
    [4001, 80, false],
    [4025, 81, true],
    [6000, 100, true],
  ])('%d of 1..5000 → %d %%', (actual, porcentaje, porAgotarse) => {
    expect(consumoResolucion({ desde: 1, hasta: 5000, consecutivo_actual: actual })).toMatchObject({
      porcentaje,
      porAgotarse,
    });
  });
});

describe('vigenciaResolucion', () => {
  it.each([
    ['2025-03-11', 24, '2027-01-10', { vence: '2027-03-11', dias: 60, vencida: false }],
    ['2025-03-11', 24, '2027-03-10', { vence: '2027-03-11', dias: 1, vencida: false }],
    ['2025-03-11', 24, '2027-03-11', { vence: '2027-03-11', dias: 0, vencida: true }],
    ['2024-01-31', 1, '2024-02-01', { vence: '2024-03-02', dias: 30, vencida: false }],
    ['2023-01-31', 1, '2023-02-01', { vence: '2023-03-03', dias: 30, vencida: false }],
    ['2024-02-29', 12, '2025-02-28', { vence: '2025-03-01', dias: 1, vencida: false }],
    ['2024-01-15 00:00:00', 24, '2026-01-15', { vence: '2026-01-15', dias: 0, vencida: true }],
  ])('%s for %i months, on %s', (fecha_resolucion, vigencia_meses, hoy, esperado) => {
    expect(vigenciaResolucion({ fecha_resolucion, vigencia_meses }, hoy)).toEqual(esperado);
  });

  it('knows nothing of a range without a readable date or without months', () => {
    expect(vigenciaResolucion({ fecha_resolucion: '', vigencia_meses: 24 }, '2026-01-01')).toBeNull();
    expect(vigenciaResolucion({ fecha_resolucion: '2024-02-30', vigencia_meses: 24 }, '2026-01-01')).toBeNull();
    expect(vigenciaResolucion({ fecha_resolucion: '2024-01-01', vigencia_meses: 0 }, '2026-01-01')).toBeNull();
  });
});
