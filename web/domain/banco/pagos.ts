// Outside evidence of a customer's payment turned into `pago` rows: payments a gateway confirmed
// (rows of `pago_entrante`, reconciled against the invoice named in their reference), and
// payment receipts and bank alert mails read as text and checked against each other.
import type { DbHandle } from '../../lib/db/types';
import { auditLog } from '../identidad/audit';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { numeroConMarcas, type MovimientoBanco } from './extracto';
import { diaLocal, diasEntre } from '../tiempo';
import { formatCOP, redondearCentavos } from '../valores';

export interface EntrantePendiente {
  id: number;
  referencia: string;
  estado: string;
  monto: number;
  transaccion_id: string;
  medio: string | null;
  conciliado: number;
}

export interface FacturaConSaldo {
  id: number;
  numero: string;
  total: number;
  saldo: number;
}

export type MotivoSinDestino = 'factura_no_encontrada' | 'factura_ya_saldada' | 'monto_no_coincide';

export interface ClasificacionEntrantes {
  /**
   * `monto` is what applies to the invoice (never more than its balance); `excedente` is what the
   * customer paid beyond it, owed back to them (0 when none).
   */
  aplicables: { entrante: EntrantePendiente; factura: FacturaConSaldo; monto: number; excedente: number }[];
  sinDestino: { entrante: EntrantePendiente; motivo: MotivoSinDestino }[];
  ignorados: EntrantePendiente[];
}

export interface ResultadoConciliacion {
  aplicados: number;
  total_cobrado: number;
  sin_destino: number;
  ignorados: number;
  /** What the applied payments brought beyond their invoices' balances, to give back. */
  excedente_total: number;
  excedentes: ExcedentePasarela[];
}

/** A gateway payment that brought more than its invoice owed: what was received, applied and is owed back. */
export interface ExcedentePasarela {
  referencia: string;
  transaccion_id: string;
  factura: string;
  recibido: number;
  aplicado: number;
  excedente: number;
}

export type EstadoPasarela = 'aprobado' | 'rechazado' | 'anulado' | 'error' | 'pendiente';

export interface EvidenciaPago {
  fuente: 'ocr' | 'correo';
  origen: 'nequi' | 'bancolombia' | 'daviplata' | 'desconocido';
  sentido: 'recibido' | 'enviado' | 'desconocido';
  monto: number | null;
  fecha: string | null;
  referencia: string | null;
  contraparte: string | null;
  verificado: boolean;
  texto_origen: string;
}

export interface ResultadoVerificacion {
  verificado: boolean;
  confirmacion: EvidenciaPago | null;
  motivo: 'ok' | 'sin_coincidencia' | 'reclamo_invalido';
}

export const MESES_ES: Readonly<Record<string, string>> = {
  enero: '01',
  febrero: '02',
  marzo: '03',
  abril: '04',
  mayo: '05',
  junio: '06',
  julio: '07',
  agosto: '08',
  septiembre: '09',
  setiembre: '09',
  octubre: '10',
  noviembre: '11',
  diciembre: '12',
};

// ---------------------------------------------------------------------------------------------
// Money received beyond what is owed

/**
 * What a payment brought beyond the balance it settled, owed back to the customer: 0 below a peso,
 * the difference that reads as the same amount when an amount is matched.
 */
export function excedenteDe(recibido: number, aplicado: number): number {
  const excedente = redondearCentavos(recibido - aplicado);
  return excedente >= 1 ? excedente : 0;
}

/** The words that keep an excess in sight: "excedente por devolver $ 5.000". */
export function textoExcedente(excedente: number): string {
  return `excedente por devolver ${formatCOP(excedente)}`;
}

/** A payment's note, with the excess it brought when there is one. */
function notaConExcedente(nota: string, excedente: number): string {
  return excedente > 0 ? `${nota} · ${textoExcedente(excedente)}` : nota;
}

// ---------------------------------------------------------------------------------------------
// Gateway payments

