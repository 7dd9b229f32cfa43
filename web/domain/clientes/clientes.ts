// Customers of the active company: what each one bought, segments and activity, creation, and
// the detail figures with what is still owed.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { diaDeTexto, formatFechaNumerica, instanteDeTexto, leerInstante, mesLocal, sumarMeses } from '../tiempo';
import { ESTADOS_EN_CARTERA, MARGEN_SALDO } from './cartera';
import { redondearCentavos, textoONulo } from '../valores';

const k = claves('clientes');

export const clavesClientes = {
  lista: (empresaId: number | null) => k(empresaId, 'clientes-crm'),
  cliente: (empresaId: number | null, id: number) => k(empresaId, 'cliente', id),
  estadisticas: (empresaId: number | null, id: number) => k(empresaId, 'cliente-stats', id),
  facturas: (empresaId: number | null, id: number) => k(empresaId, 'cliente-facturas', id),
};

export type TipoDocumentoCliente = 'CC' | 'NIT' | 'CE' | 'PAS';
export const TIPOS_DOCUMENTO_CLIENTE: readonly TipoDocumentoCliente[] = ['CC', 'NIT', 'CE', 'PAS'];

export type Segmento = 'frecuente' | 'regular' | 'nuevo';

export const SEGMENTOS: Readonly<Record<Segmento, { label: string; color: string }>> = {
  frecuente: { label: 'Frecuente', color: '#10b981' },
  regular: { label: 'Regular', color: '#f59e0b' },
  nuevo: { label: 'Nuevo', color: '#0ea5e9' },
};

/** One customer as the list reads it. */
export interface FilaClienteCrm {
  id: number;
  nombre: string;
  tipo_documento: string;
  numero_documento: string;
  telefono: string | null;
  email: string | null;
  created_at: string;
  /** Invoices that are not cancelled. */
  compras: number;
  /** Sum of their totals. */
  gasto: number;
  /** Date of the newest of them, or null. */
  ultima: string | null;
  /**
   * The registration's instant in ms and that of the activity's reference (the last purchase, else
   * the registration), worked out by the database for times in the stored form; null (or absent)
   * for any other text, which the page reads itself.
   */
  creado_ms?: number | null;
  referencia_ms?: number | null;
}

export interface ClienteCrm extends FilaClienteCrm {
  tipo: Segmento;
  activo: boolean;
  /** The registration's instant in ms, or null when it cannot be read. */
  creadoMs: number | null;
}

export interface ClienteDetalle {
  id: number;
  nombre: string;
  tipo_documento: string;
  numero_documento: string;
  email: string | null;
  telefono: string | null;
  direccion: string | null;
}

export interface EstadisticasCliente {
  total_comprado: number;
  facturas: number;
  ultima: string | null;
  /** What the customer owes on credit invoices, never below 0. */
  saldo: number;
}

export interface FacturaDeCliente {
  id: number;
  numero: string;
  fecha: string;
  total: number;
  estado_dian: string;
  forma_pago: string;
  pagado: number;
}

export interface NuevoCliente {
  nombre: string;
  tipo_documento: TipoDocumentoCliente;
  numero_documento?: string;
  email?: string;
  telefono?: string;
}

/** Without a purchase for this long a customer counts as inactive. */
export const INACTIVO_TRAS_MS = 90 * 24 * 60 * 60 * 1000;

// ---------------------------------------------------------------------------------------------
// Rules

export function segmentoCliente(compras: number): Segmento {
  if (compras >= 10) return 'frecuente';
  if (compras >= 3) return 'regular';
  return 'nuevo';
}

/**
 * Active while less than 90 days have passed since the last purchase, or since the customer was
 * registered when there is none. A reference that cannot be read does not turn anyone inactive.
 */
export function clienteActivo(ultima: string | null, createdAt: string, ahora: Date = new Date()): boolean {
  return activoDesde(leerInstante(ultima ?? createdAt)?.getTime() ?? null, ahora);
}

function activoDesde(referenciaMs: number | null, ahora: Date): boolean {
  return referenciaMs === null || ahora.getTime() - referenciaMs < INACTIVO_TRAS_MS;
}

/**
 * Segment, activity and registration instant of each customer. The instants the database already
 * worked out are taken as they are: parsing two times of each of years of customers on the page's
 * thread was most of the list's opening on a slow computer.
 */
