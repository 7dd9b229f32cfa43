// Credit notes: a note annuls one whole invoice. The note and its lines are numbered and stored in
// one transaction; it is sent to the DIAN after the commit; only an accepted note annuls the
// invoice and puts the goods back in stock, in one more transaction. A note that got no answer
// stays pending and is sent again instead of a new one, so goods never come back twice; it goes
// again under its own number, so a provider that already got it refuses the copy and the note is
// stored as the provider holds it, with its CUFE, or with the CUFE blank when the refusal did not
// carry it (asked for again later, never a reason to keep the invoice alive). Only the provider's
// own refusal says so (the window's command answers it apart); a 409 of anything in its place is a
// failure like any other. With e-invoicing on, a note is only sent for an invoice the DIAN
// accepted. Sending is claimed like every document's (see `emision.ts`).
import type { DbHandle } from '../../lib/db/types';
import { envioIncierto, FalloExplicado, falloProveedor, noEsDelProveedor } from '../errores';
import { auditLog } from '../identidad/audit';
import { comando, consulta, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import {
  cargarFactusConfig,
  codigoLocal,
  ESTADO_MOCK,
  ESTADO_SIMULADO,
  type FactusConfig,
  type FactusCustomer,
  type FactusItem,
  type FactusResponse,
  type Invocar,
} from './factus';
import { aceptadaPorDian, FACTURA_NO_ENCONTRADA, YA_ANULADA } from './facturas';
import { cerrarReclamo, reclamarEmision } from './emision';
import { productoVuelveALaNube, VUELVE_A_LA_NUBE } from '../empresas/nube';

export interface MotivoNota {
  codigo: string;
  descripcion: string;
}

export interface NotaPayload {
  tipo: 'credito' | 'debito';
  factura_factus_id: string | null;
  factura_numero: string;
  motivo_codigo: string;
  motivo_descripcion: string;
  reference_code: string;
  customer: FactusCustomer;
  items: FactusItem[];
}

export interface ResultadoNota {
  ok: boolean;
  cufe: string | null;
  numero: string;
  /** Why the note is not accepted: the DIAN's rejection, or the reason it is still pending. */
  mensaje: string | null;
  /** Whether this attempt sent a note that was already pending instead of creating one. */
  reenviada: boolean;
  /** The provider already held the note from an earlier attempt: stored as it had it, not duplicated. */
  encontrada?: boolean;
}

export const PREFIJO_NC = 'NC';
/** What a credit note is called in the sentences of the provider's failures. */
const DOCUMENTO_NOTA = 'la nota crédito';
export const NOTA_MOCK =
  'Factus está activado pero le faltan credenciales (Ajustes → Facturación electrónica). La nota crédito no se envió y quedó pendiente.';
export const NOTA_SOLO_ESCRITORIO =
  'La facturación electrónica está activada, pero la nota crédito solo se envía a la DIAN desde la app de escritorio. La nota quedó pendiente.';
export const NOTA_SOLO_DIAN =
  'La DIAN aceptó esta factura: solo la anula una nota crédito aceptada por la DIAN. Activá la facturación electrónica (Ajustes → Facturación electrónica) y emití la nota desde la app de escritorio.';
export const NOTA_EN_CURSO = 'Esta nota crédito ya se está enviando a la DIAN. Esperá un momento y revisala de nuevo.';
export const notaYaLaTenia = (numero: string) =>
  `El proveedor ya tenía la nota crédito ${numero} (el envío anterior sí le llegó): se guardó su CUFE y no quedó duplicada.`;
/** A note the provider holds whose CUFE it did not give back: recorded as held, the CUFE blank. */
export const notaSinCufe = (numero: string) =>
  `El proveedor ya tenía la nota crédito ${numero} (el envío anterior sí le llegó), pero no devolvió su CUFE. No quedó duplicada: la factura quedó anulada y el inventario devuelto; el CUFE queda en blanco hasta que el proveedor lo entregue («Pedir CUFE»).`;
export const cufeTodaviaNo = (numero: string) =>
  `El proveedor sigue sin devolver el CUFE de la nota crédito ${numero}. La nota ya está registrada; pedilo de nuevo más tarde.`;
export const cufeRecibido = (numero: string, cufe: string) => `El proveedor entregó el CUFE de la nota crédito ${numero}: ${cufe}.`;
/** A note sent, or its CUFE asked for, that got a 409 of something in the provider's place. */
export const notaSinProveedor = (numero: string) =>
  `No se le pudo preguntar al proveedor por la nota crédito ${numero} (${noEsDelProveedor(409)}). La nota quedó pendiente: la factura no se anuló y el inventario no se devolvió. Reintentá más tarde.`;
export const cufeSinProveedor = (numero: string) =>
  `No se le pudo pedir al proveedor el CUFE de la nota crédito ${numero} (${noEsDelProveedor(409)}). La nota sigue como estaba; pedilo de nuevo más tarde.`;
export const NOTA_NO_ENCONTRADA = 'Nota crédito no encontrada';
export const CUFE_MOCK =
  'Factus está activado pero le faltan credenciales (Ajustes → Facturación electrónica): no se le pudo pedir el CUFE al proveedor.';
export const NOTA_SIN_CUFE_PENDIENTE = 'Esta nota crédito no espera su CUFE.';
export const CUFE_SOLO_ESCRITORIO =
  'El CUFE de la nota crédito se le pide al proveedor desde la app de escritorio, con la facturación electrónica activada.';
export const NOTA_FACTURA_SIN_ACEPTAR =
  'La DIAN todavía no aceptó esta factura, así que no tiene qué anular con una nota crédito: enviala primero («Reintentar envío DIAN») y emití la nota cuando la DIAN la acepte.';
export const NOTA_FACTURA_LOCAL =
  'Esta factura es un registro local, hecho con la facturación electrónica desactivada: la DIAN no la tiene, así que no lleva nota crédito. Anulala con «Anular factura» en Facturas.';

/**
 * Why a credit note cannot be issued for the invoice, or null when it can. With e-invoicing on, a
 * note goes to the DIAN, which annuls only what it holds: an invoice it has not accepted (pending,
 * rejected, or recorded locally) gets none. With it off, a local note cannot undo what the DIAN
 * itself accepted.
 */
export function motivoSinNotaCredito(f: { estado_dian: string; cufe: string | null }, factusActivo: boolean): string | null {
  if (f.estado_dian === 'anulada') return YA_ANULADA;
  const validada = aceptadaPorDian(f);
  if (factusActivo && !validada) return f.estado_dian === 'aceptada' ? NOTA_FACTURA_LOCAL : NOTA_FACTURA_SIN_ACEPTAR;
  if (!factusActivo && validada) return NOTA_SOLO_DIAN;
  return null;
}

/**
 * What confirming the note dialog does, said before it is done: with e-invoicing on the note goes
 * to the DIAN; with it off it is only recorded here. Unknown yet (`null`): neither is claimed.
 */
export function descripcionNota(numero: string, factusActivo: boolean | null): string {
  if (factusActivo === null) return `Esto anula la factura ${numero}. Revierte el inventario.`;
  if (factusActivo) return `Esto anula la factura ${numero} y envía la nota a la DIAN. Revierte el inventario.`;
  return `Esto anula la factura ${numero} y registra la nota crédito solo en esta app, sin enviarla a la DIAN (la facturación electrónica está desactivada). Revierte el inventario.`;
}

/** Whether a credit note confirmed now goes to the DIAN (e-invoicing on) or is only recorded here. */
export const consultarEnvioNota = (ctx: Contexto) =>
  consulta(ctx, 'vender', async (h) => (await cargarFactusConfig(h)).enabled);

/** A note recorded as the provider holds it while its CUFE has not come back. */
export function notaSinCufeAun(n: { estado_dian: string; cufe: string | null }): boolean {
  return n.estado_dian === 'aceptada' && n.cufe == null;
}

/**
 * The credit-note reasons that fit a note covering the whole invoice (it annuls it and returns
 * all its goods). A partial return, a rebate or a price adjustment would be recorded as a full
 * annulment, so they are not offered while notes cover the whole invoice.
 */
export const MOTIVOS_NOTA_COMPLETA: readonly string[] = ['2'];
export const MOTIVO_NO_ADMITIDO = 'La nota crédito anula la factura completa: elegí el motivo "Anulación de factura electrónica".';

/** The DIAN reasons of a note type (and those of both types), by code; for credit notes, those that fit a whole-invoice note. */
export async function listarMotivosNota(h: DbHandle, tipo: string): Promise<MotivoNota[]> {
  const motivos = await h.select<MotivoNota>(
    "SELECT codigo, descripcion FROM nota_motivo WHERE tipo = $1 OR tipo = 'ambos' ORDER BY codigo",
    [tipo],
  );
  return tipo === 'credito' ? motivos.filter((m) => MOTIVOS_NOTA_COMPLETA.includes(m.codigo)) : motivos;
}

export const consultarMotivosNota = (ctx: Contexto) =>
  ctx.datos.db().then((h) => listarMotivosNota(h, 'credito'));

interface FacturaNota {
  id: number;
  numero: string;
  total: number;
  subtotal: number;
  impuestos_total: number;
  factus_id: string | null;
  estado_dian: string;
  cufe: string | null;
  tipo_documento: string | null;
  numero_documento: string | null;
  nombre: string | null;
}

interface LineaNota {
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

interface NotaGuardada {
  id: number;
  numero: string;
  factura_id: number;
  motivo_codigo: string;
  motivo_descripcion: string | null;
}

/** The company's invoice as a note needs it; null for no invoice, or one of another company. */
async function leerFactura(h: DbHandle, empresaId: number, facturaId: number): Promise<FacturaNota | null> {
  const [f] = await h.select<FacturaNota>(
    `SELECT f.id, f.numero, f.total, f.subtotal, f.impuestos_total, f.factus_id, f.estado_dian, f.cufe,
            c.tipo_documento, c.numero_documento, c.nombre
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.id = $1 AND f.empresa_id = $2`,
    [facturaId, empresaId],
  );
  return f ?? null;
}

/** Why the company's invoice cannot get a credit note now, or null; for the invoice view's button. */
export const consultarBloqueoNota = (ctx: Contexto, facturaId: number) =>
  consulta(ctx, 'vender', async (h) => {
    const factura = await leerFactura(h, exigirEmpresa(ctx), facturaId);
    if (!factura) return FACTURA_NO_ENCONTRADA;
    return motivoSinNotaCredito(factura, (await cargarFactusConfig(h)).enabled);
  });

/** The customer of a note: only the identification fields; other documents than NIT go as "6". */
export function clienteNota(f: Pick<FacturaNota, 'tipo_documento' | 'numero_documento' | 'nombre'>): FactusCustomer {
  const nit = f.tipo_documento === 'NIT';
  const conCliente = f.nombre != null;
  return {
    identification: conCliente ? (f.numero_documento ?? '') : '222222222222',
    company: conCliente ? (f.nombre as string) : 'Consumidor Final',
    legal_organization_id: nit ? '1' : '2',
    tribute_id: '21',
    identification_document_id: nit ? '5' : '6',
    municipality_id: '11001',
  };
}

/** A note line as sent: the stored unit price with the line's own discount, never more. */
export function itemNota(l: Pick<LineaNota, 'producto_id' | 'descripcion' | 'cantidad' | 'precio_unitario' | 'descuento_pct' | 'iva_tarifa'>): FactusItem {
  return {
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
  };
}

/** The next consecutive of the one "NC" sequence shared by every company. */
async function siguienteConsecutivo(tx: DbHandle): Promise<number> {
  const [fila] = await tx.select<{ n: number | null }>(
    'SELECT MAX(consecutivo) AS n FROM nota_fiscal WHERE prefijo = $1',
    [PREFIJO_NC],
  );
  return Number(fila?.n ?? 0) + 1;
}

/** The lines the note is sent with: the invoice's lines with their discounts. */
async function lineasFactura(h: DbHandle, facturaId: number): Promise<LineaNota[]> {
  return h.select<LineaNota>(
    `SELECT producto_id, descripcion, cantidad, precio_unitario, COALESCE(descuento_pct, 0) AS descuento_pct,
            COALESCE(iva_tarifa, 0) AS iva_tarifa, COALESCE(iva_valor, 0) AS iva_valor, subtotal, total
       FROM factura_item WHERE factura_id = $1 ORDER BY id`,
    [facturaId],
  );
}

/**
 * The note to send for the invoice: its pending note when it has one (sent again as it was
 * stored), else a new one numbered and written with a copy of every line in one transaction.
 */
async function notaParaEnviar(
  ctx: Contexto,
  factura: FacturaNota,
  motivoCodigo: string,
  motivoDescripcion: string,
): Promise<{ nota: NotaGuardada; reenviada: boolean }> {
  return comando(ctx, 'anular', async (tx, actor) => {
    const [pendiente] = await tx.select<NotaGuardada>(
      `SELECT id, numero, factura_id, motivo_codigo, motivo_descripcion FROM nota_fiscal
        WHERE factura_id = $1 AND tipo = 'credito' AND estado_dian = 'pendiente' ORDER BY id LIMIT 1`,
      [factura.id],
    );
    if (pendiente) return { nota: pendiente, reenviada: true };
    const consecutivo = await siguienteConsecutivo(tx);
    const numero = `${PREFIJO_NC}${consecutivo}`;
    const { lastInsertId } = await tx.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion,
                                subtotal, impuestos_total, total)
       VALUES ('credito', $1, $2, $3, datetime('now'), $4, $5, $6, $7, $8, $9)`,
      [
        numero,
        PREFIJO_NC,
        consecutivo,
        factura.id,
        motivoCodigo,
        motivoDescripcion,
        factura.subtotal,
        factura.impuestos_total,
        factura.total,
      ],
    );
    const notaId = Number(lastInsertId);
    for (const l of await lineasFactura(tx, factura.id)) {
      await tx.execute(
        `INSERT INTO nota_fiscal_item (nota_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor,
                                       subtotal, total)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
        [notaId, l.producto_id, l.descripcion, l.cantidad, l.precio_unitario, l.iva_tarifa, l.iva_valor, l.subtotal, l.total],
      );
    }
    await auditLog(tx, actor?.id ?? null, 'nota.crear', 'nota_fiscal', notaId, { numero, factura_id: factura.id });
    return {
      nota: { id: notaId, numero, factura_id: factura.id, motivo_codigo: motivoCodigo, motivo_descripcion: motivoDescripcion },
      reenviada: false,
    };
  });
}

