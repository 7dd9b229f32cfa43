// The money rules of every sales document: one line's discount, base, VAT and total, a document's
// totals, and the tax-value-unit threshold. Pure arithmetic in double precision, in the order the
// amounts are stored, so that the cart, the charge sheet and the recorded invoice always agree.
import { redondearCentavos } from '../valores';

/** Pesos per tax value unit (UVT). */
export const VALOR_UVT = 47065;

/** One line as its caller describes it; the unit price is before VAT. */
export interface LineaEntrada {
  cantidad: number;
  precio_unitario: number;
  descuento_pct?: number | null;
  iva_tarifa: number;
}

/** A line's figures: inputs after clamping (unit price unrounded) and its amounts in cents. */
export interface LineaCalculada {
  cantidad: number;
  precio_unitario: number;
  descuento_pct: number;
  descuento_valor: number;
  subtotal: number;
  iva_tarifa: number;
  iva_valor: number;
  total: number;
}

export interface RetencionAplicada {
  base: number;
  tarifa: number;
}

export interface TotalesDocumento {
  subtotal: number;
  descuento_total: number;
  impuestos_total: number;
  retenciones_total: number;
  total: number;
}

/** A line's inputs kept in range: no negative quantity, price or rate, a discount of 0 to 100 %. */
function entradaAcotada(linea: LineaEntrada) {
  const cantidad = Math.max(0, linea.cantidad);
  const precio = Math.max(0, linea.precio_unitario);
  return {
    cantidad,
    precio,
    descuento: Math.min(100, Math.max(0, linea.descuento_pct ?? 0)),
    tarifa: Math.max(0, linea.iva_tarifa),
    bruto: cantidad * precio,
  };
}

export function calcularLinea(linea: LineaEntrada): LineaCalculada {
  const { cantidad, precio, descuento, tarifa, bruto } = entradaAcotada(linea);
  const descuento_valor = redondearCentavos((bruto * descuento) / 100);
  const subtotal = redondearCentavos(bruto - descuento_valor);
  const iva_valor = redondearCentavos((subtotal * tarifa) / 100);
  return {
    cantidad,
    precio_unitario: precio,
    descuento_pct: descuento,
    descuento_valor,
    subtotal,
    iva_tarifa: tarifa,
    iva_valor,
    total: redondearCentavos(subtotal + iva_valor),
  };
}

/**
 * A line whose unit price includes VAT: what the customer sees and pays, quantity × price after
 * the discount, is the line's total to the cent; its VAT is taken out of that total and rounded,
 * and its base is the rest. So the invoice, its payment and the cash counted agree with the
 * shelf price (a base rounded first would leave 16 999,99 for two units at 8 500). The stored
 * unit price is the price without VAT, unrounded.
 */
export function calcularLineaIvaIncluido(linea: LineaEntrada): LineaCalculada {
  const { cantidad, precio, descuento, tarifa, bruto } = entradaAcotada(linea);
  const total = redondearCentavos(bruto - redondearCentavos((bruto * descuento) / 100));
  const iva_valor = redondearCentavos((total * tarifa) / (100 + tarifa));
  const subtotal = redondearCentavos(total - iva_valor);
  const precioBase = precio / (1 + tarifa / 100);
  return {
    cantidad,
    precio_unitario: precioBase,
    descuento_pct: descuento,
    descuento_valor: Math.max(0, redondearCentavos(cantidad * precioBase - subtotal)),
    subtotal,
    iva_tarifa: tarifa,
    iva_valor,
    total,
  };
}

/**
 * A document's totals from its lines. The total comes from the rounded sums, not from the line
 * totals; the discount is already inside each subtotal and is summed for display only.
 */
export function calcularTotales(
  lineas: readonly LineaCalculada[],
  retenciones: readonly RetencionAplicada[] = [],
): TotalesDocumento {
  let subtotal = 0;
  let descuento = 0;
  let impuestos = 0;
  for (const l of lineas) {
    subtotal += l.subtotal;
    descuento += l.descuento_valor;
    impuestos += l.iva_valor;
  }
  let retenido = 0;
  for (const r of retenciones) retenido += (r.base * r.tarifa) / 100;
  const totales = {
    subtotal: redondearCentavos(subtotal),
    descuento_total: redondearCentavos(descuento),
    impuestos_total: redondearCentavos(impuestos),
    retenciones_total: redondearCentavos(retenido),
  };
  return { ...totales, total: redondearCentavos(totales.subtotal + totales.impuestos_total - totales.retenciones_total) };
}

/** True when the amount is strictly above `limite` tax value units. */
export function excedeUVT(monto: number, limite = 100000): boolean {
  return monto > limite * VALOR_UVT;
}