export function conBanderas(filas: readonly FilaClienteCrm[], ahora: Date = new Date()): ClienteCrm[] {
  // Each row is copied field by field: spreading thousands of rows as they come from the database
  // took longer than everything else the page does with them.
  return filas.map((f) => {
    const creadoMs = f.creado_ms ?? leerInstante(f.created_at)?.getTime() ?? null;
    const referenciaMs = f.referencia_ms ?? (f.ultima === null ? creadoMs : (leerInstante(f.ultima)?.getTime() ?? null));
    return {
      id: f.id,
      nombre: f.nombre,
      tipo_documento: f.tipo_documento,
      numero_documento: f.numero_documento,
      telefono: f.telefono,
      email: f.email,
      created_at: f.created_at,
      compras: f.compras,
      gasto: f.gasto,
      ultima: f.ultima,
      creado_ms: f.creado_ms,
      referencia_ms: f.referencia_ms,
      tipo: segmentoCliente(f.compras),
      activo: activoDesde(referenciaMs, ahora),
      creadoMs,
    };
  });
}

/** Initials of the first two words, upper-cased; "?" without any. */
export function iniciales(nombre: string | null | undefined): string {
  const letras = (nombre ?? '')
    .split(' ')
    .filter((p) => p !== '')
    .slice(0, 2)
    .map((p) => p[0].toUpperCase())
    .join('');
  return letras || '?';
}

/** A stored time as the shop's local date dd/mm/yyyy; "—" when missing or unreadable. */
export function fechaCorta(texto: string | null | undefined): string {
  const dia = diaDeTexto(texto);
  return dia ? formatFechaNumerica(dia) : '—';
}

export interface ContadoresClientes {
  total: number;
  frecuentes: number;
  /** Share of frequent customers, whole percent. */
  pctFrecuentes: number;
  nuevosEsteMes: number;
  gastoPromedio: number;
}

export function contadoresClientes(clientes: readonly ClienteCrm[], ahora: Date = new Date()): ContadoresClientes {
  const total = clientes.length;
  // The shop's month as a span of instants, so that each customer is one comparison.
  const mes = mesLocal(ahora);
  const desde = instanteDeTexto(`${mes}-01`)?.getTime() ?? 0;
  const hasta = instanteDeTexto(`${sumarMeses(mes, 1)}-01`)?.getTime() ?? 0;
  // One pass over years of customers, in the list's order (the sum of spending too).
  let frecuentes = 0;
  let nuevosEsteMes = 0;
  let compradores = 0;
  let suma = 0;
  for (const c of clientes) {
    if (c.tipo === 'frecuente') frecuentes += 1;
    if (c.creadoMs !== null && c.creadoMs >= desde && c.creadoMs < hasta) nuevosEsteMes += 1;
    if (c.compras > 0) {
      compradores += 1;
      suma += c.gasto;
    }
  }
  return {
    total,
    frecuentes,
    pctFrecuentes: total === 0 ? 0 : Math.round((frecuentes / total) * 100),
    nuevosEsteMes,
    gastoPromedio: compradores === 0 ? 0 : Math.round(suma / compradores),
  };
}

export interface LineaResumen {
  clave: 'frecuente' | 'regular' | 'nuevo' | 'inactivo';
  label: string;
  color: string;
  cantidad: number;
  /** Share of all customers, whole percent. */
  pct: number;
}

/** The donut's legend: active customers by segment, then every inactive one. */
export function resumenClientes(clientes: readonly ClienteCrm[]): LineaResumen[] {
  const total = clientes.length;
  const activos: Record<Segmento, number> = { frecuente: 0, regular: 0, nuevo: 0 };
  let inactivos = 0;
  for (const c of clientes) {
    if (c.activo) activos[c.tipo] += 1;
    else inactivos += 1;
  }
  const lineas: Omit<LineaResumen, 'pct'>[] = [
    { clave: 'frecuente', label: 'Frecuentes', color: SEGMENTOS.frecuente.color, cantidad: activos.frecuente },
    { clave: 'regular', label: 'Regulares', color: SEGMENTOS.regular.color, cantidad: activos.regular },
    { clave: 'nuevo', label: 'Nuevos', color: SEGMENTOS.nuevo.color, cantidad: activos.nuevo },
    { clave: 'inactivo', label: 'Inactivos', color: '#f43f5e', cantidad: inactivos },
  ];
  return lineas.map((l) => ({ ...l, pct: total === 0 ? 0 : Math.round((l.cantidad / total) * 100) }));
}

/** The five best customers by spending (the list comes sorted that way). */
export function topClientes(clientes: readonly ClienteCrm[]): ClienteCrm[] {
  return clientes.filter((c) => c.gasto > 0).slice(0, 5);
}

