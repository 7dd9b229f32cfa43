// Recurring invoices: templates of what a business bills again and again (rent, plans,
// maintenance) with a customer, a frequency, the date of the next invoice and their lines. Nothing
// generates by itself: due templates are flagged and counted, and each generation writes one
// invoice and moves the template one period on. The invoice, its lines, its number and the move of
// the date commit together; the invoice goes to the DIAN after the commit.
//
// "Today" here is the UTC date as text year-month-day: the editor's first date, the due flag, the
// due count and the day of the last generation all use it.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { diaLocal, hoy } from '../tiempo';
import { lanzarEmisionDian, type FacturaLanzada } from './cola-dian';
import { listarClientesCotizables, listarProductosCotizables } from './cotizaciones';
import type { Invocar } from './factus';
import { insertarPagos, pagosDeContado } from './reparto-pago';
import { reservarNumeroFactura } from './resolucion';
import { redondearCentavos } from '../valores';

const k = claves('ventas');

/** Query keys of the recurring-invoices page; the lookups load only while the editor is open. */
export const clavesRecurrentes = {
  lista: (empresaId: number | null) => k(empresaId, 'recurrentes'),
  productos: (empresaId: number | null) => k(empresaId, 'productos-rec'),
  clientes: (empresaId: number | null) => k(empresaId, 'clientes-rec'),
};

export type Frecuencia = 'semanal' | 'quincenal' | 'mensual' | 'bimestral' | 'anual';

/** The frequencies in the editor's order, with their labels. */
export const ETIQUETAS_FRECUENCIA: Readonly<Record<Frecuencia, string>> = {
  semanal: 'Semanal',
  quincenal: 'Quincenal',
  mensual: 'Mensual',
  bimestral: 'Bimestral',
  anual: 'Anual',
};

export const FRECUENCIAS = Object.keys(ETIQUETAS_FRECUENCIA) as Frecuencia[];

/** What one generation adds: days or months. */
const PERIODO: Readonly<Record<Frecuencia, { dias: number; meses: number }>> = {
  semanal: { dias: 7, meses: 0 },
  quincenal: { dias: 15, meses: 0 },
  mensual: { dias: 0, meses: 1 },
  bimestral: { dias: 0, meses: 2 },
  anual: { dias: 0, meses: 12 },
};

export interface ItemRecurrente {
  producto_id: number | null;
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  iva_tarifa: number;
}

export interface NuevaRecurrente {
  nombre: string;
  cliente_id: number | null;
  frecuencia: Frecuencia;
  /** The first date, year-month-day. */
  proximo: string;
  medio_pago?: string;
  forma_pago?: 'contado' | 'credito';
  items: readonly ItemRecurrente[];
}

export interface FilaRecurrente {
  id: number;
  nombre: string;
  cliente_id: number | null;
  cliente: string | null;
  frecuencia: Frecuencia;
  proximo: string;
  medio_pago: string;
  forma_pago: string;
  activa: number;
  ultima_generada: string | null;
  /** VAT included, without discount, unrounded. */
  total: number;
}

export interface LineaGenerada extends ItemRecurrente {
  subtotal: number;
  iva_valor: number;
  total: number;
}

export type ResultadoGeneracion = FacturaLanzada;

export const FALTA_NOMBRE = 'Falta el nombre';
export const FALTAN_LINEAS = 'Agregá al menos una línea';
export const FALTA_FECHA = 'Falta la primera fecha';
export const FECHA_NO_VALIDA = 'La primera fecha no es válida';
export const FRECUENCIA_NO_VALIDA = 'Elegí una frecuencia de la lista';
export const PLANTILLA_NO_ENCONTRADA = 'Plantilla no encontrada';
export const PLANTILLA_SIN_LINEAS = 'La plantilla no tiene líneas';
export const PLANTILLA_SIN_FECHA =
  'La plantilla no tiene próxima fecha, así que no se puede generar. Eliminala y creala de nuevo con su fecha.';
export const PLANTILLA_YA_GENERADA =
  'Esta plantilla ya se generó mientras tanto (su próxima fecha cambió). Revisá Facturas antes de generarla otra vez.';

