// Keeps a linked company's customers, products, invoices and expenses in step with its cloud copy.
// The local database stays the working copy: rows marked `cloud_synced = 0` go up in bounded
// batches, then whatever the cloud holds that the device lacks comes down. Deletions never travel.
import type { SupabaseClient } from '@supabase/supabase-js';
import { create } from 'zustand';
import { db, setConfig, transaction, type DbHandle } from '../db';
import { cloudClient } from './cliente';
import { CLOUD_ENABLED } from './config';

export const CLOUD_LAST_SYNC_KEY = 'cloud_last_sync';

/** Most rows of each table sent by one run; a longer backlog goes up over the following runs. */
export const LIMITE_SUBIDA = { cliente: 300, producto: 300, factura: 200, gasto: 300 } as const;

const CONFLICTO = {
  cliente: 'empresa_id,tipo_documento,numero_documento',
  producto: 'empresa_id,codigo',
  factura: 'empresa_id,numero',
  gasto: 'empresa_id,sync_uid',
} as const;

type TablaSync = keyof typeof CONFLICTO;

function esTablaSync(tabla: string): tabla is TablaSync {
  return Object.prototype.hasOwnProperty.call(CONFLICTO, tabla);
}

/** The invoice as the cloud keeps it, lines included. Members in this order. */
export interface FacturaNubePayload {
  prefijo: string | null;
  consecutivo: number | null;
  fecha: string | null;
  fecha_vencimiento: string | null;
  forma_pago: string | null;
  medio_pago: string | null;
  subtotal: number | null;
  descuento_total: number | null;
  impuestos_total: number | null;
  retenciones_total: number | null;
  total: number | null;
  notas: string | null;
  estado_dian: string | null;
  cufe: string | null;
  qr_url: string | null;
  cliente: { tipo_documento: string | null; numero_documento: string; nombre: string | null } | null;
  items: {
    codigo: string | null;
    descripcion: string | null;
    cantidad: number | null;
    precio_unitario: number | null;
    descuento_pct: number | null;
    iva_tarifa: number | null;
    iva_valor: number | null;
    subtotal: number | null;
    total: number | null;
  }[];
}

/** The browser's online flag; true where there is no navigator. */
export function isOnline(): boolean {
  const nav = globalThis.navigator as Navigator | undefined;
  return nav?.onLine ?? true;
}

export async function cloudIdOf(empresaId: number): Promise<string | null> {
  const handle = await db();
  const filas = await handle.select<{ cloud_id: string | null }>('SELECT cloud_id FROM empresa WHERE id = $1 LIMIT 1', [
    empresaId,
  ]);
  const cloudId = filas[0]?.cloud_id;
  return cloudId ? String(cloudId) : null;
}

export async function isEmpresaLinked(empresaId: number): Promise<boolean> {
  if (!CLOUD_ENABLED) return false;
  return (await cloudIdOf(empresaId)) !== null;
}

/** The client and the cloud company of a linked company; null when there is nothing to do. */
async function enlace(empresaId: number): Promise<{ nube: SupabaseClient; cloudId: string } | null> {
  if (!CLOUD_ENABLED || !cloudClient) return null;
  const cloudId = await cloudIdOf(empresaId);
  return cloudId ? { nube: cloudClient, cloudId } : null;
}

function comoError(error: { message?: string } | Error): Error {
  if (error instanceof Error) return error;
  return Object.assign(new Error(error.message ?? 'Error de la nube'), error);
}

/**
 * The cloud answered without error but did not take the write: its access rules hid the rows from
 * the caller (an update that changed nothing) or took fewer rows than were sent. Nothing may be
 * marked as sent then, and nobody may be told the data is in the cloud.
 */
export class RechazoNube extends Error {
  constructor(mensaje: string) {
    super(mensaje);
    this.name = 'RechazoNube';
  }
}

/** Rows one read of a cloud table asks for; the service may answer fewer (its own cap). */
export const PAGINA_NUBE = 1000;

function marcarHora(): Promise<void> {
  return setConfig(CLOUD_LAST_SYNC_KEY, new Date().toISOString());
}