export function estadoPasarela(estado: string): EstadoPasarela {
  switch (estado) {
    case 'APPROVED':
      return 'aprobado';
    case 'DECLINED':
      return 'rechazado';
    case 'VOIDED':
      return 'anulado';
    case 'ERROR':
      return 'error';
    default:
      return 'pendiente';
  }
}

/** The invoice id of a reference "QELO-{id}-…", or null. */
export function facturaDeReferencia(referencia: string): number | null {
  const m = /^QELO-(\d+)-/.exec(referencia);
  if (!m) return null;
  const id = Number(m[1]);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

/**
 * Which rows apply to which invoice. The balance of an invoice goes down as rows of the same run
 * apply to it, so a second approved row for an invoice already settled is not applied twice.
 */
export function clasificarEntrantes(
  filas: readonly EntrantePendiente[],
  facturas: readonly FacturaConSaldo[],
): ClasificacionEntrantes {
  const saldos = new Map(facturas.map((f) => [f.id, { factura: f, saldo: f.saldo }]));
  const r: ClasificacionEntrantes = { aplicables: [], sinDestino: [], ignorados: [] };
  for (const fila of filas) {
    if (Number(fila.conciliado) === 1) continue;
    if (estadoPasarela(fila.estado) !== 'aprobado') {
      r.ignorados.push(fila);
      continue;
    }
    const id = facturaDeReferencia(fila.referencia);
    const destino = id == null ? undefined : saldos.get(id);
    if (!destino) {
      r.sinDestino.push({ entrante: fila, motivo: 'factura_no_encontrada' });
      continue;
    }
    if (destino.saldo <= 0) {
      r.sinDestino.push({ entrante: fila, motivo: 'factura_ya_saldada' });
      continue;
    }
    const monto = Number(fila.monto);
    const encaja =
      Math.abs(monto - destino.factura.total) < 1 || Math.abs(monto - destino.saldo) < 1 || monto - destino.saldo >= 1;
    if (!encaja) {
      r.sinDestino.push({ entrante: fila, motivo: 'monto_no_coincide' });
      continue;
    }
    const aplicado = Math.min(monto, destino.saldo);
    destino.saldo = redondearCentavos(destino.saldo - aplicado);
    r.aplicables.push({ entrante: fila, factura: destino.factura, monto: aplicado, excedente: excedenteDe(monto, aplicado) });
  }
  return r;
}

export async function listarEntrantesPendientes(h: DbHandle, empresaId: number): Promise<EntrantePendiente[]> {
  return h.select<EntrantePendiente>(
    `SELECT id, referencia, estado, monto, transaccion_id, medio, conciliado FROM pago_entrante
      WHERE (empresa_id = $1 OR empresa_id IS NULL) AND conciliado = 0
      ORDER BY id`,
    [empresaId],
  );
}

export async function listarFacturasConSaldo(h: DbHandle, empresaId: number): Promise<FacturaConSaldo[]> {
  const filas = await h.select<FacturaConSaldo>(
    `SELECT f.id, f.numero, f.total,
            f.total - COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0) AS saldo
       FROM factura f
      WHERE f.empresa_id = $1 AND f.estado_dian != 'anulada'`,
    [empresaId],
  );
  return filas.map((f) => ({ ...f, total: Number(f.total), saldo: Number(f.saldo) }));
}

export const contarEntrantesPendientes = (ctx: Contexto) =>
  consulta(ctx, 'reportes', async (h) => (await listarEntrantesPendientes(h, exigirEmpresa(ctx))).length);

function excedenteDeAplicado(a: ClasificacionEntrantes['aplicables'][number]): ExcedentePasarela {
  return {
    referencia: a.entrante.referencia,
    transaccion_id: a.entrante.transaccion_id,
    factura: a.factura.numero,
    recibido: Number(a.entrante.monto),
    aplicado: a.monto,
    excedente: a.excedente,
  };
}

/**
 * The reconciled gateway payments of the company that brought more than their invoice owed, newest
 * first: the row keeps what was received, its payment what was applied, and the difference is
 * owed back. What the gateway row says stays in sight after the run that applied it.
 */
export async function excedentesPasarela(h: DbHandle, empresaId: number, limite = 20): Promise<ExcedentePasarela[]> {
  const filas = await h.select<{ referencia: string; transaccion_id: string; factura: string; recibido: number; aplicado: number }>(
    `SELECT e.referencia, e.transaccion_id, f.numero AS factura, e.monto AS recibido, p.monto AS aplicado
       FROM pago_entrante e
       JOIN pago p ON p.id = e.pago_id
       JOIN factura f ON f.id = p.factura_id
      WHERE (e.empresa_id = $1 OR e.empresa_id IS NULL) AND f.empresa_id = $1 AND e.conciliado = 1
        AND e.monto - p.monto >= 1
      ORDER BY e.id DESC LIMIT $2`,
    [empresaId, limite],
  );
  return filas.map((f) => {
    const recibido = Number(f.recibido);
    const aplicado = Number(f.aplicado);
    return { ...f, recibido, aplicado, excedente: excedenteDe(recibido, aplicado) };
  });
}

export const consultarExcedentesPasarela = (ctx: Contexto) =>
  consulta(ctx, 'reportes', (h) => excedentesPasarela(h, exigirEmpresa(ctx)));

/** Applies the approved gateway payments of the company to their invoices, all in one transaction. */
export async function conciliarPagosPasarela(ctx: Contexto): Promise<ResultadoConciliacion> {
  return comando(ctx, 'reportes', async (tx, actor) => {
    const empresaId = exigirEmpresa(ctx);
    const [facturas, filas] = await Promise.all([listarFacturasConSaldo(tx, empresaId), listarEntrantesPendientes(tx, empresaId)]);
    const c = clasificarEntrantes(filas, facturas);
    let total = 0;
    const excedentes: ExcedentePasarela[] = [];
    for (const a of c.aplicables) {
      const nota = notaConExcedente(`Verificado vía pasarela (${a.entrante.referencia})`, a.excedente);
      const { lastInsertId } = await tx.execute(
        `INSERT INTO pago (factura_id, medio, monto, referencia, notas) VALUES ($1, $2, $3, $4, $5)`,
        [a.factura.id, a.entrante.medio ?? 'transferencia', a.monto, a.entrante.transaccion_id, nota],
      );
      await tx.execute('UPDATE pago_entrante SET conciliado = 1, pago_id = $1 WHERE id = $2', [Number(lastInsertId), a.entrante.id]);
      total += a.monto;
      if (a.excedente > 0) excedentes.push(excedenteDeAplicado(a));
    }
    const excedente_total = redondearCentavos(excedentes.reduce((s, x) => s + x.excedente, 0));
    if (c.aplicables.length > 0) {
      await auditLog(tx, actor?.id ?? null, 'pago.pasarela', 'pago_entrante', null, {
        aplicados: c.aplicables.length,
        total,
        ...(excedente_total > 0 ? { excedente: excedente_total } : {}),
      });
    }
    return {
      aplicados: c.aplicables.length,
      total_cobrado: redondearCentavos(total),
      sin_destino: c.sinDestino.length,
      ignorados: c.ignorados.length,
      excedente_total,
      excedentes,
    };
  });
}

// ---------------------------------------------------------------------------------------------
// Receipts and mails

/** A positive amount from text such as "$ 1.234.567,89", or null. */
export function montoDesdeTexto(texto: string): number | null {
  const t = texto.replace(/\s/g, '').replace(/^\$/, '');
  const n = numeroConMarcas(t);
  return n !== null && n > 0 ? n : null;
}

const LETRA = '[\\p{L}\\p{N}]';
const palabra = (texto: string, patron: string) =>
  new RegExp(`(?<!${LETRA})(?:${patron})(?!${LETRA})`, 'u').test(texto);

const RECIBIDO = 'recibiste|recibió|recibido|abono|te llegaron|consignación|consignacion|te (?:enviaron|transfirieron|consignaron)';
const ENVIADO = 'enviaste|env[ií]o exitoso|realizaste|pagaste|transferiste|sacaste|retiraste';

function fechaDeTexto(texto: string): string | null {
  const dos = (n: string) => n.padStart(2, '0');
  const ymd = /(?<!\d)(20\d{2})[-/](\d{1,2})[-/](\d{1,2})(?!\d)/.exec(texto);
  if (ymd) return `${ymd[1]}-${dos(ymd[2])}-${dos(ymd[3])}`;
  const dmy = /(?<!\d)(\d{1,2})[-/](\d{1,2})[-/](20\d{2})(?!\d)/.exec(texto);
  if (dmy) return `${dmy[3]}-${dos(dmy[2])}-${dos(dmy[1])}`;
  const larga = /(?<!\d)(\d{1,2})\s+de\s+(\p{L}+)\s+(?:de\s+)?(20\d{2})(?!\d)/u.exec(texto.toLowerCase());
  if (larga) {
    const mes = MESES_ES[larga[2]];
    return mes ? `${larga[3]}-${mes}-${dos(larga[1])}` : null;
  }
  return null;
}

/** Reads what a receipt or an alert mail says about a payment. */
export function parsearEvidenciaPago(texto: string, fuente: EvidenciaPago['fuente']): EvidenciaPago {
  const bajo = texto.toLowerCase();
  const origen: EvidenciaPago['origen'] = bajo.includes('nequi')
    ? 'nequi'
    : bajo.includes('bancolombia')
      ? 'bancolombia'
      : bajo.includes('daviplata')
        ? 'daviplata'
        : 'desconocido';
  const sentido: EvidenciaPago['sentido'] = palabra(bajo, RECIBIDO)
    ? 'recibido'
    : palabra(bajo, ENVIADO)
      ? 'enviado'
      : 'desconocido';

  let monto: number | null = null;
  for (const m of texto.matchAll(/\$\s*(\d{1,3}(?:[.,]\d{3})+(?:[.,]\d{1,2})?|\d+(?:[.,]\d{1,2})?)(?!\d)/g)) {
    const valor = montoDesdeTexto(m[1]);
    if (valor !== null && (monto === null || valor > monto)) monto = valor;
  }

  const ref = /(comprobante|referencia|aprobaci[oó]n|cus|ref)\s*(?:n[o°]\.?|nro\.?|#|:)?\s*\.?\s*([\p{L}\p{N}][\p{L}\p{N}-]{4,})/iu.exec(texto);
  const contra =
    /(?<![\p{L}\p{N}])(?:de|a|para)[ \t]+((?:[A-ZÁÉÍÓÚÑÜ][\p{L}.]+)(?:[ \t]+[A-ZÁÉÍÓÚÑÜ][\p{L}.]+){0,3})/u.exec(texto);

  return {
    fuente,
    origen,
    sentido,
    monto,
    fecha: fechaDeTexto(texto),
    referencia: ref ? ref[2] : null,
    contraparte: contra ? contra[1].trim() : null,
    verificado: fuente === 'correo',
    texto_origen: texto,
  };
}

/** The first received payment among the confirmations that matches the claim's amount and date. */
export function verificarPago(
  reclamo: EvidenciaPago,
  confirmaciones: readonly EvidenciaPago[],
  opciones: { toleranciaMonto?: number; ventanaDias?: number } = {},
): ResultadoVerificacion {
  const tolerancia = opciones.toleranciaMonto ?? 1;
  const ventana = opciones.ventanaDias ?? 3;
  if (reclamo.monto === null) return { verificado: false, confirmacion: null, motivo: 'reclamo_invalido' };
  const monto = reclamo.monto;
  const confirmacion = confirmaciones.find(
    (c) =>
      c.sentido === 'recibido' &&
      c.monto !== null &&
      Math.abs(c.monto - monto) < tolerancia &&
      (!c.fecha || !reclamo.fecha || Math.abs(diasEntre(c.fecha, reclamo.fecha)) <= ventana),
  );
  return confirmacion
    ? { verificado: true, confirmacion, motivo: 'ok' }
    : { verificado: false, confirmacion: null, motivo: 'sin_coincidencia' };
}

/** A received payment as a statement movement, for matching it like one. */
export function evidenciaAMovimiento(e: EvidenciaPago, ahora: Date = new Date()): MovimientoBanco | null {
  if (e.sentido !== 'recibido' || e.monto === null) return null;
  return {
    fecha: e.fecha ?? diaLocal(ahora),
    descripcion: e.contraparte ? `${e.origen} · ${e.contraparte}` : e.origen,
    monto: e.monto,
    tipo: 'credito',
    ...(e.referencia ? { ref: e.referencia } : {}),
  };
}

export interface PagoVerificado {
  facturaId: number;
  monto: number;
  medio: string;
  referencia: string;
  nota?: string;
}

export const FACTURA_YA_PAGADA = 'Esa factura ya está pagada';
export const FACTURA_ANULADA_PAGO = 'Esa factura está anulada: no recibe pagos';

/**
 * Records the payment once per invoice and non-empty reference, and never for more than the
 * invoice's open balance, read inside the transaction (a receipt larger than what is owed pays the
 * balance, and what it brought beyond is given as `excedente` and noted on the payment; an invoice
 * with nothing open is refused).
 */
export async function registrarPagoVerificado(
  ctx: Contexto,
  p: PagoVerificado,
): Promise<{ creado: boolean; pagoId: number | null; monto: number; excedente: number }> {
  return comando(ctx, 'reportes', async (tx, actor) => {
    if (p.referencia !== '') {
      const [existente] = await tx.select<{ id: number; monto: number }>(
        'SELECT id, monto FROM pago WHERE factura_id = $1 AND referencia = $2 LIMIT 1',
        [p.facturaId, p.referencia],
      );
      if (existente) return { creado: false, pagoId: Number(existente.id), monto: Number(existente.monto), excedente: 0 };
    }
    const [factura] = await tx.select<{ estado_dian: string; saldo: number }>(
      `SELECT f.estado_dian, f.total - COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0) AS saldo
         FROM factura f WHERE f.id = $1 AND f.empresa_id = $2`,
      [p.facturaId, exigirEmpresa(ctx)],
    );
    if (!factura) throw new Error('Factura no encontrada');
    if (factura.estado_dian === 'anulada') throw new Error(FACTURA_ANULADA_PAGO);
    const saldo = Math.round(Number(factura.saldo) * 100) / 100;
    if (!(saldo > 0)) throw new Error(FACTURA_YA_PAGADA);
    const recibido = redondearCentavos(p.monto);
    const monto = Math.min(recibido, saldo);
    if (!(monto > 0)) throw new Error('El comprobante no tiene un monto para registrar');
    const excedente = excedenteDe(recibido, monto);
    const { lastInsertId } = await tx.execute(
      'INSERT INTO pago (factura_id, medio, monto, referencia, notas) VALUES ($1, $2, $3, $4, $5)',
      [p.facturaId, p.medio, monto, p.referencia, notaConExcedente(p.nota ?? 'Verificado por correo/comprobante', excedente)],
    );
    const pagoId = lastInsertId == null ? null : Number(lastInsertId);
    await auditLog(tx, actor?.id ?? null, 'pago.verificado', 'pago', pagoId, {
      factura_id: p.facturaId,
      monto,
      ...(excedente > 0 ? { excedente } : {}),
    });
    return { creado: true, pagoId, monto, excedente };
  });
}