// ---------------------------------------------------------------------------------------------
// Rules

const FECHA = /^(\d{4})-(\d{2})-(\d{2})$/;

function partes(fecha: string): [number, number, number] | null {
  const m = FECHA.exec(fecha);
  if (!m) return null;
  const [a, mes, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const t = new Date(0);
  t.setUTCFullYear(a, mes - 1, d);
  return t.getUTCFullYear() === a && t.getUTCMonth() === mes - 1 && t.getUTCDate() === d ? [a, mes, d] : null;
}

/** True for a real calendar date written year-month-day. */
export function esFechaValida(fecha: string | null | undefined): boolean {
  return fecha != null && partes(fecha) !== null;
}

const dos = (n: number) => String(n).padStart(2, '0');

/**
 * The date one period after `fecha`, as calendar dates with no time zone. Months keep the day and
 * let the days a short month lacks run on into the next one (31 January + 1 month = 3 March, 2
 * March in a leap year); 29 February + 1 year = 1 March. The day that ran over is not restored.
 */
export function siguienteFechaRecurrente(fecha: string, frecuencia: Frecuencia): string {
  const p = partes(fecha);
  const periodo = PERIODO[frecuencia];
  if (!p || !periodo) throw new Error(`Fecha o frecuencia no válida: ${fecha} ${frecuencia}`);
  const [a, m, d] = p;
  const t = new Date(0);
  // Date arithmetic in UTC carries overflowing days and months over exactly as wanted.
  t.setUTCFullYear(a, m - 1 + periodo.meses, d + periodo.dias);
  return `${String(t.getUTCFullYear()).padStart(4, '0')}-${dos(t.getUTCMonth() + 1)}-${dos(t.getUTCDate())}`;
}

/**
 * Due: active, with a next date on or before today (text order is date order). A template without
 * a date cannot be generated, so it is never due.
 */
export function esRecurrenteVencida(r: Pick<FilaRecurrente, 'activa' | 'proximo'>, hoy: string): boolean {
  return Number(r.activa) === 1 && r.proximo !== '' && r.proximo <= hoy;
}

/**
 * The invoice figures of a template's lines: each line's subtotal, VAT and total in cents; the
 * document's sums accumulated unrounded in line order and then brought to cents.
 */
export function calcularFacturaRecurrente(items: readonly ItemRecurrente[]): {
  lineas: LineaGenerada[];
  subtotal: number;
  impuestos_total: number;
  total: number;
} {
  let subtotal = 0;
  let impuestos = 0;
  const lineas = items.map((i) => {
    const sub = redondearCentavos(Number(i.cantidad) * Number(i.precio_unitario));
    const iva = redondearCentavos((sub * Number(i.iva_tarifa)) / 100);
    subtotal += sub;
    impuestos += iva;
    return { ...i, subtotal: sub, iva_valor: iva, total: redondearCentavos(sub + iva) };
  });
  return {
    lineas,
    subtotal: redondearCentavos(subtotal),
    impuestos_total: redondearCentavos(impuestos),
    total: redondearCentavos(subtotal + impuestos),
  };
}

// ---------------------------------------------------------------------------------------------
// Repository and queries

/** The company's templates, active first, then by next date; totals summed by the database. */
export async function listarRecurrentes(h: DbHandle, empresaId: number): Promise<FilaRecurrente[]> {
  return h.select<FilaRecurrente>(
    `SELECT r.id, r.nombre, r.cliente_id, c.nombre AS cliente, r.frecuencia, r.proximo, r.medio_pago, r.forma_pago,
            r.activa, r.ultima_generada,
            COALESCE((SELECT SUM(i.cantidad * i.precio_unitario * (1 + i.iva_tarifa / 100.0))
                        FROM factura_recurrente_item i WHERE i.recurrente_id = r.id), 0) AS total
       FROM factura_recurrente r LEFT JOIN cliente c ON c.id = r.cliente_id
      WHERE r.empresa_id = $1
      ORDER BY r.activa DESC, r.proximo ASC, r.id ASC`,
    [empresaId],
  );
}

/** How many of the company's templates are due on the shop's today; the dashboard's alerts show it. */
export async function contarRecurrentesVencidas(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<number> {
  const [fila] = await h.select<{ n: number }>(
    `SELECT COUNT(*) AS n FROM factura_recurrente
      WHERE empresa_id = $1 AND activa = 1 AND proximo != '' AND proximo <= $2`,
    [empresaId, diaLocal(ahora)],
  );
  return Number(fila?.n ?? 0);
}

/** The page's reads, checked against the sales permission and scoped to the active company. */
export const consultasRecurrentes = {
  lista: (ctx: Contexto) => consulta(ctx, 'vender', (h) => listarRecurrentes(h, exigirEmpresa(ctx))),
  productos: (ctx: Contexto) => consulta(ctx, 'vender', (h) => listarProductosCotizables(h, exigirEmpresa(ctx))),
  clientes: (ctx: Contexto) => consulta(ctx, 'vender', (h) => listarClientesCotizables(h, exigirEmpresa(ctx))),
};

// ---------------------------------------------------------------------------------------------
// Commands

/** Stores an active template with its lines, in their order, and gives its id. */
export async function crearRecurrente(ctx: Contexto, nueva: NuevaRecurrente): Promise<number> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const nombre = nueva.nombre.trim();
    if (nombre === '') throw new Error(FALTA_NOMBRE);
    if (nueva.items.length === 0) throw new Error(FALTAN_LINEAS);
    if (!nueva.proximo || nueva.proximo.trim() === '') throw new Error(FALTA_FECHA);
    if (!esFechaValida(nueva.proximo)) throw new Error(FECHA_NO_VALIDA);
    if (!FRECUENCIAS.includes(nueva.frecuencia)) throw new Error(FRECUENCIA_NO_VALIDA);
    const { lastInsertId } = await tx.execute(
      `INSERT INTO factura_recurrente (empresa_id, nombre, cliente_id, frecuencia, proximo, medio_pago, forma_pago, activa)
       VALUES ($1, $2, $3, $4, $5, $6, $7, 1)`,
      [
        empresaId,
        nombre,
        nueva.cliente_id,
        nueva.frecuencia,
        nueva.proximo,
        nueva.medio_pago ?? 'transferencia',
        nueva.forma_pago ?? 'contado',
      ],
    );
    const id = Number(lastInsertId);
    for (const i of nueva.items) {
      await tx.execute(
        `INSERT INTO factura_recurrente_item (recurrente_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa)
         VALUES ($1, $2, $3, $4, $5, $6)`,
        [id, i.producto_id, i.descripcion, i.cantidad, i.precio_unitario, i.iva_tarifa],
      );
    }
    return id;
  });
}