/**
 * The three most recently registered customers (of equal times, the one listed first). Each time is
 * read once and only the three are kept as the list goes by: years of customers are thousands.
 */
export function clientesNuevos(clientes: readonly ClienteCrm[]): ClienteCrm[] {
  const tres: { c: ClienteCrm; ms: number }[] = [];
  for (const c of clientes) {
    const ms = c.creadoMs ?? 0;
    const i = tres.findIndex((t) => ms > t.ms);
    if (i >= 0) tres.splice(i, 0, { c, ms });
    else if (tres.length < 3) tres.push({ c, ms });
    tres.length = Math.min(tres.length, 3);
  }
  return tres.map((t) => t.c);
}

/** Everything the list screen shows of the company's customers, worked out once per read. */
export interface ListaClientes {
  clientes: ClienteCrm[];
  contadores: ContadoresClientes;
  resumen: LineaResumen[];
  top: ClienteCrm[];
  nuevos: ClienteCrm[];
}

export function listaClientes(filas: readonly FilaClienteCrm[], ahora: Date = new Date()): ListaClientes {
  const clientes = conBanderas(filas, ahora);
  return {
    clientes,
    contadores: contadoresClientes(clientes, ahora),
    resumen: resumenClientes(clientes),
    top: topClientes(clientes),
    nuevos: clientesNuevos(clientes),
  };
}

export interface FiltroClientes {
  busqueda: string;
  tipo: Segmento | 'todos';
  estado: 'todos' | 'activo' | 'inactivo';
}

export function filtrarClientes(clientes: readonly ClienteCrm[], filtro: FiltroClientes): readonly ClienteCrm[] {
  const q = filtro.busqueda.trim().toLowerCase();
  // The list as it opens: every customer, with no pass over thousands of them.
  if (filtro.tipo === 'todos' && filtro.estado === 'todos' && q === '') return clientes;
  return clientes.filter((c) => {
    if (filtro.tipo !== 'todos' && c.tipo !== filtro.tipo) return false;
    if (filtro.estado === 'activo' && !c.activo) return false;
    if (filtro.estado === 'inactivo' && c.activo) return false;
    if (q === '') return true;
    return (
      c.nombre.toLowerCase().includes(q) ||
      (c.telefono ?? '').includes(q) ||
      (c.email ?? '').toLowerCase().includes(q) ||
      c.numero_documento.includes(q)
    );
  });
}

/** Whether an invoice line of the history shows what is still owed, and how much. */
export function deudaDeFactura(f: Pick<FacturaDeCliente, 'forma_pago' | 'estado_dian' | 'total' | 'pagado'>): number | null {
  if (f.forma_pago !== 'credito' || !(ESTADOS_EN_CARTERA as readonly string[]).includes(f.estado_dian)) return null;
  const debe = f.total - f.pagado;
  return debe > MARGEN_SALDO ? redondearCentavos(debe) : null;
}

// ---------------------------------------------------------------------------------------------
// Repository

/**
 * The instant in ms of a column holding a time in the stored form "YYYY-MM-DD HH:MM:SS" (a real
 * date and time, read as UTC); NULL for any other text, which the page reads with its own rule.
 */
function msDeTextoGuardadoSql(expresion: string): string {
  return `CASE WHEN datetime(${expresion}, '+0 seconds') = ${expresion}
               THEN CAST(strftime('%s', ${expresion}) AS INTEGER) * 1000 END`;
}

export async function listarClientesCrm(h: DbHandle, empresaId: number): Promise<FilaClienteCrm[]> {
  const filas = await h.select<FilaClienteCrm>(
    `SELECT l.*, ${msDeTextoGuardadoSql('l.created_at')} AS creado_ms,
            ${msDeTextoGuardadoSql('COALESCE(l.ultima, l.created_at)')} AS referencia_ms
       FROM (SELECT c.id, c.nombre, c.tipo_documento, c.numero_documento, c.telefono, c.email, c.created_at,
                    COUNT(f.id) AS compras, COALESCE(SUM(f.total), 0) AS gasto, MAX(f.fecha) AS ultima
               FROM cliente c
               LEFT JOIN factura f ON f.cliente_id = c.id AND f.estado_dian != 'anulada'
              WHERE c.empresa_id = $1
              GROUP BY c.id) l
      ORDER BY l.gasto DESC, l.nombre`,
    [empresaId],
  );
  // The rows are the read's own: their figures are made numbers where they stand. Years of
  // customers are thousands of rows, and a copy of each took the page's thread as long as reading them.
  for (const f of filas) {
    f.compras = Number(f.compras);
    f.gasto = Number(f.gasto);
    f.creado_ms = f.creado_ms == null ? null : Number(f.creado_ms);
    f.referencia_ms = f.referencia_ms == null ? null : Number(f.referencia_ms);
  }
  return filas;
}

