import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import { ivaBimestral } from './alertas';
import { resumenFinanciero, resumenMesReporte, topClientesMes, topProductosMes, ventasDiarias } from './cierre';
import { nombrePaquete, paqueteContador } from './contador';
import { celdaCsv, csvDeFilas } from './csv';
import { csvExogena, exogena1001, exogena1007, resumenExogena, type FilaExogena } from './exogena';

let e: Escenario;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-03-05T15:04:05.678Z'));
  e = await escenario();
});
afterEach(() => vi.useRealTimers());

interface Entrada {
  nombre: string;
  metodo: number;
  /** The entry's wall time as archive tools show it, "YYYY-MM-DD HH:MM:SS" (seconds in steps of two). */
  hora: string;
  datos: Uint8Array;
}

const dos = (n: number) => String(n).padStart(2, '0');

/** Reads the local entries of a ZIP file in the order they are stored. */
function entradas(zip: Uint8Array): Entrada[] {
  const v = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const lista: Entrada[] = [];
  let i = 0;
  while (i + 30 <= zip.length && v.getUint32(i, true) === 0x04034b50) {
    const metodo = v.getUint16(i + 8, true);
    const t = v.getUint16(i + 10, true);
    const d = v.getUint16(i + 12, true);
    const hora = `${(d >> 9) + 1980}-${dos((d >> 5) & 15)}-${dos(d & 31)} ${dos(t >> 11)}:${dos((t >> 5) & 63)}:${dos((t & 31) * 2)}`;
    const tamano = v.getUint32(i + 18, true);
    const largoNombre = v.getUint16(i + 26, true);
    const largoExtra = v.getUint16(i + 28, true);
    const nombre = new TextDecoder().decode(zip.subarray(i + 30, i + 30 + largoNombre));
    const inicio = i + 30 + largoNombre + largoExtra;
    lista.push({ nombre, metodo, hora, datos: zip.subarray(inicio, inicio + tamano) });
    i = inicio + tamano;
  }
  return lista;
}

const texto = (b: Uint8Array) => new TextDecoder().decode(b);

async function cliente(h: DbHandle, empresaId: number, doc: string, nombre: string, tipo = 'CC', dv: string | null = null): Promise<number> {
  const r = await h.execute(
    'INSERT INTO cliente (tipo_documento, numero_documento, dv, nombre, empresa_id) VALUES ($1, $2, $3, $4, $5)',
    [tipo, doc, dv, nombre, empresaId],
  );
  return Number(r.lastInsertId);
}

async function factura(
  h: DbHandle,
  empresaId: number,
  f: { numero: string; fecha: string; cliente?: number | null; subtotal: number; iva?: number; ret?: number; estado?: string },
): Promise<number> {
  const total = f.subtotal + (f.iva ?? 0) - (f.ret ?? 0);
  const r = await h.execute(
    `INSERT INTO factura (numero, consecutivo, fecha, cliente_id, medio_pago, subtotal, impuestos_total, retenciones_total, total, estado_dian, cufe, empresa_id)
     VALUES ($1, 1, $2, $3, 'efectivo', $4, $5, $6, $7, $8, 'CUFE-' || $1, $9)`,
    [f.numero, f.fecha, f.cliente ?? null, f.subtotal, f.iva ?? 0, f.ret ?? 0, total, f.estado ?? 'aceptada', empresaId],
  );
  return Number(r.lastInsertId);
}