async function soltarNota(h: DbHandle, notaId: number, mensaje: string): Promise<void> {
  await h.execute(
    "UPDATE nota_fiscal SET error_dian = $2, updated_at = datetime('now') WHERE id = $1 AND estado_dian = 'pendiente'",
    [notaId, mensaje],
  );
}

/**
 * What the window's note command answers when the provider itself refused the note because it
 * already holds one under that number: the refusal as the client's text ("api: 409 — {…}"), whose
 * body is the provider's reply record.
 */
interface ConflictoDelProveedor {
  conflicto: string;
}

/** A 409 failure of the note command: the provider's own refusal is an answer, so this one is not the provider's. */
class ConflictoAjeno extends Error {}

/** The provider's own refusal of the number, or null for an answer of the note itself. */
function conflictoDe(respuesta: FactusResponse | ConflictoDelProveedor): string | null {
  const conflicto = respuesta != null && typeof respuesta === 'object' ? (respuesta as Partial<ConflictoDelProveedor>).conflicto : null;
  return typeof conflicto === 'string' ? conflicto : null;
}

/** The CUFE the provider's refusal of a number it holds carries of its note, if any. */
function cufeRetenida(conflicto: string): string | null {
  let cuerpo: unknown = null;
  try {
    cuerpo = JSON.parse(conflicto.replace(/^api: 409 — /, ''));
  } catch {
    return null;
  }
  const data = cuerpo && typeof cuerpo === 'object' ? (cuerpo as { data?: unknown }).data : null;
  return cufeDeNota({ status: '', message: '', data });
}

