import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  ABONO_SUPERA_SALDO,
  bucketVencimiento,
  consultarCartera,
  consultarNombreEmpresa,
  consultarResumenCartera,
  diasVencido,
  linkRecordatorioWhatsApp,
  listarCartera,
  montoValido,
  paginaCartera,
  registrarAbono,
  type FilaCartera,
} from './cartera';
import { sembrarCliente, sembrarFactura, sembrarPago, textoUtc } from './testing/semillas';

// 15 March 2026, 10:00 in Bogotá.
const AHORA = new Date('2026-03-15T15:00:00Z');
const DIA = 86_400_000;

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  e = await escenario();
});

afterEach(() => {
  vi.useRealTimers();
});

// The stored UTC text of the same moment, n days before now.
const guardadoHaceDias = (n: number) => textoUtc(new Date(AHORA.getTime() - n * DIA));

describe('day count and buckets', () => {
  it.each([
    ['due yesterday at the same time', guardadoHaceDias(1), 1, 'd1_30'],
    ['due in the future', guardadoHaceDias(-3), -3, 'corriente'],
    ['due today', guardadoHaceDias(0), 0, 'corriente'],
    ['due 30 days ago', guardadoHaceDias(30), 30, 'd1_30'],
    ['due 31 days ago', guardadoHaceDias(31), 31, 'd31_60'],
    ['due 61 days ago', guardadoHaceDias(61), 61, 'd61_90'],
    ['due 91 days ago', guardadoHaceDias(91), 91, 'mas90'],
  ])('%s', (_, vence, dias, bucket) => {
    const d = diasVencido(vence, '2020-01-01', AHORA);
    expect(d).toBe(dias);
    expect(bucketVencimiento(d)).toBe(bucket);
  });

  // 20:00 in Bogotá on 15 March is already 16 March in UTC.
  const NOCHE = new Date('2026-03-16T01:00:00Z');
  it.each([
    ['a typed due date of yesterday', '2026-03-14', 1],
    ['a typed due date of today', '2026-03-15', 0],
    ['a typed due date 31 days ago', '2026-02-12', 31],
    ['a stored time of yesterday evening (next UTC day)', '2026-03-15 01:30:00', 1],
    ['an ISO time of yesterday evening', '2026-03-15T01:30:00.000Z', 1],
    ['a stored time of this morning', '2026-03-15 13:00:00', 0],
    ['an offset naming yesterday local', '2026-03-14T09:00:00-05:00', 1],
  ])('at 20:00 local, %s counts %i days', (_, vence, dias) => {
    expect(diasVencido(vence, null, NOCHE)).toBe(dias);
  });

  it('falls back to the document date only without a due date, and counts an unreadable text as 0', () => {
    expect(diasVencido(null, guardadoHaceDias(5), AHORA)).toBe(5);
    expect(diasVencido('', guardadoHaceDias(5), AHORA)).toBe(5);
    expect(diasVencido('pronto', guardadoHaceDias(5), AHORA)).toBe(0);
    expect(diasVencido(null, null, AHORA)).toBe(0);
  });
});

