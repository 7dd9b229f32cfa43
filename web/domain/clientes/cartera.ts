// Receivables: the active company's credit invoices not yet paid in full, aged into five buckets,
// with instalments recorded as payments and a WhatsApp reminder. The payables reuse the day
// count, the buckets and the summary.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { diaDeTexto, diaDeTextoSql, diaLocal, diasEntre } from '../tiempo';
import { enlaceWhatsApp, numeroWhatsApp } from './whatsapp';
import { formatCOP, num, redondearCentavos, textoONulo } from '../valores';

const k = claves('clientes');

/** Query keys of the receivables; invalidating `cartera` refreshes the list after a sale. */
export const clavesCartera = {
  lista: (empresaId: number | null) => k(empresaId, 'cartera'),
  /** One page of the list; invalidating `lista` refreshes every page. */
  pagina: (empresaId: number | null, pagina: number) => k(empresaId, 'cartera', pagina),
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

/** The last day count of each bucket, in order; past the last one a document is `mas90`. */
const HASTA_DIAS: readonly (readonly [Bucket, number])[] = [
  ['corriente', 0],
  ['d1_30', 30],
  ['d31_60', 60],
  ['d61_90', 90],
];

export function bucketVencimiento(dias: number): Bucket {
  return HASTA_DIAS.find(([, hasta]) => dias <= hasta)?.[0] ?? 'mas90';
}

/** `bucketVencimiento` of a day count, in SQL. */
function bucketSql(dias: string): string {
  return `CASE ${HASTA_DIAS.map(([bucket, hasta]) => `WHEN ${dias} <= ${hasta} THEN '${bucket}'`).join(' ')} ELSE 'mas90' END`;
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

/** A balance as the lists show it: what is owed and how late, from a row `abiertosSql` gives. */
export function conVencimiento<T extends Vencible>(fila: T & { dias: number }): Omit<T, 'dias'> & ConVencimiento {
  const { dias, ...resto } = fila;
  const total = Number(fila.total);
  const pagado = Number(fila.pagado);
  return {
    ...resto,
    total,
    pagado,
    saldo: redondearCentavos(total - pagado),
    dias_vencido: Math.max(0, dias),
    bucket: bucketVencimiento(dias),
  };
}

/**
 * The credit documents of `documentos` still owed beyond the margin, each with its balance `saldo`
 * and its day count `dias` (negative before it falls due, 0 for a date that is no date): the rules
 * of `diasVencido` and `saldoSql` worked out by the database, so that a page reads only the rows it
 * shows and gets its figures summed however many documents are open. `documentos` selects each
 * document's `id`, `fecha`, `fecha_vencimiento`, `total` and `pagado`, and whatever else a list shows.
 */
export function abiertosSql(documentos: ParteSql, ahora: Date): ParteSql {
  return (marca) => {
    const desde = documentos(marca);
    const dia = diaVencimientoSql('d.fecha_vencimiento', 'd.fecha');
    return `SELECT * FROM (
       SELECT d.*, ${saldoSql('d.total', 'd.pagado')} AS saldo,
              COALESCE(CAST(julianday(${marca(diaLocal(ahora))}) - julianday(${dia}) AS INTEGER), 0) AS dias
         FROM (${desde}) d
     ) WHERE saldo > ${marca(MARGEN_SALDO)}`;
  };
}

/** A page of open documents and how many there are in all. */
export interface PaginaAbiertos<T> {
  filas: T[];
  /** Open documents in all. */
  total: number;
  /** The page given: the one asked for, or the last one when fewer documents are left. */
  pagina: number;
}

/**
 * The open documents of `abiertos` in the order the lists show them, the most overdue first and by
 * date among equal days: `porPagina` at a time, or all of them without it.
 */
export async function leerAbiertos<T extends Vencible>(
  h: DbHandle,
  abiertos: ParteSql,
  { pagina = 1, porPagina }: { pagina?: number; porPagina?: number } = {},
): Promise<PaginaAbiertos<Omit<T, 'dias'> & ConVencimiento>> {
  let total: number | undefined;
  let actual = 1;
  let tramo = '';
  const { valores, marca } = valoresDeSentencia();
  const desde = abiertos(marca);
  if (porPagina !== undefined) {
    const [fila] = await h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM (${desde})`, valores);
    total = num(fila?.n);
    actual = Math.min(Math.max(1, Math.floor(pagina)), Math.max(1, Math.ceil(total / porPagina)));
    tramo = `LIMIT ${marca(porPagina)} OFFSET ${marca((actual - 1) * porPagina)}`;
  }
  const filas = await h.select<T & { dias: number }>(
    `SELECT * FROM (${desde}) ORDER BY MAX(dias, 0) DESC, fecha ASC, id ASC ${tramo}`,
    valores,
  );
  return { filas: filas.map((f) => conVencimiento<T>(f)), total: total ?? filas.length, pagina: actual };
}

/**
 * The five bucket sums and their total over the open documents of `abiertos`, and how many distinct
 * values of the column `tercero` they have (the documents without one count as one).
 */
export async function sumarAbiertos(
  h: DbHandle,
  abiertos: ParteSql,
  tercero: string,
): Promise<ResumenVencimientos & { terceros: number }> {
  const porBucket = valoresDeSentencia();
  const distintos = valoresDeSentencia();
  const [sumas, [cuenta]] = await Promise.all([
    h.select<{ bucket: Bucket; saldo: number }>(
      `SELECT ${bucketSql('dias')} AS bucket, SUM(saldo) AS saldo FROM (${abiertos(porBucket.marca)}) GROUP BY 1`,
      porBucket.valores,
    ),
    h.select<{ n: number }>(
      `SELECT COUNT(DISTINCT ${tercero}) + COALESCE(MAX(${tercero} IS NULL), 0) AS n FROM (${abiertos(distintos.marca)})`,
      distintos.valores,
    ),
  ]);
  const r: ResumenVencimientos = { corriente: 0, d1_30: 0, d31_60: 0, d61_90: 0, mas90: 0, total: 0 };
  for (const { bucket, saldo } of sumas) {
    r[bucket] = redondearCentavos(num(saldo));
    r.total = redondearCentavos(r.total + r[bucket]);
  }
  return { ...r, terceros: num(cuenta?.n) };
}

/** How many of the open documents of `abiertos` are overdue today, and what they still owe. */
export async function sumarVencidos(h: DbHandle, abiertos: ParteSql): Promise<Vencidos> {
  const { valores, marca } = valoresDeSentencia();
  const [fila] = await h.select<{ n: number; saldo: number }>(
    `SELECT COUNT(*) AS n, COALESCE(SUM(saldo), 0) AS saldo FROM (${abiertos(marca)}) WHERE dias > 0`,
    valores,
  );
  return { n: num(fila?.n), saldo: redondearCentavos(num(fila?.saldo)) };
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

/** The company's open invoices on credit, as `abiertosSql` works them out. */
function carteraSql(empresaId: number, ahora: Date): ParteSql {
  return abiertosSql(
    (marca) =>
      `SELECT f.id, f.id AS factura_id, f.numero, f.fecha, f.fecha_vencimiento, f.cliente_id,
              c.nombre AS cliente, c.telefono AS cliente_telefono, f.total, ${PAGADO_SQL} AS pagado
         FROM factura f
         LEFT JOIN cliente c ON c.id = f.cliente_id
        WHERE f.empresa_id = ${marca(empresaId)} AND f.forma_pago = 'credito' AND f.estado_dian IN (${ESTADOS_SQL})`,
    ahora,
  );
}

type FilaCarteraLeida = Omit<FilaCartera, 'saldo' | 'dias_vencido' | 'bucket'> & { id: number };

function sinId({ id: _id, ...fila }: Omit<FilaCarteraLeida, 'dias'> & ConVencimiento): FilaCartera {
  return fila;
}

/** Every open invoice of the company, the most overdue first. */
export async function listarCartera(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<FilaCartera[]> {
  return (await leerAbiertos<FilaCarteraLeida>(h, carteraSql(empresaId, ahora))).filas.map(sinId);
}

/** One page of `listarCartera`, `porPagina` invoices long, and how many invoices are open. */
export async function paginaCartera(
  h: DbHandle,
  empresaId: number,
  pagina: number,
  porPagina: number,
  ahora: Date = new Date(),
): Promise<PaginaAbiertos<FilaCartera>> {
  const leida = await leerAbiertos<FilaCarteraLeida>(h, carteraSql(empresaId, ahora), { pagina, porPagina });
  return { ...leida, filas: leida.filas.map(sinId) };
}

/**
 * The open invoices overdue today, counted as `listarCartera` ages them (due before the shop's
 * today, more than the margin still owed), without reading every row.
 */
export async function carteraVencida(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<Vencidos> {
  return sumarVencidos(h, carteraSql(empresaId, ahora));
}

export async function resumenCartera(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ResumenCartera> {
  const { terceros, ...sumas } = await sumarAbiertos(h, carteraSql(empresaId, ahora), 'cliente_id');
  return { ...sumas, clientes: terceros };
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

export const consultarPaginaCartera = (ctx: Contexto, pagina: number, porPagina: number, ahora?: Date) =>
  consulta(ctx, 'cartera', (h) => paginaCartera(h, exigirEmpresa(ctx), pagina, porPagina, ahora));

export const consultarResumenCartera = (ctx: Contexto, ahora?: Date) =>
  consulta(ctx, 'cartera', (h) => resumenCartera(h, exigirEmpresa(ctx), ahora));

export const consultarNombreEmpresa = (ctx: Contexto) =>
  consulta(ctx, 'cartera', (h) => nombreEmpresa(h, exigirEmpresa(ctx)));
