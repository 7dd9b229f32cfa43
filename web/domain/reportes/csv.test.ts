// Every CSV the app hands out read back by a standard reader, as a spreadsheet opens it: a row ends
// at a line feed, a CRLF or a bare carriage return, unless inside quotes. Each hostile text must
// come back as the one cell it was, a formula guarded by its leading apostrophe.
import { parse } from 'csv-parse/sync';
import { describe, expect, it } from 'vitest';
import { escenario } from '../testing';
import { csvLineasOmitidas } from '../banco/extracto';
import { paqueteContador } from './contador';
import { csvDeFilas, csvDeTabla } from './csv';
import { csvExogena, resumenExogena } from './exogena';

/** The file as the download writes it (with its byte-order mark), read cell for cell. */
const leer = (csv: string): string[][] =>
  parse(`\uFEFF${csv}`, { bom: true, record_delimiter: ['\r\n', '\n', '\r'], relax_column_count: false });

/** Each hostile text and the cell a spreadsheet must show for it. */
const HOSTILES: ReadonlyArray<readonly [string, string]> = [
  ['x\r=SUM(1+1)\ry', 'x\r=SUM(1+1)\ry'],
  ["ACME\r=cmd|'/C calc'!A0", "ACME\r=cmd|'/C calc'!A0"],
  ['=SUM(1+1)', "'=SUM(1+1)"],
  ['\r=1+1', "'\r=1+1"],
  ['a\r\n-2+3', 'a\r\n-2+3'],
  ['dos\nlíneas, "citadas"', 'dos\nlíneas, "citadas"'],
];

describe('CSV read back by a standard reader', () => {
  it('keeps every hostile text one cell, in every writer, rows and columns in place', async () => {
    const textos = HOSTILES.map(([t]) => t);
    const celdas = HOSTILES.map(([, c]) => c);

    expect(leer(csvDeTabla(['n', 'texto', 'monto'], textos.map((t, i) => [i, t, -2500])))).toEqual([
      ['n', 'texto', 'monto'],
      ...celdas.map((c, i) => [String(i), c, '-2500']),
    ]);
    expect(leer(csvDeFilas(textos.map((t) => ({ dia: '2025-05-01', t }))))).toEqual([['dia', 't'], ...celdas.map((c) => ['2025-05-01', c])]);
    expect(leer(csvLineasOmitidas(textos.map((motivo, i) => ({ linea: i + 2, motivo }))))).toEqual([
      ['Línea', 'Motivo'],
      ...celdas.map((c, i) => [String(i + 2), c]),
    ]);
    const exogena = resumenExogena(textos.map((nombre, i) => ({ tipo_documento: 'NIT', numero_documento: String(i), dv: null, nombre, base: 100 - i, iva: 0, retencion: 0 })));
    expect(leer(csvExogena(exogena, 'pagos')).map((fila) => fila[3])).toEqual(['nombre', ...celdas]);
  });

  it('keeps a customer named with a bare carriage return one cell in the accountant package', async () => {
    const e = await escenario();
    const [nombre, celda] = HOSTILES[1];
    const { lastInsertId: cliente } = await e.h.execute(
      "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('NIT', '900', $1, $2)",
      [nombre, e.empresaId],
    );
    await e.h.execute(
      "INSERT INTO factura (numero, consecutivo, fecha, cliente_id, total, estado_dian, empresa_id) VALUES ('FE1', 1, '2025-02-10 15:00:00', $1, 1000, 'aceptada', $2)",
      [cliente, e.empresaId],
    );
    await e.h.execute(
      "INSERT INTO gasto (fecha, tipo_documento, categoria, descripcion, subtotal, total, empresa_id) VALUES ('2025-02-11', 'gasto', 'x', $1, 10, 10, $2)",
      [HOSTILES[0][0], e.empresaId],
    );
    const zip = new Uint8Array(await (await paqueteContador(e.h, '2025-02', e.empresaId)).arrayBuffer());
    const JSZip = (await import('jszip')).default;
    const paquete = await JSZip.loadAsync(zip);
    const facturas = leer(await paquete.file('facturas.csv')!.async('string'));
    const gastos = leer(await paquete.file('gastos.csv')!.async('string'));
    expect(facturas).toHaveLength(2);
    expect(facturas[1][facturas[0].indexOf('cliente')]).toBe(celda);
    expect(gastos).toHaveLength(2);
    expect(gastos[1][gastos[0].indexOf('descripcion')]).toBe(HOSTILES[0][1]);
  });
});