function cufeDeNota(respuesta: FactusResponse): string | null {
  const data = respuesta.data;
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    const note = (data as Record<string, unknown>).note;
    if (note && typeof note === 'object' && !Array.isArray(note)) {
      const cufe = (note as Record<string, unknown>).cufe;
      if (typeof cufe === 'string') return cufe;
    }
  }
  return null;
}

/**
 * Records the accepted note: the note, the invoice annulled and every sold product back in stock
 * with its entry movement, together; only the first recording of a note does any of it. A note the
 * provider holds without having given its CUFE back (`sinCufe`: the sentence saying so and the
 * provider's text) is recorded the same way, its CUFE blank. An answer that carries the CUFE of a
 * note already recorded without one only fills it in.
 */
async function registrarAceptada(
  ctx: Contexto,
  nota: NotaGuardada,
  cufe: string | null,
  usuarioId: number | null,
  sinCufe: string | null = null,
) {
  await ctx.datos.transaction(async (tx) => {
    const { rowsAffected } = await tx.execute(
      `UPDATE nota_fiscal SET estado_dian = 'aceptada', cufe = $2, error_dian = $3, updated_at = datetime('now')
        WHERE id = $1 AND estado_dian = 'pendiente'`,
      [nota.id, cufe, cufe == null ? sinCufe : null],
    );
    if (rowsAffected === 0) {
      if (cufe != null) await completarCufe(tx, nota, cufe, usuarioId);
      return;
    }
    await tx.execute(
      `UPDATE factura SET estado_dian = 'anulada', updated_at = datetime('now'), ${VUELVE_A_LA_NUBE}
        WHERE id = $1 AND estado_dian != 'anulada'`,
      [nota.factura_id],
    );
    const lineas = await tx.select<{ producto_id: number; cantidad: number; inventariable: number | null }>(
      `SELECT ni.producto_id, ni.cantidad, p.inventariable
         FROM nota_fiscal_item ni LEFT JOIN producto p ON p.id = ni.producto_id
        WHERE ni.nota_id = $1 AND ni.producto_id IS NOT NULL ORDER BY ni.id`,
      [nota.id],
    );
    for (const l of lineas) {
      if (Number(l.inventariable) === 1) {
        await tx.execute(`UPDATE producto SET stock = stock + $1, ${productoVuelveALaNube()} WHERE id = $2`, [
          l.cantidad,
          l.producto_id,
        ]);
      }
      await tx.execute(
        `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, origen_tipo, origen_id, notas)
         VALUES ($1, 'entrada', $2, 'nota_credito', $3, $4)`,
        [l.producto_id, l.cantidad, nota.id, `Nota crédito ${nota.numero}`],
      );
    }
    if (cufe == null && sinCufe != null) {
      await auditLog(tx, usuarioId, 'nota.retenida', 'nota_fiscal', nota.id, { numero: nota.numero, cufe: null });
    } else {
      await auditLog(tx, usuarioId, 'nota.emitir', 'nota_fiscal', nota.id, { numero: nota.numero, cufe });
    }
  });
}