describe('the receivables as the database ages them', () => {
  // 20:00 in Bogotá on 15 March is already 16 March in UTC.
  const NOCHE = new Date('2026-03-16T01:00:00Z');
  const CASOS: [string | null, string | null][] = [
    ['2026-03-14', null],
    ['2026-03-15', null],
    ['2026-03-17', null],
    ['2026-02-12', null],
    ['2025-12-15', null],
    ['2026-03-15 01:30:00', null],
    ['2026-03-15T01:30:00.000Z', null],
    ['2026-03-15 13:00:00', null],
    ['2026-03-14T09:00:00-05:00', null],
    ['pronto', '2026-03-01 12:00:00'],
    ['', '2026-03-01 12:00:00'],
    [null, '2026-01-01 04:59:59'],
    [null, '2026-01-01 05:00:00'],
    [null, 'ayer'],
  ];

  it('counts the days and the buckets of every stored form as diasVencido does, at 20:00 local', async () => {
    const ids = new Map<number, [string | null, string | null]>();
    for (const [vence, fecha] of CASOS) {
      const id = await sembrarFactura(e.h, { empresaId: e.empresaId, total: 1000, fechaVencimiento: vence, fecha: fecha ?? '2026-01-01' });
      ids.set(id, [vence, fecha ?? '2026-01-01']);
    }
    const filas = await listarCartera(e.h, e.empresaId, NOCHE);
    expect(filas).toHaveLength(CASOS.length);
    for (const f of filas) {
      const [vence, fecha] = ids.get(f.factura_id) ?? [null, null];
      const d = diasVencido(vence, fecha, NOCHE);
      expect([vence, fecha, f.dias_vencido, f.bucket]).toEqual([vence, fecha, Math.max(0, d), bucketVencimiento(d)]);
    }
  });

  it('gives a page at a time in the list order, and the last page for one past it', async () => {
    for (let i = 0; i < 5; i += 1) {
      await sembrarFactura(e.h, { empresaId: e.empresaId, total: 1000 + i, fecha: guardadoHaceDias(10 * i), fechaVencimiento: guardadoHaceDias(5 * (i % 3)) });
    }
    const todas = (await listarCartera(e.h, e.empresaId)).map((f) => f.factura_id);
    const pagina = async (n: number) => {
      const p = await paginaCartera(e.h, e.empresaId, n, 2);
      return [p.pagina, p.total, p.filas.map((f) => f.factura_id)];
    };
    expect(await pagina(1)).toEqual([1, 5, todas.slice(0, 2)]);
    expect(await pagina(2)).toEqual([2, 5, todas.slice(2, 4)]);
    expect(await pagina(3)).toEqual([3, 5, todas.slice(4)]);
    expect(await pagina(9)).toEqual([3, 5, todas.slice(4)]);
    expect(await pagina(0)).toEqual([1, 5, todas.slice(0, 2)]);
  });
});

describe('listarCartera and resumenCartera', () => {
  it('keeps credit invoices in counted states owing more than 0.5, most overdue first', async () => {
    const ana = await sembrarCliente(e.h, e.empresaId, { nombre: 'Ana', telefono: '3001234567' });
    const beto = await sembrarCliente(e.h, e.empresaId, { nombre: 'Beto' });
    const f = (over: Partial<Parameters<typeof sembrarFactura>[1]>) =>
      sembrarFactura(e.h, { empresaId: e.empresaId, total: 100_000, ...over });

    const a = await f({ clienteId: ana, fecha: guardadoHaceDias(50), fechaVencimiento: guardadoHaceDias(20) });
    await sembrarPago(e.h, a, 99_500.4);
    const b = await f({ clienteId: beto, fecha: guardadoHaceDias(40), fechaVencimiento: guardadoHaceDias(-10) });
    await sembrarPago(e.h, b, 99_500);
    const c = await f({ clienteId: ana, fecha: guardadoHaceDias(30), fechaVencimiento: guardadoHaceDias(20), estado: 'rechazada' });
    const dejada = await f({ clienteId: ana, fecha: guardadoHaceDias(60), estado: 'pendiente' });
    await sembrarPago(e.h, dejada, 99_999.6);
    const sinCliente = await f({ fecha: guardadoHaceDias(100), fechaVencimiento: guardadoHaceDias(95), total: 1000 });
    await f({ clienteId: ana, estado: 'anulada' });
    await f({ clienteId: ana, estado: 'borrador' });
    await f({ clienteId: ana, formaPago: 'contado' });
    const { lastInsertId } = await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra', 'simple')");
    await sembrarFactura(e.h, { empresaId: Number(lastInsertId), total: 5 });

    const filas = await consultarCartera(e.ctx());
    expect(filas.map((x) => [x.factura_id, x.saldo, x.dias_vencido, x.bucket])).toEqual([
      [sinCliente, 1000, 95, 'mas90'],
      [a, 499.6, 20, 'd1_30'],
      [c, 100_000, 20, 'd1_30'],
      [b, 500, 0, 'corriente'],
    ]);
    expect(filas[0]).toMatchObject({ cliente: null, cliente_id: null, cliente_telefono: null });
    expect(filas[1]).toMatchObject({ cliente: 'Ana', cliente_telefono: '3001234567', pagado: 99_500.4, total: 100_000 });

    expect(await consultarResumenCartera(e.ctx())).toEqual({
      corriente: 500,
      d1_30: 100_499.6,
      d31_60: 0,
      d61_90: 0,
      mas90: 1000,
      total: 101_999.6,
      clientes: 3,
    });
  });

  it('counts every invoice without customer as one customer', async () => {
    await sembrarFactura(e.h, { empresaId: e.empresaId, total: 10 });
    await sembrarFactura(e.h, { empresaId: e.empresaId, total: 20 });
    expect((await consultarResumenCartera(e.ctx())).clientes).toBe(1);
  });

  it('needs the cartera permission', async () => {
    const sinCartera = { admin: [], contador: [], cajero: ['vender' as const], solo_lectura: [] };
    await expect(consultarCartera(e.ctx('cajero', { permisos: sinCartera }))).rejects.toThrow(SIN_PERMISO);
  });
});

