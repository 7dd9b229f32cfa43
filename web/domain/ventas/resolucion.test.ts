import { beforeEach, describe, expect, it } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { cobrarOrden } from '../restaurante/facturar-orden';
import { abrirOrden, agregarItem } from '../restaurante/restaurante';
import { convertirCotizacionEnFactura, crearCotizacion } from './cotizaciones';
import { crearRecurrente, generarFacturaRecurrente } from './recurrentes';
import { cobrarVenta, CLIENTE_POS_DEFECTO } from './venta';
import {
  activarResolucion,
  calcularSiguienteNumero,
  consumoResolucion,
  crearResolucion,
  listarResoluciones,
  obtenerResolucionActiva,
  reservarNumeroFactura,
  vigenciaResolucion,
  mensajeVencida,
  venceSql,
  type NuevaResolucion,
} from './resolucion';
import { diaTienda, enLaTienda, fijarHoraEnCadaPrueba, relojFijo } from '../tiempoDePrueba';

const nueva = (cambios: Partial<NuevaResolucion> = {}): NuevaResolucion => ({
  prefijo: 'SETP',
  numero_resolucion: '18760000001',
  fecha_resolucion: diaTienda(-30),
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
      'Resolución 187600 agotada (hasta 2). Solicitá una nueva a la DIAN.',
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

describe('an expired range', () => {
  // Authorised for 24 months on 31 December 2024: valid through 30 December 2026, expired from the
  // 31st, the first day of the shop's calendar on which it no longer numbers.
  const VENCIDA = nueva({ numero_resolucion: '18760000009', fecha_resolucion: '2024-12-31', vigencia_meses: 24 });
  const contadores = async () =>
    (
      await e.h.select<{ consecutivo_actual: number; facturas: number; items: number; pagos: number; movimientos: number }>(
        `SELECT (SELECT consecutivo_actual FROM resolucion_dian) AS consecutivo_actual,
                (SELECT COUNT(*) FROM factura) AS facturas, (SELECT COUNT(*) FROM factura_item) AS items,
                (SELECT COUNT(*) FROM pago) AS pagos, (SELECT COUNT(*) FROM movimiento_inventario) AS movimientos`,
      )
    )[0];

  it('numbers until the shop\'s last valid day is over, then is refused like a used-up one, taking nothing', async () => {
    await crearResolucion(e.ctx(), VENCIDA);
    // 20:30 on the 30th in the shop is already the 31st in UTC: still the range's last valid day.
    expect((await reservarNumeroFactura(e.h, null, relojFijo(enLaTienda('2026-12-30', '20:30')))).numero).toBe('SETP1');
    for (const hora of ['00:00', '09:00']) {
      await expect(reservarNumeroFactura(e.h, null, relojFijo(enLaTienda('2026-12-31', hora)))).rejects.toThrow(
        'Resolución 18760000009 vencida (desde el 31/12/2026). Solicitá una nueva a la DIAN.',
      );
    }
    // The cash register's guard inside the reservation does not hide the refusal.
    await expect(reservarNumeroFactura(e.h, () => '0', relojFijo(enLaTienda('2026-12-31', '09:00')))).rejects.toThrow(
      mensajeVencida(VENCIDA, '2026-12-31'),
    );
    expect((await contadores()).consecutivo_actual).toBe(1);
    // A new range, activated, numbers again.
    await crearResolucion(e.ctx(), nueva({ prefijo: 'FE', fecha_resolucion: '2026-12-30' }));
    expect((await reservarNumeroFactura(e.h, null, relojFijo(enLaTienda('2026-12-31', '09:00')))).numero).toBe('FE1');
  });

  it('reads a range\'s end in SQL exactly as the screens count it', async () => {
    const casos: [string, number][] = [
      ['2025-03-11', 24],
      ['2024-01-31', 1],
      ['2023-01-31', 1],
      ['2024-02-29', 12],
      ['2025-12-31', 2],
      ['2024-01-15 00:00:00', 24],
      [' 2024-01-15', 24],
      ['2024-02-30', 24],
      ['2024-1-15', 24],
      ['', 24],
      ['2024-01-01', 0],
      ['2024-01-01', -3],
    ];
    for (const [fecha_resolucion, vigencia_meses] of casos) {
      const [fila] = await e.h.select<{ vence: string | null }>(
        `SELECT ${venceSql('r')} AS vence FROM (SELECT $1 AS fecha_resolucion, $2 AS vigencia_meses) r`,
        [fecha_resolucion, vigencia_meses],
      );
      const esperado = vigenciaResolucion({ fecha_resolucion, vigencia_meses }, '2026-01-01')?.vence ?? null;
      expect([fecha_resolucion, vigencia_meses, fila.vence]).toEqual([fecha_resolucion, vigencia_meses, esperado]);
    }
  });

  describe('at 09:00 on its first day out, every way of numbering a document refuses it and writes nothing', () => {
    fijarHoraEnCadaPrueba(enLaTienda('2026-12-31', '09:00'));

    const producto = async () =>
      Number(
        (
          await e.h.execute(
            "INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, empresa_id) VALUES ('Café', 'producto', 10000, 1, 10, 1, $1)",
            [e.empresaId],
          )
        ).lastInsertId,
      );
    const linea = { descripcion: 'Café', cantidad: 1, precio_unitario: 10000, iva_tarifa: 19 };

    it.each<[string, () => Promise<unknown>, string]>([
      [
        'the point of sale',
        async () => {
          const id = await producto();
          const carrito = [
            { uid: 'a', producto_id: id, nombre: 'Café', cantidad: 1, precio_unitario: 10000, iva_tarifa: 19, stock: 10, inventariable: 1, descuento_pct: 0, categoria: null },
          ];
          return cobrarVenta(
            e.ctx(),
            { carrito, ivaIncluido: true, cliente: CLIENTE_POS_DEFECTO, medioPago: 'efectivo', dividir: false, pagos: [], diasCredito: 30, nota: '' },
            { dianEnabled: false, invocar: null },
          );
        },
        'SELECT 0 AS cambio',
      ],
      [
        'a table\'s charge',
        async () => {
          const cuenta = await abrirOrden(e.ctx());
          await agregarItem(e.ctx(), cuenta, { producto_id: await producto(), ...linea });
          return cobrarOrden(
            e.ctx(),
            cuenta,
            { medioPago: 'efectivo', dividir: false, pagos: [], diasCredito: 30, clienteId: null, total: 11900 },
            { invocar: null },
          );
        },
        "SELECT COUNT(*) AS cambio FROM orden WHERE estado = 'cerrada' OR factura_id IS NOT NULL",
      ],
      [
        'a quote\'s conversion',
        async () => {
          const id = await crearCotizacion(e.ctx(), { cliente_id: null, lineas: [{ producto_id: await producto(), ...linea }] });
          return convertirCotizacionEnFactura(e.ctx(), id, null);
        },
        "SELECT COUNT(*) AS cambio FROM cotizacion WHERE factura_id IS NOT NULL OR estado = 'facturada'",
      ],
      [
        'a recurring invoice',
        async () => {
          const id = await crearRecurrente(e.ctx(), {
            nombre: 'Arriendo',
            cliente_id: null,
            frecuencia: 'mensual',
            proximo: '2026-12-31',
            items: [{ producto_id: null, ...linea }],
          });
          return generarFacturaRecurrente(e.ctx(), id, null);
        },
        "SELECT COUNT(*) AS cambio FROM factura_recurrente WHERE proximo != '2026-12-31' OR ultima_generada IS NOT NULL",
      ],
    ])('%s', async (_, numerar, cambioPropio) => {
      await crearResolucion(e.ctx(), VENCIDA);
      await expect(numerar()).rejects.toThrow(mensajeVencida(VENCIDA, '2026-12-31'));
      expect(await contadores()).toEqual({ consecutivo_actual: 0, facturas: 0, items: 0, pagos: 0, movimientos: 0 });
      expect((await e.h.select<{ cambio: number }>(cambioPropio))[0].cambio).toBe(0);
    });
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
