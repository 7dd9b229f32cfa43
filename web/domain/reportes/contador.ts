// The accountant's package: one ZIP with a summary note and the invoices, their lines, the
// expenses and the notes of the two-month VAT period of a month. Each document goes in the package
// of its own period: a credit note of January is January's, whatever month its invoice is of, and
// its figures take that invoice off (`ventasDelPeriodo`), as the screens do. The note counts what the
// month close counts; an invoice listed as annulled says by which note and when, so a row annulled
// after the period reads as the sale it still was when the period ended.
import type { DbHandle } from '../../lib/db/types';
import { bimestreDe, ivaBimestral, type IvaBimestral } from './alertas';
import { csvDeTabla, type ValorCsv } from './csv';
import { cantidad, numeroCO } from './numeros';
import { NOMBRE_HORA_TIENDA, diaLocalSql, fechaHoraLocal, fechaHoraLocalDeTexto, instanteSql, limitesDias, paredLocal } from '../tiempo';
import { notaQueAnula, PERIODO_EN_PARAMETROS, ventasDelPeriodo } from './vigencia';

type Filas = Record<string, ValorCsv>[];

export interface EmpresaPaquete {
  razon_social: string | null;
  nit: string | null;
  dv: string | null;
  regimen: string | null;
}

/** The file name of the package of a month (its content covers the month's two-month period). */
export function nombrePaquete(mes: string): string {
  return `qelo-contador-${mes}.zip`;
}

export interface ConteosPaquete {
  /** Invoices of the period that count in its figures, as the month close counts them. */
  facturas: number;
  /** Rows of facturas.csv: every invoice of the period, annulled ones too. */
  filasFacturas: number;
  items: number;
  gastos: number;
  notas: number;
  /** Notes of the period that annul invoices of earlier periods and so take them off this one. */
  notasQueRestan: number;
}

/** The invoices line: the count of the figures, and what else the file lists. */
function lineaFacturas(c: ConteosPaquete): string {
  const linea = `- \`facturas.csv\` — ${cantidad(c.facturas, 'factura de venta del período', 'facturas de venta del período')}`;
  const fuera = c.filasFacturas - c.facturas;
  if (fuera <= 0) return linea;
  return `${linea} (el archivo trae ${c.filasFacturas}, con ${cantidad(fuera, 'anulada que no cuenta', 'anuladas que no cuentan')})`;
}

/** The notes line, and how many of them take an earlier invoice off this period. */
function lineaNotas(c: ConteosPaquete): string {
  const linea = `- \`notas.csv\` — ${cantidad(c.notas, 'nota crédito/débito', 'notas crédito/débito')}`;
  if (c.notasQueRestan === 0) return linea;
  return c.notasQueRestan === 1
    ? `${linea} (1 anula una factura de un período anterior y resta sus ventas en este)`
    : `${linea} (${c.notasQueRestan} anulan facturas de períodos anteriores y restan sus ventas en este)`;
}

/** The summary note, 28 lines. */
export function leemePaquete(
  etiqueta: string,
  empresa: EmpresaPaquete | null,
  iva: IvaBimestral,
  conteos: ConteosPaquete,
  momento: Date,
): string {
  return [
    '# QELO App — Paquete para contador',
    '',
    `**Período:** ${etiqueta}`,
    `**Empresa:** ${empresa?.razon_social ?? '—'}`,
    `**NIT:** ${empresa?.nit ?? '—'}-${empresa?.dv ?? ''}`,
    `**Régimen:** ${empresa?.regimen ?? '—'}`,
    '',
    '## Resumen IVA bimestral',
    '',
    '| Concepto | Valor COP |',
    '|---|---:|',
    `| IVA generado (ventas) | ${numeroCO(iva.iva_generado)} |`,
    `| IVA descontable (compras) | ${numeroCO(iva.iva_descontable)} |`,
    `| **IVA a pagar** | **${numeroCO(iva.iva_a_pagar)}** |`,
    `| Saldo a favor | ${numeroCO(iva.saldo_favor)} |`,
    `| Ventas gravadas | ${numeroCO(iva.ventas_gravadas)} |`,
    `| Retenciones practicadas | ${numeroCO(iva.retenciones_practicadas)} |`,
    '',
    '## Archivos incluidos',
    '',
    lineaFacturas(conteos),
    `- \`facturas_items.csv\` — ${cantidad(conteos.items, 'línea detallada', 'líneas detalladas')}`,
    `- \`gastos.csv\` — ${cantidad(conteos.gastos, 'gasto/compra', 'gastos/compras')} (incluye documentos soporte)`,
    lineaNotas(conteos),
    '',
    '---',
    `Generado por QELO App · ${fechaHoraLocal(momento)}`,
    // Said once for the note and the files: every date and time in them is the shop's.
    `Fechas y horas en ${NOMBRE_HORA_TIENDA}, en esta nota y en los archivos.`,
  ].join('\n');
}