describe('paqueteContador', () => {
  it('stores five entries in order, without compression or BOM, covering the two-month period', async () => {
    const ana = await cliente(e.h, e.empresaId, '52345678', 'Gómez, Ana "la del 5"\rB');
    const f1 = await factura(e.h, e.empresaId, { numero: 'FE2', fecha: '2025-01-03 10:00:00', cliente: ana, subtotal: 1000, iva: 190 });
    await factura(e.h, e.empresaId, { numero: 'FE1', fecha: '2025-01-03 10:00:00', subtotal: 1234567.5, iva: 2345.25 });
    await factura(e.h, e.empresaId, { numero: 'FE3', fecha: '2025-02-28 23:59:59', subtotal: 10, estado: 'anulada', iva: 9999 });
    await factura(e.h, e.empresaId, { numero: 'FE4', fecha: '2025-03-01 05:00:00', subtotal: 777 });
    await e.h.execute(
      "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total) VALUES ($1, 'Café, molido', 2, 500, 19, 190, 1000, 1190)",
      [f1],
    );
    await e.h.execute(
      "INSERT INTO gasto (fecha, tipo_documento, categoria, subtotal, iva_valor, total, empresa_id) VALUES ('2025-02-28', 'factura_compra', 'inventario', 1000, 100, 1100, $1), ('2025-03-01', 'factura_compra', 'x', 5, 5, 10, $1)",
      [e.empresaId],
    );

    const blob = await paqueteContador(e.h, '2025-02', e.empresaId);
    expect(blob.type).toBe('application/zip');
    const lista = entradas(new Uint8Array(await blob.arrayBuffer()));
    expect(lista.map((x) => x.nombre)).toEqual(['LEEME.md', 'facturas.csv', 'facturas_items.csv', 'gastos.csv', 'notas.csv']);
    expect(lista.every((x) => x.metodo === 0)).toBe(true);
    expect(lista.some((x) => x.datos[0] === 0xef && x.datos[1] === 0xbb && x.datos[2] === 0xbf)).toBe(false);

    const [leeme, facturas, items, gastos, notas] = lista.map((x) => texto(x.datos));
    // A period without notes still names the file's columns.
    expect(notas).toBe('tipo,numero,fecha,factura_origen,motivo_codigo,motivo_descripcion,subtotal,impuestos_total,total,estado_dian,cufe');
    expect(facturas.split('\n')).toEqual([
      'numero,fecha,cufe,estado_dian,medio_pago,tipo_documento,numero_documento,cliente,subtotal,iva,retenciones,total,anulacion',
      'FE1,2025-01-03 05:00:00,CUFE-FE1,aceptada,efectivo,,,,1234567.5,2345.25,0,1236912.75,',
      'FE2,2025-01-03 05:00:00,CUFE-FE2,aceptada,efectivo,CC,52345678,"Gómez, Ana ""la del 5""\rB",1000,190,0,1190,',
      'FE3,2025-02-28 18:59:59,CUFE-FE3,anulada,efectivo,,,,10,9999,0,10009,',
    ]);
    expect(items).toBe(
      'factura,descripcion,cantidad,precio_unitario,iva_tarifa,iva_valor,subtotal,total\nFE2,"Café, molido",2,500,19,190,1000,1190',
    );
    expect(gastos.split('\n')).toEqual([
      'fecha,tipo_documento,numero_factura,categoria,descripcion,proveedor,proveedor_doc,subtotal,iva,retencion,total,estado_dian',
      '2025-02-28,factura_compra,,inventario,,,,1000,100,0,1100,no_aplica',
    ]);

    const lineas = leeme.split('\n');
    expect(lineas).toHaveLength(28);
    expect(lineas).toEqual([
      '# QELO App — Paquete para contador',
      '',
      '**Período:** ene-feb 2025',
      '**Empresa:** Tienda de Prueba S.A.S.',
      '**NIT:** 900123456-7',
      '**Régimen:** comun',
      '',
      '## Resumen IVA bimestral',
      '',
      '| Concepto | Valor COP |',
      '|---|---:|',
      '| IVA generado (ventas) | 2.535,25 |',
      '| IVA descontable (compras) | 100 |',
      '| **IVA a pagar** | **2.435,25** |',
      '| Saldo a favor | 0 |',
      '| Ventas gravadas | 1.235.567,5 |',
      '| Retenciones practicadas | 0 |',
      '',
      '## Archivos incluidos',
      '',
      // FE3, annulled, is listed but counts in no figure, as on the month's screen.
      '- `facturas.csv` — 2 facturas de venta del período (el archivo trae 3, con 1 anulada que no cuenta)',
      '- `facturas_items.csv` — 1 línea detallada',
      '- `gastos.csv` — 1 gasto/compra (incluye documentos soporte)',
      '- `notas.csv` — 0 notas crédito/débito',
      '',
      '---',
      'Generado por QELO App · 2025-03-05 10:04:05',
      'Fechas y horas en hora de Colombia (UTC-5), en esta nota y en los archivos.',
    ]);
    expect(nombrePaquete('2025-02')).toBe('qelo-contador-2025-02.zip');
  });

  it('lists the notes of the period and ends the NIT line in a hyphen without a check digit', async () => {
    await e.h.execute('UPDATE empresa SET dv = NULL WHERE id = $1', [e.empresaId]);
    const f = await factura(e.h, e.empresaId, { numero: 'FE9', fecha: '2025-03-02 10:00:00', subtotal: 100 });
    await e.h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
       VALUES ('credito', 'NC1', 1, '2025-04-30 23:59:59', $1, '2', 'Anulación', 100, 0, 100, 'aceptada')`,
      [f],
    );
    const lista = entradas(new Uint8Array(await (await paqueteContador(e.h, '2025-04', e.empresaId)).arrayBuffer()));
    const leeme = texto(lista[0].datos).split('\n');
    expect(leeme[2]).toBe('**Período:** mar-abr 2025');
    expect(leeme[4]).toBe('**NIT:** 900123456-');
    expect(leeme[23]).toBe('- `notas.csv` — 1 nota crédito/débito');
    expect(texto(lista[4].datos)).toBe(
      'tipo,numero,fecha,factura_origen,motivo_codigo,motivo_descripcion,subtotal,impuestos_total,total,estado_dian,cufe\n' +
        'credito,NC1,2025-04-30 18:59:59,FE9,2,Anulación,100,0,100,aceptada,',
    );
  });
});

describe('credit notes of another month', () => {
  /** An accepted credit note for the whole invoice, as the note routine records it. */
  async function nota(h: DbHandle, numero: string, fecha: string, facturaId: number) {
    const [f] = await h.select<{ subtotal: number; impuestos_total: number; total: number }>(
      'SELECT subtotal, impuestos_total, total FROM factura WHERE id = $1',
      [facturaId],
    );
    await h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian, cufe)
       VALUES ('credito', $1, 'NC', 1, $2, $3, '2', 'Anulación de factura electrónica', $4, $5, $6, 'aceptada', 'CUFE-' || $1)`,
      [numero, fecha, facturaId, f.subtotal, f.impuestos_total, f.total],
    );
    await h.execute("UPDATE factura SET estado_dian = 'anulada' WHERE id = $1", [facturaId]);
  }

  it('go in the package of their own month, which is offered, while each month keeps the figures it closed with', async () => {
    // Two December cash sales annulled by notes of 1 January (10:00 in Bogotá), one December sale
    // that stands, one annulled within December and one annulled with no note to say when.
    const fe1 = await factura(e.h, e.empresaId, { numero: 'FE1', fecha: '2025-12-10 15:00:00', subtotal: 100_000, iva: 19_000 });
    const fe2 = await factura(e.h, e.empresaId, { numero: 'FE2', fecha: '2025-12-20 15:00:00', subtotal: 50_000, iva: 9_500 });
    await factura(e.h, e.empresaId, { numero: 'FE3', fecha: '2025-12-21 15:00:00', subtotal: 10_000, iva: 1_900 });
    const fe4 = await factura(e.h, e.empresaId, { numero: 'FE4', fecha: '2025-12-22 15:00:00', subtotal: 7_000 });
    await factura(e.h, e.empresaId, { numero: 'FE5', fecha: '2025-12-23 15:00:00', subtotal: 3_000, estado: 'anulada' });
    await nota(e.h, 'NC1', '2026-01-01 15:00:00', fe1);
    await nota(e.h, 'NC2', '2026-01-01 15:05:00', fe2);
    await nota(e.h, 'NC3', '2025-12-28 15:00:00', fe4);

    // December as it closed: FE1 and FE2 were sales then; FE4 and FE5 were already annulled.
    expect(await resumenMesReporte(e.h, '2025-12', e.empresaId)).toMatchObject({ facturas: 3, ventas_bruto: 160_000, ventas_iva: 30_400, notas: 1 });
    // Each day as it closed: FE4 stays on the 22nd, and its note of the 28th takes it off that day.
    expect((await ventasDiarias(e.h, '2025-12', e.empresaId)).map((d) => [d.dia, d.ventas])).toEqual([
      ['2025-12-10', 119_000],
      ['2025-12-20', 59_500],
      ['2025-12-21', 11_900],
      ['2025-12-22', 7_000],
      ['2025-12-28', -7_000],
    ]);
    expect((await topClientesMes(e.h, '2025-12', e.empresaId))[0]).toMatchObject({ nombre: 'Consumidor Final', facturas: 3, total: 190_400 });
    expect((await topProductosMes(e.h, '2025-12', e.empresaId)).length).toBe(0);
    expect(await resumenFinanciero(e.h, '2025-12', e.empresaId)).toMatchObject({ ventas_netas: 160_000, ventas_contado: 190_400 });
    expect(await ivaBimestral(e.h, '2025-12', e.empresaId)).toMatchObject({ iva_generado: 30_400, ventas_gravadas: 160_000 });
    expect((await exogena1007(e.h, '2025', e.empresaId)).total_base).toBe(160_000);
    // January holds only the two notes: its close is offered, and they take FE1 and FE2 off it.
    expect(await resumenMesReporte(e.h, '2026-01', e.empresaId)).toMatchObject({
      facturas: -2,
      anuladas_antes: 2,
      gastos_count: 0,
      ventas_total: -178_500,
      ventas_iva: -28_500,
      notas: 2,
    });
    expect((await exogena1007(e.h, '2026', e.empresaId)).total_base).toBe(-150_000);

    const paquete = async (mes: string) =>
      entradas(new Uint8Array(await (await paqueteContador(e.h, mes, e.empresaId)).arrayBuffer())).map((x) => texto(x.datos));
    const encabezadoNotas = 'tipo,numero,fecha,factura_origen,motivo_codigo,motivo_descripcion,subtotal,impuestos_total,total,estado_dian,cufe';
    const [leemeEnero, facturasEnero, itemsEnero, gastosEnero, notasEnero] = await paquete('2026-01');
    expect(notasEnero.split('\n')).toEqual([
      encabezadoNotas,
      'credito,NC1,2026-01-01 10:00:00,FE1,2,Anulación de factura electrónica,100000,19000,119000,aceptada,CUFE-NC1',
      'credito,NC2,2026-01-01 10:05:00,FE2,2,Anulación de factura electrónica,50000,9500,59500,aceptada,CUFE-NC2',
    ]);
    expect([facturasEnero, itemsEnero, gastosEnero]).toEqual([
      'numero,fecha,cufe,estado_dian,medio_pago,tipo_documento,numero_documento,cliente,subtotal,iva,retenciones,total,anulacion',
      'factura,descripcion,cantidad,precio_unitario,iva_tarifa,iva_valor,subtotal,total',
      'fecha,tipo_documento,numero_factura,categoria,descripcion,proveedor,proveedor_doc,subtotal,iva,retencion,total,estado_dian',
    ]);
    expect(leemeEnero.split('\n')).toContain(
      '- `notas.csv` — 2 notas crédito/débito (2 anulan facturas de períodos anteriores y restan sus ventas en este)',
    );
    // Less than nothing, written as the close writes it.
    expect(leemeEnero.split('\n')).toContain('| IVA generado (ventas) | −28.500 |');
    expect(leemeEnero.split('\n')).toContain('| Saldo a favor | 28.500 |');

    const [leemeDic, facturasDic, , , notasDic] = await paquete('2025-12');
    expect(notasDic.split('\n')).toEqual([
      encabezadoNotas,
      'credito,NC3,2025-12-28 10:00:00,FE4,2,Anulación de factura electrónica,7000,0,7000,aceptada,CUFE-NC3',
    ]);
    // Every invoice of the period is listed with its state today; the VAT is the period's as it closed.
    expect(facturasDic.split('\n').map((l) => l.split(',').slice(0, 4).join(','))).toEqual([
      'numero,fecha,cufe,estado_dian',
      'FE1,2025-12-10 10:00:00,CUFE-FE1,anulada',
      'FE2,2025-12-20 10:00:00,CUFE-FE2,anulada',
      'FE3,2025-12-21 10:00:00,CUFE-FE3,aceptada',
      'FE4,2025-12-22 10:00:00,CUFE-FE4,anulada',
      'FE5,2025-12-23 10:00:00,CUFE-FE5,anulada',
    ]);
    expect(leemeDic.split('\n')).toContain('| IVA generado (ventas) | 30.400 |');
  });
});