/** Fills in the CUFE of a note recorded without one; true when this call did. */
async function completarCufe(tx: DbHandle, nota: Pick<NotaGuardada, 'id' | 'numero'>, cufe: string, usuarioId: number | null) {
  const { rowsAffected } = await tx.execute(
    `UPDATE nota_fiscal SET cufe = $2, error_dian = NULL, updated_at = datetime('now')
      WHERE id = $1 AND estado_dian = 'aceptada' AND cufe IS NULL`,
    [nota.id, cufe],
  );
  if (rowsAffected > 0) await auditLog(tx, usuarioId, 'nota.cufe', 'nota_fiscal', nota.id, { numero: nota.numero, cufe });
  return rowsAffected > 0;
}

/**
 * Sends the note to the provider under its own number, with the invoice's lines as invoiced, each
 * with its discount: its answer, or the provider's own refusal of a number it already holds. The
 * command's failure is raised as it came, but a 409 as a `ConflictoAjeno`.
 */
async function enviarNota(
  h: DbHandle,
  invocar: Invocar,
  config: FactusConfig,
  factura: FacturaNota,
  nota: NotaGuardada,
): Promise<FactusResponse | ConflictoDelProveedor> {
  const lineas = await lineasFactura(h, factura.id);
  const payload: NotaPayload = {
    tipo: 'credito',
    factura_factus_id: factura.factus_id ?? null,
    factura_numero: factura.numero,
    motivo_codigo: nota.motivo_codigo,
    motivo_descripcion: nota.motivo_descripcion ?? '',
    // Always the note's own number: sent again after an attempt that may have reached the
    // provider, the same number lets it refuse a second copy.
    reference_code: nota.numero,
    customer: clienteNota(factura),
    items: lineas.map(itemNota),
  };
  try {
    return (await invocar('factus_emitir_nota', { config, payload })) as FactusResponse | ConflictoDelProveedor;
  } catch (error) {
    const t = error instanceof Error ? error.message : String(error);
    if (/^api: 409 /.test(t)) throw new ConflictoAjeno(t, { cause: error });
    throw error;
  }
}

