// When a sale counts, and in which period. A period is told as it stood when it ended, and a credit
// note belongs to the period of its own date (the shop's day). So an annulled invoice has two sides:
// - the period it leaves: an invoice annulled by a credit note dated after its period ended stays in
//   that period's figures (its month, two-month VAT period and year), so a note of 1 January changes
//   nothing of December; one annulled within its period is out of it, as is one annulled with no
//   credit note to tell when;
// - the period it lands in: the note that annulled an invoice of an earlier period takes its amounts
//   off the figures of the note's own period (sales before VAT, VAT, total, one invoice off the count).
// A note that annuls an invoice of its own period lands nowhere: the invoice already left it. Over
// any run of periods the figures add up to the sales that stand.
//
// A credit note always covers its whole invoice: the note routine copies every line and total of it
// and offers no partial reason, and an accepted note annuls the invoice. So the note that counts is
// the one that annulled the invoice, its first accepted credit note; its own stored amounts are what
// leave, and the invoice's withholdings go with it, since a note carries none of its own. There is no
// note for part of an invoice: one found with its invoice still standing (as a partial amount would
// be) changes no figure, so the figures agree with the invoice that stands whole. Nor does a note
// that annuls nothing: rejected, pending, or a further one for an invoice already annulled.
import { entreInstantesSql, inicioDiaLocalSql, instanteSql, limitesDias } from '../tiempo';

/** The invoice's first accepted credit note, the one that annulled it: by date, then by id. */
const primeraNota = (factura: string, columna: 'id' | 'fecha') =>
  `(SELECT nc.${columna} FROM nota_fiscal nc
     WHERE nc.factura_id = ${factura}.id AND nc.tipo = 'credito' AND nc.estado_dian = 'aceptada'
     ORDER BY ${instanteSql('nc.fecha')}, nc.id LIMIT 1)`;

/**
 * SQL giving the id of the credit note that annulled the invoice `factura` (its table name or
 * alias), or null when none did; meaningful for an annulled invoice.
 */
export function notaQueAnula(factura: string): string {
  return primeraNota(factura, 'id');
}

/**
 * SQL condition on the invoice `factura` (its table name or alias): it counts in the figures of a
 * period that ends at the instant `hasta` (exclusive; a placeholder or SQL expression giving a
 * stored UTC time text). It does unless it is annulled and its first accepted credit note is dated
 * before `hasta`, or it is annulled without any accepted credit note.
 */
export function cuentaEnPeriodo(factura: string, hasta: string): string {
  return `(${factura}.estado_dian != 'anulada' OR ${instanteSql(primeraNota(factura, 'fecha'))} >= ${hasta})`;
}

/**
 * SQL condition on the credit note `nota` of the invoice `factura`: it takes the invoice off the
 * period that starts at the instant `desde`, the period of the note's date. It does when it is the
 * note that annulled the invoice and the invoice is of an earlier period (dated before `desde`).
 */
export function restaEnPeriodo(nota: string, factura: string, desde: string): string {
  return (
    `(${nota}.tipo = 'credito' AND ${nota}.estado_dian = 'aceptada' AND ${factura}.estado_dian = 'anulada' ` +
    `AND ${nota}.id = ${primeraNota(factura, 'id')} AND ${instanteSql(`${factura}.fecha`)} < ${desde})`
  );
}

/** Where the sales of a period are read: placeholders or SQL expressions, never outside input. */
export interface PeriodoVentas {
  /** The company id. */
  empresa: string;
  /** The first instant of the period (stored UTC text). */
  desde: string;
  /** The instant it ends (exclusive). */
  hasta: string;
  /**
   * Each shop's day of the range is a period of its own (daily figures): an invoice annulled on a
   * later day stays on its own day, and the note takes it off on the note's day.
   */
  porDia?: boolean;
}

/** The period of each document: the whole range, or the document's own day. */
function limites(p: PeriodoVentas) {
  return {
    finDeLaFactura: p.porDia ? inicioDiaLocalSql('f.fecha', 1) : p.hasta,
    inicioDeLaNota: p.porDia ? inicioDiaLocalSql('n.fecha') : p.desde,
  };
}

const enRango = (col: string, p: PeriodoVentas) => entreInstantesSql(col, p.desde, p.hasta);