/** Pauses (false) or activates (true) a template of the company. */
export async function setRecurrenteActiva(ctx: Contexto, id: number, activa: boolean): Promise<void> {
  await comando(ctx, 'vender', async (tx) => {
    const { rowsAffected } = await tx.execute(
      'UPDATE factura_recurrente SET activa = $3 WHERE id = $1 AND empresa_id = $2',
      [id, exigirEmpresa(ctx), activa ? 1 : 0],
    );
    if (rowsAffected === 0) throw new Error(PLANTILLA_NO_ENCONTRADA);
  });
}

/** Deletes a template and its lines; invoices already generated stay. */
export async function eliminarRecurrente(ctx: Contexto, id: number): Promise<void> {
  await comando(ctx, 'vender', async (tx) => {
    const { rowsAffected } = await tx.execute('DELETE FROM factura_recurrente WHERE id = $1 AND empresa_id = $2', [
      id,
      exigirEmpresa(ctx),
    ]);
    if (rowsAffected === 0) throw new Error(PLANTILLA_NO_ENCONTRADA);
  });
}

interface Plantilla {
  id: number;
  nombre: string;
  cliente_id: number | null;
  frecuencia: Frecuencia;
  proximo: string;
  medio_pago: string;
  forma_pago: string;
}

async function leerPlantilla(h: DbHandle, empresaId: number, id: number): Promise<Plantilla | null> {
  const [p] = await h.select<Plantilla>(
    `SELECT id, nombre, cliente_id, frecuencia, proximo, medio_pago, forma_pago
       FROM factura_recurrente WHERE id = $1 AND empresa_id = $2`,
    [id, empresaId],
  );
  return p ?? null;
}

