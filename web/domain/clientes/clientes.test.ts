import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import type { DbHandle, DbValue } from '../../lib/db/types';
import { leerInstante } from '../tiempo';
import {
  clienteActivo,
  clientesNuevos,
  conBanderas,
  consultarClientesCrm,
  consultarCliente,
  consultarEstadisticasCliente,
  consultarFacturasDeCliente,
  contadoresClientes,
  crearCliente,
  deudaDeFactura,
  fechaCorta,
  filtrarClientes,
  iniciales,
  listarClientesCrm,
  resumenClientes,
  segmentoCliente,
  topClientes,
} from './clientes';
import { sembrarCliente, sembrarFactura, sembrarPago, textoUtc } from './testing/semillas';
import { enlaceWhatsApp, numeroWhatsApp } from './whatsapp';

// 15 March 2026, 10:00 in Bogotá.
const AHORA = new Date('2026-03-15T15:00:00Z');
const DIA = 86_400_000;
const haceDias = (n: number) => textoUtc(new Date(AHORA.getTime() - n * DIA));

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  e = await escenario();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('segments and activity', () => {
  it.each([
    [0, 'nuevo'],
    [2, 'nuevo'],
    [3, 'regular'],
    [9, 'regular'],
    [10, 'frecuente'],
  ] as const)('%i purchases → %s', (compras, segmento) => {
    expect(segmentoCliente(compras)).toBe(segmento);
  });

  it('counts only invoices that are not cancelled, and ranks by spending', async () => {
    const ana = await sembrarCliente(e.h, e.empresaId, { nombre: 'Ana' });
    const beto = await sembrarCliente(e.h, e.empresaId, { nombre: 'Beto' });
    const caro = await sembrarCliente(e.h, e.empresaId, { nombre: 'Caro' });
    for (let i = 0; i < 9; i++) await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: ana, total: 1000, formaPago: 'contado' });
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: ana, total: 1000, estado: 'anulada' });
    for (let i = 0; i < 10; i++) await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: beto, total: 500, estado: 'pendiente' });
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: caro, total: 1, fecha: '2026-01-02 10:00:00' });
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: caro, total: 2, fecha: '2026-02-02 10:00:00' });
    await sembrarCliente(e.h, e.empresaId, { nombre: 'Dora' });

    const filas = conBanderas(await consultarClientesCrm(e.ctx()), AHORA);
    expect(filas.map((f) => [f.nombre, f.compras, f.gasto, f.tipo])).toEqual([
      ['Ana', 9, 9000, 'regular'],
      ['Beto', 10, 5000, 'frecuente'],
      ['Caro', 2, 3, 'nuevo'],
      ['Dora', 0, 0, 'nuevo'],
    ]);
    expect(filas.find((f) => f.nombre === 'Caro')?.ultima).toBe('2026-02-02 10:00:00');
    expect(filas.find((f) => f.nombre === 'Dora')?.ultima).toBeNull();
  });

  it('is inactive 100 days after registering without invoices, and active 89 days after the last invoice', async () => {
    const viejo = await sembrarCliente(e.h, e.empresaId, { nombre: 'Viejo', createdAt: haceDias(100) });
    const fiel = await sembrarCliente(e.h, e.empresaId, { nombre: 'Fiel', createdAt: haceDias(400) });
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: fiel, total: 10, fecha: haceDias(89) });
    const filas = conBanderas(await consultarClientesCrm(e.ctx()));
    expect(Object.fromEntries(filas.map((f) => [f.id, f.activo]))).toEqual({ [viejo]: false, [fiel]: true });
  });

  it('reads the same activity and registration from the database as from the texts, in every stored form', async () => {
    const casos: [string, string | null][] = [
      [haceDias(100), null],
      [haceDias(400), haceDias(89)],
      [haceDias(400), haceDias(90)],
      ['2026-03-01T05:00:00.000Z', null],
      [haceDias(400), new Date(AHORA.getTime() - 91 * DIA).toISOString()],
      // A bare date is no time: the reference cannot be read and the customer stays active.
      [haceDias(400), '2025-01-01'],
      ['nunca', null],
      // Not a real day: unreadable for the page's rule, so for the database's too.
      ['2026-02-30 10:00:00', null],
    ];
    for (const [i, [creado, ultima]] of casos.entries()) {
      const id = await sembrarCliente(e.h, e.empresaId, { nombre: `C${i}`, createdAt: creado });
      if (ultima) await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: id, total: 10, fecha: ultima });
    }
    const filas = await consultarClientesCrm(e.ctx());
    expect(filas.filter((f) => f.creado_ms != null).length).toBeGreaterThan(0);
    const sinLoDeLaBase = filas.map((f) => ({ ...f, creado_ms: undefined, referencia_ms: undefined }));
    const ver = (c: ReturnType<typeof conBanderas>[number]) => [c.nombre, c.activo, c.creadoMs];
    expect(conBanderas(filas, AHORA).map(ver)).toEqual(conBanderas(sinLoDeLaBase, AHORA).map(ver));
    const activos = Object.fromEntries(conBanderas(filas, AHORA).map((c) => [c.nombre, c.activo]));
    expect(activos).toEqual({ C0: false, C1: true, C2: false, C3: true, C4: false, C5: true, C6: true, C7: true });
  });

  it.each([
    ['exactly 90 days', haceDias(90), false],
    ['one second short of 90 days', textoUtc(new Date(AHORA.getTime() - 90 * DIA + 1000)), true],
    ['an unreadable reference', 'ayer', true],
    ['an ISO text with zone', new Date(AHORA.getTime() - 91 * DIA).toISOString(), false],
  ])('%s', (_, referencia, activo) => {
    expect(clienteActivo(null, referencia, AHORA)).toBe(activo);
  });
});

