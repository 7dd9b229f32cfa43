// Sending a stored invoice to the DIAN and recording the outcome on it, and the queue of invoices
// still waiting for an accepted answer. Emission talks to the outside, so it never runs inside a
// transaction: callers commit the invoice first and emit afterwards on the shared handle.
import type { DbHandle } from '../../lib/db/types';
import {
  envioIncierto,
  explicarErrorProveedor,
  FalloExplicado,
  mensajeDeError,
  mensajeDeErrorFactus,
  noEsDelProveedor,
  type ErrorExplicado,
} from '../errores';
import { auditLog } from '../identidad/audit';
import {
  cargarFactusConfig,
  emitirFacturaFactus,
  esCufeSimulado,
  ESTADO_MOCK,
  ESTADO_SIMULADO,
  type FactusConfig,
  type FacturaPayload,
  type FactusCustomer,
  type FactusItem,
  type FactusResponse,
  type Invocar,
} from './factus';
import type { ParteSql } from '../marcas';
import { num } from '../valores';
import {
  cerrarReclamo,
  emisionEnCurso as enCurso,
  ENVIO_EN_CURSO,
  ENVIO_INTERRUMPIDO,
  envioPudoLlegar,
  liberarReclamosAbandonados,
  reclamarEmision,
  type Reclamo,
} from './emision';

// Who sends, for every kind of document, lives in the emission module; the names invoices have
// always been reached by stay here.
export {
  duenoEmision,
  ENVIO_EN_CURSO,
  ENVIO_INTERRUMPIDO,
  iniciarEmision as iniciarEmisionDian,
} from './emision';
import { VUELVE_A_LA_NUBE } from '../empresas/nube';

export interface ResultadoEmision {
  ok: boolean;
  msg: string;
  cufe?: string;
  /** Recorded locally (e-invoicing off): no DIAN validation. */
  local?: boolean;
  /** Not tried: another window or page is sending it right now. */
  enCurso?: boolean;
  /** Found at the provider by the status question and stored without sending it again. */
  encontrada?: boolean;
  /** Not tried by this call: another window or page settled or tried it meanwhile. */
  ajena?: boolean;
  /**
   * Not recorded locally (e-invoicing off): an earlier real send may have reached the provider,
   * which cannot be asked now. The invoice is as it was.
   */
  enDuda?: boolean;
}

/** Why some invoices of a queue run were not sent: the invoice view's sentence and how many. */
export interface MotivoCola {
  frase: string;
  cuantas: number;
}

/**
 * A queue run, each listed invoice counted once: `exitosas` sent by this run and accepted,
 * `encontradas` already held by the provider (found by the status question, not sent again),
 * `locales` recorded locally, `enCurso` being sent by another window right now, `otraVentana`
 * settled or tried by another window since the list was read, `fallidas` still waiting, with
 * their `motivos`.
 */
export interface ResultadoCola {
  intentadas: number;
  exitosas: number;
  encontradas: number;
  locales: number;
  enCurso: number;
  otraVentana: number;
  fallidas: number;
  motivos: MotivoCola[];
}

export interface PendienteDian {
  id: number;
  numero: string;
  fecha: string;
  total: number;
  estado_dian: 'pendiente' | 'rechazada';
  error_dian: string | null;
  intentos: number;
  cliente_nombre: string | null;
}

/** Where an emission runs: the native command (null outside the desktop window) and who acts. */
export interface EntornoEmision {
  invocar: Invocar | null;
  usuarioId: number | null;
}

/** The customer of an invoice without a customer row. */
export const CONSUMIDOR_FINAL = {
  tipo_documento: 'CC',
  numero_documento: '222222222222',
  dv: null,
  nombre: 'Consumidor Final',
  email: null,
  telefono: null,
  direccion: null,
  ciudad_codigo: '11001',
} as const;

export const MENSAJE_MOCK =
  'Factus está activado pero le faltan credenciales (Ajustes → Facturación electrónica). La factura no se envió y quedó pendiente.';
