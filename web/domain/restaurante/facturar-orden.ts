// Charging an account: one invoice for all its lines, with payments, stock exits and recipe
// consumption, and the account closed. The number is reserved first (a later failure leaves a gap,
// never a reused number); every row of the charge then commits in one transaction, so a failure
// leaves no partial invoice and the account open; the emission to the DIAN runs after the commit.
//
// It differs from the point of sale's sale on purpose: account prices are always VAT-exclusive,
// there are no discounts nor invoice notes, payments are written before the lines, whether a line
// moves stock is read from the product at charge time, the emission routine is always called, and
// the payments include the tip (the invoice does not).
import type { DbHandle } from '../../lib/db/types';
import { ventaBloqueadaPorCaja } from '../caja/caja';
import { descontarInsumosDeReceta } from '../catalogo/recetas';
import { comando, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { auditLog } from '../identidad/audit';
import { lanzarEmisionDian, type EmisionLanzada } from '../ventas/cola-dian';
import type { Invocar } from '../ventas/factus';
import { calcularLinea, calcularTotales } from '../ventas/lineas';
import { reservarNumeroFactura } from '../ventas/resolucion';
import { insertarPagos, repartirPago, restantePorCubrir, splitCubierto, type PagoParcial } from '../ventas/reparto-pago';
import type { MedioPago } from '../ventas/venta';
import { calcularTotalesOrden, lineasVigentes, ORDEN_NO_ENCONTRADA, type Orden, type OrdenItem } from './restaurante';
import { productoVuelveALaNube } from '../empresas/nube';

export const ORDEN_SIN_ITEMS = 'La orden no tiene ítems para facturar';
export const ORDEN_YA_COBRADA = 'Esta cuenta ya fue cobrada: no se factura de nuevo.';
export const ORDEN_ANULADA = 'Esta cuenta está anulada: no se puede cobrar.';

/** How an account is charged. */
export interface OpcionesCobro {
  /** One invoice for the whole account, the only way there is. */
  modo?: 'unica';
  /** Stored in `medio_pago`: a method, `mixto` for a split, `credito` on credit. */
  medioPago?: string;
  /** Null: "Consumidor Final". */
  clienteId?: number | null;
  formaPago?: 'contado' | 'credito';
  diasCredito?: number;
  pagos?: readonly PagoParcial[];
}

/**
 * One recorded invoice of a charge and its emission: settled where nothing goes to the provider,
 * else on its way while the charge is already answered.
 */
export interface ResultadoVenta {
  facturaId: number;
  numero: string;
  total: number;
  emision: EmisionLanzada;
}

/** Where the charge's emission runs: the native command, null outside the desktop window. */
export interface EntornoCobro {
  invocar: Invocar | null;
}

// ---------------------------------------------------------------------------------------------
// Rules

/** A positive whole number of days, 30 when none was given or it cannot be read. */
export function diasDeCredito(dias: number | null | undefined): number {
  if (dias == null || !Number.isFinite(dias)) return 30;
  return Math.max(1, Math.trunc(dias));
}

/**
 * The payment rows of a charge: none on credit; else the given shares, or one of the chosen method
 * for everything due, through the one split rule (never more than is due, cash excess is change).
 * `debido` is what the guest pays: the invoice total with the tip. Shares of card or wallet that
 * exceed it raise the refusal.
 */
export function pagosDeCobro(opciones: OpcionesCobro, debido: number): PagoParcial[] {
  if (opciones.formaPago === 'credito') return [];
  const dados = opciones.pagos ?? [];
  const pagos =
    dados.length > 0 ? dados : [{ medio: (opciones.medioPago ?? 'efectivo') as PagoParcial['medio'], monto: debido }];
  const reparto = repartirPago(pagos, debido);
  if (reparto.error) throw new Error(reparto.error);
  return reparto.pagos;
}

// ---------------------------------------------------------------------------------------------
// Repository

function chequearOrden(orden: Orden | undefined): Orden {
  if (!orden) throw new Error(ORDEN_NO_ENCONTRADA);
  if (orden.estado === 'cerrada') throw new Error(ORDEN_YA_COBRADA);
  if (orden.estado === 'anulada') throw new Error(ORDEN_ANULADA);
  return orden;
}

/** The account of the company and its chargeable lines, or the refusal. */
async function ordenCobrable(
  h: DbHandle,
  ordenId: number,
  empresaId: number,
): Promise<{ orden: Orden; lineas: OrdenItem[] }> {
  const [orden] = await h.select<Orden>('SELECT * FROM orden WHERE id = $1 AND empresa_id = $2', [ordenId, empresaId]);
  const cobrable = chequearOrden(orden);
  const lineas = lineasVigentes(
    await h.select<OrdenItem>('SELECT * FROM orden_item WHERE orden_id = $1 ORDER BY curso, id', [ordenId]),
  );
  if (lineas.length === 0) throw new Error(ORDEN_SIN_ITEMS);
  return { orden: cobrable, lineas };
}

/** The invoice of the lines with its payments, lines, stock and recipe consumption. */
async function facturarItems(
  tx: DbHandle,
  empresaId: number,
  lineas: readonly OrdenItem[],
  propinaPct: number,
  opciones: OpcionesCobro,
  numero: string,
  prefijo: string,
  consecutivo: number,
): Promise<{ facturaId: number; total: number }> {
  const calculadas = lineas.map((l) =>
    calcularLinea({ cantidad: Number(l.cantidad), precio_unitario: Number(l.precio_unitario), iva_tarifa: Number(l.iva_tarifa) }),
  );
  const totales = calcularTotales(calculadas);
  // What the guest pays: the invoice and the tip, which is not part of the invoice.
  const debido = calcularTotalesOrden(lineas, propinaPct).total_con_propina;
  const pagos = pagosDeCobro(opciones, debido);
  const credito = opciones.formaPago === 'credito';
  const { lastInsertId } = await tx.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, fecha_vencimiento, cliente_id, forma_pago, medio_pago,
                          subtotal, impuestos_total, total, estado_dian, empresa_id)
     VALUES ($1, $2, $3, datetime('now'), CASE WHEN $4 IS NULL THEN NULL ELSE datetime('now', '+' || $4 || ' days') END,
             $5, $6, $7, $8, $9, $10, 'pendiente', $11)`,
    [
      numero,
      prefijo,
      consecutivo,
      credito ? diasDeCredito(opciones.diasCredito) : null,
      opciones.clienteId != null && opciones.clienteId > 0 ? opciones.clienteId : null,
      credito ? 'credito' : 'contado',
      opciones.medioPago ?? 'efectivo',
      totales.subtotal,
      totales.impuestos_total,
      totales.total,
      empresaId,
    ],
  );
  const facturaId = Number(lastInsertId);

  await insertarPagos(tx, facturaId, pagos, `Venta ${numero}`);

  for (let i = 0; i < lineas.length; i++) {
    const l = lineas[i];
    const c = calculadas[i];
    await tx.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor,
                                 subtotal, total)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
      [facturaId, l.producto_id, l.descripcion, c.cantidad, c.precio_unitario, c.iva_tarifa, c.iva_valor, c.subtotal, c.total],
    );
    if (l.producto_id == null) continue;
    const [producto] = await tx.select<{ inventariable: number }>('SELECT inventariable FROM producto WHERE id = $1', [
      l.producto_id,
    ]);
    if (Number(producto?.inventariable ?? 0) === 1) {
      await tx.execute(`UPDATE producto SET stock = stock - $1, updated_at = CURRENT_TIMESTAMP, ${productoVuelveALaNube()} WHERE id = $2`, [
        Number(l.cantidad),
        l.producto_id,
      ]);
      await tx.execute(
        `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas)
         VALUES ($1, 'salida', $2, 0, 'factura', $3, $4)`,
        [l.producto_id, Number(l.cantidad), facturaId, `Venta factura ${numero}`],
      );
    }
    await descontarInsumosDeReceta(tx, l.producto_id, Number(l.cantidad), facturaId, numero);
  }
  return { facturaId, total: totales.total };
}

// ---------------------------------------------------------------------------------------------
// Commands

/**
 * Invoices the account's lines (all but the annulled, sent to the kitchen or not) as one invoice
 * and closes the account, then starts sending the invoice to the DIAN without waiting for the
 * provider. Refused before any number is taken
 * when the account has nothing to charge or is already closed; a closed account is checked again
 * inside the transaction, so two charges started together invoice it once.
 */
export async function facturarOrden(
  ctx: Contexto,
  ordenId: number,
  opciones: OpcionesCobro,
  entorno: EntornoCobro,
): Promise<ResultadoVenta[]> {
  const actor = exigirEscritura(ctx, 'vender');
  const empresaId = exigirEmpresa(ctx);
  const h = await ctx.datos.db();
  const previa = await ordenCobrable(h, ordenId, empresaId);
  // A refused split is refused before a number is taken.
  pagosDeCobro(opciones, calcularTotalesOrden(previa.lineas, Number(previa.orden.propina_pct ?? 0)).total_con_propina);
  const { numero, consecutivo, resolucion } = await reservarNumeroFactura(h);
  const { facturaId, total } = await comando(ctx, 'vender', async (tx) => {
    const { orden, lineas } = await ordenCobrable(tx, ordenId, empresaId);
    const propinaPct = Number(orden.propina_pct ?? 0);
    const registrada = await facturarItems(tx, empresaId, lineas, propinaPct, opciones, numero, resolucion.prefijo, consecutivo);
    await tx.execute(
      `UPDATE orden SET estado = 'cerrada', factura_id = $2, cerrada_at = datetime('now'), updated_at = CURRENT_TIMESTAMP
        WHERE id = $1`,
      [ordenId, registrada.facturaId],
    );
    await auditLog(tx, actor.id, 'orden.facturar', 'factura', registrada.facturaId, { orden_id: ordenId, numero });
    return registrada;
  });
  // The account is closed and the invoice committed: the emission goes on its own, so the table
  // is charged (and the next one can be) while the provider answers, or does not.
  const emision = await lanzarEmisionDian(h, facturaId, { invocar: entorno.invocar, usuarioId: actor.id });
  return [{ facturaId, numero, total, emision }];
}

/** What the charge sheet hands over. `total` is what the guest pays: the account's total with tip. */
export interface CobroOrden {
  medioPago: MedioPago;
  dividir: boolean;
  pagos: readonly PagoParcial[];
  diasCredito: number;
  clienteId: number | null;
  total: number;
}

/** How a charge ended: refused by a guard before anything was written, or recorded. */
export type ResultadoCobroOrden =
  | { tipo: 'fiado-sin-cliente' }
  | { tipo: 'falta-cubrir'; restante: number }
  | { tipo: 'pago-excedido'; mensaje: string }
  | { tipo: 'caja-cerrada' }
  | { tipo: 'cobrada'; credito: boolean; resultados: ResultadoVenta[] };

/**
 * The order screen's charge: the sheet's checks (credit needs a customer, a split must cover the
 * total), then the cash guard, each writing nothing; then `facturarOrden` with the method for the
 * invoice and the payment shares (none on credit, the split's, or one for the total with tip).
 */
export async function cobrarOrden(
  ctx: Contexto,
  ordenId: number,
  cobro: CobroOrden,
  entorno: EntornoCobro,
): Promise<ResultadoCobroOrden> {
  exigirEscritura(ctx, 'vender');
  const credito = !cobro.dividir && cobro.medioPago === 'credito';
  if (credito && !(cobro.clienteId != null && cobro.clienteId > 0)) return { tipo: 'fiado-sin-cliente' };
  if (cobro.dividir && !splitCubierto(cobro.total, cobro.pagos)) {
    return { tipo: 'falta-cubrir', restante: restantePorCubrir(cobro.total, cobro.pagos) };
  }
  if (cobro.dividir) {
    const { error } = repartirPago(cobro.pagos, cobro.total);
    if (error) return { tipo: 'pago-excedido', mensaje: error };
  }
  if (ctx.empresaId != null && (await ventaBloqueadaPorCaja(await ctx.datos.db(), ctx.empresaId))) {
    return { tipo: 'caja-cerrada' };
  }
  const resultados = await facturarOrden(
    ctx,
    ordenId,
    {
      modo: 'unica',
      medioPago: credito ? 'credito' : cobro.dividir ? 'mixto' : cobro.medioPago,
      clienteId: cobro.clienteId != null && cobro.clienteId > 0 ? cobro.clienteId : null,
      formaPago: credito ? 'credito' : 'contado',
      diasCredito: cobro.diasCredito,
      // One method pays everything due, as the account computes it.
      pagos: credito || !cobro.dividir ? [] : cobro.pagos,
    },
    entorno,
  );
  return { tipo: 'cobrada', credito, resultados };
}
