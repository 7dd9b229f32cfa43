import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { REGISTRO_LOCAL } from './cola-dian';
import { setConfig } from '../ajustes/configuracion';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { SOLO_ESCRITORIO } from './factus';
import {
  calcularFacturaRecurrente,
  contarRecurrentesVencidas,
  crearRecurrente,
  eliminarRecurrente,
  esRecurrenteVencida,
  generarFacturaRecurrente,
  listarRecurrentes,
  setRecurrenteActiva,
  siguienteFechaRecurrente,
  PLANTILLA_SIN_FECHA,
  PLANTILLA_YA_GENERADA,
  type Frecuencia,
  type ItemRecurrente,
  type NuevaRecurrente,
} from './recurrentes';
import { crearResolucion, obtenerResolucionActiva } from './resolucion';
import { hoy as hoyTienda } from '../tiempo';
import { RELOJES_DEL_DIA, fijarHoraEnCadaPrueba, diaTienda } from '../tiempoDePrueba';

describe('siguienteFechaRecurrente', () => {
  const zonaOriginal = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zonaOriginal;
  });

  const casos: [string, Frecuencia, string][] = [
    ['2025-01-31', 'mensual', '2025-03-03'],
    ['2024-01-31', 'mensual', '2024-03-02'],
    ['2025-03-31', 'mensual', '2025-05-01'],
    ['2025-12-31', 'bimestral', '2026-03-03'],
    ['2024-02-29', 'anual', '2025-03-01'],
    ['2025-12-25', 'semanal', '2026-01-01'],
    ['2025-02-20', 'quincenal', '2025-03-07'],
    ['2025-03-03', 'mensual', '2025-04-03'],
    ['2025-03-09', 'semanal', '2025-03-16'],
  ];

  it.each(['America/Bogota', 'Asia/Tokyo'])('gives the same calendar dates in %s', (zona) => {
    process.env.TZ = zona;
    for (const [fecha, frecuencia, esperada] of casos) {
      expect(`${fecha} ${frecuencia} → ${siguienteFechaRecurrente(fecha, frecuencia)}`).toBe(`${fecha} ${frecuencia} → ${esperada}`);
    }
  });

  it('refuses a text that is no date', () => {
    expect(() => siguienteFechaRecurrente('', 'mensual')).toThrow();
    expect(() => siguienteFechaRecurrente('2025-02-30', 'mensual')).toThrow();
  });
});

describe('amounts in cents', () => {
  it('rounds 1.005 to 1.01 with the same cents rule as every other invoice', () => {
    expect(calcularFacturaRecurrente([{ producto_id: null, descripcion: 'x', cantidad: 1, precio_unitario: 1.005, iva_tarifa: 0 }])).toMatchObject({
      lineas: [expect.objectContaining({ subtotal: 1.01, iva_valor: 0, total: 1.01 })],
      subtotal: 1.01,
      total: 1.01,
    });
  });

  it('rounds each line total to cents as well', () => {
    const { lineas } = calcularFacturaRecurrente([
      { producto_id: null, descripcion: 'x', cantidad: 1, precio_unitario: 0.1, iva_tarifa: 200 },
    ]);
    // 0.1 + 0.2 is 0.30000000000000004 in doubles.
    expect(lineas[0].total).toBe(0.3);
  });
});

describe('the due rule', () => {
  it.each([
    [1, '2025-06-10', true],
    [1, '2025-06-09', true],
    [1, '2025-06-11', false],
    [0, '2025-06-01', false],
    [1, '', false],
  ])('activa %i, next %s on 2025-06-10: due %s', (activa, proximo, vencida) => {
    expect(esRecurrenteVencida({ activa, proximo }, '2025-06-10')).toBe(vencida);
  });

  it('takes today as the shop\'s day: at 20:00 on 9 June a template due on 10 June is not due yet', () => {
    // 8 p.m. on 9 June in Bogotá is already 10 June in UTC.
    const hoy = hoyTienda(() => new Date('2025-06-10T01:00:00Z'));
    expect(hoy).toBe('2025-06-09');
    expect(esRecurrenteVencida({ activa: 1, proximo: '2025-06-10' }, hoy)).toBe(false);
    expect(esRecurrenteVencida({ activa: 1, proximo: '2025-06-09' }, hoy)).toBe(true);
  });
});