const YA_EN_CURSO = 'Esta factura ya se está enviando a la DIAN desde otra ventana. Esperá un momento y revisala de nuevo.';
const YA_ACEPTADA = 'La factura ya estaba emitida.';
const ANULADA = 'La factura está anulada: no se envía a la DIAN.';
const NO_ENVIABLE = 'La factura está en borrador: no se envía a la DIAN.';
export const YA_LA_TENIA = 'El proveedor ya tenía esta factura: se guardó su CUFE sin enviarla de nuevo.';
export const REGISTRO_LOCAL = 'Registrada localmente, sin envío a la DIAN (facturación electrónica desactivada).';
const SIN_CUFE_EN_PROVEEDOR =
  'El proveedor tiene esta factura pero aún sin CUFE. No se envió de nuevo; reintentá en unos minutos.';
const sinConfirmar = (motivo: string) =>
  `No se pudo confirmar si el proveedor ya recibió esta factura (${motivo}). No se envió de nuevo, para no duplicarla; reintentá más tarde.`;

/** Whether an emission of the invoice is under way (an open claim). */
export const emisionEnCurso = (h: DbHandle, facturaId: number): Promise<boolean> =>
  enCurso(h, { tipo: 'factura', id: facturaId });

/**
 * Whether the last attempt to send the invoice may have reached the provider without its answer
 * coming back (a time-out, a window gone mid-way), and nobody has asked the provider since.
 */
export const facturaPudoLlegar = (h: DbHandle, facturaId: number): Promise<boolean> =>
  envioPudoLlegar(h, { tipo: 'factura', id: facturaId });

/**
 * Plain annulment refused because the provider may hold the invoice: with `motivo`, why it could
 * not be asked.
 */
export function anulacionEnDuda(motivo: string | null): string {
  const porque = motivo ? `, y no se le pudo preguntar al proveedor (${motivo.replace(/\.$/, '')})` : '';
  return `No se anuló: el último envío de esta factura quedó sin respuesta, así que puede que la DIAN ya la tenga${porque}. Usá primero «Reintentar envío DIAN» en la vista de la factura.`;
}
/** Plain annulment refused because the provider holds the invoice: its acceptance is now stored. */
export const ANULAR_YA_LA_TENIA =
  'No se anuló: el proveedor ya tenía esta factura (el envío anterior sí le llegó), así que quedó aceptada por la DIAN con su CUFE. Se anula con una nota crédito desde la vista de la factura.';
/** Plain annulment refused because the provider holds the invoice but has not given its CUFE yet. */
export const ANULAR_SIN_CUFE_AUN =
  'No se anuló: el proveedor ya tiene esta factura, pero todavía sin CUFE. Usá «Reintentar envío DIAN» en unos minutos para guardarlo y anulala después con una nota crédito.';
/** Why an invoice whose last real send may have reached the provider is left as it is while e-invoicing is off. */
const EN_DUDA_SIN_FACTUS =
  'el último envío de esta factura quedó sin respuesta, así que puede que la DIAN ya la tenga, y con la facturación electrónica desactivada no se le puede preguntar al proveedor';
/** Plain annulment refused because the provider may hold the invoice and e-invoicing is off. */
export const ANULAR_SIN_FACTUS = `No se anuló: ${EN_DUDA_SIN_FACTUS}. Activala (Ajustes → Facturación electrónica) y usá primero «Reintentar envío DIAN» en la vista de la factura.`;
/**
 * The local record refused for the same reason: a local acceptance would close for good an invoice
 * the DIAN may hold, and then let it be annulled without a note.
 */
export const REGISTRO_LOCAL_EN_DUDA = `No se registró localmente: ${EN_DUDA_SIN_FACTUS}. Activala (Ajustes → Facturación electrónica) y reintentá el envío: primero se le pregunta al proveedor si ya la tiene.`;
const PREGUNTA_SOLO_ESCRITORIO = 'al proveedor solo se le pregunta desde la app de escritorio';
/**
 * Why the provider could not be asked when the question got a 404: its own "no such document" is an
 * answer (the command gives null), so a 404 failure came from something in its place.
 */
const NO_ES_EL_PROVEEDOR = noEsDelProveedor(404);
const FALTAN_CREDENCIALES = 'a la facturación electrónica le faltan credenciales en Ajustes';

