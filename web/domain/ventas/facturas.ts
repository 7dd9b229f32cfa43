// Stored sales invoices as the invoice list and the invoice view read them: the company's list
// with its key figures, one invoice's summary, its printable record and its notes, the sharing
// texts, and the two actions on an invoice (plain annulment and the DIAN retry).
import type { DbHandle } from '../../lib/db/types';
import { auditLog } from '../identidad/audit';
import { claves } from '../claves';
import { diaLocal, entreInstantesSql, limitesDia } from '../tiempo';
import { comando, consulta, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import {
  aclararEnvioAntesDeAnular,
  ANULAR_YA_LA_TENIA,
  anulacionEnDuda,
  contarPendientesDian,
  emisionEnCurso,
  emitirFacturaDian,
  facturaPudoLlegar,
  motivoDian,
  procesarColaDian,
  type ResultadoCola,
  type ResultadoEmision,
} from './cola-dian';
import { esCufeSimulado, type Invocar } from './factus';
import { formatCOP, num } from '../valores';

export { resumenCola } from './cola-dian';
import { VUELVE_A_LA_NUBE } from '../empresas/nube';

const k = claves('ventas');

export const clavesFacturas = {
  panel: (empresaId: number | null) => k(empresaId, 'facturas-panel'),
  pendientesDian: (empresaId: number | null) => k(empresaId, 'facturas-pendientes-dian'),
  resumen: (empresaId: number | null, facturaId: number | null) => k(empresaId, 'factura-detalle', facturaId),
  imprimible: (empresaId: number | null, facturaId: number | null) => k(empresaId, 'factura', facturaId),
  motivoDian: (empresaId: number | null, facturaId: number | null) => k(empresaId, 'factura', facturaId, 'motivo-dian'),
  bloqueoNota: (empresaId: number | null, facturaId: number | null) => k(empresaId, 'factura', facturaId, 'bloqueo-nota'),
  notas: (empresaId: number | null, facturaId: number | null) => k(empresaId, 'notas', facturaId),
  compartir: (empresaId: number | null) => k(empresaId, 'factura-compartir'),
  motivos: (empresaId: number | null) => k(empresaId, 'motivos', 'credito'),
  envioNota: (empresaId: number | null) => k(empresaId, 'envio-nota'),
};

/** Every DIAN state an invoice may hold; the table accepts no other. */
export const ESTADOS_DIAN = ['borrador', 'pendiente', 'aceptada', 'rechazada', 'anulada'] as const;
export type EstadoDian = (typeof ESTADOS_DIAN)[number];
export type EstadoPago = 'pagada' | 'pendiente' | 'anulada';
export type TipoVenta = 'mostrador' | 'mesa' | 'domicilio' | 'llevar';

export interface FilaFactura {
  id: number;
  numero: string;
  fecha: string;
  total: number;
  medio_pago: string;
  forma_pago: string;
  estado_dian: EstadoDian;
  cufe: string | null;
  cliente: string | null;
  orden_tipo: string | null;
  mesa_nombre: string | null;
}

export interface PanelFacturas {
  lista: FilaFactura[];
  ventasDia: number;
  ventasDiaCount: number;
  emitidas: number;
  pendientesCount: number;
  pendientesTotal: number;
  anuladasCount: number;
  anuladasTotal: number;
}

export interface ResumenFactura extends FilaFactura {
  subtotal: number;
  impuestos_total: number;
  cliente_doc: string | null;
  cliente_tipo: string | null;
  items: {
    descripcion: string;
    cantidad: number;
    precio_unitario: number;
    total: number;
    producto_id: number | null;
    categoria: string | null;
  }[];
  pagos: { medio: string; monto: number }[];
}

export interface EmpresaImprimible {
  razon_social: string;
  nombre_comercial: string | null;
  nit: string;
  dv: string | null;
  regimen: string;
  direccion: string | null;
  telefono: string | null;
  email: string | null;
}

export interface ClienteImprimible {
  nombre: string;
  tipo_documento: string;
  numero_documento: string;
  email: string | null;
  telefono: string | null;
  direccion: string | null;
}

export interface LineaImprimible {
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  iva_tarifa: number;
  iva_valor: number;
  subtotal: number;
  total: number;
}

/** One stored invoice as both print layouts draw it. */
export interface FacturaImprimible {
  id: number;
  numero: string;
  fecha: string;
  estado_dian: EstadoDian;
  cufe: string | null;
  qr_url: string | null;
  subtotal: number;
  iva: number;
  total: number;
  medio_pago: string | null;
  empresa: EmpresaImprimible;
  cliente: ClienteImprimible | null;
  items: LineaImprimible[];
}

export interface NotaDeFactura {
  id: number;
  tipo: string;
  numero: string;
  fecha: string;
  motivo_descripcion: string | null;
  total: number;
  estado_dian: string;
  cufe: string | null;
  /** Why a note not accepted is not: the provider's failure, or the app's own sentence. */
  error_dian: string | null;
}

export const ETIQUETAS_MEDIO: Readonly<Record<string, string>> = {
  efectivo: 'Efectivo',
  tarjeta: 'Tarjeta',
  transferencia: 'Transferencia',
  nequi: 'Nequi',
  daviplata: 'Daviplata',
  mixto: 'Mixto',
  credito: 'Fiado',
};

export const FACTURA_NO_ENCONTRADA = 'Factura no encontrada';
export const YA_ANULADA = 'La factura ya está anulada.';
export const ACEPTADA_POR_DIAN =
  'La DIAN ya aceptó esta factura: se anula con una nota crédito desde la vista de la factura.';
export const mensajeNotaPendiente = (numero: string) =>
  `La nota crédito ${numero} de esta factura está pendiente: reintentá su envío desde la vista de la factura en vez de anularla sin nota.`;
export const ENVIANDOSE =
  'Esta factura se está enviando a la DIAN. Esperá un momento y volvé a intentar.';

// ---------------------------------------------------------------------------------------------
// Rules

export function etiquetaMedio(medio: string | null | undefined): string {
  return ETIQUETAS_MEDIO[medio ?? ''] ?? 'Otros';
}

export function estadoPagoFactura(f: { estado_dian: string; forma_pago: string | null }): EstadoPago {
  if (f.estado_dian === 'anulada') return 'anulada';
  return f.forma_pago === 'credito' ? 'pendiente' : 'pagada';
}

export function tipoVentaFactura(f: { orden_tipo: string | null; mesa_nombre: string | null }): {
  tipo: TipoVenta;
  label: string;
} {
  if (f.orden_tipo == null) return { tipo: 'mostrador', label: 'Mostrador' };
  if (f.orden_tipo === 'mesa') return { tipo: 'mesa', label: f.mesa_nombre ? f.mesa_nombre : 'Mesa' };
  if (f.orden_tipo === 'domicilio') return { tipo: 'domicilio', label: 'Domicilio' };
  return { tipo: 'llevar', label: 'Para llevar' };
}

/** The first letters of the first two words, upper-cased; "CF" without a name. */
export function inicialesCliente(nombre: string | null | undefined): string {
  const iniciales = (nombre ?? '')
    .split(' ')
    .slice(0, 2)
    .map((p) => p.charAt(0))
    .join('')
    .toUpperCase();
  return iniciales === '' ? 'CF' : iniciales;
}

/** True only for an acceptance that the DIAN itself gave (not a local or simulated record). */
export function aceptadaPorDian(f: { estado_dian: string; cufe: string | null }): boolean {
  return f.estado_dian === 'aceptada' && !esCufeSimulado(f.cufe);
}

/**
 * Plain annulment (a local mark, nothing sent) is for invoices the DIAN never accepted; an invoice
 * with a real acceptance is annulled by its credit note, so both records say the same.
 */
export function puedeAnularseSinNota(f: { estado_dian: string; cufe: string | null }): boolean {
  return f.estado_dian !== 'anulada' && !aceptadaPorDian(f);
}

/** The DIAN state as a screen may word it: a local record is never shown as accepted. */
export function etiquetaEstadoDian(f: { estado_dian: string; cufe: string | null }): string {
  if (f.estado_dian === 'aceptada' && esCufeSimulado(f.cufe)) return 'registro local';
  return f.estado_dian;
}

/**
 * Whether a printed invoice carries a DIAN validation: `validada` (a CUFE the DIAN gave, also once
 * annulled), `local` (recorded with e-invoicing off) or `pendiente` (not yet validated: pending,
 * rejected, draft). Only a validated invoice prints as an electronic invoice with its QR code.
 */
export function validacionDian(f: { estado_dian: string; cufe: string | null }): 'validada' | 'local' | 'pendiente' {
  if (!esCufeSimulado(f.cufe) && (f.estado_dian === 'aceptada' || f.estado_dian === 'anulada')) return 'validada';
  return f.cufe != null && esCufeSimulado(f.cufe) ? 'local' : 'pendiente';
}

/** The line a print of an invoice without DIAN validation carries instead of the QR code. */
export const AVISO_SIN_VALIDACION: Readonly<Record<'local' | 'pendiente', string>> = {
  local: 'Registro local, sin validación DIAN (facturación electrónica desactivada).',
  pendiente: 'Aún no validada por la DIAN: no tiene CUFE ni código QR de validación.',
};

/** What the DIAN QR code encodes: the validation address, else the CUFE, else the number. */
export function valorQr(f: Pick<FacturaImprimible, 'qr_url' | 'cufe' | 'numero'>): string {
  return f.qr_url || f.cufe || f.numero;
}

/** Digits of a telephone, with "57" in front of exactly ten of them. */
export function telefonoWhatsapp(telefono: string | null | undefined): string {
  const digitos = (telefono ?? '').replace(/[^0-9]/g, '');
  return digitos.length === 10 ? `57${digitos}` : digitos;
}

/** The values of the template placeholders for one invoice. */
export function variablesFactura(f: FacturaImprimible, formatoFecha: (fecha: string) => string): Record<string, string> {
  const e = f.empresa;
  return {
    cliente: f.cliente?.nombre ?? 'Consumidor Final',
    numero: f.numero,
    total: formatCOP(f.total),
    empresa: e.nombre_comercial ?? e.razon_social,
    qr_link: f.qr_url ? `Valida en DIAN: ${f.qr_url}` : '',
    fecha: formatoFecha(f.fecha),
    nit: e.dv ? `${e.nit}-${e.dv}` : e.nit,
  };
}

// ---------------------------------------------------------------------------------------------
// Repository

const FILA_SQL = `
  SELECT f.id, f.numero, f.fecha, f.total, COALESCE(f.medio_pago, 'efectivo') AS medio_pago,
         COALESCE(f.forma_pago, 'contado') AS forma_pago, f.estado_dian, f.cufe, c.nombre AS cliente,
         o.tipo AS orden_tipo, m.nombre AS mesa_nombre`;
const FILA_JOINS = `
    FROM factura f
    LEFT JOIN cliente c ON c.id = f.cliente_id
    LEFT JOIN orden o ON o.id = (SELECT MIN(o2.id) FROM orden o2 WHERE o2.factura_id = f.id)
    LEFT JOIN mesa m ON m.id = o.mesa_id`;

/** Rows of the invoice list, newest first. */
const LISTA_FACTURAS = 200;

/**
 * The company's newest invoices with their customer, order and table. A company's invoices over
 * the years are many: the rows are picked through the index on `fecha` and only they are joined.
 * The list is ordered by the instant (`datetime`), which the text of `fecha` follows except within
 * a day or two (the two stored forms, a written zone), so the text index first finds the
 * `LISTA_FACTURAS`-th newest text (`corte`) and every invoice from two days before it is ordered
 * exactly; with fewer invoices than that, all are. One statement, so that the page waits for one
 * answer of the database, not two in turn. The order of each picked invoice is looked up through
 * the index on `orden.factura_id`.
 */
async function listarFacturasRecientes(h: DbHandle, empresaId: number): Promise<FilaFactura[]> {
  // `+` keeps the planner off the company indexes: in a shop's database nearly every invoice is of
  // the one company, and walking `fecha` newest first stops after a page.
  return h.select<FilaFactura>(
    `WITH corte AS (
       SELECT date(fecha, '-2 days') AS desde FROM factura
        WHERE +empresa_id = $1 AND datetime(fecha) IS NOT NULL
        ORDER BY fecha DESC LIMIT 1 OFFSET $2 - 1),
     pagina AS (
       SELECT f.id, f.numero, f.fecha, f.total, f.medio_pago, f.forma_pago, f.estado_dian, f.cufe, f.cliente_id
         FROM factura f
        WHERE +f.empresa_id = $1 AND f.fecha >= COALESCE((SELECT desde FROM corte), '')
        ORDER BY datetime(f.fecha) DESC, f.id DESC
        LIMIT $2)
     ${FILA_SQL}
       FROM pagina f
       LEFT JOIN cliente c ON c.id = f.cliente_id
       LEFT JOIN orden o ON o.id = (SELECT MIN(o2.id) FROM orden o2 WHERE o2.factura_id = f.id)
       LEFT JOIN mesa m ON m.id = o.mesa_id
      ORDER BY datetime(f.fecha) DESC, f.id DESC`,
    [empresaId, LISTA_FACTURAS],
  );
}

/** The DIAN states of an invoice not annulled, bound after the company in the figures' query. */
const ESTADOS_NO_ANULADA = ESTADOS_DIAN.filter((e) => e !== 'anulada');

/**
 * The three all-time figures of the company. Each is read from the index on (company, state,
 * payment form, total), as ranges of it: the count of every invoice, which is the index's entries
 * of the company and nothing else; the annulled ones; and the credit ones of each state not
 * annulled. Only the first walks the whole history, and it looks at no value.
 */
async function cifrasHistoricas(h: DbHandle, empresaId: number) {
  const [cifras] = await h.select<Record<'todas' | 'anuladas' | 'anuladas_total' | 'pendientes' | 'pendientes_total', number | null>>(
    `SELECT (SELECT COUNT(*) FROM factura WHERE empresa_id = $1) AS todas,
            a.n AS anuladas, a.total AS anuladas_total, p.n AS pendientes, p.total AS pendientes_total
       FROM (SELECT COUNT(*) AS n, SUM(total) AS total FROM factura
              WHERE empresa_id = $1 AND estado_dian = 'anulada') a,
            (SELECT COUNT(*) AS n, SUM(total) AS total FROM factura
              WHERE empresa_id = $1 AND estado_dian IN (${ESTADOS_NO_ANULADA.map((_e, i) => `$${i + 2}`).join(', ')})
                AND forma_pago = 'credito') p`,
    [empresaId, ...ESTADOS_NO_ANULADA],
  );
  const anuladas = num(cifras?.anuladas);
  return {
    emitidas: num(cifras?.todas) - anuladas,
    pendientesCount: num(cifras?.pendientes),
    pendientesTotal: num(cifras?.pendientes_total),
    anuladasCount: anuladas,
    anuladasTotal: num(cifras?.anuladas_total),
  };
}

/** The 200 newest invoices of the company and its four figures ("today" is the shop's day). */
export async function cargarPanelFacturas(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<PanelFacturas> {
  const { desde, hasta } = limitesDia(diaLocal(ahora));
  const [lista, [hoy], todas] = await Promise.all([
    listarFacturasRecientes(h, empresaId),
    h.select<{ n: number | null; total: number | null }>(
      `SELECT COUNT(*) AS n, COALESCE(SUM(total), 0) AS total FROM factura
        WHERE +empresa_id = $1 AND estado_dian != 'anulada' AND ${entreInstantesSql('fecha', '$2', '$3')}`,
      [empresaId, desde, hasta],
    ),
    cifrasHistoricas(h, empresaId),
  ]);
  return {
    lista: lista.map((f) => ({ ...f, total: Number(f.total) })),
    ventasDia: num(hoy?.total),
    ventasDiaCount: num(hoy?.n),
    ...todas,
  };
}

/**
 * Whether the invoice exists in the company. Every read and action on one invoice goes through its
 * company: an id of another company's invoice reads and changes nothing, as if it did not exist.
 */
export async function facturaEnEmpresa(h: DbHandle, empresaId: number, facturaId: number): Promise<boolean> {
  const filas = await h.select('SELECT 1 FROM factura WHERE id = $1 AND empresa_id = $2', [facturaId, empresaId]);
  return filas.length > 0;
}

/** The invoice of the company with its customer, order, lines and payments, or null. */
export async function cargarResumenFactura(h: DbHandle, empresaId: number, facturaId: number): Promise<ResumenFactura | null> {
  const [f] = await h.select<Omit<ResumenFactura, 'items' | 'pagos'>>(
    `${FILA_SQL}, f.subtotal, f.impuestos_total, c.numero_documento AS cliente_doc, c.tipo_documento AS cliente_tipo
     ${FILA_JOINS} WHERE f.id = $1 AND f.empresa_id = $2`,
    [facturaId, empresaId],
  );
  if (!f) return null;
  const [items, pagos] = await Promise.all([
    h.select<ResumenFactura['items'][number]>(
      `SELECT fi.descripcion, fi.cantidad, fi.precio_unitario, fi.total, fi.producto_id, p.categoria_menu AS categoria
         FROM factura_item fi LEFT JOIN producto p ON p.id = fi.producto_id
        WHERE fi.factura_id = $1 ORDER BY fi.id`,
      [facturaId],
    ),
    h.select<ResumenFactura['pagos'][number]>('SELECT medio, monto FROM pago WHERE factura_id = $1 ORDER BY id', [facturaId]),
  ]);
  return { ...f, items, pagos };
}

/**
 * The invoice of the company with the company's data and its customer, or null (no such invoice in
 * the company).
 */
export async function obtenerFacturaImprimible(h: DbHandle, empresaId: number, facturaId: number): Promise<FacturaImprimible | null> {
  const [f] = await h.select<{
    id: number;
    numero: string;
    fecha: string;
    estado_dian: EstadoDian;
    cufe: string | null;
    qr_url: string | null;
    subtotal: number;
    impuestos_total: number;
    total: number;
    medio_pago: string | null;
    razon_social: string;
    nombre_comercial: string | null;
    nit: string;
    dv: string | null;
    regimen: string;
    e_direccion: string | null;
    e_telefono: string | null;
    e_email: string | null;
    c_nombre: string | null;
    c_tipo: string | null;
    c_doc: string | null;
    c_email: string | null;
    c_telefono: string | null;
    c_direccion: string | null;
  }>(
    `SELECT f.id, f.numero, f.fecha, f.estado_dian, f.cufe, f.qr_url, f.subtotal, f.impuestos_total, f.total, f.medio_pago,
            e.razon_social, e.nombre_comercial, e.nit, e.dv, e.regimen, e.direccion AS e_direccion,
            e.telefono AS e_telefono, e.email AS e_email,
            c.nombre AS c_nombre, c.tipo_documento AS c_tipo, c.numero_documento AS c_doc, c.email AS c_email,
            c.telefono AS c_telefono, c.direccion AS c_direccion
       FROM factura f
       JOIN empresa e ON e.id = f.empresa_id
       LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.id = $1 AND f.empresa_id = $2
      LIMIT 1`,
    [facturaId, empresaId],
  );
  if (!f) return null;
  const items = await h.select<LineaImprimible>(
    `SELECT descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total
       FROM factura_item WHERE factura_id = $1 ORDER BY id`,
    [facturaId],
  );
  return {
    id: Number(f.id),
    numero: f.numero,
    fecha: f.fecha,
    estado_dian: f.estado_dian,
    cufe: f.cufe ?? null,
    qr_url: f.qr_url ?? null,
    subtotal: Number(f.subtotal),
    iva: Number(f.impuestos_total),
    total: Number(f.total),
    medio_pago: f.medio_pago ?? null,
    empresa: {
      razon_social: f.razon_social,
      nombre_comercial: f.nombre_comercial,
      nit: f.nit,
      dv: f.dv,
      regimen: f.regimen,
      direccion: f.e_direccion,
      telefono: f.e_telefono,
      email: f.e_email,
    },
    cliente: f.c_nombre
      ? {
          nombre: f.c_nombre,
          tipo_documento: f.c_tipo ?? 'CC',
          numero_documento: f.c_doc ?? '',
          email: f.c_email,
          telefono: f.c_telefono,
          direccion: f.c_direccion,
        }
      : null,
    items,
  };
}

/** The notes of the company's invoice, newest first; none for an invoice of another company. */
export async function listarNotasFactura(h: DbHandle, empresaId: number, facturaId: number): Promise<NotaDeFactura[]> {
  return h.select<NotaDeFactura>(
    `SELECT n.id, n.tipo, n.numero, n.fecha, n.motivo_descripcion, n.total, n.estado_dian, n.cufe, n.error_dian
       FROM nota_fiscal n JOIN factura f ON f.id = n.factura_id
      WHERE n.factura_id = $1 AND f.empresa_id = $2 ORDER BY n.id DESC`,
    [facturaId, empresaId],
  );
}

// ---------------------------------------------------------------------------------------------
// Queries (the list and the view are behind the sales permission, like their routes, and read the
// active company's invoices only)

export const consultasFacturas = {
  panel: (ctx: Contexto, ahora?: Date) => consulta(ctx, 'vender', (h) => cargarPanelFacturas(h, exigirEmpresa(ctx), ahora)),
  resumen: (ctx: Contexto, facturaId: number) => consulta(ctx, 'vender', (h) => cargarResumenFactura(h, exigirEmpresa(ctx), facturaId)),
  imprimible: (ctx: Contexto, facturaId: number) =>
    consulta(ctx, 'vender', (h) => obtenerFacturaImprimible(h, exigirEmpresa(ctx), facturaId)),
  notas: (ctx: Contexto, facturaId: number) => consulta(ctx, 'vender', (h) => listarNotasFactura(h, exigirEmpresa(ctx), facturaId)),
  /** How many invoices the DIAN queue holds: the page shows the number, not the list. */
  pendientesDian: (ctx: Contexto) => consulta(ctx, 'vender', (h) => contarPendientesDian(h, exigirEmpresa(ctx))),
  motivoDian: (ctx: Contexto, facturaId: number) => consulta(ctx, 'vender', (h) => motivoDian(h, exigirEmpresa(ctx), facturaId)),
};

// ---------------------------------------------------------------------------------------------
// Commands

/**
 * Marks an invoice annulled, and nothing else: no note, no stock or payment reversal, nothing
 * sent. Refused for an invoice the DIAN really accepted (its credit note annuls it), for one
 * whose emission is under way right now, and for one whose credit note is pending. An invoice
 * whose last attempt may have reached the provider is asked for first, from the desktop window
 * (`invocar`): one the provider holds is stored as accepted and refused; one it does not know is
 * annulled; when it cannot be asked, nothing changes and the refusal says why.
 */
export async function anularFactura(ctx: Contexto, facturaId: number, invocar: Invocar | null = null): Promise<void> {
  const actor = exigirEscritura(ctx, 'anular');
  const h = await ctx.datos.db();
  if (!(await facturaEnEmpresa(h, exigirEmpresa(ctx), facturaId))) throw new Error(FACTURA_NO_ENCONTRADA);
  // The question goes out before the transaction: nothing waits on the provider inside it.
  if (await aclararEnvioAntesDeAnular(h, facturaId, { invocar, usuarioId: actor.id })) throw new Error(ANULAR_YA_LA_TENIA);
  await comando(ctx, 'anular', async (tx, actor) => {
    const [f] = await tx.select<{ estado_dian: string; cufe: string | null }>(
      'SELECT estado_dian, cufe FROM factura WHERE id = $1 AND empresa_id = $2',
      [facturaId, exigirEmpresa(ctx)],
    );
    if (!f) throw new Error(FACTURA_NO_ENCONTRADA);
    if (f.estado_dian === 'anulada') throw new Error(YA_ANULADA);
    if (aceptadaPorDian(f)) throw new Error(ACEPTADA_POR_DIAN);
    if (await emisionEnCurso(tx, facturaId)) throw new Error(ENVIANDOSE);
    // Tried again, out of reach, since the question above: still unsettled.
    if ((f.estado_dian === 'pendiente' || f.estado_dian === 'rechazada') && (await facturaPudoLlegar(tx, facturaId))) {
      throw new Error(anulacionEnDuda(null));
    }
    // Annulled without it, a pending note would be stranded for good.
    const [nota] = await tx.select<{ numero: string }>(
      "SELECT numero FROM nota_fiscal WHERE factura_id = $1 AND tipo = 'credito' AND estado_dian = 'pendiente' ORDER BY id LIMIT 1",
      [facturaId],
    );
    if (nota) throw new Error(mensajeNotaPendiente(nota.numero));
    await tx.execute(
      `UPDATE factura SET estado_dian = 'anulada', ${VUELVE_A_LA_NUBE}, updated_at = datetime('now') WHERE id = $1`,
      [facturaId],
    );
    await auditLog(tx, actor?.id ?? null, 'factura.anular', 'factura', facturaId, { estado_anterior: f.estado_dian });
  });
}

/** One DIAN attempt for one invoice of the company; the emission records its own outcome after any commit. */
export async function reintentarEmision(ctx: Contexto, facturaId: number, invocar: Invocar | null): Promise<ResultadoEmision> {
  const actor = exigirEscritura(ctx, 'vender');
  const h = await ctx.datos.db();
  if (!(await facturaEnEmpresa(h, exigirEmpresa(ctx), facturaId))) throw new Error(FACTURA_NO_ENCONTRADA);
  return emitirFacturaDian(h, facturaId, { invocar, usuarioId: actor.id });
}

/** Sends the company's DIAN queue once. */
export async function reintentarColaDian(ctx: Contexto, invocar: Invocar | null): Promise<ResultadoCola> {
  const actor = exigirEscritura(ctx, 'vender');
  const empresaId = exigirEmpresa(ctx);
  return procesarColaDian(await ctx.datos.db(), empresaId, { invocar, usuarioId: actor.id });
}
