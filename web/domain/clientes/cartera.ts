// Receivables: the active company's credit invoices not yet paid in full, aged into five buckets,
// with instalments recorded as payments and a WhatsApp reminder. The payables reuse the day
// count, the buckets and the summary.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { diaDeTexto, diaDeTextoSql, diaLocal, diasEntre } from '../tiempo';
import { enlaceWhatsApp, numeroWhatsApp } from './whatsapp';
import { formatCOP, num, redondearCentavos, textoONulo } from '../valores';

const k = claves('clientes');

/** Query keys of the receivables; invalidating `cartera` refreshes the list after a sale. */
export const clavesCartera = {
  lista: (empresaId: number | null) => k(empresaId, 'cartera'),
  resumen: (empresaId: number | null) => k(empresaId, 'cartera-aging'),
  empresaNombre: (empresaId: number | null) => k(empresaId, 'empresa-nombre'),
};

/** Invoice states whose balance is still owed ('borrador' and 'anulada' never are). */
export const ESTADOS_EN_CARTERA = ['aceptada', 'pendiente', 'rechazada'] as const;

export const MEDIOS_ABONO = ['efectivo', 'transferencia', 'nequi', 'daviplata', 'tarjeta', 'cheque'] as const;
export type MedioAbono = (typeof MEDIOS_ABONO)[number];

export type Bucket = 'corriente' | 'd1_30' | 'd31_60' | 'd61_90' | 'mas90';
export const BUCKETS: readonly Bucket[] = ['corriente', 'd1_30', 'd31_60', 'd61_90', 'mas90'];

export type TonoBucket = 'brand' | 'info' | 'warn' | 'danger';
export const BUCKET_INFO: Readonly<Record<Bucket, { label: string; tono: TonoBucket }>> = {
  corriente: { label: 'Al día', tono: 'brand' },
  d1_30: { label: '1–30 días', tono: 'info' },
  d31_60: { label: '31–60 días', tono: 'warn' },
  d61_90: { label: '61–90 días', tono: 'warn' },
  mas90: { label: '+90 días', tono: 'danger' },
};

/** A balance at or below this is considered paid. */
export const MARGEN_SALDO = 0.5;

export interface FilaCartera {
  factura_id: number;
  numero: string;
  fecha: string;
  fecha_vencimiento: string | null;
  cliente_id: number | null;
  cliente: string | null;
  cliente_telefono: string | null;
  total: number;
  pagado: number;
  saldo: number;
  dias_vencido: number;
  bucket: Bucket;
}

export interface ResumenVencimientos {
  corriente: number;
  d1_30: number;
  d31_60: number;
  d61_90: number;
  mas90: number;
  total: number;
}

export interface ResumenCartera extends ResumenVencimientos {
  /** Distinct customers among the open invoices (all invoices without one count as one). */
  clientes: number;
}

export interface NuevoAbono {
  medio: string;
  monto: number;
  referencia?: string | null;
  notas?: string | null;
}

export const ABONO_NO_POSITIVO = 'El abono debe ser mayor a cero';
export const ABONO_SUPERA_SALDO = 'El abono supera el saldo pendiente.';
export const FACTURA_SIN_SALDO = 'Esta factura no tiene saldo pendiente en cartera.';

// ---------------------------------------------------------------------------------------------
// Rules

/**
 * The shop's day a document falls due: its due date, or without one its own date. A typed due date
 * is that calendar day; a stored time counts on its local day (a sale on credit stores its own
 * instant plus the credit days, so it falls due on its own day plus those days). Null when the text
 * is no date; an unreadable due date does not fall back to the document date.
 */
export function diaVencimiento(vencimiento: string | null | undefined, fecha: string | null | undefined): string | null {
  return diaDeTexto(vencimiento != null && vencimiento !== '' ? vencimiento : fecha);
}

/** `diaVencimiento` of two columns, in SQL. The columns are named by the code, never by outside input. */
export function diaVencimientoSql(vencimiento: string, fecha: string): string {
  return diaDeTextoSql(`COALESCE(NULLIF(${vencimiento}, ''), ${fecha})`);
}

/**
 * Whole days of the shop's calendar from the day a document falls due to today; negative before
 * it. A document is overdue from the day after it falls due (1 day), evening included, on every
 * screen and alert alike. A text that is no date counts 0.
 */
export function diasVencido(
  vencimiento: string | null | undefined,
  fecha: string | null | undefined,
  ahora: Date = new Date(),
): number {
  const dia = diaVencimiento(vencimiento, fecha);
  return dia ? diasEntre(dia, diaLocal(ahora)) : 0;
}