async function subirEmpresa(empresaId: number, conHora: boolean): Promise<boolean> {
  if (!CLOUD_ENABLED || !cloudClient) return false;
  const handle = await db();
  const [empresa] = await handle.select<{
    cloud_id: string | null;
    razon_social: string;
    nombre_comercial: string | null;
    nit: string;
    telefono: string | null;
    email: string | null;
  }>('SELECT cloud_id, razon_social, nombre_comercial, nit, telefono, email FROM empresa WHERE id = $1 LIMIT 1', [
    empresaId,
  ]);
  if (!empresa?.cloud_id) return false;
  const { data, error } = await cloudClient
    .from('empresa')
    .update({
      nombre: empresa.nombre_comercial || empresa.razon_social,
      nit: empresa.nit,
      telefono: empresa.telefono,
      email: empresa.email,
    })
    .eq('id', empresa.cloud_id)
    .select('id');
  if (error) throw comoError(error);
  if (!data || data.length === 0) {
    throw new RechazoNube(
      'La nube no aceptó los datos de la empresa: tu cuenta no puede modificarla o la empresa ya no existe en la nube.',
    );
  }
  if (conHora) await marcarHora();
  return true;
}

/** Sends the company's name and contact data to its cloud company; false when not linked. */
export function cloudPushEmpresa(empresaId: number): Promise<boolean> {
  return subirEmpresa(empresaId, true);
}

export async function cloudPendingCount(empresaId: number): Promise<number> {
  const handle = await db();
  const filas = await handle.select<{ n: number }>(
    `SELECT (SELECT COUNT(*) FROM cliente WHERE empresa_id = $1 AND cloud_synced = 0)
          + (SELECT COUNT(*) FROM producto WHERE empresa_id = $1 AND cloud_synced = 0)
          + (SELECT COUNT(*) FROM factura WHERE empresa_id = $1 AND cloud_synced = 0)
          + (SELECT COUNT(*) FROM gasto WHERE empresa_id = $1 AND cloud_synced = 0) AS n`,
    [empresaId],
  );
  return Number(filas[0]?.n ?? 0);
}

export async function markCloudSynced(tabla: string, ids: readonly number[]): Promise<void> {
  if (ids.length === 0) return;
  // The table name is written into the statement, so only the four synced tables are accepted.
  if (!esTablaSync(tabla)) throw new Error(`Tabla sin sincronización: ${tabla}`);
  const marcas = ids.map((_, i) => `$${i + 1}`).join(', ');
  const handle = await db();
  await handle.execute(`UPDATE ${tabla} SET cloud_synced = 1 WHERE id IN (${marcas})`, ids);
}

/** Uploads the given cloud rows in one upsert, then marks the local rows as sent. */
async function subir(
  nube: SupabaseClient,
  tabla: TablaSync,
  ids: number[],
  filasNube: Record<string, unknown>[],
): Promise<number> {
  if (ids.length === 0) return 0;
  const { data, error } = await nube.from(tabla).upsert(filasNube, { onConflict: CONFLICTO[tabla] }).select(CONFLICTO[tabla]);
  if (error) throw comoError(error);
  // The rows the cloud answers with are the rows it wrote; fewer means some were refused.
  if (!data || data.length !== filasNube.length) {
    throw new RechazoNube(`La nube aceptó ${data?.length ?? 0} de ${filasNube.length} filas de ${tabla}.`);
  }
  await markCloudSynced(tabla, ids);
  await marcarHora();
  return ids.length;
}

export async function cloudPushClientes(empresaId: number): Promise<number> {
  const enl = await enlace(empresaId);
  if (!enl) return 0;
  const handle = await db();
  const filas = await handle.select<{
    id: number;
    tipo_documento: string;
    numero_documento: string;
    nombre: string;
    email: string | null;
    telefono: string | null;
  }>(
    `SELECT id, tipo_documento, numero_documento, nombre, email, telefono FROM cliente
      WHERE empresa_id = $1 AND cloud_synced = 0 ORDER BY id LIMIT $2`,
    [empresaId, LIMITE_SUBIDA.cliente],
  );
  return subir(
    enl.nube,
    'cliente',
    filas.map((f) => f.id),
    filas.map((f) => ({
      empresa_id: enl.cloudId,
      tipo_documento: f.tipo_documento,
      numero_documento: f.numero_documento,
      nombre: f.nombre,
      email: f.email,
      telefono: f.telefono,
    })),
  );
}