/** The columns of each CSV of the package, in their order: written even when a file has no rows. */
const COLUMNAS_PAQUETE = {
  // `anulacion`: the note that annulled the invoice and its day, and whether that was after the period.
  facturas: ['numero', 'fecha', 'cufe', 'estado_dian', 'medio_pago', 'tipo_documento', 'numero_documento', 'cliente', 'subtotal', 'iva', 'retenciones', 'total', 'anulacion'],
  items: ['factura', 'descripcion', 'cantidad', 'precio_unitario', 'iva_tarifa', 'iva_valor', 'subtotal', 'total'],
  gastos: ['fecha', 'tipo_documento', 'numero_factura', 'categoria', 'descripcion', 'proveedor', 'proveedor_doc', 'subtotal', 'iva', 'retencion', 'total', 'estado_dian'],
  notas: ['tipo', 'numero', 'fecha', 'factura_origen', 'motivo_codigo', 'motivo_descripcion', 'subtotal', 'impuestos_total', 'total', 'estado_dian', 'cufe'],
} as const;

/**
 * One CSV of the package: its header line always, then a line per row. A period may hold notes and
 * no invoice, or the other way round; an empty file that keeps its columns still tells the
 * accountant's tools what it would hold.
 */
function csvPaquete(columnas: readonly string[], filas: Filas): string {
  return csvDeTabla(
    columnas,
    filas.map((f) => columnas.map((c) => f[c])),
  );
}

/** Rows whose `fecha` is a stored time, with it written as the shop's date and time. */
function conFechaLocal(filas: Filas): Filas {
  return filas.map((f) => ({ ...f, fecha: fechaHoraLocalDeTexto(f.fecha == null ? f.fecha : String(f.fecha)) }));
}