/** The provider's document-type code for a customer's document type. */
export function codigoDocumentoFactus(tipo: string): string {
  switch (tipo) {
    case 'NIT':
      return '5';
    case 'CE':
      return '3';
    case 'PAS':
      return '7';
    case 'TI':
      return '4';
    default:
      return '6';
  }
}

interface ClienteFactura {
  tipo_documento: string;
  numero_documento: string;
  dv: string | null;
  nombre: string;
  email: string | null;
  telefono: string | null;
  direccion: string | null;
  ciudad_codigo: string | null;
}

function customerDe(c: ClienteFactura): FactusCustomer {
  // Optional fields that are null are left out of the object, not sent as null.
  const opcional = (clave: keyof FactusCustomer, valor: string | null) => (valor == null ? {} : { [clave]: valor });
  return {
    identification: c.numero_documento,
    ...opcional('dv', c.dv),
    company: c.nombre,
    names: c.nombre,
    ...opcional('address', c.direccion),
    ...opcional('email', c.email),
    ...opcional('phone', c.telefono),
    legal_organization_id: c.tipo_documento === 'NIT' ? '1' : '2',
    tribute_id: '21',
    identification_document_id: codigoDocumentoFactus(c.tipo_documento),
    municipality_id: c.ciudad_codigo ? c.ciudad_codigo : '11001',
  } as FactusCustomer;
}

/** The invoice as the provider receives it, read back from its stored rows. */
export async function construirFacturaPayload(h: DbHandle, facturaId: number): Promise<FacturaPayload> {
  const [factura] = await h.select<{ id: number; numero: string; cliente_id: number | null; forma_pago: string }>(
    'SELECT id, numero, cliente_id, forma_pago FROM factura WHERE id = $1',
    [facturaId],
  );
  if (!factura) throw new Error(`Factura ${facturaId} no encontrada`);
  let cliente: ClienteFactura = CONSUMIDOR_FINAL;
  if (factura.cliente_id != null) {
    const [fila] = await h.select<ClienteFactura>(
      `SELECT tipo_documento, numero_documento, dv, nombre, email, telefono, direccion, ciudad_codigo
         FROM cliente WHERE id = $1`,
      [factura.cliente_id],
    );
    if (fila) cliente = fila;
  }
  const lineas = await h.select<{
    producto_id: number | null;
    descripcion: string;
    cantidad: number;
    precio_unitario: number;
    descuento_pct: number | null;
    iva_tarifa: number | null;
  }>(
    `SELECT producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa
       FROM factura_item WHERE factura_id = $1 ORDER BY id`,
    [facturaId],
  );
  const items: FactusItem[] = lineas.map((l) => ({
    code_reference: l.producto_id == null ? '0' : String(l.producto_id),
    name: l.descripcion,
    quantity: Number(l.cantidad),
    discount_rate: Number(l.descuento_pct ?? 0),
    price: Number(l.precio_unitario),
    tax_rate: Number(l.iva_tarifa ?? 0).toFixed(2),
    unit_measure_id: 70,
    standard_code_id: 1,
    is_excluded: 0,
    tribute_id: 1,
    withholding_taxes: [],
  }));
  return {
    numbering_range_id: 1,
    reference_code: factura.numero,
    payment_form: factura.forma_pago === 'credito' ? '2' : '1',
    payment_method_code: '10',
    customer: customerDe(cliente),
    items,
  };
}

function billDe(respuesta: FactusResponse): { cufe?: unknown; qr?: unknown; id?: unknown } {
  const data = respuesta.data;
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    const bill = (data as Record<string, unknown>).bill;
    if (bill && typeof bill === 'object' && !Array.isArray(bill)) return bill as Record<string, unknown>;
  }
  return {};
}

const texto = (valor: unknown): string | null =>
  typeof valor === 'string' ? valor : typeof valor === 'number' ? String(valor) : null;

/** The sentence for a failure of this invoice's emission. */
const fraseDe = (t: string): string => mensajeDeErrorFactus(t, 'la factura');

const mensajeDe = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