/** A balance as the lists keep it, in SQL: to cents, so a leftover at or below the margin is paid. */
export function saldoSql(total: string, pagado: string): string {
  return `round(${total} - ${pagado}, 2)`;
}

/** How many open documents are overdue and what they still owe; the alerts read it. */
export interface Vencidos {
  n: number;
  saldo: number;
}

export function bucketVencimiento(dias: number): Bucket {
  if (dias <= 0) return 'corriente';
  if (dias <= 30) return 'd1_30';
  if (dias <= 60) return 'd31_60';
  if (dias <= 90) return 'd61_90';
  return 'mas90';
}

/** The fields every open document shares, receivable or payable. */
export interface Vencible {
  fecha: string;
  fecha_vencimiento: string | null;
  total: number;
  pagado: number;
}

export interface ConVencimiento {
  saldo: number;
  dias_vencido: number;
  bucket: Bucket;
}

/**
 * Adds balance, days and bucket, keeps what is still owed beyond the margin and sorts the most
 * overdue first; the input's order (by date) holds among equal days.
 */
export function abiertosPorVencimiento<T extends Vencible>(filas: readonly T[], ahora: Date = new Date()): (T & ConVencimiento)[] {
  return filas
    .map((f) => {
      const total = Number(f.total);
      const pagado = Number(f.pagado);
      const d = diasVencido(f.fecha_vencimiento, f.fecha, ahora);
      return { ...f, total, pagado, saldo: redondearCentavos(total - pagado), dias_vencido: Math.max(0, d), bucket: bucketVencimiento(d) };
    })
    .filter((f) => f.saldo > MARGEN_SALDO)
    .map((f, i) => ({ f, i }))
    .sort((a, b) => b.f.dias_vencido - a.f.dias_vencido || a.i - b.i)
    .map(({ f }) => f);
}

/** The five bucket sums and their total. */
export function sumarVencimientos(filas: readonly ConVencimiento[]): ResumenVencimientos {
  const r: ResumenVencimientos = { corriente: 0, d1_30: 0, d31_60: 0, d61_90: 0, mas90: 0, total: 0 };
  for (const f of filas) {
    r[f.bucket] += f.saldo;
    r.total += f.saldo;
  }
  return r;
}

export function resumenDeCartera(filas: readonly FilaCartera[]): ResumenCartera {
  return { ...sumarVencimientos(filas), clientes: new Set(filas.map((f) => f.cliente_id)).size };
}

/** Whether an amount typed for a balance may be recorded: above 0 and at most the balance plus the margin. */
export function montoValido(monto: number, saldo: number): boolean {
  return Number.isFinite(monto) && monto > 0 && monto <= saldo + MARGEN_SALDO;
}

/**
 * What a valid amount (`montoValido`) records against a balance: the amount in cents, but never
 * more than the balance. The margin is there for a balance shown in whole pesos and typed as shown
 * (29 999,60 shown and typed as 30 000): that settles the balance, it does not pay past it, so what
 * the documents say was paid never exceeds what they were owed.
 */
export function montoAplicable(monto: number, saldo: number): number {
  return redondearCentavos(Math.min(monto, saldo));
}

/** The reminder for one open invoice, or null when the customer has no usable phone. */
export function linkRecordatorioWhatsApp(fila: FilaCartera, empresa: string): string | null {
  const numero = numeroWhatsApp(fila.cliente_telefono);
  if (!numero) return null;
  const n = fila.dias_vencido;
  const atraso = n > 0 ? (n === 1 ? `Lleva ${n} día de vencida. ` : `Lleva ${n} días de vencida. `) : '';
  const mensaje =
    `Hola ${fila.cliente ?? ''}, te recordamos amablemente el saldo pendiente de la factura ${fila.numero} ` +
    `por ${formatCOP(fila.saldo)}. ${atraso}Cualquier duda quedamos atentos. ${empresa}`;
  return enlaceWhatsApp(numero, mensaje);
}

// ---------------------------------------------------------------------------------------------
// Repository

const ESTADOS_SQL = ESTADOS_EN_CARTERA.map((e) => `'${e}'`).join(', ');

const PAGADO_SQL = 'COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0)';