/**
 * Issues the credit note that annuls an invoice of the company, or sends again the note of that
 * invoice still pending. With e-invoicing off the note is recorded locally as accepted (code
 * "LOCAL-…"), as invoices are, but only for an invoice the DIAN never validated; with it on, only
 * for one the DIAN accepted (`motivoSinNotaCredito`), only the desktop window sends it, and a
 * simulated answer or a failed call leaves it pending with the reason. "ERROR" rejects it. Needs
 * the `anular` permission.
 */
export async function emitirNotaCredito(
  ctx: Contexto,
  facturaId: number,
  motivoCodigo: string,
  motivoDescripcion: string,
  invocar: Invocar | null,
): Promise<ResultadoNota> {
  const actor = exigirEscritura(ctx, 'anular');
  const h = await ctx.datos.db();
  const factura = await leerFactura(h, exigirEmpresa(ctx), facturaId);
  if (!factura) throw new Error(FACTURA_NO_ENCONTRADA);
  if (factura.estado_dian === 'anulada') throw new Error(YA_ANULADA);
  if (!MOTIVOS_NOTA_COMPLETA.includes(motivoCodigo)) throw new Error(MOTIVO_NO_ADMITIDO);
  // Nothing is numbered, written or sent for an invoice that cannot have a note now (and an earlier
  // pending note is neither sent nor accepted as a local record).
  const bloqueo = motivoSinNotaCredito(factura, (await cargarFactusConfig(h)).enabled);
  if (bloqueo) throw new Error(bloqueo);
  const { nota, reenviada } = await notaParaEnviar(ctx, factura, motivoCodigo, motivoDescripcion);
  const reclamo = await reclamarEmision(h, { tipo: 'nota', id: nota.id }, invocar);
  if (!reclamo) return notaNoReclamada(h, nota, reenviada);

  let respuesta: FactusResponse;
  let encontrada = false;
  let sinCufe: string | null = null;
  try {
    const config = await cargarFactusConfig(h);
    if (!config.enabled) {
      respuesta = { status: ESTADO_SIMULADO, message: 'Registrada en modo local (sin envío a la DIAN)', data: { note: { cufe: codigoLocal() } } };
    } else {
      if (!invocar) throw new Error(NOTA_SOLO_ESCRITORIO);
      const enviada = await enviarNota(h, invocar, config, factura, nota);
      const conflicto = conflictoDe(enviada);
      if (conflicto == null) {
        respuesta = enviada as FactusResponse;
      } else {
        // The provider itself says it already holds this number. After an attempt that may have
        // reached it, that is our note: it is recorded as held, with what the provider returned of
        // it (its CUFE, or none: the refusal of a repeat need not carry the note, and sending again
        // only gets the same refusal, so the note is recorded with its CUFE blank rather than left
        // pending for good). Otherwise the number is somebody else's.
        if (!(await reclamo.dudoso())) throw new Error(conflicto);
        const cufe = cufeRetenida(conflicto);
        respuesta = { status: 'OK', message: conflicto, data: { note: { cufe } } };
        if (!cufe) sinCufe = `${notaSinCufe(nota.numero)}\n${conflicto}`;
        encontrada = true;
      }
      if (respuesta.status === ESTADO_MOCK) throw new Error(NOTA_MOCK);
    }
  } catch (error) {
    const detalle = error instanceof Error ? error.message : String(error);
    await cerrarReclamo(h, reclamo, 'fallida', envioIncierto(detalle), detalle).catch(() => undefined);
    // A 409 of something in the provider's place says nothing of the note: it stays pending, and
    // its text says why the provider could not be asked.
    const fallo = error instanceof ConflictoAjeno ? new FalloExplicado(notaSinProveedor(nota.numero), detalle, { cause: error }) : null;
    await soltarNota(h, nota.id, fallo ? `${fallo.message}\n${detalle}` : detalle);
    throw fallo ?? falloProveedor(error, DOCUMENTO_NOTA);
  }

  if (respuesta.status === 'ERROR') {
    await h.execute(
      `UPDATE nota_fiscal SET estado_dian = 'rechazada', error_dian = $2, updated_at = datetime('now')
        WHERE id = $1 AND estado_dian = 'pendiente'`,
      [nota.id, respuesta.message],
    );
    await cerrarReclamo(h, reclamo, 'rechazada', false, respuesta.message);
    return { ok: false, cufe: null, numero: nota.numero, mensaje: respuesta.message, reenviada };
  }
  const cufe = cufeDeNota(respuesta);
  await registrarAceptada(ctx, nota, cufe, actor.id, sinCufe);
  const local = respuesta.status === ESTADO_SIMULADO;
  await cerrarReclamo(h, reclamo, encontrada ? 'consultada' : local ? 'local' : 'aceptada', false, null);
  return {
    ok: true,
    cufe,
    numero: nota.numero,
    mensaje: encontrada ? (cufe == null ? notaSinCufe(nota.numero) : notaYaLaTenia(nota.numero)) : null,
    reenviada,
    ...(encontrada ? { encontrada } : {}),
  };
}