/** Why an invoice could not be claimed, as the result its caller shows. */
async function noReclamada(h: DbHandle, facturaId: number): Promise<ResultadoEmision> {
  const [fila] = await h.select<{ estado_dian: string; cufe: string | null; error_dian: string | null }>(
    'SELECT estado_dian, cufe, error_dian FROM factura WHERE id = $1',
    [facturaId],
  );
  if (!fila) return { ok: false, msg: `Factura ${facturaId} no encontrada` };
  switch (fila.estado_dian) {
    case 'aceptada':
      return {
        ok: true,
        msg: YA_ACEPTADA,
        ...(fila.cufe ? { cufe: fila.cufe } : {}),
        ...(esCufeSimulado(fila.cufe) ? { local: true } : {}),
        ajena: true,
      };
    case 'anulada':
      return { ok: false, msg: ANULADA };
    case 'borrador':
      return { ok: false, msg: NO_ENVIABLE };
    default:
      if (await emisionEnCurso(h, facturaId)) return { ok: false, msg: YA_EN_CURSO, enCurso: true };
      // Tried by someone else a moment ago: that attempt's outcome.
      return { ok: false, msg: fila.error_dian ? fraseDe(fila.error_dian) : YA_EN_CURSO, ajena: true };
  }
}

/**
 * Asks the provider for the invoice by its number, after an attempt that may have reached it. It
 * holds it: its answer, which carries the CUFE. It says it does not know the number: null, the
 * earlier attempt did not reach it. Only the provider's own "no such document" says so, and the
 * command answers it as null; every failure, a 404 of something else in its place among them, is
 * raised: nobody knows yet. Raises too for the native simulation (`MENSAJE_MOCK`), and an
 * `ErrorEmision` when the provider holds it without a CUFE yet.
 */
async function buscarEnProveedor(invocar: Invocar, config: FactusConfig, numero: string): Promise<FactusResponse | null> {
  const respuesta = (await invocar('factus_estado_documento', { config, factusId: numero })) as FactusResponse | null;
  if (respuesta == null) return null;
  if (respuesta.status === ESTADO_MOCK) throw new Error(MENSAJE_MOCK);
  if (!texto(billDe(respuesta).cufe)) throw new ErrorEmision(SIN_CUFE_EN_PROVEEDOR, SIN_CUFE_EN_PROVEEDOR, true);
  return respuesta;
}

/** Why a question to the provider got no answer, to go between parentheses. */
const porQueNoSePregunto = (t: string): string => (/^api: 404 /.test(t) ? NO_ES_EL_PROVEEDOR : fraseDe(t).replace(/\.$/, ''));

/** A failure with the sentence to show, the full text to keep and whether it may have reached. */
class ErrorEmision extends Error {
  constructor(
    readonly frase: string,
    readonly detalle: string,
    readonly incierto: boolean,
  ) {
    super(frase);
  }
}

/**
 * Sends one stored invoice and records the outcome on it. Any status but "ERROR" is accepted;
 * "ERROR" rejects; a failed call, a native simulation (blank credentials) or a page outside the
 * desktop window with e-invoicing on leave it pending with the reason. An invoice whose earlier
 * attempt may have reached the provider is first asked for by its number: when the provider holds
 * it, its CUFE is stored and nothing is sent; with e-invoicing off it cannot be asked, so it is
 * neither sent nor recorded locally, and stays as it was (`enDuda`). An accepted or annulled
 * invoice is never changed. The result's `msg` is a sentence; `error_dian` keeps the provider's
 * full text. It raises only when the settings cannot be read or recording a failure itself fails.
 */
export async function emitirFacturaDian(
  h: DbHandle,
  facturaId: number,
  entorno: EntornoEmision,
): Promise<ResultadoEmision> {
  return emitir(h, facturaId, entorno, null);
}