describe('registrarAbono', () => {
  let factura: number;
  const pagos = async () =>
    e.h.select<{ medio: string; monto: number; referencia: string | null; notas: string | null }>(
      'SELECT medio, monto, referencia, notas FROM pago WHERE factura_id = $1 ORDER BY id',
      [factura],
    );

  beforeEach(async () => {
    factura = await sembrarFactura(e.h, { empresaId: e.empresaId, total: 100_000 });
    await sembrarPago(e.h, factura, 40_000);
  });

  it.each([0, -5, Number.NaN])('refuses %s', async (monto) => {
    await expect(registrarAbono(e.ctx(), factura, { medio: 'efectivo', monto })).rejects.toThrow('El abono debe ser mayor a cero');
    expect(await pagos()).toHaveLength(1);
  });

  it('records the amount with the trimmed reference; up to 0.5 past the balance settles it, recording the balance', async () => {
    expect(await registrarAbono(e.ctx('cajero'), factura, { medio: 'nequi', monto: 59_000.25, referencia: '  TX-1 ', notas: ' ' })).toBe(59_000.25);
    // 999.75 open, shown as $ 1.000 and typed as shown.
    expect(await registrarAbono(e.ctx(), factura, { medio: 'efectivo', monto: 1000.25 })).toBe(999.75);
    expect(await pagos()).toEqual([
      { medio: 'efectivo', monto: 40_000, referencia: null, notas: null },
      { medio: 'nequi', monto: 59_000.25, referencia: 'TX-1', notas: null },
      { medio: 'efectivo', monto: 999.75, referencia: null, notas: null },
    ]);
    expect(await consultarCartera(e.ctx())).toEqual([]);
  });

  it.each([
    [30_001, null],
    [30_000.51, null],
    [30_000.5, 30_000],
    [30_000, 30_000],
    [29_999.6, 29_999.6],
    [12_345.678, 12_345.68],
  ])('on a balance of 30 000, %d records %j and never more than what is owed', async (monto, registrado) => {
    const f = await sembrarFactura(e.h, { empresaId: e.empresaId, total: 30_000 });
    const abonar = registrarAbono(e.ctx(), f, { medio: 'efectivo', monto });
    if (registrado === null) await expect(abonar).rejects.toThrow(ABONO_SUPERA_SALDO);
    else expect(await abonar).toBe(registrado);
    const [{ pagado }] = await e.h.select<{ pagado: number | null }>('SELECT SUM(monto) AS pagado FROM pago WHERE factura_id = $1', [f]);
    expect(pagado).toBe(registrado);
  });

  it('refuses balance + 0.51, and of two payments made at once only the first that fits goes in', async () => {
    await expect(registrarAbono(e.ctx(), factura, { medio: 'efectivo', monto: 60_000.51 })).rejects.toThrow(ABONO_SUPERA_SALDO);
    const resultados = await Promise.allSettled([
      registrarAbono(e.ctx(), factura, { medio: 'efectivo', monto: 60_000 }),
      registrarAbono(e.ctx(), factura, { medio: 'efectivo', monto: 60_000 }),
    ]);
    expect(resultados.map((r) => r.status)).toEqual(['fulfilled', 'rejected']);
    expect((await pagos()).reduce((s, p) => s + p.monto, 0)).toBe(100_000);
  });

  it('refuses invoices that are not open receivables of the company', async () => {
    const anulada = await sembrarFactura(e.h, { empresaId: e.empresaId, total: 100, estado: 'anulada' });
    const { lastInsertId } = await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra', 'simple')");
    const ajena = await sembrarFactura(e.h, { empresaId: Number(lastInsertId), total: 100 });
    for (const id of [anulada, ajena, 9999]) {
      await expect(registrarAbono(e.ctx(), id, { medio: 'efectivo', monto: 10 })).rejects.toThrow('no tiene saldo pendiente');
    }
    await expect(registrarAbono(e.ctx('contador', { permisos: { admin: [], contador: [], cajero: [], solo_lectura: [] } }), factura, { medio: 'efectivo', monto: 1 })).rejects.toThrow(SIN_PERMISO);
  });

  it.each([
    [60_000.5, true],
    [60_000.51, false],
    [0, false],
  ])('the page accepts %d for a balance of 60 000: %s', (monto, ok) => {
    expect(montoValido(monto, 60_000)).toBe(ok);
  });
});

