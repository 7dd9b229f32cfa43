// Quotes: priced proposals to a customer that are not DIAN documents, and their conversion into a
// numbered sales invoice. A quote's figures are computed once, when it is written, with the line
// maths of every sales document; converting copies them into the invoice as they were stored.
// The conversion is one transaction (the number, the invoice, its lines, stock, movements and the
// claim of the quote), so a failure leaves nothing behind and a quote yields one invoice at most;
// the invoice goes to the DIAN after the commit.
import type { DbHandle } from '../../lib/db/types';
import { sqlVendible } from '../catalogo/productos';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { lanzarEmisionDian, type FacturaLanzada } from './cola-dian';
import type { Invocar } from './factus';
import { calcularLinea, calcularTotales } from './lineas';
import { insertarPagos, pagosDeContado } from './reparto-pago';
import { reservarNumeroFactura } from './resolucion';
import { textoONulo } from '../valores';
import { productoVuelveALaNube } from '../empresas/nube';

const k = claves('ventas');

/** Query keys of the quotes page; the lookups load only while the editor is open. */
export const clavesCotizaciones = {
  lista: (empresaId: number | null) => k(empresaId, 'cotizaciones'),
  productos: (empresaId: number | null) => k(empresaId, 'productos-cot'),
  clientes: (empresaId: number | null) => k(empresaId, 'clientes-cot'),
};

export type EstadoCotizacion = 'borrador' | 'enviada' | 'aceptada' | 'rechazada' | 'facturada';
export type TonoEstadoCotizacion = 'neutral' | 'info' | 'brand' | 'danger';

/** The badge tone of each state. */
export const TONO_ESTADO_COTIZACION: Readonly<Record<EstadoCotizacion, TonoEstadoCotizacion>> = {
  borrador: 'neutral',
  enviada: 'info',
  aceptada: 'brand',
  rechazada: 'danger',
  facturada: 'brand',
};

export interface LineaNuevaCotizacion {
  producto_id: number | null;
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  descuento_pct?: number | null;
  iva_tarifa: number;
}

export interface NuevaCotizacion {
  cliente_id: number | null;
  /** Stored as given; the current UTC time when absent. */
  fecha?: string;
  fecha_vencimiento?: string | null;
  notas?: string | null;
  lineas: readonly LineaNuevaCotizacion[];
}

export interface FilaCotizacion {
  id: number;
  numero: string;
  fecha: string;
  fecha_vencimiento: string | null;
  total: number;
  estado: EstadoCotizacion;
  factura_id: number | null;
  cliente: string | null;
}

export interface ItemCotizacion {
  id: number;
  producto_id: number | null;
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  descuento_pct: number;
  iva_tarifa: number;
  iva_valor: number;
  subtotal: number;
  total: number;
}

export interface Cotizacion {
  id: number;
  numero: string;
  fecha: string;
  fecha_vencimiento: string | null;
  cliente_id: number | null;
  subtotal: number;
  descuento_total: number;
  impuestos_total: number;
  total: number;
  notas: string | null;
  estado: EstadoCotizacion;
  factura_id: number | null;
  cliente: string | null;
  items: ItemCotizacion[];
}

export interface OpcionesConversion {
  forma_pago?: 'contado' | 'credito';
  medio_pago?: string;
}

export type ResultadoConversion = FacturaLanzada;

export interface ProductoCotizable {
  id: number;
  nombre: string;
  precio_venta: number;
  inventariable: number;
  iva_tarifa: number;
}

export interface ClienteCotizable {
  id: number;
  nombre: string;
}

/** A line of the editor, held by the page until the quote is saved. */
export interface LineaEditorCotizacion {
  producto_id: number;
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  iva_tarifa: number;
  inventariable: number;
}

export const COTIZACION_NO_ENCONTRADA = 'Cotización no encontrada';
export const COTIZACION_SIN_LINEAS = 'La cotización no tiene líneas';
export const ESTADO_NO_VALIDO = 'Ese estado no se puede poner a mano: una cotización queda facturada al convertirla.';

export function mensajeYaFacturada(numero: string): string {
  return `La cotización ${numero} ya fue facturada`;
}

// ---------------------------------------------------------------------------------------------
// Rules

/** "COT-" and the counter, at least four digits. */
export function formatoNumeroCotizacion(n: number): string {
  return `COT-${String(n).padStart(4, '0')}`;
}