describe('the list over years of sales', () => {
  // Each customer's purchases as a walk over the invoice table finds them, one invoice at a time.
  const porRecorrido = (empresaId: number) =>
    e.h.select<{ id: number; nombre: string; compras: number; gasto: number; ultima: string | null }>(
      `SELECT c.id, c.nombre,
              (SELECT COUNT(*) FROM factura f NOT INDEXED WHERE f.cliente_id = c.id AND f.estado_dian != 'anulada') AS compras,
              (SELECT COALESCE(SUM(f.total), 0) FROM factura f NOT INDEXED WHERE f.cliente_id = c.id AND f.estado_dian != 'anulada') AS gasto,
              (SELECT MAX(f.fecha) FROM factura f NOT INDEXED WHERE f.cliente_id = c.id AND f.estado_dian != 'anulada') AS ultima
         FROM cliente c WHERE c.empresa_id = $1
        ORDER BY gasto DESC, c.nombre`,
      [empresaId],
    );

  it('gives every customer the purchases, spending and last purchase a walk over every invoice gives', async () => {
    const otra = Number(
      (await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('9', 'Otra SAS', 'simple')")).lastInsertId,
    );
    // [customer, invoices as [total, state, date]]
    const casos: [string, [number, 'borrador' | 'pendiente' | 'aceptada' | 'rechazada' | 'anulada', string][]][] = [
      ['Sin compras', []],
      ['Solo anuladas', [[5000, 'anulada', '2026-01-05 10:00:00'], [7000, 'anulada', '2026-02-05 10:00:00']]],
      ['Todos los estados', [
        [1000, 'borrador', '2025-01-01 08:00:00'], [2000, 'pendiente', '2025-06-01 08:00:00'], [3000, 'aceptada', '2025-03-01 08:00:00'],
        [4000, 'rechazada', '2024-12-31 23:59:59'], [9999, 'anulada', '2026-03-01 08:00:00'],
      ]],
      ['Centavos', [[0.1, 'aceptada', '2026-03-10 12:00:00'], [0.2, 'aceptada', '2026-03-10 12:00:01']]],
      // Equal spending: by name.
      ['Beto igual', [[10000, 'aceptada', '2026-01-01 09:00:00']]],
      ['Ana igual', [[4000, 'aceptada', '2026-01-02 09:00:00'], [6000, 'pendiente', '2026-01-03 09:00:00']]],
      ['Muchas', Array.from({ length: 30 }, (_, i) => [100 * (i + 1), i % 7 === 0 ? 'anulada' : 'aceptada', `2025-0${1 + (i % 9)}-1${i % 10} 10:00:00`] as [number, 'aceptada' | 'anulada', string])],
    ];
    for (const [nombre, facturas] of casos) {
      const id = await sembrarCliente(e.h, e.empresaId, { nombre });
      for (const [total, estado, fecha] of facturas) await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: id, total, estado, fecha });
    }
    // Sales without a customer and another company's customer count for nobody on this list.
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: null, total: 50_000, fecha: '2026-03-01 10:00:00' });
    const ajeno = await sembrarCliente(e.h, otra, { nombre: 'Ajeno' });
    await sembrarFactura(e.h, { empresaId: otra, clienteId: ajeno, total: 80_000, fecha: '2026-03-02 10:00:00' });

    const filas = await listarClientesCrm(e.h, e.empresaId);
    const referencia = await porRecorrido(e.empresaId);
    expect(filas.map((f) => ({ id: f.id, nombre: f.nombre, compras: f.compras, gasto: f.gasto, ultima: f.ultima }))).toEqual(
      referencia.map((r) => ({ ...r, compras: Number(r.compras), gasto: Number(r.gasto) })),
    );
    expect(filas.map((f) => [f.nombre, f.compras, f.gasto, f.ultima])).toEqual([
      ['Muchas', 25, 39000, '2025-09-18 10:00:00'],
      ['Ana igual', 2, 10000, '2026-01-03 09:00:00'],
      ['Beto igual', 1, 10000, '2026-01-01 09:00:00'],
      ['Todos los estados', 4, 10000, '2025-06-01 08:00:00'],
      ['Centavos', 2, expect.closeTo(0.3, 9), '2026-03-10 12:00:01'],
      ['Sin compras', 0, 0, null],
      ['Solo anuladas', 0, 0, null],
    ]);
  });

  it("reads each customer's invoices from an index alone, never from the invoice table", async () => {
    // Looking up every invoice of every customer in the table is what made the list slower with
    // every year of sales: the figures must come from the index's own entries.
    const planes: string[] = [];
    const h: DbHandle = {
      ...e.h,
      select: async <T,>(sql: string, params: readonly DbValue[] = []) => {
        const plan = await e.h.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`, params);
        planes.push(...plan.map((r) => r.detail));
        return e.h.select<T>(sql, params);
      },
    };
    const id = await sembrarCliente(e.h, e.empresaId, { nombre: 'Ana' });
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: id, total: 10 });
    await listarClientesCrm(h, e.empresaId);
    const deFacturas = planes.filter((paso) => /\bf\b|factura/.test(paso));
    expect(deFacturas).toEqual([expect.stringMatching(/^SEARCH f USING COVERING INDEX \w+ \(cliente_id=\?\)/)]);
    expect(planes.filter((paso) => /^SCAN (c|f|cliente|factura)\b/.test(paso))).toEqual([]);
  });
});

describe('creating customers', () => {
  it('gives two customers without document two distinct "CF" numbers and trims what is typed', async () => {
    const a = await crearCliente(e.ctx(), { nombre: '  Ana Pérez ', tipo_documento: 'CC', numero_documento: '  ', email: ' ', telefono: ' 300 1 ' });
    const b = await crearCliente(e.ctx(), { nombre: 'Beto', tipo_documento: 'CC' });
    const filas = await e.h.select<{ id: number; nombre: string; numero_documento: string; email: string | null; telefono: string | null }>(
      'SELECT id, nombre, numero_documento, email, telefono FROM cliente ORDER BY id',
    );
    expect(filas.map((f) => f.id)).toEqual([a, b]);
    expect(filas[0]).toMatchObject({ nombre: 'Ana Pérez', email: null, telefono: '300 1' });
    for (const f of filas) expect(f.numero_documento).toMatch(/^CF[0-9a-z]{6}$/);
    expect(filas[0].numero_documento).not.toBe(filas[1].numero_documento);
  });

  it('refuses a repeated document in the same company with the database message, and allows it in another', async () => {
    await crearCliente(e.ctx(), { nombre: 'Ana', tipo_documento: 'CC', numero_documento: '123' });
    await expect(crearCliente(e.ctx(), { nombre: 'Otra', tipo_documento: 'CC', numero_documento: '123' })).rejects.toThrow(/UNIQUE/);
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra SAS', 'simple')",
    );
    await expect(
      crearCliente(e.ctx('admin', { empresaId: Number(lastInsertId) }), { nombre: 'Ana', tipo_documento: 'CC', numero_documento: '123' }),
    ).resolves.toBeGreaterThan(0);
  });

  it('asks for permission, a company and a name', async () => {
    await expect(crearCliente(e.ctx('solo_lectura'), { nombre: 'X', tipo_documento: 'CC' })).rejects.toThrow(SIN_PERMISO);
    await expect(crearCliente(e.ctx('admin', { empresaId: null }), { nombre: 'X', tipo_documento: 'CC' })).rejects.toThrow(
      'Sin empresa activa',
    );
    await expect(crearCliente(e.ctx(), { nombre: '  ', tipo_documento: 'CC' })).rejects.toThrow('Falta el nombre');
  });
});

describe('customer detail', () => {
  it('sums purchases, floors the balance at 0 and lists the invoices newest first with what was paid', async () => {
    const id = await sembrarCliente(e.h, e.empresaId, { nombre: 'Ana' });
    const f1 = await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: id, total: 100_000, fecha: '2026-03-01 10:00:00' });
    await sembrarPago(e.h, f1, 99_600);
    const f2 = await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: id, total: 50_000, fecha: '2026-03-02 10:00:00' });
    await sembrarPago(e.h, f2, 60_000);
    await sembrarFactura(e.h, { empresaId: e.empresaId, clienteId: id, total: 7_000, estado: 'anulada', fecha: '2026-03-03 10:00:00' });

    // 400 owed on one invoice and 10 000 overpaid on the other: the figure stops at 0.
    expect(await consultarEstadisticasCliente(e.ctx(), id)).toEqual({
      total_comprado: 150_000,
      facturas: 2,
      ultima: '2026-03-02 10:00:00',
      saldo: 0,
    });
    const facturas = await consultarFacturasDeCliente(e.ctx(), id);
    expect(facturas.map((f) => [f.id, f.pagado, deudaDeFactura(f)])).toEqual([
      [f1 + 2, 0, null],
      [f2, 60_000, null],
      [f1, 99_600, 400],
    ]);
  });

  it.each([
    [100_000, null],
    [99_600, 400],
    [99_500.4, 499.6],
  ])('a credit invoice of 100 000 paid %d owes %s', (pagado, debe) => {
    expect(deudaDeFactura({ forma_pago: 'credito', estado_dian: 'aceptada', total: 100_000, pagado })).toBe(debe);
  });

  it('never shows a debt on cancelled, draft or cash invoices', () => {
    for (const [forma_pago, estado_dian] of [['credito', 'anulada'], ['credito', 'borrador'], ['contado', 'aceptada']]) {
      expect(deudaDeFactura({ forma_pago, estado_dian, total: 100, pagado: 0 })).toBeNull();
    }
  });

  it('does not show a customer of another company', async () => {
    const { lastInsertId } = await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra', 'simple')");
    const ajeno = await sembrarCliente(e.h, Number(lastInsertId), { nombre: 'Ajeno' });
    expect(await consultarCliente(e.ctx(), ajeno)).toBeNull();
    expect((await consultarCliente(e.ctx('admin', { empresaId: Number(lastInsertId) }), ajeno))?.nombre).toBe('Ajeno');
  });
});

describe('list figures', () => {
  const cliente = (over: Partial<Parameters<typeof conBanderas>[0][number]>) => ({
    id: 1,
    nombre: 'X',
    tipo_documento: 'CC',
    numero_documento: '1',
    telefono: null,
    email: null,
    created_at: '2026-01-01 00:00:00',
    compras: 0,
    gasto: 0,
    ultima: null,
    ...over,
  });

  it('keeps every field of each row beside the segment, activity and registration it adds', () => {
    const filas = [
      cliente({ id: 1, nombre: 'Ana', telefono: '300', email: 'a@b.co', compras: 12, gasto: 120.5, ultima: '2026-03-01 10:00:00', creado_ms: 1, referencia_ms: AHORA.getTime() }),
      cliente({ id: 2, nombre: 'Beto', compras: 3, gasto: 30, ultima: '2025-01-01 10:00:00' }),
      cliente({ id: 3, nombre: 'Caro', created_at: 'nunca', creado_ms: null, referencia_ms: null }),
      cliente({ id: 4, nombre: 'Dora', created_at: '2026-03-10T05:00:00.000Z' }),
    ];
    const leer = (t: string | null) => (t === null ? null : (leerInstante(t)?.getTime() ?? null));
    expect(conBanderas(filas, AHORA)).toEqual(
      filas.map((f) => {
        const creadoMs = f.creado_ms ?? leer(f.created_at);
        const referenciaMs = f.referencia_ms ?? (f.ultima === null ? creadoMs : leer(f.ultima));
        return {
          ...f,
          tipo: segmentoCliente(f.compras),
          activo: referenciaMs === null || AHORA.getTime() - referenciaMs < 90 * DIA,
          creadoMs,
        };
      }),
    );
  });

  it('counts, shares and the panels', () => {
    const clientes = conBanderas(
      [
        cliente({ id: 1, nombre: 'Fre', compras: 12, gasto: 900, ultima: haceDias(1) }),
        cliente({ id: 2, nombre: 'Reg', compras: 3, gasto: 301, ultima: haceDias(200) }),
        cliente({ id: 3, nombre: 'Nue', created_at: '2026-03-15 04:59:00' }),
        // Stored on 1 March UTC, but in the shop it was still 28 February at 23:00: not new this month.
        cliente({ id: 4, nombre: 'Feb', created_at: '2026-03-01 04:00:00', compras: 1, gasto: 0.5, ultima: haceDias(10) }),
      ],
      AHORA,
    );
    expect(contadoresClientes(clientes, AHORA)).toEqual({
      total: 4,
      frecuentes: 1,
      pctFrecuentes: 25,
      nuevosEsteMes: 1,
      gastoPromedio: 401,
    });
    expect(resumenClientes(clientes).map((l) => [l.label, l.cantidad, l.pct])).toEqual([
      ['Frecuentes', 1, 25],
      ['Regulares', 0, 0],
      ['Nuevos', 2, 50],
      ['Inactivos', 1, 25],
    ]);
    expect(topClientes(clientes).map((c) => c.nombre)).toEqual(['Fre', 'Reg', 'Feb']);
    expect(clientesNuevos(clientes).map((c) => c.nombre)).toEqual(['Nue', 'Feb', 'Fre']);
  });

  it.each([
    [['2026-01-01 00:00:00', '2026-03-01T05:00:00.000Z', 'nunca', '2026-03-01 04:59:59', '2026-01-01 00:00:00'], [2, 4, 1]],
    [['2026-01-01 00:00:00', '2026-01-01 00:00:00', '2026-01-01 00:00:00', '2026-01-01 00:00:00'], [1, 2, 3]],
    [['nunca', '2026-02-01 10:00:00'], [2, 1]],
  ])('the newest registered of %j, in either stored form, first listed among equals: %j', (creados, ids) => {
    const clientes = conBanderas(
      creados.map((created_at, i) => cliente({ id: i + 1, created_at })),
      AHORA,
    );
    expect(clientesNuevos(clientes).map((c) => c.id)).toEqual(ids);
  });

  it('counts "new this month" by the shop\'s month, in either stored form', () => {
    // 31 March 2026, 20:00 in Bogotá.
    const noche = new Date('2026-04-01T01:00:00Z');
    const clientes = conBanderas(
      [
        cliente({ id: 1, created_at: '2026-04-01 00:30:00' }),
        cliente({ id: 2, created_at: '2026-03-01T05:00:00.000Z' }),
        cliente({ id: 3, created_at: '2026-03-01 04:59:59' }),
      ],
      noche,
    );
    expect(contadoresClientes(clientes, noche).nuevosEsteMes).toBe(2);
    expect(fechaCorta('2026-04-01T00:30:00Z')).toBe('31/03/2026');
  });

  it('filters by name, phone, e-mail or document, and by segment and activity together', () => {
    const clientes = conBanderas(
      [
        cliente({ id: 1, nombre: 'María López', telefono: '300 555', email: 'MARIA@x.co', numero_documento: '1010' }),
        cliente({ id: 2, nombre: 'Pedro', compras: 12, ultima: haceDias(1) }),
      ],
      AHORA,
    );
    const buscar = (busqueda: string) =>
      filtrarClientes(clientes, { busqueda, tipo: 'todos', estado: 'todos' }).map((c) => c.id);
    expect(buscar(' maría ')).toEqual([1]);
    expect(buscar('555')).toEqual([1]);
    expect(buscar('maria@')).toEqual([1]);
    expect(buscar('1010')).toEqual([1]);
    expect(buscar('')).toEqual([1, 2]);
    expect(filtrarClientes(clientes, { busqueda: '', tipo: 'frecuente', estado: 'activo' }).map((c) => c.id)).toEqual([2]);
    expect(filtrarClientes(clientes, { busqueda: '', tipo: 'frecuente', estado: 'inactivo' })).toEqual([]);
  });

  it.each([
    ['Ana María Pérez', 'AM'],
    ['  ana ', 'A'],
    ['', '?'],
  ])('initials of "%s" are %s', (nombre, ini) => {
    expect(iniciales(nombre)).toBe(ini);
  });

  it('shows stored UTC times as the local day', () => {
    expect(fechaCorta('2026-03-02 03:00:00')).toBe('01/03/2026');
    expect(fechaCorta(null)).toBe('—');
    expect(fechaCorta('pronto')).toBe('—');
  });
});

describe('WhatsApp number', () => {
  it.each([
    ['(300) 123-4567', '573001234567'],
    ['+57 300 123 4567', '573001234567'],
    ['123 4567', null],
    [null, null],
  ])('%s → %s', (telefono, numero) => {
    expect(numeroWhatsApp(telefono)).toBe(numero);
  });

  it('carries no text unless one is given', () => {
    expect(enlaceWhatsApp('573001234567')).toBe('https://wa.me/573001234567');
    expect(enlaceWhatsApp('573001234567', 'a b&c')).toBe('https://wa.me/573001234567?text=a%20b%26c');
  });
});