export async function listarCartera(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<FilaCartera[]> {
  const filas = await h.select<Omit<FilaCartera, 'saldo' | 'dias_vencido' | 'bucket'>>(
    `SELECT f.id AS factura_id, f.numero, f.fecha, f.fecha_vencimiento, f.cliente_id,
            c.nombre AS cliente, c.telefono AS cliente_telefono, f.total, ${PAGADO_SQL} AS pagado
       FROM factura f
       LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.empresa_id = $1 AND f.forma_pago = 'credito' AND f.estado_dian IN (${ESTADOS_SQL})
      ORDER BY f.fecha ASC, f.id ASC`,
    [empresaId],
  );
  return abiertosPorVencimiento(filas, ahora);
}

/**
 * The open invoices overdue today, counted as `listarCartera` ages them (due before the shop's
 * today, more than the margin still owed), without reading every row.
 */
export async function carteraVencida(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<Vencidos> {
  const [fila] = await h.select<{ n: number; saldo: number }>(
    `SELECT COUNT(*) AS n, COALESCE(SUM(saldo), 0) AS saldo FROM (
       SELECT ${saldoSql('f.total', PAGADO_SQL)} AS saldo
         FROM factura f
        WHERE f.empresa_id = $1 AND f.forma_pago = 'credito' AND f.estado_dian IN (${ESTADOS_SQL})
          AND ${diaVencimientoSql('f.fecha_vencimiento', 'f.fecha')} < $2
     ) WHERE saldo > $3`,
    [empresaId, diaLocal(ahora), MARGEN_SALDO],
  );
  return { n: num(fila?.n), saldo: num(fila?.saldo) };
}

export async function resumenCartera(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ResumenCartera> {
  return resumenDeCartera(await listarCartera(h, empresaId, ahora));
}

/** The name a reminder is signed with: the trade name, else the legal name, else "". */
export async function nombreEmpresa(h: DbHandle, empresaId: number): Promise<string> {
  const [fila] = await h.select<{ nombre_comercial: string | null; razon_social: string | null }>(
    'SELECT nombre_comercial, razon_social FROM empresa WHERE id = $1',
    [empresaId],
  );
  return fila?.nombre_comercial ?? fila?.razon_social ?? '';
}

/** What is still owed on a credit invoice of the company in a counted state; null when none is. */
export async function saldoDeFactura(h: DbHandle, empresaId: number, facturaId: number): Promise<number | null> {
  const [fila] = await h.select<{ total: number; pagado: number }>(
    `SELECT f.total, ${PAGADO_SQL} AS pagado
       FROM factura f
      WHERE f.id = $1 AND f.empresa_id = $2 AND f.forma_pago = 'credito' AND f.estado_dian IN (${ESTADOS_SQL})`,
    [facturaId, empresaId],
  );
  return fila ? redondearCentavos(Number(fila.total) - Number(fila.pagado)) : null;
}

// ---------------------------------------------------------------------------------------------
// Commands and queries

/**
 * Records an instalment and gives the amount recorded (never more than the balance). The balance
 * is read in the same transaction as the insert, so two payments made at once cannot together pass it.
 */
export async function registrarAbono(ctx: Contexto, facturaId: number, abono: NuevoAbono): Promise<number> {
  return comando(ctx, 'cartera', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (!(abono.monto > 0) || !Number.isFinite(abono.monto)) throw new Error(ABONO_NO_POSITIVO);
    const saldo = await saldoDeFactura(tx, empresaId, facturaId);
    if (saldo === null || saldo <= MARGEN_SALDO) throw new Error(FACTURA_SIN_SALDO);
    if (!montoValido(abono.monto, saldo)) throw new Error(ABONO_SUPERA_SALDO);
    const monto = montoAplicable(abono.monto, saldo);
    await tx.execute(
      `INSERT INTO pago (factura_id, fecha, medio, monto, referencia, notas)
       VALUES ($1, datetime('now'), $2, $3, $4, $5)`,
      [facturaId, abono.medio, monto, textoONulo(abono.referencia), textoONulo(abono.notas)],
    );
    return monto;
  });
}

export const consultarCartera = (ctx: Contexto, ahora?: Date) =>
  consulta(ctx, 'cartera', (h) => listarCartera(h, exigirEmpresa(ctx), ahora));

export const consultarResumenCartera = (ctx: Contexto, ahora?: Date) =>
  consulta(ctx, 'cartera', (h) => resumenCartera(h, exigirEmpresa(ctx), ahora));

export const consultarNombreEmpresa = (ctx: Contexto) =>
  consulta(ctx, 'cartera', (h) => nombreEmpresa(h, exigirEmpresa(ctx)));