async function emitir(
  h: DbHandle,
  facturaId: number,
  entorno: EntornoEmision,
  intentosVistos: number | null,
): Promise<ResultadoEmision> {
  const condicion: ParteSql | undefined =
    intentosVistos == null ? undefined : (marca) => `COALESCE(d.intentos_dian, 0) = ${marca(intentosVistos)}`;
  // One reading of the settings decides both whether the invoice may be recorded locally and how it
  // is sent, so a switch flipped meanwhile cannot record locally one that was let through to be sent.
  const config = await cargarFactusConfig(h);
  // A local record must not follow a send that may have reached the provider; told before anything
  // of the invoice changes, so the claim leaves its text as it is.
  const reclamo = await reclamarEmision(h, { tipo: 'factura', id: facturaId }, entorno.invocar, {
    condicion,
    conservarTexto: !config.enabled,
  });
  if (reclamo == null) return noReclamada(h, facturaId);

  try {
    if (!config.enabled && (await reclamo.dudoso())) {
      await cerrarReclamo(h, reclamo, 'en_duda', false, REGISTRO_LOCAL_EN_DUDA);
      return { ok: false, msg: REGISTRO_LOCAL_EN_DUDA, enDuda: true };
    }
    const payload = await construirFacturaPayload(h, facturaId);
    let hallada: FactusResponse | null = null;
    if (config.enabled && entorno.invocar && (await reclamo.dudoso())) {
      try {
        hallada = await buscarEnProveedor(entorno.invocar, config, payload.reference_code);
      } catch (error) {
        const t = mensajeDe(error);
        if (error instanceof ErrorEmision || t === MENSAJE_MOCK) throw error;
        throw new ErrorEmision(sinConfirmar(porQueNoSePregunto(t)), t, envioIncierto(t));
      }
    }
    const respuesta = hallada ?? (await emitirFacturaFactus(config, payload, entorno.invocar));
    return await registrarRespuesta(h, facturaId, reclamo, respuesta, hallada != null, entorno.usuarioId);
  } catch (error) {
    const detalle = error instanceof ErrorEmision ? error.detalle : mensajeDe(error);
    const frase = error instanceof ErrorEmision ? error.frase : fraseDe(detalle);
    const incierto = error instanceof ErrorEmision ? error.incierto : envioIncierto(detalle);
    await cerrarReclamo(h, reclamo, 'fallida', incierto, detalle).catch(() => undefined);
    await h.execute(
      `UPDATE factura
          SET estado_dian = 'pendiente', error_dian = $2, intentos_dian = COALESCE(intentos_dian, 0) + 1,
              updated_at = datetime('now'), ${VUELVE_A_LA_NUBE}
        WHERE id = $1 AND estado_dian IN ('pendiente', 'rechazada')`,
      [facturaId, error instanceof ErrorEmision ? `${frase}\n${detalle}` : detalle],
    );
    return { ok: false, msg: frase };
  }
}

/**
 * Records on the invoice what the provider answered to this claim (`consultada`: what it said it
 * holds, when asked after an attempt that may have reached it) and closes the claim. An accepted
 * or annulled invoice is left as it is.
 */
async function registrarRespuesta(
  h: DbHandle,
  facturaId: number,
  reclamo: Reclamo,
  respuesta: FactusResponse,
  consultada: boolean,
  usuarioId: number | null,
): Promise<ResultadoEmision> {
  if (respuesta.status === ESTADO_MOCK) throw new Error(MENSAJE_MOCK);
  const bill = billDe(respuesta);
  const cufe = texto(bill.cufe);
  const aceptada = consultada || respuesta.status !== 'ERROR';
  const local = respuesta.status === ESTADO_SIMULADO;
  await h.execute(
    `UPDATE factura
        SET estado_dian = $2, cufe = $3, qr_url = $4, factus_id = COALESCE($5, factus_id), error_dian = $6,
            intentos_dian = COALESCE(intentos_dian, 0) + 1, updated_at = datetime('now'), ${VUELVE_A_LA_NUBE}
      WHERE id = $1 AND estado_dian IN ('pendiente', 'rechazada')`,
    [facturaId, aceptada ? 'aceptada' : 'rechazada', cufe, texto(bill.qr), texto(bill.id), aceptada ? null : respuesta.message],
  );
  await cerrarReclamo(
    h,
    reclamo,
    consultada ? 'consultada' : local ? 'local' : aceptada ? 'aceptada' : 'rechazada',
    false,
    aceptada ? null : respuesta.message,
  );
  if (!aceptada) return { ok: false, msg: mensajeRechazo(respuesta.message) };
  await auditLog(h, usuarioId, 'factura.emitir', 'factura', facturaId, { cufe });
  const msg = consultada ? YA_LA_TENIA : local ? REGISTRO_LOCAL : 'Factura emitida';
  return { ok: true, msg, ...(cufe ? { cufe } : {}), ...(local ? { local: true } : {}), ...(consultada ? { encontrada: true } : {}) };
}