/** Adds a product: one more unit on its line when it is already quoted, else a new line of 1. */
export function agregarProductoACotizacion(
  lineas: readonly LineaEditorCotizacion[],
  p: ProductoCotizable,
): LineaEditorCotizacion[] {
  if (lineas.some((l) => l.producto_id === p.id)) {
    return lineas.map((l) => (l.producto_id === p.id ? { ...l, cantidad: l.cantidad + 1 } : l));
  }
  return [
    ...lineas,
    {
      producto_id: p.id,
      descripcion: p.nombre,
      cantidad: 1,
      precio_unitario: Number(p.precio_venta),
      iva_tarifa: Number(p.iva_tarifa),
      inventariable: Number(p.inventariable),
    },
  ];
}

/** The quantity a field's text gives: below 1, empty or unreadable is 1; fractions from 1 up stay. */
export function cantidadDeCampo(texto: string): number {
  const n = Number(texto);
  return texto.trim() === '' || !Number.isFinite(n) || n < 1 ? 1 : n;
}

/** The editor's figures: each line as it will be stored, and the document's totals. */
export function calcularCotizacion(lineas: readonly Pick<LineaNuevaCotizacion, 'cantidad' | 'precio_unitario' | 'descuento_pct' | 'iva_tarifa'>[]) {
  const calculadas = lineas.map((l) =>
    calcularLinea({
      cantidad: l.cantidad,
      precio_unitario: l.precio_unitario,
      descuento_pct: l.descuento_pct ?? 0,
      iva_tarifa: l.iva_tarifa,
    }),
  );
  return { lineas: calculadas, totales: calcularTotales(calculadas) };
}

// ---------------------------------------------------------------------------------------------
// Repository and queries

/**
 * The next quote number of the company: one past the highest number it has used and still keeps,
 * so deleting a quote never makes a later one repeat the number of a quote that exists.
 */
export async function siguienteNumeroCotizacion(h: DbHandle, empresaId: number): Promise<string> {
  const [fila] = await h.select<{ n: number | null }>(
    `SELECT MAX(CAST(SUBSTR(numero, 5) AS INTEGER)) AS n
       FROM cotizacion WHERE empresa_id = $1 AND numero GLOB 'COT-[0-9]*'`,
    [empresaId],
  );
  return formatoNumeroCotizacion(Number(fila?.n ?? 0) + 1);
}

/** The company's quotes, newest first. */
export async function listarCotizaciones(h: DbHandle, empresaId: number): Promise<FilaCotizacion[]> {
  return h.select<FilaCotizacion>(
    `SELECT q.id, q.numero, q.fecha, q.fecha_vencimiento, q.total, q.estado, q.factura_id, c.nombre AS cliente
       FROM cotizacion q LEFT JOIN cliente c ON c.id = q.cliente_id
      WHERE q.empresa_id = $1
      ORDER BY q.fecha DESC, q.id DESC`,
    [empresaId],
  );
}

/** One quote of the company with its lines in their order, or null. */
export async function obtenerCotizacion(h: DbHandle, empresaId: number, id: number): Promise<Cotizacion | null> {
  const [q] = await h.select<Omit<Cotizacion, 'items'>>(
    `SELECT q.id, q.numero, q.fecha, q.fecha_vencimiento, q.cliente_id, q.subtotal, q.descuento_total, q.impuestos_total,
            q.total, q.notas, q.estado, q.factura_id, c.nombre AS cliente
       FROM cotizacion q LEFT JOIN cliente c ON c.id = q.cliente_id
      WHERE q.id = $1 AND q.empresa_id = $2`,
    [id, empresaId],
  );
  if (!q) return null;
  const items = await h.select<ItemCotizacion>(
    `SELECT id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total
       FROM cotizacion_item WHERE cotizacion_id = $1 ORDER BY id`,
    [id],
  );
  return { ...q, items };
}

/** The company's products for sale, by name, with their VAT rate (0 without one); quotes and recurring invoices pick from them. */
export async function listarProductosCotizables(h: DbHandle, empresaId: number): Promise<ProductoCotizable[]> {
  return h.select<ProductoCotizable>(
    `SELECT p.id, p.nombre, p.precio_venta, p.inventariable, COALESCE(i.tarifa, 0) AS iva_tarifa
       FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE p.empresa_id = $1 AND ${sqlVendible('p')}
      ORDER BY p.nombre`,
    [empresaId],
  );
}