/** Builds the package of the two-month period of `mes` as the bytes of a ZIP file. */
export async function paqueteContador(h: DbHandle, mes: string, empresaId: number, ahora: Date = new Date()): Promise<Blob> {
  const { inicio, fin, etiqueta } = bimestreDe(mes);
  // Invoices and notes are stored times: the shop's days of the period, compared as instants.
  const { desde: desdeInstante, hasta } = limitesDias(inicio, fin);
  const enPeriodo = (col: string) => `${instanteSql(col)} >= $2 AND ${instanteSql(col)} < $3`;

  const facturas = await h.select<Filas[number]>(
    `SELECT f.numero, f.fecha, f.cufe, f.estado_dian, f.medio_pago, c.tipo_documento, c.numero_documento,
            c.nombre AS cliente, f.subtotal, f.impuestos_total AS iva, f.retenciones_total AS retenciones, f.total,
            CASE WHEN f.estado_dian = 'anulada' AND nc.id IS NOT NULL THEN
              CASE WHEN ${instanteSql('nc.fecha')} >= $3 THEN 'anulada después del período' ELSE 'anulada' END
              || ' por ' || nc.numero || ' el ' || ${diaLocalSql('nc.fecha')}
            END AS anulacion
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
       LEFT JOIN nota_fiscal nc ON nc.id = ${notaQueAnula('f')}
      WHERE f.empresa_id = $1 AND ${enPeriodo('f.fecha')}
      ORDER BY ${instanteSql('f.fecha')}, f.numero`,
    [empresaId, desdeInstante, hasta],
  );
  const [cuentan] = await h.select<{ facturas: number; restan: number }>(
    `SELECT COALESCE(SUM(nota_id IS NULL), 0) AS facturas, COALESCE(SUM(nota_id IS NOT NULL), 0) AS restan
       FROM ${ventasDelPeriodo(PERIODO_EN_PARAMETROS)} v`,
    [empresaId, desdeInstante, hasta],
  );
  const items = await h.select<Filas[number]>(
    `SELECT f.numero AS factura, i.descripcion, i.cantidad, i.precio_unitario, i.iva_tarifa, i.iva_valor,
            i.subtotal, i.total
       FROM factura_item i JOIN factura f ON f.id = i.factura_id
      WHERE f.empresa_id = $1 AND ${enPeriodo('f.fecha')}
      ORDER BY ${instanteSql('f.fecha')}, f.numero, i.id`,
    [empresaId, desdeInstante, hasta],
  );
  const gastos = await h.select<Filas[number]>(
    `SELECT g.fecha, g.tipo_documento, g.numero_factura, g.categoria, g.descripcion, p.nombre AS proveedor,
            p.numero_documento AS proveedor_doc, g.subtotal, g.iva_valor AS iva, g.retencion, g.total, g.estado_dian
       FROM gasto g LEFT JOIN proveedor p ON p.id = g.proveedor_id
      WHERE g.empresa_id = $1 AND g.fecha >= $2 AND g.fecha <= $3
      ORDER BY g.fecha, g.id`,
    [empresaId, inicio, fin],
  );
  const notas = await h.select<Filas[number]>(
    `SELECT n.tipo, n.numero, n.fecha, f.numero AS factura_origen, n.motivo_codigo, n.motivo_descripcion,
            n.subtotal, n.impuestos_total, n.total, n.estado_dian, n.cufe
       FROM nota_fiscal n JOIN factura f ON f.id = n.factura_id
      WHERE f.empresa_id = $1 AND ${enPeriodo('n.fecha')}
      ORDER BY ${instanteSql('n.fecha')}, n.numero`,
    [empresaId, desdeInstante, hasta],
  );
  const [empresa] = await h.select<EmpresaPaquete>(
    'SELECT razon_social, nit, dv, regimen FROM empresa WHERE id = $1 LIMIT 1',
    [empresaId],
  );
  const iva = await ivaBimestral(h, mes, empresaId);

  // Loaded on demand: only this download needs the ZIP writer.
  const { default: JSZip } = await import('jszip');
  const zip = new JSZip();
  // An entry keeps a wall time without zone, which archive tools show as it is: the shop's.
  const opciones = { date: paredLocal(ahora) };
  zip.file(
    'LEEME.md',
    leemePaquete(
      etiqueta,
      empresa ?? null,
      iva,
      {
        facturas: Number(cuentan?.facturas ?? 0),
        filasFacturas: facturas.length,
        items: items.length,
        gastos: gastos.length,
        notas: notas.length,
        notasQueRestan: Number(cuentan?.restan ?? 0),
      },
      ahora,
    ),
    opciones,
  );
  zip.file('facturas.csv', csvPaquete(COLUMNAS_PAQUETE.facturas, conFechaLocal(facturas)), opciones);
  zip.file('facturas_items.csv', csvPaquete(COLUMNAS_PAQUETE.items, items), opciones);
  // Expense dates are calendar dates already: no zone moves them.
  zip.file('gastos.csv', csvPaquete(COLUMNAS_PAQUETE.gastos, gastos), opciones);
  zip.file('notas.csv', csvPaquete(COLUMNAS_PAQUETE.notas, conFechaLocal(notas)), opciones);
  const bytes = await zip.generateAsync({ type: 'arraybuffer' });
  return new Blob([bytes], { type: 'application/zip' });
}
