import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  anioPorDefecto,
  consultarRetenciones,
  generarCertificado,
  textoTarifa,
  type FilaRetencion,
} from './certificados';
import {
  agruparPorCategoria,
  categoriasEnLista,
  consultarPanelGastos,
  fechaGasto,
  filtrarGastos,
  registrarGasto,
  type FilaGasto,
} from './gastos';
import { consultarPorPagar, consultarResumenPorPagar, registrarPagoProveedor } from './por-pagar';
import { consultarProveedores, crearProveedor } from './proveedores';

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  e = await escenario();
});

afterEach(() => {
  vi.useRealTimers();
});

const bogota = (texto: string) => new Date(`${texto}-05:00`);

async function proveedor(nombre: string, documento: string, empresaId = e.empresaId, dv: string | null = null): Promise<number> {
  const { lastInsertId } = await e.h.execute(
    "INSERT INTO proveedor (tipo_documento, numero_documento, dv, nombre, empresa_id) VALUES ('NIT', $1, $2, $3, $4)",
    [documento, dv, nombre, empresaId],
  );
  return Number(lastInsertId);
}

interface GastoSemilla {
  fecha: string;
  total: number;
  categoria?: string | null;
  descripcion?: string | null;
  proveedorId?: number | null;
  formaPago?: 'contado' | 'credito';
  vence?: string | null;
  numeroFactura?: string | null;
  subtotal?: number;
  retencion?: number;
  empresaId?: number;
}

