// Which invoices a closed period's figures hold. A period is told as it stood when it ended: an
// invoice annulled by a credit note dated after that end stays in the figures of its month, its
// two-month VAT period and its year, so a note of 1 January changes nothing of December's sales,
// VAT or package; the note goes in the package of its own period. An invoice annulled within the
// period is out of it, as is one annulled with no credit note to tell when.
import { instanteSql, limitesDias } from '../tiempo';

/**
 * SQL condition on the invoice `factura` (its table name or alias): it counts in the figures of a
 * period that ends at the instant `hasta` (exclusive; a placeholder or SQL expression giving a
 * stored UTC time text). It does unless it is annulled and its first accepted credit note is dated
 * before `hasta`, or it is annulled without any accepted credit note.
 */
export function cuentaEnPeriodo(factura: string, hasta: string): string {
  return (
    `(${factura}.estado_dian != 'anulada' OR ` +
    `(SELECT MIN(${instanteSql('nc.fecha')}) FROM nota_fiscal nc ` +
    `WHERE nc.factura_id = ${factura}.id AND nc.tipo = 'credito' AND nc.estado_dian = 'aceptada') >= ${hasta})`
  );
}

/**
 * The instant a year typed as text ends, for `cuentaEnPeriodo`; a text that is no year matches no
 * invoice, and any bound then serves.
 */
export function finDelAnio(anio: string): string {
  return /^\d{4}$/.test(anio) ? limitesDias(`${anio}-01-01`, `${anio}-12-31`).hasta : '';
}