export async function cloudPushProductos(empresaId: number): Promise<number> {
  const enl = await enlace(empresaId);
  if (!enl) return 0;
  const handle = await db();
  const filas = await handle.select<{
    id: number;
    codigo: string | null;
    nombre: string;
    tipo: string;
    precio_venta: number;
    costo: number;
    stock: number;
    activo: number;
  }>(
    `SELECT id, codigo, nombre, tipo, precio_venta, costo, stock, activo FROM producto
      WHERE empresa_id = $1 AND cloud_synced = 0 ORDER BY id LIMIT $2`,
    [empresaId, LIMITE_SUBIDA.producto],
  );
  return subir(
    enl.nube,
    'producto',
    filas.map((f) => f.id),
    filas.map((f) => ({
      empresa_id: enl.cloudId,
      codigo: f.codigo,
      nombre: f.nombre,
      tipo: f.tipo,
      precio_venta: f.precio_venta,
      costo: f.costo,
      stock: f.stock,
      activo: Number(f.activo) === 1,
    })),
  );
}

interface FacturaLocal {
  id: number;
  numero: string;
  prefijo: string | null;
  consecutivo: number | null;
  fecha: string | null;
  fecha_vencimiento: string | null;
  forma_pago: string | null;
  medio_pago: string | null;
  subtotal: number | null;
  descuento_total: number | null;
  impuestos_total: number | null;
  retenciones_total: number | null;
  total: number | null;
  notas: string | null;
  estado_dian: string | null;
  cufe: string | null;
  qr_url: string | null;
  cliente_nombre: string | null;
  cliente_tipo_documento: string | null;
  cliente_numero_documento: string | null;
}

async function payloadDe(handle: DbHandle, f: FacturaLocal): Promise<FacturaNubePayload> {
  const items = await handle.select<FacturaNubePayload['items'][number]>(
    `SELECT p.codigo AS codigo, fi.descripcion, fi.cantidad, fi.precio_unitario, fi.descuento_pct,
            fi.iva_tarifa, fi.iva_valor, fi.subtotal, fi.total
       FROM factura_item fi LEFT JOIN producto p ON p.id = fi.producto_id
      WHERE fi.factura_id = $1 ORDER BY fi.id`,
    [f.id],
  );
  return {
    prefijo: f.prefijo,
    consecutivo: f.consecutivo,
    fecha: f.fecha,
    fecha_vencimiento: f.fecha_vencimiento,
    forma_pago: f.forma_pago,
    medio_pago: f.medio_pago,
    subtotal: f.subtotal,
    descuento_total: f.descuento_total,
    impuestos_total: f.impuestos_total,
    retenciones_total: f.retenciones_total,
    total: f.total,
    notas: f.notas,
    estado_dian: f.estado_dian,
    cufe: f.cufe,
    qr_url: f.qr_url,
    cliente: f.cliente_numero_documento
      ? { tipo_documento: f.cliente_tipo_documento, numero_documento: f.cliente_numero_documento, nombre: f.cliente_nombre }
      : null,
    items: items.map((i) => ({
      codigo: i.codigo,
      descripcion: i.descripcion,
      cantidad: i.cantidad,
      precio_unitario: i.precio_unitario,
      descuento_pct: i.descuento_pct,
      iva_tarifa: i.iva_tarifa,
      iva_valor: i.iva_valor,
      subtotal: i.subtotal,
      total: i.total,
    })),
  };
}

export async function cloudPushFacturas(empresaId: number): Promise<number> {
  const enl = await enlace(empresaId);
  if (!enl) return 0;
  const handle = await db();
  const facturas = await handle.select<FacturaLocal>(
    `SELECT f.id, f.numero, f.prefijo, f.consecutivo, f.fecha, f.fecha_vencimiento, f.forma_pago, f.medio_pago,
            f.subtotal, f.descuento_total, f.impuestos_total, f.retenciones_total, f.total, f.notas, f.estado_dian,
            f.cufe, f.qr_url, c.nombre AS cliente_nombre, c.tipo_documento AS cliente_tipo_documento,
            c.numero_documento AS cliente_numero_documento
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.empresa_id = $1 AND f.cloud_synced = 0 ORDER BY f.id LIMIT $2`,
    [empresaId, LIMITE_SUBIDA.factura],
  );
  const filasNube: Record<string, unknown>[] = [];
  for (const f of facturas) {
    filasNube.push({
      empresa_id: enl.cloudId,
      numero: f.numero,
      fecha: f.fecha,
      cliente_nombre: f.cliente_nombre ?? null,
      subtotal: f.subtotal,
      impuestos: f.impuestos_total,
      total: f.total,
      estado: f.estado_dian,
      medio_pago: f.medio_pago,
      procedencia: null,
      payload: await payloadDe(handle, f),
    });
  }
  return subir(
    enl.nube,
    'factura',
    facturas.map((f) => f.id),
    filasNube,
  );
}