/**
 * Before an invoice is annulled without a note: when its last attempt may have reached the
 * provider, the provider is asked for it, as the queue asks before sending again. It holds it: its
 * acceptance is stored as the queue stores it and returned, and the invoice is annulled only by a
 * credit note. It does not know it: null, the annulment may go on (and the question is logged, so
 * the doubt is settled). Null too when there is nothing to ask, or the invoice is being sent (the
 * annulment itself refuses that). When the provider cannot be asked, raises the sentence that says
 * so, the invoice as it was.
 */
export async function aclararEnvioAntesDeAnular(
  h: DbHandle,
  facturaId: number,
  entorno: EntornoEmision,
): Promise<ResultadoEmision | null> {
  const doc = { tipo: 'factura', id: facturaId } as const;
  const [f] = await h.select<{ estado_dian: string; numero: string }>('SELECT estado_dian, numero FROM factura WHERE id = $1', [
    facturaId,
  ]);
  if (!f || (f.estado_dian !== 'pendiente' && f.estado_dian !== 'rechazada')) return null;
  // A claim left by a window that is gone stands for an attempt that may have reached the provider;
  // one of a window still sending is left to it (the annulment refuses while it sends).
  if (await emisionEnCurso(h, facturaId)) {
    if ((await liberarReclamosAbandonados(h, entorno.invocar, doc)) === 0) return null;
  }
  if (!(await facturaPudoLlegar(h, facturaId))) return null;
  const config = await cargarFactusConfig(h);
  if (!config.enabled) throw new Error(ANULAR_SIN_FACTUS);
  if (!entorno.invocar) throw new Error(anulacionEnDuda(PREGUNTA_SOLO_ESCRITORIO));
  // Only a question: the invoice keeps what it says meanwhile, so that nothing of it changes when
  // the question cannot be answered, nor when the window is closed before the answer.
  const reclamo = await reclamarEmision(h, doc, entorno.invocar, { conservarTexto: true });
  if (!reclamo) return null;
  let hallada: FactusResponse | null;
  try {
    hallada = await buscarEnProveedor(entorno.invocar, config, f.numero);
  } catch (error) {
    const detalle = error instanceof ErrorEmision ? error.detalle : mensajeDe(error);
    await cerrarReclamo(h, reclamo, 'fallida', true, detalle).catch(() => undefined);
    if (error instanceof ErrorEmision) throw new Error(ANULAR_SIN_CUFE_AUN);
    if (detalle === MENSAJE_MOCK) throw new Error(anulacionEnDuda(FALTAN_CREDENCIALES));
    throw new FalloExplicado(anulacionEnDuda(porQueNoSePregunto(detalle)), detalle, { cause: error });
  }
  if (!hallada) {
    await cerrarReclamo(h, reclamo, 'desconocida', false, null);
    // The marker of a version that kept no claim would still read as an attempt in doubt.
    await h.execute('UPDATE factura SET error_dian = $2 WHERE id = $1 AND error_dian IS $3', [
      facturaId,
      ENVIO_INTERRUMPIDO,
      ENVIO_EN_CURSO,
    ]);
    return null;
  }
  try {
    return await registrarRespuesta(h, facturaId, reclamo, hallada, true, entorno.usuarioId);
  } catch (error) {
    await cerrarReclamo(h, reclamo, 'fallida', true, mensajeDe(error)).catch(() => undefined);
    throw error;
  }
}

/** The sentence of a refusal inside an answer ("ERROR" status): the provider's own message. */
function mensajeRechazo(mensaje: string): string {
  return `El proveedor de facturación electrónica rechazó la factura: ${mensaje}`;
}

// ---------------------------------------------------------------------------------------------
// After a charge. Whoever records an invoice (the point of sale, a table's charge, a quote, a
// recurring template) commits it first and then starts its emission here: the charge is answered
// at once and the provider's outcome arrives later, on the invoice, in the queue and in a message.

/**
 * An invoice's emission once the invoice is committed. Where nothing goes over the network
 * (e-invoicing off: the local record; or no desktop window to send from) it is already settled;
 * otherwise `resultado` settles when the provider answers, or fails to, while the caller goes on.
 * It never rejects: even a failure to record the outcome is told in the result.
 */