describe('templates in the database', () => {
  let e: Escenario;
  beforeEach(async () => {
    e = await escenario();
    await crearResolucion(e.ctx(), {
      prefijo: 'SETP',
      numero_resolucion: '18760000001',
      fecha_resolucion: diaTienda(-30),
      desde: 1,
      hasta: 5000,
      vigencia_meses: 24,
      activa: true,
    });
  });

  const item = (cambios: Partial<ItemRecurrente> = {}): ItemRecurrente => ({
    producto_id: null,
    descripcion: 'Arriendo',
    cantidad: 1,
    precio_unitario: 10000,
    iva_tarifa: 19,
    ...cambios,
  });
  const nueva = (cambios: Partial<NuevaRecurrente> = {}): NuevaRecurrente => ({
    nombre: 'Arriendo local',
    cliente_id: null,
    frecuencia: 'mensual',
    proximo: '2025-01-31',
    items: [item()],
    ...cambios,
  });
  const crear = (cambios: Partial<NuevaRecurrente> = {}, ctx = e.ctx()) => crearRecurrente(ctx, nueva(cambios));
  const generar = (id: number, proximo?: string) => generarFacturaRecurrente(e.ctx(), id, null, proximo);
  const uno = async <T>(sql: string, params: unknown[] = []) => (await e.h.select<T>(sql, params as never[]))[0];
  const contar = async (tabla: string) => Number((await uno<{ n: number }>(`SELECT COUNT(*) AS n FROM ${tabla}`)).n);
  const consecutivo = async () => (await obtenerResolucionActiva(e.h))?.consecutivo_actual;
  const plantilla = (id: number) =>
    uno<{ proximo: string; ultima_generada: string | null }>('SELECT proximo, ultima_generada FROM factura_recurrente WHERE id = $1', [id]);

  it.each([
    [{ nombre: '   ' }, 'Falta el nombre'],
    [{ items: [] }, 'Agregá al menos una línea'],
    [{ proximo: '' }, 'Falta la primera fecha'],
    [{ proximo: '2025-02-30' }, 'La primera fecha no es válida'],
    [{ frecuencia: 'diaria' as Frecuencia }, 'Elegí una frecuencia de la lista'],
  ])('refuses %j with "%s"', async (cambios, mensaje) => {
    await expect(crear(cambios)).rejects.toThrow(mensaje);
    expect(await contar('factura_recurrente')).toBe(0);
  });

  it('stores a trimmed, active template paid by transfer and lists it with its unrounded total', async () => {
    const id = await crear({ nombre: '  Plan mensual ', items: [item(), item({ descripcion: 'Soporte' })] });
    const [fila] = await listarRecurrentes(e.h, e.empresaId);
    expect(fila).toEqual({
      id,
      nombre: 'Plan mensual',
      cliente_id: null,
      cliente: null,
      frecuencia: 'mensual',
      proximo: '2025-01-31',
      medio_pago: 'transferencia',
      forma_pago: 'contado',
      activa: 1,
      ultima_generada: null,
      total: 23800,
    });
  });

  it('lists active templates first, each group by next date, and a template without lines at 0', async () => {
    const tarde = await crear({ nombre: 'Tarde', proximo: '2025-05-01' });
    const pronto = await crear({ nombre: 'Pronto', proximo: '2025-02-01' });
    const pausada = await crear({ nombre: 'Pausada', proximo: '2025-01-01' });
    await setRecurrenteActiva(e.ctx(), pausada, false);
    await e.h.execute('DELETE FROM factura_recurrente_item WHERE recurrente_id = $1', [tarde]);
    const lista = await listarRecurrentes(e.h, e.empresaId);
    expect(lista.map((r) => [r.nombre, r.activa, r.total])).toEqual([
      ['Pronto', 1, 11900],
      ['Tarde', 1, 0],
      ['Pausada', 0, 11900],
    ]);
    expect(pronto).toBeGreaterThan(0);
  });

  // Due today and generated today in the shop's days, in the evening (when the UTC day is already
  // the next) as in the morning.
  describe.each(RELOJES_DEL_DIA)('at $nombre', ({ instante }) => {
    fijarHoraEnCadaPrueba(instante);

    it('counts templates due on the shop\'s today or earlier, never paused, future or dateless ones', async () => {
      const hoy = diaTienda();
      await crear({ nombre: 'Hoy', proximo: hoy });
      await crear({ nombre: 'Antes', proximo: '2020-01-01' });
      await crear({ nombre: 'Mañana', proximo: siguienteFechaRecurrente(hoy, 'semanal') });
      const pausada = await crear({ nombre: 'Pausada', proximo: '2020-01-01' });
      await setRecurrenteActiva(e.ctx(), pausada, false);
      await e.h.execute("INSERT INTO factura_recurrente (empresa_id, nombre, proximo) VALUES ($1, 'Sin fecha', '')", [e.empresaId]);
      expect(await contarRecurrentesVencidas(e.h, e.empresaId)).toBe(2);
      expect(await contarRecurrentesVencidas(e.h, e.empresaId + 1)).toBe(0);
    });

    it('does not count a template due tomorrow at 20:00 local', async () => {
      await crear({ nombre: 'Mañana', proximo: '2025-06-10' });
      expect(await contarRecurrentesVencidas(e.h, e.empresaId, new Date('2025-06-10T01:00:00Z'))).toBe(0);
      expect(await contarRecurrentesVencidas(e.h, e.empresaId, new Date('2025-06-10T05:00:00Z'))).toBe(1);
    });

    it('generates 20000 / 3800 / 23800 from two lines, leaves stock alone and moves the stored date one month', async () => {
      const { lastInsertId } = await e.h.execute(
        "INSERT INTO producto (nombre, tipo, precio_venta, stock, inventariable, empresa_id) VALUES ('Plan', 'producto', 10000, 5, 1, $1)",
        [e.empresaId],
      );
      const plan = Number(lastInsertId);
      const id = await crear({ items: [item({ producto_id: plan, descripcion: 'Plan' }), item({ descripcion: 'Soporte' })] });
      const r = await generar(id);
      expect(r.emision).toMatchObject({ enviando: false, resultado: { ok: true, msg: REGISTRO_LOCAL, local: true } });
      expect(r.emision.enviando ? null : r.emision.resultado.cufe).toMatch(/^LOCAL-/);
      const f = await uno<Record<string, unknown>>('SELECT * FROM factura WHERE id = $1', [r.facturaId]);
      expect(f).toMatchObject({
        numero: 'SETP1',
        prefijo: 'SETP',
        consecutivo: 1,
        subtotal: 20000,
        impuestos_total: 3800,
        total: 23800,
        descuento_total: 0,
        retenciones_total: 0,
        notas: 'Recurrente: Arriendo local',
        forma_pago: 'contado',
        medio_pago: 'transferencia',
        fecha_vencimiento: null,
        estado_dian: 'aceptada',
        empresa_id: e.empresaId,
      });
      expect(
        await e.h.select('SELECT producto_id, descripcion, subtotal, iva_valor, total, descuento_pct FROM factura_item WHERE factura_id = $1 ORDER BY id', [
          r.facturaId,
        ]),
      ).toEqual([
        { producto_id: plan, descripcion: 'Plan', subtotal: 10000, iva_valor: 1900, total: 11900, descuento_pct: 0 },
        { producto_id: null, descripcion: 'Soporte', subtotal: 10000, iva_valor: 1900, total: 11900, descuento_pct: 0 },
      ]);
      expect(await plantilla(id)).toEqual({ proximo: '2025-03-03', ultima_generada: diaTienda() });
      expect((await uno<{ stock: number }>('SELECT stock FROM producto WHERE id = $1', [plan])).stock).toBe(5);
      expect(await contar('movimiento_inventario')).toBe(0);
      expect(await e.h.select('SELECT medio, monto FROM pago')).toEqual([{ medio: 'transferencia', monto: 23800 }]);

      // Again the same day: a second invoice, and the date moves on from the stored one.
      await generar(id);
      expect((await plantilla(id)).proximo).toBe('2025-04-03');
      expect(await contar('factura')).toBe(2);
    });
  });

  it('gives one invoice and one move for two generations started together', async () => {
    const id = await crear();
    const resultados = await Promise.allSettled([generar(id), generar(id)]);
    expect(resultados.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(((resultados.find((r) => r.status === 'rejected') as PromiseRejectedResult).reason as Error).message).toBe(
      PLANTILLA_YA_GENERADA,
    );
    expect(await contar('factura')).toBe(1);
    expect((await plantilla(id)).proximo).toBe('2025-03-03');
    expect(await consecutivo()).toBe(1);
  });

  it('refuses a generation from a date the template no longer has', async () => {
    const id = await crear();
    await generar(id, '2025-01-31');
    await expect(generar(id, '2025-01-31')).rejects.toThrow(PLANTILLA_YA_GENERADA);
    expect(await contar('factura')).toBe(1);
  });

  it.each([
    ['without lines', 'La plantilla no tiene líneas', "DELETE FROM factura_recurrente_item"],
    ['without a date', PLANTILLA_SIN_FECHA, "UPDATE factura_recurrente SET proximo = ''"],
  ])('stops a template %s before any number is used', async (_caso, mensaje, sql) => {
    const id = await crear();
    await e.h.execute(sql);
    await expect(generar(id)).rejects.toThrow(mensaje);
    expect(await consecutivo()).toBe(0);
    expect(await contar('factura')).toBe(0);
  });

  it('with e-invoicing on outside the desktop window, leaves the invoice pending and the template moved', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const id = await crear();
    const r = await generar(id);
    expect(r).toMatchObject({ numero: 'SETP1', emision: { enviando: false, resultado: { ok: false, msg: SOLO_ESCRITORIO } } });
    expect(await uno('SELECT estado_dian, cufe FROM factura WHERE id = $1', [r.facturaId])).toEqual({ estado_dian: 'pendiente', cufe: null });
    expect((await plantilla(id)).proximo).toBe('2025-03-03');
  });

  it('answers once the invoice is written and the date moved, without waiting for a provider that does not answer', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const id = await crear();
    // The provider takes the invoice and answers only when told to.
    let llamado = (_responder: () => void) => {};
    const enviada = new Promise<() => void>((resolve) => (llamado = resolve));
    const invocar = () =>
      new Promise<unknown>((resolve) => llamado(() => resolve({ status: 'OK', message: '', data: { bill: { cufe: 'CUFE-R' } } })));
    const r = await generarFacturaRecurrente(e.ctx(), id, invocar);
    expect(r).toMatchObject({ numero: 'SETP1', emision: { enviando: true } });
    expect((await plantilla(id)).proximo).toBe('2025-03-03');
    expect(await uno('SELECT estado_dian FROM factura WHERE id = $1', [r.facturaId])).toEqual({ estado_dian: 'pendiente' });
    (await enviada)();
    expect(await r.emision.resultado).toMatchObject({ ok: true, cufe: 'CUFE-R' });
    expect(await uno('SELECT estado_dian, cufe FROM factura WHERE id = $1', [r.facturaId])).toEqual({ estado_dian: 'aceptada', cufe: 'CUFE-R' });
  });

  it('needs the sales permission and acts only on the active company templates', async () => {
    await expect(crear({}, e.ctx('contador'))).rejects.toThrow(SIN_PERMISO);
    const id = await crear();
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('800', 'Otra', 'comun', 'general')",
    );
    const otra = e.ctx('admin', { empresaId: Number(lastInsertId) });
    await expect(generarFacturaRecurrente(otra, id, null)).rejects.toThrow('Plantilla no encontrada');
    await expect(eliminarRecurrente(otra, id)).rejects.toThrow('Plantilla no encontrada');
    await eliminarRecurrente(e.ctx(), id);
    expect(await contar('factura_recurrente_item')).toBe(0);
  });
});