describe('the package in the shop\'s time', () => {
  it('a sale of 28 February at 20:00 in Bogotá is February\'s, and every time in the package reads as the shop\'s', async () => {
    // Stored as the database writes it: already 1 March in UTC.
    const f = await factura(e.h, e.empresaId, { numero: 'FE1', fecha: '2027-03-01 01:00:12', subtotal: 1000 });
    await factura(e.h, e.empresaId, { numero: 'FE2', fecha: '2027-03-01T05:00:00.000Z', subtotal: 5 });
    await e.h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
       VALUES ('credito', 'NC1', 1, '2027-03-01T04:59:59.000Z', $1, '2', 'Anulación', 1000, 0, 1000, 'aceptada')`,
      [f],
    );
    const ahora = new Date('2027-03-01T01:00:27.536Z');
    const lista = entradas(new Uint8Array(await (await paqueteContador(e.h, '2027-02', e.empresaId, ahora)).arrayBuffer()));
    const [leeme, facturas, , , notas] = lista.map((x) => texto(x.datos));
    expect(facturas.split('\n').slice(1)).toEqual(['FE1,2027-02-28 20:00:12,CUFE-FE1,aceptada,efectivo,,,,1000,0,0,1000,']);
    expect(notas.split('\n')[1]).toBe('credito,NC1,2027-02-28 23:59:59,FE1,2,Anulación,1000,0,1000,aceptada,');
    expect(leeme.split('\n').slice(-2)).toEqual([
      'Generado por QELO App · 2027-02-28 20:00:27',
      'Fechas y horas en hora de Colombia (UTC-5), en esta nota y en los archivos.',
    ]);
    expect(new Set(lista.map((x) => x.hora))).toEqual(new Set(['2027-02-28 20:00:26']));

    const marzo = entradas(new Uint8Array(await (await paqueteContador(e.h, '2027-03', e.empresaId, ahora)).arrayBuffer()));
    expect(texto(marzo[1].datos).split('\n').slice(1)).toEqual(['FE2,2027-03-01 00:00:00,CUFE-FE2,aceptada,efectivo,,,,5,0,0,5,']);
  });
});

describe('csv', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    [0.1 + 0.2, '0.30000000000000004'],
    [1500000, '1500000'],
    ['a,b', '"a,b"'],
    ['di "hola"', '"di ""hola"""'],
    ['dos\nlíneas', '"dos\nlíneas"'],
    ['solo\rretorno', '"solo\rretorno"'],
    ['', ''],
    // Texts a spreadsheet would run as formulas open as text; numbers stay numbers.
    ['=HYPERLINK("http://x.co","clic")', '"\'=HYPERLINK(""http://x.co"",""clic"")"'],
    ['+57 300', "'+57 300"],
    ['-cmd', "'-cmd"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tfila', "'\tfila"],
    ['\rfila', '"\'\rfila"'],
    [-2500, '-2500'],
    ['-2500.5', '-2500.5'],
    ['Ana-María', 'Ana-María'],
  ])('%j → %j', (valor, esperado) => {
    expect(celdaCsv(valor)).toBe(esperado);
  });

  it('writes the header from the first row and nothing for no rows', () => {
    expect(csvDeFilas([{ dia: '2025-05-01', ventas: 100, facturas: 1 }, { dia: '2025-05-02', ventas: 2.5, facturas: 2 }])).toBe(
      'dia,ventas,facturas\n2025-05-01,100,1\n2025-05-02,2.5,2',
    );
    expect(csvDeFilas([])).toBe('');
  });
});

describe('exogenous reports', () => {
  const fila = (doc: string, nombre: string, base: number, extra: Partial<FilaExogena> = {}): FilaExogena => ({
    tipo_documento: 'CC',
    numero_documento: doc,
    dv: null,
    nombre,
    base,
    iva: 0,
    retencion: 0,
    ...extra,
  });

  it('groups by document, keeps the first name, sums in cents and sorts by base with ties in order', () => {
    const r = resumenExogena([
      fila('1', 'Ana', 0.1, { iva: 0.015 }),
      fila('2', 'Beto', 100),
      fila('1', 'Ana María', 0.2, { iva: 0.01 }),
      fila('3', 'Caro', 100),
      fila('1', 'A.', 99.7),
    ]);
    expect(r.filas.map((g) => [g.numero_documento, g.nombre, g.base, g.iva])).toEqual([
      ['1', 'Ana', 100, 0.03],
      ['2', 'Beto', 100, 0],
      ['3', 'Caro', 100, 0],
    ]);
    expect([r.total_base, r.total_iva, r.terceros]).toEqual([300, 0.03, 3]);
  });

  it('1007: three sales without customer form one "Consumidor Final" group; cancelled ones and other years are out', async () => {
    const doc1 = await cliente(e.h, e.empresaId, '900555', 'Uno SAS', 'NIT', '3');
    const doc2 = await cliente(e.h, e.empresaId, '900555', 'Persona', 'CC');
    for (const [n, c] of [['1', null], ['2', null], ['3', null]] as const) {
      await factura(e.h, e.empresaId, { numero: n, fecha: '2024-06-01 10:00:00', cliente: c, subtotal: 1000, iva: 190 });
    }
    await factura(e.h, e.empresaId, { numero: '4', fecha: '2024-07-01 10:00:00', cliente: doc1, subtotal: 5000, ret: 125 });
    await factura(e.h, e.empresaId, { numero: '5', fecha: '2024-08-01 10:00:00', cliente: doc1, subtotal: 100 });
    await factura(e.h, e.empresaId, { numero: '6', fecha: '2024-08-02 10:00:00', subtotal: 9000, estado: 'anulada' });
    // The year is the shop's: 00:00 local on 1 January opens it, 23:59 local on 31 December closes it.
    await factura(e.h, e.empresaId, { numero: '7', fecha: '2025-01-01 05:00:00', subtotal: 9000 });
    await factura(e.h, e.empresaId, { numero: '8', fecha: '2024-01-01 05:00:00', subtotal: 1, cliente: doc2 });
    await factura(e.h, e.empresaId, { numero: '9', fecha: '2025-01-01T04:59:59Z', subtotal: 2, cliente: doc2 });
    await factura(e.h, e.empresaId, { numero: '10', fecha: '2024-01-01 04:59:59', subtotal: 9000, cliente: doc2 });
    const r = await exogena1007(e.h, '2024', e.empresaId);
    expect(r.filas).toEqual([
      { tipo_documento: 'NIT', numero_documento: '900555', dv: '3', nombre: 'Uno SAS', base: 5100, iva: 0, retencion: 125 },
      { tipo_documento: 'CC', numero_documento: '222222222222', dv: null, nombre: 'Consumidor Final', base: 3000, iva: 570, retencion: 0 },
      { tipo_documento: 'CC', numero_documento: '900555', dv: null, nombre: 'Persona', base: 3, iva: 0, retencion: 0 },
    ]);
    expect(csvExogena(r, 'ingresos').split('\n')).toEqual([
      'tipo_documento,numero_documento,dv,nombre,ingresos,iva,retencion',
      'NIT,900555,3,Uno SAS,5100,0,125',
      'CC,222222222222,,Consumidor Final,3000,570,0',
      'CC,900555,,Persona,3,0,0',
    ]);
    expect((await exogena1007(e.h, '', e.empresaId)).terceros).toBe(0);
    expect((await exogena1007(e.h, '24', e.empresaId)).terceros).toBe(0);
  });

  it('1001: every expense type, with its supplier or "Sin proveedor"', async () => {
    const { lastInsertId: prov } = await e.h.execute(
      "INSERT INTO proveedor (tipo_documento, numero_documento, dv, nombre, empresa_id) VALUES ('NIT', '800', '1', 'Distribuidora, S.A.', $1)",
      [e.empresaId],
    );
    await e.h.execute(
      `INSERT INTO gasto (fecha, proveedor_id, tipo_documento, subtotal, iva_valor, retencion, total, empresa_id) VALUES
        ('2024-03-01', $2, 'factura_compra', 1000, 190, 25, 1165, $1),
        ('2024-04-01', NULL, 'gasto', 50, 0, 0, 50, $1),
        ('2024-05-01', $2, 'documento_soporte', 500, 0, 0, 500, $1),
        ('2023-12-31', $2, 'gasto', 7, 0, 0, 7, $1)`,
      [e.empresaId, prov],
    );
    const r = await exogena1001(e.h, '2024', e.empresaId);
    expect(csvExogena(r, 'pagos')).toBe(
      'tipo_documento,numero_documento,dv,nombre,pagos,iva,retencion\nNIT,800,1,"Distribuidora, S.A.",1500,190,25\nCC,222222222222,,Sin proveedor,50,0,0',
    );
    expect([r.total_base, r.total_iva, r.total_retencion, r.terceros]).toEqual([1550, 190, 25, 2]);
  });
});