/** What asking the provider again for a note's CUFE gave. */
export interface ResultadoCufeNota {
  numero: string;
  /** The CUFE now stored, or null while the provider still has not given it. */
  cufe: string | null;
  mensaje: string;
}

/**
 * Asks the provider again for the CUFE of a note of the company recorded without one. Notes have
 * no status question, so the note goes again under its own number: the provider refuses the copy,
 * and a refusal (or an acceptance) that carries the note's CUFE fills it in. Nothing else changes:
 * the invoice stays annulled and the goods are not returned again; a refusal without the note, a
 * rejection or a failure leave the note as it was, waiting for its CUFE.
 */
export async function pedirCufeNota(ctx: Contexto, notaId: number, invocar: Invocar | null): Promise<ResultadoCufeNota> {
  const actor = exigirEscritura(ctx, 'anular');
  const empresaId = exigirEmpresa(ctx);
  const h = await ctx.datos.db();
  const [fila] = await h.select<NotaGuardada & { estado_dian: string; cufe: string | null; error_dian: string | null }>(
    `SELECT n.id, n.numero, n.factura_id, n.motivo_codigo, n.motivo_descripcion, n.estado_dian, n.cufe, n.error_dian
       FROM nota_fiscal n JOIN factura f ON f.id = n.factura_id
      WHERE n.id = $1 AND f.empresa_id = $2 AND n.tipo = 'credito'`,
    [notaId, empresaId],
  );
  if (!fila) throw new Error(NOTA_NO_ENCONTRADA);
  if (!notaSinCufeAun(fila)) throw new Error(NOTA_SIN_CUFE_PENDIENTE);
  const factura = await leerFactura(h, empresaId, fila.factura_id);
  if (!factura) throw new Error(NOTA_NO_ENCONTRADA);
  const config = await cargarFactusConfig(h);
  if (!config.enabled || !invocar) throw new Error(CUFE_SOLO_ESCRITORIO);
  // The note keeps what it says while its CUFE is asked for: the provider's last answer must
  // survive a request that is cut off (the window closed before the answer).
  const reclamo = await reclamarEmision(h, { tipo: 'nota', id: fila.id }, invocar, { conservarTexto: true });
  if (!reclamo) {
    const [ahora] = await h.select<{ cufe: string | null }>('SELECT cufe FROM nota_fiscal WHERE id = $1', [fila.id]);
    if (ahora?.cufe) return { numero: fila.numero, cufe: ahora.cufe, mensaje: cufeRecibido(fila.numero, ahora.cufe) };
    throw new Error(NOTA_EN_CURSO);
  }
  let cufe: string | null = null;
  let detalle: string;
  try {
    const enviada = await enviarNota(h, invocar, config, factura, fila);
    const conflicto = conflictoDe(enviada);
    if (conflicto != null) {
      // The provider's own refusal of the copy: what it carries of the note, if anything.
      detalle = conflicto;
      cufe = cufeRetenida(conflicto);
    } else {
      const respuesta = enviada as FactusResponse;
      // Without credentials the native side only simulates: nothing was asked, and its code is no CUFE.
      if (respuesta.status === ESTADO_MOCK) throw new Error(CUFE_MOCK);
      detalle = respuesta.message;
      if (respuesta.status !== 'ERROR') cufe = cufeDeNota(respuesta);
    }
  } catch (error) {
    detalle = error instanceof Error ? error.message : String(error);
    await cerrarReclamo(h, reclamo, 'fallida', false, detalle).catch(() => undefined);
    if (error instanceof ConflictoAjeno) throw new FalloExplicado(cufeSinProveedor(fila.numero), detalle, { cause: error });
    throw falloProveedor(error, DOCUMENTO_NOTA);
  }
  if (cufe != null) {
    await ctx.datos.transaction((tx) => completarCufe(tx, fila, cufe as string, actor.id));
    await cerrarReclamo(h, reclamo, 'consultada', false, null);
    const [guardada] = await h.select<{ cufe: string | null }>('SELECT cufe FROM nota_fiscal WHERE id = $1', [fila.id]);
    const final = guardada?.cufe ?? cufe;
    return { numero: fila.numero, cufe: final, mensaje: cufeRecibido(fila.numero, final) };
  }
  await cerrarReclamo(h, reclamo, 'fallida', false, detalle);
  await h.execute('UPDATE nota_fiscal SET error_dian = $2 WHERE id = $1 AND cufe IS NULL', [
    fila.id,
    `${notaSinCufe(fila.numero)}\n${detalle}`,
  ]);
  return { numero: fila.numero, cufe: null, mensaje: cufeTodaviaNo(fila.numero) };
}

/**
 * Why the note could not be claimed: another window or page that is still open is sending it, or
 * one of them has just recorded its answer (which is then this attempt's result).
 */
async function notaNoReclamada(h: DbHandle, nota: NotaGuardada, reenviada: boolean): Promise<ResultadoNota> {
  const [fila] = await h.select<{ estado_dian: string; cufe: string | null; error_dian: string | null }>(
    'SELECT estado_dian, cufe, error_dian FROM nota_fiscal WHERE id = $1',
    [nota.id],
  );
  if (fila?.estado_dian === 'aceptada') return { ok: true, cufe: fila.cufe, numero: nota.numero, mensaje: null, reenviada };
  if (fila?.estado_dian === 'rechazada') {
    return { ok: false, cufe: null, numero: nota.numero, mensaje: fila.error_dian, reenviada };
  }
  throw new Error(NOTA_EN_CURSO);
}