/**
 * Writes the invoice of one generation. The move of `proximo` is a conditional update on the
 * date the generation started from: when another generation moved it meanwhile, nothing is
 * written. The number is reserved on `tx` too, so a failure leaves no gap and no partial invoice.
 */
async function escribirGeneracion(
  tx: DbHandle,
  empresaId: number,
  id: number,
  proximoVisto: string | null,
): Promise<{ facturaId: number; numero: string }> {
  const p = await leerPlantilla(tx, empresaId, id);
  if (!p) throw new Error(PLANTILLA_NO_ENCONTRADA);
  const items = await tx.select<ItemRecurrente>(
    `SELECT producto_id, descripcion, cantidad, precio_unitario, iva_tarifa
       FROM factura_recurrente_item WHERE recurrente_id = $1 ORDER BY id`,
    [id],
  );
  if (items.length === 0) throw new Error(PLANTILLA_SIN_LINEAS);
  if (!esFechaValida(p.proximo)) throw new Error(PLANTILLA_SIN_FECHA);
  if (proximoVisto != null && proximoVisto !== p.proximo) throw new Error(PLANTILLA_YA_GENERADA);
  const movida = await tx.execute(
    `UPDATE factura_recurrente SET proximo = $2, ultima_generada = $4
      WHERE id = $1 AND proximo = $3`,
    [id, siguienteFechaRecurrente(p.proximo, p.frecuencia), p.proximo, hoy()],
  );
  if (movida.rowsAffected !== 1) throw new Error(PLANTILLA_YA_GENERADA);

  const { numero, consecutivo, resolucion } = await reservarNumeroFactura(tx);
  const f = calcularFacturaRecurrente(items);
  const { lastInsertId } = await tx.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, impuestos_total,
                          total, notas, estado_dian, empresa_id)
     VALUES ($1, $2, $3, datetime('now'), $4, $5, $6, $7, $8, $9, $10, 'pendiente', $11)`,
    [
      numero,
      resolucion.prefijo,
      consecutivo,
      p.cliente_id,
      p.forma_pago,
      p.medio_pago,
      f.subtotal,
      f.impuestos_total,
      f.total,
      `Recurrente: ${p.nombre}`,
      empresaId,
    ],
  );
  const facturaId = Number(lastInsertId);
  await insertarPagos(tx, facturaId, pagosDeContado(p.forma_pago, p.medio_pago, f.total), `Venta ${numero}`);
  for (const l of f.lineas) {
    await tx.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor,
                                 subtotal, total)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
      [facturaId, l.producto_id, l.descripcion, l.cantidad, l.precio_unitario, l.iva_tarifa, l.iva_valor, l.subtotal, l.total],
    );
  }
  return { facturaId, numero };
}

/**
 * Generates one invoice from a template and then starts its DIAN emission, answering without
 * waiting for the provider: the outcome comes with the result, or later through it. `proximoVisto` is the next date the user was shown; without it, the
 * date stored when the call starts. Either way, two generations started from the same date write
 * one invoice and move the date once; the other stops with a clear text. Failures before the
 * commit raise; once the invoice exists a failed emission is reported in the result.
 */
export async function generarFacturaRecurrente(
  ctx: Contexto,
  id: number,
  invocar: Invocar | null,
  proximoVisto?: string,
): Promise<ResultadoGeneracion> {
  const actor = exigirEscritura(ctx, 'vender');
  const empresaId = exigirEmpresa(ctx);
  const desde = proximoVisto ?? (await leerPlantilla(await ctx.datos.db(), empresaId, id))?.proximo ?? null;
  const { facturaId, numero } = await comando(ctx, 'vender', (tx) => escribirGeneracion(tx, empresaId, id, desde));
  const emision = await lanzarEmisionDian(await ctx.datos.db(), facturaId, { invocar, usuarioId: actor.id });
  return { facturaId, numero, emision };
}