export type EmisionLanzada =
  | { enviando: false; resultado: ResultadoEmision }
  | { enviando: true; resultado: Promise<ResultadoEmision> };

/** An invoice made from another document (a quote, a template) and its emission. */
export interface FacturaLanzada {
  facturaId: number;
  numero: string;
  emision: EmisionLanzada;
}

/** Starts the emission of a committed invoice; waits only where no provider is called. */
export async function lanzarEmisionDian(h: DbHandle, facturaId: number, entorno: EntornoEmision): Promise<EmisionLanzada> {
  const alProveedor = entorno.invocar != null && (await cargarFactusConfig(h)).enabled;
  const resultado = emitirFacturaDian(h, facturaId, entorno).catch(
    (error: unknown): ResultadoEmision => ({ ok: false, msg: mensajeDeError(error) }),
  );
  return alProveedor ? { enviando: true, resultado } : { enviando: false, resultado: await resultado };
}

/** How an emission ended for the user: validated by the DIAN, recorded locally, or not sent. */
export type DesenlaceEmision = 'emitida' | 'local' | 'no-enviada';

/** Worded from what was stored: a local record is never an emission. */
export function desenlaceEmision(e: ResultadoEmision): DesenlaceEmision {
  if (!e.ok) return 'no-enviada';
  return e.local ? 'local' : 'emitida';
}

/** The outcome of invoice `numero` in one line, for a banner or a toast. */
export function fraseEmision(numero: string, e: ResultadoEmision): string {
  switch (desenlaceEmision(e)) {
    case 'emitida':
      return `Factura ${numero} emitida`;
    case 'local':
      return `Venta ${numero} registrada localmente (sin DIAN)`;
    case 'no-enviada':
      return `Factura ${numero} no enviada: ${e.msg}`;
  }
}

/** A message followed by more text: its own closing full stop is not doubled. */
export const sinPuntoFinal = (texto: string) => texto.replace(/\.\s*$/, '');

/** The toast that tells how the emission of invoice `numero` ended, once it has. */
export interface AvisoEmision {
  tono: 'celebrate' | 'success' | 'error';
  titulo: string;
  detalle: string;
}

export function avisoEmision(numero: string, e: ResultadoEmision): AvisoEmision {
  switch (desenlaceEmision(e)) {
    case 'emitida':
      return {
        tono: 'celebrate',
        titulo: `Factura ${numero} emitida`,
        detalle: e.encontrada ? YA_LA_TENIA : e.cufe ? `CUFE: ${e.cufe}` : 'Validada por la DIAN.',
      };
    case 'local':
      return { tono: 'success', titulo: `Venta ${numero} registrada localmente`, detalle: REGISTRO_LOCAL };
    case 'no-enviada':
      return {
        tono: 'error',
        titulo: `Factura ${numero} guardada, no enviada a la DIAN`,
        detalle: `${sinPuntoFinal(e.msg)}. Reintentá desde Facturas.`,
      };
  }
}

// The queue: the company's invoices still waiting for an accepted answer. `+` keeps the planner off
// the company index, which in a shop's database holds nearly every invoice: the state index finds
// the few queued ones among years of accepted ones.
const EN_COLA_SQL = "+f.empresa_id = $1 AND f.estado_dian IN ('pendiente', 'rechazada')";

/** The company's invoices still waiting for an accepted answer, newest first. */
export async function listarPendientesDian(h: DbHandle, empresaId: number): Promise<PendienteDian[]> {
  return h.select<PendienteDian>(
    `SELECT f.id, f.numero, f.fecha, f.total, f.estado_dian, f.error_dian,
            COALESCE(f.intentos_dian, 0) AS intentos, c.nombre AS cliente_nombre
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE ${EN_COLA_SQL}
      ORDER BY f.fecha DESC, f.id DESC`,
    [empresaId],
  );
}