/** A new identity for an expense across devices. */
export function newSyncUid(): string {
  const cripto = globalThis.crypto as Crypto | undefined;
  if (typeof cripto?.randomUUID === 'function') return cripto.randomUUID();
  const mezcla = Math.abs((Date.now() | 0) ^ (Math.floor(Math.random() * 1_000_000_000) | 0));
  const cola = Math.random().toString(36).split('.')[1] ?? '';
  return `g-${mezcla.toString(36)}${cola.slice(0, 8)}`;
}

export async function cloudPushGastos(empresaId: number): Promise<number> {
  const enl = await enlace(empresaId);
  if (!enl) return 0;
  const handle = await db();
  const filas = await handle.select<{
    id: number;
    sync_uid: string | null;
    fecha: string;
    categoria: string | null;
    descripcion: string | null;
    subtotal: number;
    iva_valor: number;
    retencion: number;
    total: number;
  }>(
    `SELECT id, sync_uid, fecha, categoria, descripcion, subtotal, iva_valor, retencion, total FROM gasto
      WHERE empresa_id = $1 AND cloud_synced = 0 ORDER BY id LIMIT $2`,
    [empresaId, LIMITE_SUBIDA.gasto],
  );
  for (const fila of filas) {
    if (fila.sync_uid) continue;
    // The uid stays even when the upload then fails. Only an expense still without one gets it;
    // should another writer have given it one first, that one is kept.
    const uid = newSyncUid();
    const res = await handle.execute('UPDATE gasto SET sync_uid = $1 WHERE id = $2 AND sync_uid IS NULL', [uid, fila.id]);
    if (res.rowsAffected > 0) {
      fila.sync_uid = uid;
    } else {
      const [actual] = await handle.select<{ sync_uid: string | null }>('SELECT sync_uid FROM gasto WHERE id = $1', [
        fila.id,
      ]);
      fila.sync_uid = actual?.sync_uid ?? null;
    }
  }
  const conUid = filas.filter((f) => f.sync_uid);
  return subir(
    enl.nube,
    'gasto',
    conUid.map((f) => f.id),
    conUid.map((f) => ({
      empresa_id: enl.cloudId,
      sync_uid: f.sync_uid,
      fecha: f.fecha,
      categoria: f.categoria,
      descripcion: f.descripcion,
      subtotal: f.subtotal,
      iva_valor: f.iva_valor,
      retencion: f.retencion,
      total: f.total,
    })),
  );
}

/** What a pull wrote: new local rows, and existing ones brought up to the cloud's values. */
interface Bajada {
  insertados: number;
  cambiados: number;
}

/**
 * Every cloud row of the company, page by page in a stable order. The service answers at most its
 * own cap per request, whatever was asked, so only an empty page says the end was reached.
 */
async function leerNube<T>(nube: SupabaseClient, tabla: TablaSync, columnas: string, cloudId: string): Promise<T[]> {
  const todas: T[] = [];
  for (;;) {
    const { data, error } = await nube
      .from(tabla)
      .select(columnas)
      .eq('empresa_id', cloudId)
      .order('id')
      .range(todas.length, todas.length + PAGINA_NUBE - 1);
    if (error) throw comoError(error);
    const pagina = (data ?? []) as unknown as T[];
    if (pagina.length === 0) return todas;
    todas.push(...pagina);
  }
}

const texto = (v: unknown): string | null => (v == null ? null : String(v));
const numero = (v: unknown, siFalta = 0): number => (v == null || v === '' ? siFalta : Number(v));