export async function listarClientesCotizables(h: DbHandle, empresaId: number): Promise<ClienteCotizable[]> {
  return h.select<ClienteCotizable>('SELECT id, nombre FROM cliente WHERE empresa_id = $1 ORDER BY nombre', [empresaId]);
}

/** The page's reads, each checked against the quotes permission and scoped to the active company. */
export const consultasCotizaciones = {
  lista: (ctx: Contexto) => consulta(ctx, 'cotizaciones', (h) => listarCotizaciones(h, exigirEmpresa(ctx))),
  productos: (ctx: Contexto) => consulta(ctx, 'cotizaciones', (h) => listarProductosCotizables(h, exigirEmpresa(ctx))),
  clientes: (ctx: Contexto) => consulta(ctx, 'cotizaciones', (h) => listarClientesCotizables(h, exigirEmpresa(ctx))),
  cotizacion: (ctx: Contexto, id: number) =>
    consulta(ctx, 'cotizaciones', (h) => obtenerCotizacion(h, exigirEmpresa(ctx), id)),
};

// ---------------------------------------------------------------------------------------------
// Commands

/** Stores a quote in "borrador" with its lines and gives its id. */
export async function crearCotizacion(ctx: Contexto, nueva: NuevaCotizacion): Promise<number> {
  return comando(ctx, 'cotizaciones', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (nueva.lineas.length === 0) throw new Error(COTIZACION_SIN_LINEAS);
    const { lineas, totales } = calcularCotizacion(nueva.lineas);
    const numero = await siguienteNumeroCotizacion(tx, empresaId);
    const { lastInsertId } = await tx.execute(
      `INSERT INTO cotizacion (empresa_id, numero, fecha, fecha_vencimiento, cliente_id, subtotal, descuento_total,
                               impuestos_total, total, notas, estado)
       VALUES ($1, $2, COALESCE($3, datetime('now')), $4, $5, $6, $7, $8, $9, $10, 'borrador')`,
      [
        empresaId,
        numero,
        nueva.fecha ?? null,
        nueva.fecha_vencimiento ? nueva.fecha_vencimiento : null,
        nueva.cliente_id,
        totales.subtotal,
        totales.descuento_total,
        totales.impuestos_total,
        totales.total,
        textoONulo(nueva.notas),
      ],
    );
    const id = Number(lastInsertId);
    for (const [i, l] of nueva.lineas.entries()) {
      const c = lineas[i];
      await tx.execute(
        `INSERT INTO cotizacion_item (cotizacion_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct,
                                      iva_tarifa, iva_valor, subtotal, total)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
        [id, l.producto_id, l.descripcion, c.cantidad, c.precio_unitario, c.descuento_pct, c.iva_tarifa, c.iva_valor, c.subtotal, c.total],
      );
    }
    return id;
  });
}

/**
 * Records that a quote went to the customer (or another state of the list). A converted quote
 * keeps its state, and only a conversion makes one "facturada", so a state change never makes an
 * invoiced quote convertible again.
 */
export async function cambiarEstadoCotizacion(ctx: Contexto, id: number, estado: EstadoCotizacion): Promise<void> {
  await comando(ctx, 'cotizaciones', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (estado === 'facturada' || !(estado in TONO_ESTADO_COTIZACION)) throw new Error(ESTADO_NO_VALIDO);
    const [q] = await tx.select<{ numero: string; factura_id: number | null }>(
      'SELECT numero, factura_id FROM cotizacion WHERE id = $1 AND empresa_id = $2',
      [id, empresaId],
    );
    if (!q) throw new Error(COTIZACION_NO_ENCONTRADA);
    if (q.factura_id != null) throw new Error(mensajeYaFacturada(q.numero));
    await tx.execute('UPDATE cotizacion SET estado = $2, updated_at = CURRENT_TIMESTAMP WHERE id = $1', [id, estado]);
  });
}

/** Deletes a quote and its lines; an invoice made from it stays as it is. */
export async function eliminarCotizacion(ctx: Contexto, id: number): Promise<void> {
  await comando(ctx, 'cotizaciones', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const { rowsAffected } = await tx.execute('DELETE FROM cotizacion WHERE id = $1 AND empresa_id = $2', [id, empresaId]);
    if (rowsAffected === 0) throw new Error(COTIZACION_NO_ENCONTRADA);
  });
}

/**
 * Writes the invoice of a quote: number, invoice, lines, stock of the inventoried products that
 * still exist (it may go below zero), their exit movements, and the claim of the quote, a
 * conditional update that must change exactly one row. Everything runs on `tx`, so a quote
 * claimed by another conversion, or any failure, leaves neither invoice nor number nor claim.
 */
async function escribirConversion(
  tx: DbHandle,
  empresaId: number,
  id: number,
  opciones: OpcionesConversion,
): Promise<{ facturaId: number; numero: string }> {
  const q = await obtenerCotizacion(tx, empresaId, id);
  if (!q) throw new Error(COTIZACION_NO_ENCONTRADA);
  if (q.factura_id != null) throw new Error(mensajeYaFacturada(q.numero));
  if (q.items.length === 0) throw new Error(COTIZACION_SIN_LINEAS);
  const { numero, consecutivo, resolucion } = await reservarNumeroFactura(tx);
  const { lastInsertId } = await tx.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, descuento_total,
                          impuestos_total, total, notas, estado_dian, empresa_id)
     VALUES ($1, $2, $3, datetime('now'), $4, $5, $6, $7, $8, $9, $10, $11, 'pendiente', $12)`,
    [
      numero,
      resolucion.prefijo,
      consecutivo,
      q.cliente_id,
      opciones.forma_pago ?? 'contado',
      opciones.medio_pago ?? 'efectivo',
      q.subtotal,
      q.descuento_total,
      q.impuestos_total,
      q.total,
      q.notas,
      empresaId,
    ],
  );
  const facturaId = Number(lastInsertId);
  await insertarPagos(
    tx,
    facturaId,
    pagosDeContado(opciones.forma_pago ?? 'contado', opciones.medio_pago ?? 'efectivo', Number(q.total)),
    `Venta ${numero}`,
  );
  const nota = `Venta factura ${numero} (cotización ${q.numero})`;
  for (const l of q.items) {
    await tx.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa,
                                 iva_valor, subtotal, total)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
      [
        facturaId,
        l.producto_id,
        l.descripcion,
        l.cantidad,
        l.precio_unitario,
        l.descuento_pct,
        l.iva_tarifa,
        l.iva_valor,
        l.subtotal,
        l.total,
      ],
    );
    if (l.producto_id == null) continue;
    const { rowsAffected } = await tx.execute(
      `UPDATE producto SET stock = stock - $2, updated_at = CURRENT_TIMESTAMP, ${productoVuelveALaNube()}
        WHERE id = $1 AND inventariable != 0`,
      [l.producto_id, l.cantidad],
    );
    if (rowsAffected === 0) continue;
    await tx.execute(
      `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas)
       VALUES ($1, 'salida', $2, 0, 'factura', $3, $4)`,
      [l.producto_id, l.cantidad, facturaId, nota],
    );
  }
  const { rowsAffected } = await tx.execute(
    `UPDATE cotizacion SET estado = 'facturada', factura_id = $2, updated_at = CURRENT_TIMESTAMP
      WHERE id = $1 AND factura_id IS NULL`,
    [id, facturaId],
  );
  if (rowsAffected !== 1) throw new Error(mensajeYaFacturada(q.numero));
  return { facturaId, numero };
}

/**
 * Converts a quote into a sales invoice (contado and efectivo unless told otherwise) and then
 * starts its DIAN emission, answering without waiting for the provider: the outcome comes with
 * the result, or later through it. Converting needs the quotes permission and, since it sells,
 * the sales one. Failures before the commit raise with the text to show; once the invoice exists
 * an emission that fails, even by raising, is reported in the result, so the user is never led to
 * convert again.
 */
export async function convertirCotizacionEnFactura(
  ctx: Contexto,
  id: number,
  invocar: Invocar | null,
  opciones: OpcionesConversion = {},
): Promise<ResultadoConversion> {
  exigirEscritura(ctx, 'cotizaciones');
  const actor = exigirEscritura(ctx, 'vender');
  const empresaId = exigirEmpresa(ctx);
  const { facturaId, numero } = await comando(ctx, 'cotizaciones', (tx) => escribirConversion(tx, empresaId, id, opciones));
  const emision = await lanzarEmisionDian(await ctx.datos.db(), facturaId, { invocar, usuarioId: actor.id });
  return { facturaId, numero, emision };
}
