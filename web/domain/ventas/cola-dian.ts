// Sending a stored invoice to the DIAN and recording the outcome on it, and the queue of invoices
// still waiting for an accepted answer. Emission talks to the outside, so it never runs inside a
// transaction: callers commit the invoice first and emit afterwards on the shared handle.
import type { DbHandle } from '../../lib/db/types';
import { auditLog } from '../identidad/audit';
import {
  emitirFacturaFactus,
  ESTADO_MOCK,
  type FacturaPayload,
  type FactusCustomer,
  type FactusItem,
  type FactusResponse,
  type Invocar,
} from './factus';

export interface ResultadoEmision {
  ok: boolean;
  msg: string;
  cufe?: string;
}

export interface ResultadoCola {
  intentadas: number;
  exitosas: number;
  fallidas: number;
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

/** What `error_dian` holds while an emission is under way; it marks the invoice as claimed. */
export const ENVIO_EN_CURSO = 'Enviando a la DIAN…';
/**
 * A claim older than this is taken as abandoned (the window closed mid-way) and may be taken
 * again. The provider answers in seconds; the margin only guards against a lost claim.
 */
const MINUTOS_RECLAMO = 10;

export const MENSAJE_MOCK =
  'Factus está activado pero le faltan credenciales (Ajustes → Facturación electrónica). La factura no se envió y quedó pendiente.';
const YA_EN_CURSO = 'Esta factura ya se está enviando a la DIAN. Esperá un momento y revisala de nuevo.';
const YA_ACEPTADA = 'La factura ya estaba emitida.';
const ANULADA = 'La factura está anulada: no se envía a la DIAN.';
const NO_ENVIABLE = 'La factura está en borrador: no se envía a la DIAN.';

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

const mensajeDe = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/**
 * Takes the invoice for this emission: a pending or rejected invoice not already being sent.
 * Two emissions started together (a queue run and a retry, two windows) thus send it once. A queue
 * run also passes the attempt count it listed, so an invoice tried by someone else since then is
 * not sent again by the run.
 */
async function reclamar(h: DbHandle, facturaId: number, intentosVistos: number | null): Promise<boolean> {
  const { rowsAffected } = await h.execute(
    `UPDATE factura SET error_dian = $2, updated_at = datetime('now')
      WHERE id = $1
        AND estado_dian IN ('pendiente', 'rechazada')
        AND NOT (error_dian IS $2 AND updated_at > datetime('now', $3))
        AND ($4 IS NULL OR COALESCE(intentos_dian, 0) = $4)`,
    [facturaId, ENVIO_EN_CURSO, `-${MINUTOS_RECLAMO} minutes`, intentosVistos],
  );
  return rowsAffected > 0;
}

/** Why an invoice could not be claimed, as the result its caller shows. */
async function noReclamada(h: DbHandle, facturaId: number): Promise<ResultadoEmision> {
  const [fila] = await h.select<{ estado_dian: string; cufe: string | null; error_dian: string | null }>(
    'SELECT estado_dian, cufe, error_dian FROM factura WHERE id = $1',
    [facturaId],
  );
  if (!fila) return { ok: false, msg: `Factura ${facturaId} no encontrada` };
  switch (fila.estado_dian) {
    case 'aceptada':
      return { ok: true, msg: YA_ACEPTADA, ...(fila.cufe ? { cufe: fila.cufe } : {}) };
    case 'anulada':
      return { ok: false, msg: ANULADA };
    case 'borrador':
      return { ok: false, msg: NO_ENVIABLE };
    default:
      // Being sent right now, or tried by someone else a moment ago: that attempt's outcome.
      return { ok: false, msg: fila.error_dian && fila.error_dian !== ENVIO_EN_CURSO ? fila.error_dian : YA_EN_CURSO };
  }
}

/**
 * Sends one stored invoice and records the outcome on it. Any status but "ERROR" is accepted;
 * "ERROR" rejects; a failed call, a native simulation (blank credentials) or a page outside the
 * desktop window with e-invoicing on leave it pending with the reason. An accepted or annulled
 * invoice is never changed. It raises only when recording a failure itself fails.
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
  try {
    if (!(await reclamar(h, facturaId, intentosVistos))) return await noReclamada(h, facturaId);
    const payload = await construirFacturaPayload(h, facturaId);
    const respuesta = await emitirFacturaFactus(h, payload, entorno.invocar);
    if (respuesta.status === ESTADO_MOCK) throw new Error(MENSAJE_MOCK);
    const bill = billDe(respuesta);
    const cufe = texto(bill.cufe);
    const aceptada = respuesta.status !== 'ERROR';
    await h.execute(
      `UPDATE factura
          SET estado_dian = $2, cufe = $3, qr_url = $4, factus_id = COALESCE($5, factus_id), error_dian = $6,
              intentos_dian = COALESCE(intentos_dian, 0) + 1, updated_at = datetime('now'), cloud_synced = 0
        WHERE id = $1 AND estado_dian IN ('pendiente', 'rechazada')`,
      [
        facturaId,
        aceptada ? 'aceptada' : 'rechazada',
        cufe,
        texto(bill.qr),
        texto(bill.id),
        aceptada ? null : respuesta.message,
      ],
    );
    if (!aceptada) return { ok: false, msg: respuesta.message };
    await auditLog(h, entorno.usuarioId, 'factura.emitir', 'factura', facturaId, { cufe });
    return { ok: true, msg: 'Factura emitida', ...(cufe ? { cufe } : {}) };
  } catch (error) {
    const msg = mensajeDe(error);
    await h.execute(
      `UPDATE factura
          SET estado_dian = 'pendiente', error_dian = $2, intentos_dian = COALESCE(intentos_dian, 0) + 1,
              updated_at = datetime('now'), cloud_synced = 0
        WHERE id = $1 AND estado_dian IN ('pendiente', 'rechazada')`,
      [facturaId, msg],
    );
    return { ok: false, msg };
  }
}

/** The company's invoices still waiting for an accepted answer, newest first. */
export async function listarPendientesDian(h: DbHandle, empresaId: number): Promise<PendienteDian[]> {
  return h.select<PendienteDian>(
    `SELECT f.id, f.numero, f.fecha, f.total, f.estado_dian, f.error_dian,
            COALESCE(f.intentos_dian, 0) AS intentos, c.nombre AS cliente_nombre
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.empresa_id = $1 AND f.estado_dian IN ('pendiente', 'rechazada')
      ORDER BY f.fecha DESC, f.id DESC`,
    [empresaId],
  );
}

/** Sends every queued invoice once, one after another; stops only when an emission raises. */
export async function procesarColaDian(
  h: DbHandle,
  empresaId: number,
  entorno: EntornoEmision,
): Promise<ResultadoCola> {
  const cola = await listarPendientesDian(h, empresaId);
  let exitosas = 0;
  for (const factura of cola) {
    if ((await emitir(h, factura.id, entorno, Number(factura.intentos))).ok) exitosas += 1;
  }
  return { intentadas: cola.length, exitosas, fallidas: cola.length - exitosas };
}