async function bajarClientes(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return { insertados: 0, cambiados: 0 };
  const nubes = await leerNube<{
    tipo_documento: string | null;
    numero_documento: string | null;
    nombre: string | null;
    email: string | null;
    telefono: string | null;
  }>(enl.nube, 'cliente', 'tipo_documento,numero_documento,nombre,email,telefono', enl.cloudId);
  const handle = await db();
  const locales = await handle.select<{
    id: number;
    tipo_documento: string;
    numero_documento: string;
    nombre: string;
    email: string | null;
    telefono: string | null;
    cloud_synced: number;
  }>('SELECT id, tipo_documento, numero_documento, nombre, email, telefono, cloud_synced FROM cliente WHERE empresa_id = $1', [
    empresaId,
  ]);
  const clave = (tipo: unknown, num: unknown) => `${texto(tipo) ?? ''}·${texto(num) ?? ''}`;
  const indice = new Map(locales.map((l) => [clave(l.tipo_documento, l.numero_documento), l]));
  const res: Bajada = { insertados: 0, cambiados: 0 };

  for (const c of nubes) {
    if (!c.numero_documento) continue;
    // A cloud customer without a type is stored as "CC", so it is looked up as one too.
    const tipo = c.tipo_documento || 'CC';
    const local = indice.get(clave(tipo, c.numero_documento));
    const nombre = texto(c.nombre);
    const email = texto(c.email);
    const telefono = texto(c.telefono);
    if (local) {
      // A row still waiting to go up keeps its local values until its upload succeeds.
      if (Number(local.cloud_synced) !== 1) continue;
      if (local.nombre === nombre && local.email === email && local.telefono === telefono) continue;
      await handle.execute('UPDATE cliente SET nombre = $1, email = $2, telefono = $3, cloud_synced = 1 WHERE id = $4', [
        nombre,
        email,
        telefono,
        local.id,
      ]);
      res.cambiados++;
      continue;
    }
    const nuevo = await handle.execute(
      `INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, email, telefono, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, 1)`,
      [empresaId, tipo, texto(c.numero_documento), nombre, email, telefono],
    );
    indice.set(clave(tipo, c.numero_documento), {
      id: Number(nuevo.lastInsertId ?? 0),
      tipo_documento: tipo,
      numero_documento: String(c.numero_documento),
      nombre: nombre ?? '',
      email,
      telefono,
      cloud_synced: 1,
    });
    res.insertados++;
  }
  return res;
}

async function bajarProductos(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return { insertados: 0, cambiados: 0 };
  const nubes = await leerNube<{
    codigo: string | null;
    nombre: string | null;
    tipo: string | null;
    precio_venta: number | null;
    costo: number | null;
    stock: number | null;
    activo: boolean | null;
  }>(enl.nube, 'producto', 'codigo,nombre,tipo,precio_venta,costo,stock,activo', enl.cloudId);
  const handle = await db();
  const locales = await handle.select<{
    id: number;
    codigo: string;
    nombre: string;
    precio_venta: number;
    costo: number;
    activo: number;
    cloud_synced: number;
  }>(
    `SELECT id, codigo, nombre, precio_venta, costo, activo, cloud_synced FROM producto
      WHERE empresa_id = $1 AND codigo IS NOT NULL`,
    [empresaId],
  );
  const indice = new Map(locales.map((l) => [String(l.codigo), l]));
  const res: Bajada = { insertados: 0, cambiados: 0 };

  for (const p of nubes) {
    if (!p.codigo) continue;
    const codigo = String(p.codigo);
    const local = indice.get(codigo);
    const nombre = texto(p.nombre);
    const precio = numero(p.precio_venta);
    const costo = numero(p.costo);
    const activo = p.activo === true ? 1 : 0;
    if (local) {
      // A row still waiting to go up keeps its local values until its upload succeeds.
      if (Number(local.cloud_synced) !== 1) continue;
      if (
        local.nombre === nombre &&
        Number(local.precio_venta) === precio &&
        Number(local.costo) === costo &&
        Number(local.activo) === activo
      ) {
        continue;
      }
      await handle.execute(
        'UPDATE producto SET nombre = $1, precio_venta = $2, costo = $3, activo = $4, cloud_synced = 1 WHERE id = $5',
        [nombre, precio, costo, activo, local.id],
      );
      res.cambiados++;
      continue;
    }
    const tipo = p.tipo || 'producto';
    const nuevo = await handle.execute(
      `INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta, costo, stock, inventariable, activo, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1)`,
      [empresaId, codigo, nombre, tipo, precio, costo, numero(p.stock), tipo === 'servicio' ? 0 : 1, activo],
    );
    indice.set(codigo, {
      id: Number(nuevo.lastInsertId ?? 0),
      codigo,
      nombre: nombre ?? '',
      precio_venta: precio,
      costo,
      activo,
      cloud_synced: 1,
    });
    res.insertados++;
  }
  return res;
}

