// How the shares a customer hands over become payment rows, for every sheet that splits a payment
// (the point of sale and an account's charge). What is recorded as received never exceeds what is
// due: money handed over beyond it in cash is change, given back; beyond it by card, wallet or
// transfer it cannot be given back, so such a split is refused.
import { formatCOP, redondearCentavos } from '../valores';
import type { DbHandle } from '../../lib/db/types';

export type MedioPagoContado = 'efectivo' | 'tarjeta' | 'nequi' | 'daviplata' | 'transferencia';

export interface PagoParcial {
  medio: MedioPagoContado;
  monto: number;
}

export interface RepartoPago {
  /** The rows to record, in the order given: shares above 0, the change taken off the cash ones. */
  pagos: PagoParcial[];
  /** What the shares leave to cover, never below 0. */
  restante: number;
  /** What goes back to the customer: the excess of the cash shares. */
  cambio: number;
  /** The refusal in words when the shares other than cash alone exceed what is due; else null. */
  error: string | null;
}

/** Shares that fall short of what is due by this much or less still settle it. */
export const TOLERANCIA_FALTANTE = 0.5;

export function sumaPagos(pagos: readonly PagoParcial[]): number {
  return redondearCentavos(pagos.reduce((s, p) => s + Math.max(0, Number(p.monto) || 0), 0));
}

/** What the split shares still leave to cover, never below 0. */
export function restantePorCubrir(total: number, pagos: readonly PagoParcial[]): number {
  return Math.max(0, redondearCentavos(total - sumaPagos(pagos)));
}

/** A split passes when its shares fall short of the total by 0.5 or less. */
export function splitCubierto(total: number, pagos: readonly PagoParcial[]): boolean {
  return !(sumaPagos(pagos) + TOLERANCIA_FALTANTE < total);
}

export function mensajeExcesoNoEfectivo(noEfectivo: number, total: number): string {
  return (
    `Lo pagado con tarjeta, billetera o transferencia (${formatCOP(noEfectivo)}) supera el total ` +
    `(${formatCOP(total)}). Solo el efectivo da vuelto: corregí los montos.`
  );
}

/**
 * The one split rule: the shares against what is due. The excess comes off the cash shares, last
 * first, and is the change; an excess the cash shares cannot absorb is refused in words.
 */
export function repartirPago(pagos: readonly PagoParcial[], total: number): RepartoPago {
  const filas = pagos.map((p) => ({ medio: p.medio, monto: redondearCentavos(Math.max(0, Number(p.monto) || 0)) }));
  const restante = restantePorCubrir(total, filas);
  let exceso = redondearCentavos(sumaPagos(filas) - total);
  const efectivo = sumaPagos(filas.filter((p) => p.medio === 'efectivo'));
  if (exceso > 0 && exceso > efectivo) {
    const noEfectivo = redondearCentavos(sumaPagos(filas) - efectivo);
    return { pagos: [], restante, cambio: 0, error: mensajeExcesoNoEfectivo(noEfectivo, total) };
  }
  const cambio = Math.max(0, exceso);
  for (let i = filas.length - 1; i >= 0 && exceso > 0; i--) {
    if (filas[i].medio !== 'efectivo') continue;
    const quita = Math.min(filas[i].monto, exceso);
    filas[i].monto = redondearCentavos(filas[i].monto - quita);
    exceso = redondearCentavos(exceso - quita);
  }
  return { pagos: filas.filter((p) => p.monto > 0), restante, cambio, error: null };
}

const MEDIOS_CONTADO: readonly string[] = ['efectivo', 'tarjeta', 'nequi', 'daviplata', 'transferencia'];

/**
 * The payment of an invoice paid at once with one method: on credit nothing (it waits in the
 * receivables); else one row of the method for the whole total (none for a total of 0). A method
 * word that is no method of payment (`mixto` without shares, an unknown word) is taken as cash.
 */
export function pagosDeContado(formaPago: string | null | undefined, medioPago: string | null | undefined, total: number): PagoParcial[] {
  if (formaPago === 'credito' || !(total > 0)) return [];
  const medio = MEDIOS_CONTADO.includes(medioPago ?? '') ? (medioPago as MedioPagoContado) : 'efectivo';
  return [{ medio, monto: redondearCentavos(total) }];
}

/**
 * Writes the payment rows of an invoice on the transaction that writes the invoice, so the shift's
 * cash, the reports and the receivables see the sale and its money together. `fecha` is the
 * stored UTC time of the payment (now when absent).
 */
export async function insertarPagos(
  tx: DbHandle,
  facturaId: number,
  pagos: readonly PagoParcial[],
  notas: string,
  fecha: string | null = null,
): Promise<void> {
  for (const p of pagos) {
    if (!(p.monto > 0)) continue;
    await tx.execute(
      `INSERT INTO pago (factura_id, fecha, medio, monto, referencia, notas)
       VALUES ($1, COALESCE($2, datetime('now')), $3, $4, NULL, $5)`,
      [facturaId, fecha, p.medio, p.monto, notas],
    );
  }
}