/**
 * The documents that make a period's sales, as a subquery to select from: each invoice of the
 * period that counts in it (`cuentaEnPeriodo`), and each credit note of the period that takes an
 * invoice of an earlier one off (`restaEnPeriodo`), with its amounts negative. Columns:
 * `factura_id`, `nota_id` (null for an invoice), `fecha` (the document's stored time), `signo` (1,
 * or −1 for a note: summed, the period's count of invoices), `subtotal`, `impuestos_total`,
 * `retenciones_total`, `total` (signed), and the invoice's `forma_pago` and `cliente_id`.
 */
export function ventasDelPeriodo(p: PeriodoVentas): string {
  const { finDeLaFactura, inicioDeLaNota } = limites(p);
  return `(
    SELECT f.id AS factura_id, NULL AS nota_id, f.fecha AS fecha, 1 AS signo, f.subtotal AS subtotal,
           f.impuestos_total AS impuestos_total, f.retenciones_total AS retenciones_total, f.total AS total,
           f.forma_pago AS forma_pago, f.cliente_id AS cliente_id
      FROM factura f
     WHERE f.empresa_id = ${p.empresa} AND ${enRango('f.fecha', p)} AND ${cuentaEnPeriodo('f', finDeLaFactura)}
    UNION ALL
    SELECT f.id, n.id, n.fecha, -1, -n.subtotal, -n.impuestos_total, -f.retenciones_total, -n.total,
           f.forma_pago, f.cliente_id
      FROM nota_fiscal n JOIN factura f ON f.id = n.factura_id
     WHERE f.empresa_id = ${p.empresa} AND ${enRango('n.fecha', p)} AND ${restaEnPeriodo('n', 'f', inicioDeLaNota)}
  )`;
}

/**
 * The lines of those documents, as a subquery: the invoice's lines, and a note's lines negative.
 * Columns: `factura_id`, `fecha` (the document's stored time), `producto_id`, `descripcion`,
 * `cantidad`, `subtotal`, `total` (signed).
 */
export function lineasDelPeriodo(p: PeriodoVentas): string {
  const { finDeLaFactura, inicioDeLaNota } = limites(p);
  return `(
    SELECT f.id AS factura_id, f.fecha AS fecha, i.producto_id AS producto_id, i.descripcion AS descripcion,
           i.cantidad AS cantidad, i.subtotal AS subtotal, i.total AS total
      FROM factura_item i JOIN factura f ON f.id = i.factura_id
     WHERE f.empresa_id = ${p.empresa} AND ${enRango('f.fecha', p)} AND ${cuentaEnPeriodo('f', finDeLaFactura)}
    UNION ALL
    SELECT f.id, n.fecha, ni.producto_id, ni.descripcion, -ni.cantidad, -ni.subtotal, -ni.total
      FROM nota_fiscal_item ni JOIN nota_fiscal n ON n.id = ni.nota_id JOIN factura f ON f.id = n.factura_id
     WHERE f.empresa_id = ${p.empresa} AND ${enRango('n.fecha', p)} AND ${restaEnPeriodo('n', 'f', inicioDeLaNota)}
  )`;
}

/**
 * The period of a statement whose params are [empresaId, desde, hasta], as every figure passes them.
 */
export const PERIODO_EN_PARAMETROS: PeriodoVentas = { empresa: '$1', desde: '$2', hasta: '$3' };

/**
 * A period's sales total, its count of invoices as its close counts them (`n`), and how many
 * invoices of earlier periods its credit notes annulled (`anuladas`), for `PERIODO_EN_PARAMETROS`.
 */
export const CUENTA_DE_VENTAS = `SELECT COALESCE(SUM(total), 0) AS total, COALESCE(SUM(signo), 0) AS n,
  COALESCE(SUM(nota_id IS NOT NULL), 0) AS anuladas FROM ${ventasDelPeriodo(PERIODO_EN_PARAMETROS)} v`;

/**
 * The instants of a year typed as text, for the periods above; a text that is no year gives bounds
 * that hold no instant, so it matches no document.
 */
export function limitesAnio(anio: string): { desde: string; hasta: string } {
  return /^\d{4}$/.test(anio) ? limitesDias(`${anio}-01-01`, `${anio}-12-31`) : { desde: '', hasta: '' };
}