function leerPayload(valor: unknown): Partial<FacturaNubePayload> | null {
  if (typeof valor === 'string') {
    try {
      return leerPayload(JSON.parse(valor));
    } catch {
      return null;
    }
  }
  return typeof valor === 'object' && valor !== null && !Array.isArray(valor) ? (valor as Partial<FacturaNubePayload>) : null;
}

/** Writes one pulled invoice and its lines; a failure leaves neither. */
function guardarFactura(empresaId: number, numeroFactura: string, p: Partial<FacturaNubePayload>): Promise<void> {
  return transaction(async (tx) => {
    let clienteId: number | null = null;
    if (p.cliente?.numero_documento) {
      const [c] = await tx.select<{ id: number }>(
        'SELECT id FROM cliente WHERE empresa_id = $1 AND tipo_documento = $2 AND numero_documento = $3 LIMIT 1',
        [empresaId, texto(p.cliente.tipo_documento), texto(p.cliente.numero_documento)],
      );
      clienteId = c ? Number(c.id) : null;
    }
    const factura = await tx.execute(
      `INSERT INTO factura (empresa_id, numero, prefijo, consecutivo, fecha, fecha_vencimiento, cliente_id, forma_pago,
                            medio_pago, subtotal, descuento_total, impuestos_total, retenciones_total, total, notas,
                            estado_dian, cufe, qr_url, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, 1)`,
      [
        empresaId,
        numeroFactura,
        texto(p.prefijo),
        numero(p.consecutivo),
        texto(p.fecha),
        texto(p.fecha_vencimiento),
        clienteId,
        texto(p.forma_pago) ?? 'contado',
        texto(p.medio_pago),
        numero(p.subtotal),
        numero(p.descuento_total),
        numero(p.impuestos_total),
        numero(p.retenciones_total),
        numero(p.total),
        texto(p.notas),
        texto(p.estado_dian) ?? 'aceptada',
        texto(p.cufe),
        texto(p.qr_url),
      ],
    );
    const facturaId = Number(factura.lastInsertId);
    for (const item of Array.isArray(p.items) ? p.items : []) {
      let productoId: number | null = null;
      if (item.codigo) {
        const [prod] = await tx.select<{ id: number }>(
          'SELECT id FROM producto WHERE empresa_id = $1 AND codigo = $2 LIMIT 1',
          [empresaId, texto(item.codigo)],
        );
        productoId = prod ? Number(prod.id) : null;
      }
      await tx.execute(
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct,
                                   iva_tarifa, iva_valor, subtotal, total)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
        [
          facturaId,
          productoId,
          texto(item.descripcion),
          item.cantidad,
          item.precio_unitario,
          numero(item.descuento_pct),
          numero(item.iva_tarifa),
          numero(item.iva_valor),
          numero(item.subtotal),
          numero(item.total),
        ],
      );
    }
  });
}

async function bajarFacturas(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return { insertados: 0, cambiados: 0 };
  const nubes = await leerNube<{ numero: string | null; payload: unknown }>(enl.nube, 'factura', 'numero,payload', enl.cloudId);
  const handle = await db();
  const locales = await handle.select<{ numero: string }>('SELECT numero FROM factura WHERE empresa_id = $1', [empresaId]);
  const presentes = new Set(locales.map((l) => String(l.numero)));
  const res: Bajada = { insertados: 0, cambiados: 0 };

  for (const f of nubes) {
    const numeroFactura = texto(f.numero);
    if (numeroFactura == null || presentes.has(numeroFactura)) continue;
    const payload = leerPayload(f.payload);
    if (!payload) continue;
    await guardarFactura(empresaId, numeroFactura, payload);
    presentes.add(numeroFactura);
    res.insertados++;
  }
  return res;
}