/** How many invoices the company's queue holds (those `listarPendientesDian` lists). */
export async function contarPendientesDian(h: DbHandle, empresaId: number): Promise<number> {
  const [fila] = await h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM factura f WHERE ${EN_COLA_SQL}`, [empresaId]);
  return num(fila?.n);
}

/**
 * Sends every queued invoice once, one after another; stops only when an emission raises. Each
 * invoice counts once, for the window that tried it: one another window is sending, or settled
 * since the list was read, is counted as such, never as sent or failed by this run. A failure is
 * told by the sentence the invoice view shows for it.
 */
export async function procesarColaDian(
  h: DbHandle,
  empresaId: number,
  entorno: EntornoEmision,
): Promise<ResultadoCola> {
  const cola = await listarPendientesDian(h, empresaId);
  const r: ResultadoCola = {
    intentadas: cola.length,
    exitosas: 0,
    encontradas: 0,
    locales: 0,
    enCurso: 0,
    otraVentana: 0,
    fallidas: 0,
    motivos: [],
  };
  for (const factura of cola) {
    const e = await emitir(h, factura.id, entorno, Number(factura.intentos));
    if (e.enCurso) r.enCurso += 1;
    else if (e.ajena) r.otraVentana += 1;
    else if (e.ok && e.local) r.locales += 1;
    else if (e.ok && e.encontrada) r.encontradas += 1;
    else if (e.ok) r.exitosas += 1;
    else {
      r.fallidas += 1;
      // Left as it was, the invoice still tells its last send's failure: the run tells why it was not recorded.
      const frase = e.enDuda ? e.msg : ((await motivoDian(h, empresaId, factura.id))?.frase ?? e.msg);
      const motivo = r.motivos.find((m) => m.frase === frase);
      if (motivo) motivo.cuantas += 1;
      else r.motivos.push({ frase, cuantas: 1 });
    }
  }
  r.motivos.sort((a, b) => b.cuantas - a.cuantas);
  return r;
}

/** A closing full stop, so that sentences joined one after another are not doubled. */
const conPunto = (frase: string) => (/[.!?…]$/.test(frase) ? frase : `${frase}.`);

/**
 * A queue run in words: what the DIAN accepted, what the provider already had, what stayed local,
 * what other windows took care of, and what still waits and why.
 */
export function resumenCola(r: ResultadoCola): string {
  if (r.intentadas === 0) return 'No había facturas en la cola.';
  const partes: string[] = [];
  if (r.exitosas > 0) partes.push(`${r.exitosas} enviada(s) a la DIAN`);
  if (r.encontradas > 0) partes.push(`${r.encontradas} encontrada(s) en el proveedor, sin reenviarlas`);
  if (r.locales > 0) partes.push(`${r.locales} registrada(s) localmente, sin DIAN`);
  if (r.enCurso > 0) partes.push(`${r.enCurso} enviándose desde otra ventana`);
  if (r.otraVentana > 0) partes.push(`${r.otraVentana} ya atendida(s) desde otra ventana`);
  if (r.fallidas > 0) partes.push(`${r.fallidas} pendiente(s)`);
  const cuenta = partes.join(', ');
  if (r.motivos.length === 0) return cuenta;
  if (r.motivos.length === 1) return `${cuenta}: ${conPunto(r.motivos[0].frase)}`;
  return `${cuenta}. ${r.motivos.map((m) => `${m.cuantas}: ${conPunto(m.frase)}`).join(' ')}`;
}

/** Why an invoice is not yet validated: the sentence to read and, apart, the provider's full text. */
export type MotivoDian = ErrorExplicado;

/** The stored `error_dian` of an invoice as a sentence with its detail. */
export const explicarErrorDian = (error: string): MotivoDian => explicarErrorProveedor(error, 'la factura');

/**
 * Why a pending or rejected invoice of the company is not validated yet, or null when there is
 * nothing to say.
 */
export async function motivoDian(h: DbHandle, empresaId: number, facturaId: number): Promise<MotivoDian | null> {
  const [f] = await h.select<{ estado_dian: string; error_dian: string | null }>(
    'SELECT estado_dian, error_dian FROM factura WHERE id = $1 AND empresa_id = $2',
    [facturaId, empresaId],
  );
  if (!f || !f.error_dian || (f.estado_dian !== 'pendiente' && f.estado_dian !== 'rechazada')) return null;
  return explicarErrorDian(f.error_dian);
}