describe('WhatsApp reminder', () => {
  const fila = (over: Partial<FilaCartera>): FilaCartera => ({
    factura_id: 1,
    numero: 'FE12',
    fecha: '2026-03-01 10:00:00',
    fecha_vencimiento: null,
    cliente_id: 1,
    cliente: 'Ana',
    cliente_telefono: '(300) 123-4567',
    total: 100_000,
    pagado: 0,
    saldo: 1_234_567.6,
    dias_vencido: 0,
    bucket: 'corriente',
    ...over,
  });
  const texto = (link: string | null) => decodeURIComponent(new URL(link as string).searchParams.get('text') ?? '');

  it('builds the message with the amount in pesos and the company name', () => {
    const link = linkRecordatorioWhatsApp(fila({}), 'La Tienda');
    expect(link?.startsWith('https://wa.me/573001234567?text=')).toBe(true);
    expect(texto(link)).toBe(
      'Hola Ana, te recordamos amablemente el saldo pendiente de la factura FE12 por $\u00a01.234.568. Cualquier duda quedamos atentos. La Tienda',
    );
  });

  it.each([
    [1, 'Lleva 1 día de vencida. '],
    [2, 'Lleva 2 días de vencida. '],
  ])('adds the delay for %i day(s)', (dias, frase) => {
    expect(texto(linkRecordatorioWhatsApp(fila({ dias_vencido: dias }), 'X'))).toContain(`. ${frase}Cualquier duda`);
  });

  it('gives none for a 9-digit phone or an invoice without customer, and an empty name slot without name', () => {
    expect(linkRecordatorioWhatsApp(fila({ cliente_telefono: '300123456' }), 'X')).toBeNull();
    expect(linkRecordatorioWhatsApp(fila({ cliente: null, cliente_telefono: null }), 'X')).toBeNull();
    expect(texto(linkRecordatorioWhatsApp(fila({ cliente: null }), 'X')).startsWith('Hola , te')).toBe(true);
  });

  it('signs with the trade name, else the legal name', async () => {
    expect(await consultarNombreEmpresa(e.ctx())).toBe('La Tienda');
    await e.h.execute('UPDATE empresa SET nombre_comercial = NULL');
    expect(await consultarNombreEmpresa(e.ctx())).toBe('Tienda de Prueba S.A.S.');
  });
});