async function bajarGastos(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return { insertados: 0, cambiados: 0 };
  const nubes = await leerNube<{
    sync_uid: string | null;
    fecha: string | null;
    categoria: string | null;
    descripcion: string | null;
    subtotal: number | null;
    iva_valor: number | null;
    retencion: number | null;
    total: number | null;
  }>(enl.nube, 'gasto', 'sync_uid,fecha,categoria,descripcion,subtotal,iva_valor,retencion,total', enl.cloudId);
  const handle = await db();
  const locales = await handle.select<{ sync_uid: string }>(
    'SELECT sync_uid FROM gasto WHERE empresa_id = $1 AND sync_uid IS NOT NULL',
    [empresaId],
  );
  const presentes = new Set(locales.map((l) => String(l.sync_uid)));
  const res: Bajada = { insertados: 0, cambiados: 0 };

  for (const g of nubes) {
    // Without a uid an expense cannot be recognised at the next pull, so it would come down again
    // at every run.
    const uid = texto(g.sync_uid);
    if (!uid || presentes.has(uid)) continue;
    await handle.execute(
      `INSERT INTO gasto (empresa_id, sync_uid, fecha, categoria, descripcion, subtotal, iva_valor, retencion, total, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1)`,
      [
        empresaId,
        uid,
        texto(g.fecha),
        texto(g.categoria),
        texto(g.descripcion),
        numero(g.subtotal),
        numero(g.iva_valor),
        numero(g.retencion),
        numero(g.total),
      ],
    );
    presentes.add(uid);
    res.insertados++;
  }
  return res;
}

export async function cloudPullClientes(empresaId: number): Promise<number> {
  return (await bajarClientes(empresaId)).insertados;
}

export async function cloudPullProductos(empresaId: number): Promise<number> {
  return (await bajarProductos(empresaId)).insertados;
}

export async function cloudPullFacturas(empresaId: number): Promise<number> {
  return (await bajarFacturas(empresaId)).insertados;
}

export async function cloudPullGastos(empresaId: number): Promise<number> {
  return (await bajarGastos(empresaId)).insertados;
}

interface EstadoSyncNube {
  /** Per local company, why its last run could not send or bring everything; absent when it could. */
  fallas: Readonly<Record<number, string>>;
}

/** What the last run of each company left undone, for the status pill. */
export const useEstadoSyncNube = create<EstadoSyncNube>()(() => ({ fallas: {} }));

function anotarFalla(empresaId: number, falla: string | null): void {
  const { fallas } = useEstadoSyncNube.getState();
  if ((fallas[empresaId] ?? null) === falla) return;
  const siguientes = { ...fallas };
  if (falla === null) delete siguientes[empresaId];
  else siguientes[empresaId] = falla;
  useEstadoSyncNube.setState({ fallas: siguientes });
}

async function correr(empresaId: number): Promise<void> {
  if (!isOnline()) return;
  let primeraFalla: string | null = null;
  const paso = async <T>(fn: () => Promise<T>): Promise<T | null> => {
    try {
      return await fn();
    } catch (error) {
      // A failed step leaves its rows waiting; the next run tries again. The first reason is kept
      // for the status pill, so a refusal that will not go away by itself is seen.
      primeraFalla ??= error instanceof Error ? error.message : String(error);
      return null;
    }
  };
  // The company itself goes up at every run; that alone is no news for the open views, so the
  // time of the last sync is written only when rows travelled.
  await paso(() => subirEmpresa(empresaId, false));
  await paso(() => cloudPushClientes(empresaId));
  await paso(() => cloudPushProductos(empresaId));
  await paso(() => cloudPushFacturas(empresaId));
  await paso(() => cloudPushGastos(empresaId));
  let recibidos = 0;
  for (const bajar of [bajarClientes, bajarProductos, bajarFacturas, bajarGastos]) {
    const r = await paso(() => bajar(empresaId));
    if (r) recibidos += r.insertados + r.cambiados;
  }
  if (recibidos > 0) await paso(marcarHora);
  anotarFalla(empresaId, primeraFalla);
}

// One run at a time for the whole page. A request made while a run is under way waits for it and
// then runs; requests for the same company that are waiting share one run.
let cola: Promise<void> = Promise.resolve();
const enEspera = new Map<number, Promise<void>>();

/** Pushes then pulls everything of a linked company. Never rejects and shows nothing. */
export function cloudSyncAll(empresaId: number): Promise<void> {
  const esperando = enEspera.get(empresaId);
  if (esperando) return esperando;
  const corrida = cola.then(() => {
    enEspera.delete(empresaId);
    return correr(empresaId).catch(() => {});
  });
  enEspera.set(empresaId, corrida);
  cola = corrida;
  return corrida;
}