async function gasto(g: GastoSemilla): Promise<number> {
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO gasto (empresa_id, fecha, proveedor_id, numero_factura, categoria, descripcion, subtotal, retencion, total,
                        forma_pago, fecha_vencimiento)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)`,
    [
      g.empresaId ?? e.empresaId,
      g.fecha,
      g.proveedorId ?? null,
      g.numeroFactura ?? null,
      g.categoria ?? null,
      g.descripcion ?? null,
      g.subtotal ?? g.total,
      g.retencion ?? 0,
      g.total,
      g.formaPago ?? 'contado',
      g.vence ?? null,
    ],
  );
  return Number(lastInsertId);
}

describe('suppliers', () => {
  it('lists the active suppliers of the company by name and stores the VAT flag by regime', async () => {
    await crearProveedor(e.ctx(), { tipo_documento: 'NIT', numero_documento: ' 900 ', nombre: ' Zeta SAS ', regimen: 'comun', email: ' ', telefono: ' 310 ' });
    await crearProveedor(e.ctx(), { tipo_documento: 'CC', numero_documento: '1', nombre: 'Alfa', regimen: 'simple' });
    await crearProveedor(e.ctx(), { tipo_documento: 'CE', numero_documento: '2', nombre: 'Beta', regimen: 'no_responsable' });
    await e.h.execute("UPDATE proveedor SET activo = 0 WHERE nombre = 'Beta'");
    await proveedor('Otra empresa', '3', Number((await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'O', 'simple')")).lastInsertId));

    expect(await consultarProveedores(e.ctx())).toEqual([
      expect.objectContaining({ nombre: 'Alfa', tipo_documento: 'CC', regimen: 'simple' }),
      expect.objectContaining({ nombre: 'Zeta SAS', numero_documento: '900', email: null, telefono: '310', regimen: 'comun' }),
    ]);
    expect(await e.h.select('SELECT nombre, responsable_iva, dv FROM proveedor ORDER BY id LIMIT 3')).toEqual([
      { nombre: 'Zeta SAS', responsable_iva: 1, dv: null },
      { nombre: 'Alfa', responsable_iva: 0, dv: null },
      { nombre: 'Beta', responsable_iva: 0, dv: null },
    ]);
  });

  it('refuses the same document twice in one company, and asks for a company and permission', async () => {
    const nuevo = { tipo_documento: 'NIT', numero_documento: '900', nombre: 'ACME SAS', regimen: 'comun' } as const;
    await crearProveedor(e.ctx(), nuevo);
    await expect(crearProveedor(e.ctx(), { ...nuevo, nombre: 'Otro' })).rejects.toThrow(/UNIQUE/);
    await expect(crearProveedor(e.ctx('admin', { empresaId: null }), nuevo)).rejects.toThrow('Sin empresa activa');
    await expect(crearProveedor(e.ctx('solo_lectura'), { ...nuevo, numero_documento: '1' })).rejects.toThrow(SIN_PERMISO);
  });
});

describe('expenses', () => {
  it('stores a cash expense with "Otros" for an empty category field handed by the page and null for blanks', async () => {
    vi.setSystemTime(bogota('2026-03-10T12:00:00'));
    await registrarGasto(e.ctx('cajero'), { fecha: '2026-03-10', descripcion: ' Arriendo ', categoria: 'Otros', total: 1000 });
    await registrarGasto(e.ctx(), { fecha: '2026-03-09', descripcion: 'Luz', categoria: '   ', total: 500 });
    expect(
      await e.h.select(
        'SELECT fecha, descripcion, categoria, subtotal, iva_valor, retencion, total, forma_pago, tipo_documento, estado_dian, proveedor_id FROM gasto ORDER BY id',
      ),
    ).toEqual([
      { fecha: '2026-03-10', descripcion: 'Arriendo', categoria: 'Otros', subtotal: 1000, iva_valor: 0, retencion: 0, total: 1000, forma_pago: 'contado', tipo_documento: 'gasto', estado_dian: 'no_aplica', proveedor_id: null },
      { fecha: '2026-03-09', descripcion: 'Luz', categoria: null, subtotal: 500, iva_valor: 0, retencion: 0, total: 500, forma_pago: 'contado', tipo_documento: 'gasto', estado_dian: 'no_aplica', proveedor_id: null },
    ]);
    const panel = await consultarPanelGastos(e.ctx());
    expect(panel.porCategoria.map((c) => [c.categoria, c.total])).toEqual([['Otros', 1500]]);
  });

  it.each([
    ['', 'El gasto necesita una fecha.'],
    ['  ', 'El gasto necesita una fecha.'],
    ['2026-02-30', 'La fecha del gasto no es válida'],
    ['10/03/2026', 'La fecha del gasto no es válida'],
  ])('refuses the date "%s"', async (fecha, mensaje) => {
    await expect(registrarGasto(e.ctx(), { fecha, descripcion: 'X', categoria: null, total: 10 })).rejects.toThrow(mensaje);
    expect(await e.h.select('SELECT id FROM gasto')).toEqual([]);
  });

  it('on day 10 with 1 000 005 this month: average 100 001; the 1st counts, the last day of last month does not', async () => {
    // Late on the 10th, local time: already the 11th in UTC west of Greenwich.
    vi.setSystemTime(new Date(2026, 2, 10, 23, 30));
    await gasto({ fecha: '2026-03-01', total: 1_000_000, categoria: 'Insumos' });
    await gasto({ fecha: '2026-03-10', total: 5, categoria: 'Insumos' });
    await gasto({ fecha: '2026-02-28', total: 777, categoria: 'Servicios' });
    await gasto({ fecha: '2025-12-31', total: 1 });
    const panel = await consultarPanelGastos(e.ctx());
    expect(panel).toMatchObject({ totalMes: 1_000_005, totalAno: 1_000_782, promedioDiario: 100_001 });
    expect(panel.serieDia).toHaveLength(31);
    expect(panel.serieDia[0]).toBe(1_000_000);
    expect(panel.serieDia[9]).toBe(5);
    expect(panel.serieDia.reduce((s, v) => s + v, 0)).toBe(1_000_005);
    expect(panel.lista.map((g) => g.fecha)).toEqual(['2026-03-10', '2026-03-01', '2026-02-28', '2025-12-31']);
    expect(panel.porCategoria).toEqual([
      { categoria: 'Insumos', total: 1_000_005, pct: 100 },
      { categoria: 'Servicios', total: 777, pct: 0 },
      { categoria: 'Otros', total: 1, pct: 0 },
    ]);
  });

  it('counts the 301st newest expense in the totals but not in the list or the categories', async () => {
    vi.setSystemTime(bogota('2026-03-20T10:00:00'));
    await gasto({ fecha: '2026-03-01', total: 999, categoria: 'Vieja' });
    for (let i = 0; i < 300; i++) await gasto({ fecha: '2026-03-02', total: 1, categoria: 'Nueva' });
    const panel = await consultarPanelGastos(e.ctx());
    expect(panel.lista).toHaveLength(300);
    expect(panel.totalMes).toBe(1299);
    expect(panel.porCategoria).toEqual([{ categoria: 'Nueva', total: 300, pct: 100 }]);
  });

  it('shows the pending payables in the panel', async () => {
    vi.setSystemTime(bogota('2026-03-20T10:00:00'));
    const a = await proveedor('ACME', '1');
    await gasto({ fecha: '2026-03-01', total: 5000, formaPago: 'credito', proveedorId: a });
    await gasto({ fecha: '2026-03-02', total: 300, formaPago: 'credito' });
    expect(await consultarPanelGastos(e.ctx())).toMatchObject({ pendientesTotal: 5300, pendientesCount: 2 });
  });

  it('tabs, search and the dates as shown', () => {
    const fila = (id: number, categoria: string | null, descripcion: string | null, proveedor: string | null): FilaGasto => ({
      id, fecha: '2026-03-01', descripcion, categoria, numero_factura: null, total: id, proveedor,
    });
    const lista = [fila(1, 'B', 'Arriendo local', null), fila(2, null, 'Luz', 'Enel'), fila(3, 'B', null, null), fila(4, '', 'x', null)];
    expect(categoriasEnLista(lista)).toEqual([{ categoria: 'B', cantidad: 2 }, { categoria: 'Otros', cantidad: 2 }]);
    expect(filtrarGastos(lista, null, ' ENEL ').map((g) => g.id)).toEqual([2]);
    expect(filtrarGastos(lista, 'B', 'arriendo').map((g) => g.id)).toEqual([1]);
    expect(filtrarGastos(lista, 'Otros', '').map((g) => g.id)).toEqual([2, 4]);
    expect(agruparPorCategoria([])).toEqual([]);
    expect(fechaGasto('2026-03-01')).toBe('01/03/2026');
    expect(fechaGasto('ayer')).toBe('ayer');
  });
});

describe('payables', () => {
  beforeEach(() => {
    vi.setSystemTime(bogota('2026-03-15T10:00:00'));
  });

  it('ages credit expenses from the due date or, without one, from their own date, and counts one name once', async () => {
    const acme1 = await proveedor('ACME', '1');
    const acme2 = await proveedor('ACME', '2');
    const sinVence = await gasto({ fecha: '2026-01-29', total: 1000, formaPago: 'credito', proveedorId: acme1, numeroFactura: 'F-1' });
    const futuro = await gasto({ fecha: '2026-03-01', vence: '2026-04-01', total: 2000, formaPago: 'credito', proveedorId: acme2, numeroFactura: '' });
    const pagado = await gasto({ fecha: '2026-01-01', total: 500, formaPago: 'credito' });
    await e.h.execute("INSERT INTO pago_proveedor (gasto_id, medio, monto) VALUES ($1, 'efectivo', 499.6)", [pagado]);
    const vencido = await gasto({ fecha: '2025-10-01', vence: '2025-12-01', total: 300, formaPago: 'credito' });
    await gasto({ fecha: '2026-01-01', total: 900 });

    const filas = await consultarPorPagar(e.ctx());
    expect(filas.map((f) => [f.gasto_id, f.saldo, f.dias_vencido, f.bucket, f.proveedor, f.numero_factura])).toEqual([
      [vencido, 300, 104, 'mas90', null, null],
      [sinVence, 1000, 45, 'd31_60', 'ACME', 'F-1'],
      [futuro, 2000, 0, 'corriente', 'ACME', ''],
    ]);
    expect(await consultarResumenPorPagar(e.ctx())).toEqual({
      corriente: 2000, d1_30: 0, d31_60: 1000, d61_90: 0, mas90: 300, total: 3300, proveedores: 2,
    });
  });

  it('pays up to the balance plus 0.5 but records no more than the balance, refuses 0 and more, and drops the paid expense', async () => {
    const g = await gasto({ fecha: '2026-03-01', total: 1000, formaPago: 'credito' });
    for (const monto of [0, -1]) {
      await expect(registrarPagoProveedor(e.ctx(), g, { medio: 'efectivo', monto })).rejects.toThrow('El pago debe ser mayor a cero');
    }
    await expect(registrarPagoProveedor(e.ctx(), g, { medio: 'efectivo', monto: 1000.51 })).rejects.toThrow('El pago supera el saldo pendiente.');
    await registrarPagoProveedor(e.ctx(), g, { medio: 'transferencia', monto: 400, referencia: ' T-9 ' });
    const [primero, segundo] = await Promise.allSettled([
      registrarPagoProveedor(e.ctx(), g, { medio: 'efectivo', monto: 600.5 }),
      registrarPagoProveedor(e.ctx(), g, { medio: 'efectivo', monto: 600.5 }),
    ]);
    expect([primero.status, segundo.status]).toEqual(['fulfilled', 'rejected']);
    expect(await e.h.select('SELECT medio, monto, referencia FROM pago_proveedor ORDER BY id')).toEqual([
      { medio: 'transferencia', monto: 400, referencia: 'T-9' },
      { medio: 'efectivo', monto: 600, referencia: null },
    ]);
    expect(await consultarPorPagar(e.ctx())).toEqual([]);
  });

  it('refuses expenses that are not open credit expenses of the company', async () => {
    const contado = await gasto({ fecha: '2026-03-01', total: 1000 });
    const otra = Number((await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'O', 'simple')")).lastInsertId);
    const ajeno = await gasto({ fecha: '2026-03-01', total: 1000, formaPago: 'credito', empresaId: otra });
    for (const id of [contado, ajeno]) {
      await expect(registrarPagoProveedor(e.ctx(), id, { medio: 'efectivo', monto: 1 })).rejects.toThrow('no tiene saldo pendiente');
    }
  });
});

describe('withholding certificates', () => {
  it('groups the year\'s withholding by supplier, the ones without supplier as "Sin proveedor"', async () => {
    const acme = await proveedor('ACME', '900', e.empresaId, '3');
    await gasto({ fecha: '2025-03-01', total: 1_000_000, subtotal: 1_000_000, retencion: 25_000, proveedorId: acme });
    await gasto({ fecha: '2025-12-31', total: 1_100_000, subtotal: 1_100_000, retencion: 27_500, proveedorId: acme });
    await gasto({ fecha: '2025-06-01', total: 0, subtotal: 0, retencion: 4000 });
    await gasto({ fecha: '2025-07-01', total: 0, subtotal: 0, retencion: 1000 });
    await gasto({ fecha: '2025-07-01', total: 500, subtotal: 500, retencion: 0, proveedorId: acme });
    await gasto({ fecha: '2026-01-01', total: 500, subtotal: 500, retencion: 10, proveedorId: acme });

    const filas = await consultarRetenciones(e.ctx(), '2025');
    expect(filas).toEqual([
      { proveedor_id: acme, tipo_documento: 'NIT', numero_documento: '900', dv: '3', nombre: 'ACME', base: 2_100_000, retencion: 52_500, documentos: 2 },
      { proveedor_id: null, tipo_documento: 'CC', numero_documento: '-', dv: null, nombre: 'Sin proveedor', base: 0, retencion: 5000, documentos: 2 },
    ]);
    expect(await consultarRetenciones(e.ctx(), '25')).toEqual([]);

    const [acmeFila, sinProveedor] = filas;
    const cert = await generarCertificado(e.ctx(), '2025', acmeFila);
    expect(cert).toEqual({
      anio: '2025',
      agente: { razon_social: 'Tienda de Prueba S.A.S.', nit: '900123456', dv: '7', direccion: null },
      proveedor: acmeFila,
      tarifa_efectiva: 2.5,
    });
    expect(textoTarifa(cert.tarifa_efectiva)).toBe('2.5%');
    expect(textoTarifa((await generarCertificado(e.ctx(), '2025', sinProveedor)).tarifa_efectiva)).toBe('0%');
  });

  it.each([
    [4, '4%'],
    [3.33, '3.33%'],
  ])('prints the rate %d as %s', (tarifa, texto) => {
    expect(textoTarifa(tarifa)).toBe(texto);
  });

  it('shows dashes for the agent when the company row cannot be read', async () => {
    const fila: FilaRetencion = { proveedor_id: null, tipo_documento: 'CC', numero_documento: '-', dv: null, nombre: 'Sin proveedor', base: 3, retencion: 0.1, documentos: 1 };
    const cert = await generarCertificado(e.ctx('admin', { empresaId: 999 }), '2025', fila);
    expect(cert.agente).toEqual({ razon_social: '—', nit: '—', dv: null, direccion: null });
    expect(cert.tarifa_efectiva).toBe(3.33);
  });

  it('needs the reports permission', async () => {
    await expect(consultarRetenciones(e.ctx('cajero'), '2025')).rejects.toThrow(SIN_PERMISO);
  });

  it.each([
    ['2026-02-15T12:00:00', 2025],
    ['2026-01-01T00:00:00', 2025],
    ['2026-03-01T00:00:00', 2026],
  ])('the year on %s starts at %i', (cuando, anio) => {
    expect(anioPorDefecto(bogota(cuando))).toBe(anio);
  });
});