/** Six random base-36 characters, for customers registered without a document. */
function sufijoAleatorio(): string {
  const bytes = new Uint8Array(6);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join('');
}

export async function insertarCliente(h: DbHandle, empresaId: number, form: NuevoCliente): Promise<number> {
  const documento = (form.numero_documento ?? '').trim() || `CF${sufijoAleatorio()}`;
  const { lastInsertId } = await h.execute(
    `INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, email, telefono)
     VALUES ($1, $2, $3, $4, $5, $6)`,
    [empresaId, form.tipo_documento, documento, form.nombre.trim(), textoONulo(form.email), textoONulo(form.telefono)],
  );
  return Number(lastInsertId);
}

// A customer id names one company's customer; reading it under another active company finds
// nothing, so a typed address cannot show another company's data.
export async function obtenerCliente(h: DbHandle, empresaId: number, id: number): Promise<ClienteDetalle | null> {
  const [fila] = await h.select<ClienteDetalle>(
    `SELECT id, nombre, tipo_documento, numero_documento, email, telefono, direccion
       FROM cliente WHERE id = $1 AND empresa_id = $2`,
    [id, empresaId],
  );
  return fila ?? null;
}

const ESTADOS_SQL = ESTADOS_EN_CARTERA.map((e) => `'${e}'`).join(', ');

export async function estadisticasCliente(h: DbHandle, empresaId: number, id: number): Promise<EstadisticasCliente> {
  const [compras] = await h.select<{ total: number; n: number; ultima: string | null }>(
    `SELECT COALESCE(SUM(total), 0) AS total, COUNT(*) AS n, MAX(fecha) AS ultima
       FROM factura
      WHERE cliente_id = $1 AND empresa_id = $2 AND estado_dian != 'anulada'`,
    [id, empresaId],
  );
  const [deuda] = await h.select<{ s: number | null }>(
    `SELECT SUM(f.total - COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0)) AS s
       FROM factura f
      WHERE f.cliente_id = $1 AND f.empresa_id = $2 AND f.forma_pago = 'credito'
        AND f.estado_dian IN (${ESTADOS_SQL})`,
    [id, empresaId],
  );
  return {
    total_comprado: Number(compras?.total ?? 0),
    facturas: Number(compras?.n ?? 0),
    ultima: compras?.ultima ?? null,
    // Overpaid invoices lower the sum; the figure itself never goes below zero.
    saldo: Math.max(0, Number(deuda?.s ?? 0)),
  };
}

export async function facturasDeCliente(h: DbHandle, empresaId: number, id: number): Promise<FacturaDeCliente[]> {
  const filas = await h.select<FacturaDeCliente>(
    `SELECT f.id, f.numero, f.fecha, f.total, f.estado_dian, f.forma_pago,
            COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0) AS pagado
       FROM factura f
      WHERE f.cliente_id = $1 AND f.empresa_id = $2
      ORDER BY f.fecha DESC, f.id DESC
      LIMIT 50`,
    [id, empresaId],
  );
  return filas.map((f) => ({ ...f, total: Number(f.total), pagado: Number(f.pagado) }));
}

// ---------------------------------------------------------------------------------------------
// Commands and queries

export const FALTA_NOMBRE = 'Falta el nombre';

/** Registers a customer of the active company; a repeated document fails with the database's message. */
export async function crearCliente(ctx: Contexto, form: NuevoCliente): Promise<number> {
  return comando(ctx, 'clientes', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (form.nombre.trim() === '') throw new Error(FALTA_NOMBRE);
    return insertarCliente(tx, empresaId, form);
  });
}

export const consultarClientesCrm = (ctx: Contexto) =>
  consulta(ctx, 'clientes', (h) => listarClientesCrm(h, exigirEmpresa(ctx)));

export const consultarCliente = (ctx: Contexto, id: number) =>
  consulta(ctx, 'clientes', (h) => obtenerCliente(h, exigirEmpresa(ctx), id));

export const consultarEstadisticasCliente = (ctx: Contexto, id: number) =>
  consulta(ctx, 'clientes', (h) => estadisticasCliente(h, exigirEmpresa(ctx), id));

export const consultarFacturasDeCliente = (ctx: Contexto, id: number) =>
  consulta(ctx, 'clientes', (h) => facturasDeCliente(h, exigirEmpresa(ctx), id));
