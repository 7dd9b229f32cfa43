// The local side of a company's cloud copy: which rows wait to go up, marking them sent, and writing
// what comes down. Every function takes the handle it runs on; the cloud sync in web/state/nube keeps
// only the transport and the mapping between the two shapes.
import type { DbHandle, DbValue } from '../../lib/db/types';
import { notaQueAnula as idDeLaNotaQueAnula } from '../reportes/vigencia';
import { mismoValor, type ColumnaFusion } from './fusion';

/** The four tables that travel, and the ones a table name may be checked against. */
export const TABLAS_NUBE = ['cliente', 'producto', 'factura', 'gasto'] as const;
export type TablaNube = (typeof TABLAS_NUBE)[number];

export function esTablaNube(tabla: string): tabla is TablaNube {
  return (TABLAS_NUBE as readonly string[]).includes(tabla);
}

export async function cloudIdDe(h: DbHandle, empresaId: number): Promise<string | null> {
  const filas = await h.select<{ cloud_id: string | null }>('SELECT cloud_id FROM empresa WHERE id = $1 LIMIT 1', [empresaId]);
  const cloudId = filas[0]?.cloud_id;
  return cloudId ? String(cloudId) : null;
}

export interface EmpresaParaNube {
  cloud_id: string | null;
  razon_social: string;
  nombre_comercial: string | null;
  nit: string;
  dv: string | null;
  telefono: string | null;
  email: string | null;
}

export async function empresaParaNube(h: DbHandle, empresaId: number): Promise<EmpresaParaNube | undefined> {
  const [empresa] = await h.select<EmpresaParaNube>(
    'SELECT cloud_id, razon_social, nombre_comercial, nit, dv, telefono, email FROM empresa WHERE id = $1 LIMIT 1',
    [empresaId],
  );
  return empresa;
}

// --- the marker `cloud_synced` of the four tables ---
//
//   0  the row waits to go up: it is new, or it changed after its last upload;
//   1  the cloud holds the row as it stands here;
//   2  a push took the row and is sending it: only the cloud's confirmation makes it 1;
//   3  an invoice the cloud would not take, as it holds another sale under its number: it still
//      waits, but every push takes the others first.
//   4  sample data: it never goes up, whatever is done to it, and no pull writes over it.
//
// An edit writes 0 whatever the marker was (but 4). So an edit made while an older copy of the row is
// on its way leaves it waiting, and the next run sends the edit; and no pull writes over a row that
// is not 1.

/**
 * Marker of the sample rows: the cloud company holds a business's real books, and a row that
 * reached it could never be deleted there again.
 */
export const SOLO_EN_ESTE_EQUIPO = 4;

/**
 * The SET item every UPDATE of a customer, invoice or expense writes beside its own changes, in the
 * same statement: the row goes up again at the next sync, and no pull writes over it until then.
 */
export const VUELVE_A_LA_NUBE = `cloud_synced = CASE WHEN cloud_synced = ${SOLO_EN_ESTE_EQUIPO} THEN cloud_synced ELSE 0 END`;

/**
 * The same for a product, given the SQL of the code the row has after the UPDATE (the column
 * itself, unless the UPDATE sets it). A product without a code goes up once and stays as it is:
 * the cloud finds a product by its code, so another upload would add another copy of it.
 */
export function productoVuelveALaNube(codigo = 'codigo'): string {
  return `cloud_synced = CASE WHEN ${codigo} IS NULL OR cloud_synced = ${SOLO_EN_ESTE_EQUIPO} THEN cloud_synced ELSE 0 END`;
}

/** The SET item of an UPDATE that rewrites whole rows of one of the four tables (a restore, a remote pull). */
export function vuelveALaNube(tabla: TablaNube): string {
  return tabla === 'producto' ? productoVuelveALaNube() : VUELVE_A_LA_NUBE;
}

/** Rows that wait to go up: never sent since their last change, taken by a push not confirmed yet, or set aside. */
const ESPERANDO = 'cloud_synced IN (0, 2, 3)';

function exigirTablaNube(tabla: string): asserts tabla is TablaNube {
  // The table name is written into the statement, so only the four synced tables are accepted.
  if (!esTablaNube(tabla)) throw new Error(`Tabla sin sincronización: ${tabla}`);
}

export async function contarPendientesNube(h: DbHandle, empresaId: number): Promise<number> {
  const filas = await h.select<{ n: number }>(
    `SELECT (SELECT COUNT(*) FROM cliente WHERE empresa_id = $1 AND ${ESPERANDO})
          + (SELECT COUNT(*) FROM producto WHERE empresa_id = $1 AND ${ESPERANDO})
          + (SELECT COUNT(*) FROM factura WHERE empresa_id = $1 AND ${ESPERANDO})
          + (SELECT COUNT(*) FROM gasto WHERE empresa_id = $1 AND ${ESPERANDO}) AS n`,
    [empresaId],
  );
  return Number(filas[0]?.n ?? 0);
}

/**
 * Takes the company's `limite` oldest waiting rows of `tabla` for a push (marker 2), those set aside
 * last. The push then reads the rows still taken: one edited meanwhile is back at 0 and waits for
 * the next run.
 */
async function tomarParaSubir(h: DbHandle, tabla: TablaNube, empresaId: number, limite: number): Promise<void> {
  exigirTablaNube(tabla);
  await h.execute(
    `UPDATE ${tabla} SET cloud_synced = 2
      WHERE id IN (SELECT id FROM ${tabla} WHERE empresa_id = $1 AND ${ESPERANDO}
                    ORDER BY cloud_synced = 3, id LIMIT $2)`,
    [empresaId, limite],
  );
}

/**
 * Marks rows of a push as held by the cloud: only those still as they were sent (marker 2); a row
 * edited while it travelled keeps waiting.
 */
export async function marcarEnviadas(h: DbHandle, tabla: string, ids: readonly number[]): Promise<void> {
  if (ids.length === 0) return;
  exigirTablaNube(tabla);
  const marcas = ids.map((_, i) => `$${i + 1}`).join(', ');
  await h.execute(`UPDATE ${tabla} SET cloud_synced = 1 WHERE id IN (${marcas}) AND cloud_synced = 2`, ids);
}

/**
 * Sets aside invoices a push left out, the cloud holding another sale under their numbers: they
 * keep waiting, behind every other row. One edited meanwhile is left as it is.
 */
export async function apartarFacturas(h: DbHandle, ids: readonly number[]): Promise<void> {
  if (ids.length === 0) return;
  const marcas = ids.map((_, i) => `$${i + 1}`).join(', ');
  await h.execute(`UPDATE factura SET cloud_synced = 3 WHERE id IN (${marcas}) AND cloud_synced = 2`, ids);
}

// --- the copy each row had when this device and the cloud last held it alike ---
//
// Kept by the database itself (migration 29): when an UPDATE takes a customer, product or expense
// off 1, the row as it was goes into `nube_base` (its values one by one in `nube_base_valor`); every
// later change while it waits stamps `cambiado_en`; back at 1 (or deleted) the copy goes.

export interface BaseNube {
  valores: Record<string, unknown>;
  /** The last change of the row on this device since the copy was kept (ISO 8601). */
  cambiado_en: string;
}

/** The kept copies of the given rows of `tabla`, by row id. */
export async function basesNube(h: DbHandle, tabla: TablaNube, ids: readonly number[]): Promise<Map<number, BaseNube>> {
  const bases = new Map<number, BaseNube>();
  if (ids.length === 0) return bases;
  const marcas = ids.map((_, i) => `$${i + 2}`).join(', ');
  const filas = await h.select<{ fila_id: number; valores: string; cambiado_en: string }>(
    `SELECT b.fila_id, b.cambiado_en,
            (SELECT json_group_object(v.columna, v.valor) FROM nube_base_valor v WHERE v.tabla = b.tabla AND v.fila_id = b.fila_id) AS valores
       FROM nube_base b WHERE b.tabla = $1 AND b.fila_id IN (${marcas})`,
    [tabla, ...ids],
  );
  for (const f of filas) {
    try {
      bases.set(Number(f.fila_id), { valores: JSON.parse(f.valores) as Record<string, unknown>, cambiado_en: String(f.cambiado_en) });
    } catch {
      // A copy that cannot be read is as no copy: every difference then counts as changed on both sides.
    }
  }
  return bases;
}

/**
 * The columns of a customer, product or expense both copies keep alike: the sync merges them column
 * by column, and they are the only ones a push may write into this device's row from the cloud's.
 */
export const COLUMNAS_COMPARTIDAS: Readonly<Record<Exclude<TablaNube, 'factura'>, readonly ColumnaFusion[]>> = {
  cliente: [
    { nombre: 'nombre', tipo: 'texto' },
    { nombre: 'email', tipo: 'texto' },
    { nombre: 'telefono', tipo: 'texto' },
  ],
  producto: [
    { nombre: 'nombre', tipo: 'texto' },
    { nombre: 'precio_venta', tipo: 'numero' },
    { nombre: 'costo', tipo: 'numero' },
    { nombre: 'activo', tipo: 'si_no' },
  ],
  gasto: [
    { nombre: 'fecha', tipo: 'texto' },
    { nombre: 'categoria', tipo: 'texto' },
    { nombre: 'descripcion', tipo: 'texto' },
    { nombre: 'subtotal', tipo: 'numero' },
    { nombre: 'iva_valor', tipo: 'numero' },
    { nombre: 'retencion', tipo: 'numero' },
    { nombre: 'total', tipo: 'numero' },
  ],
};

/**
 * Writes an edit of a customer, product or expense (`escribir`, its UPDATE) and tells the kept copy
 * what the person saw: `antes`, the columns as the screen opened with them, and `cambios`, those the
 * person changed. A changed column whose stored value had changed underneath to the one the cloud
 * holds (a pull brought another device's change while the screen was open) then counts as changed
 * on both sides: the copy takes the value the person started from, so the next push keeps the later
 * change and tells it, as for any column two devices changed. A column changed underneath by an
 * edit of this device still waiting to go up keeps its copy: the cloud never had that value.
 */
export async function editarFilaCompartida(
  h: DbHandle,
  tabla: Exclude<TablaNube, 'factura'>,
  id: number,
  { antes, cambios }: { antes: Readonly<Record<string, DbValue>>; cambios: Readonly<Record<string, DbValue>> },
  escribir: () => Promise<unknown>,
): Promise<void> {
  const columnas = COLUMNAS_COMPARTIDAS[tabla].filter((c) => c.nombre in cambios);
  const [guardada] =
    columnas.length === 0
      ? [undefined]
      : await h.select<Record<string, unknown>>(`SELECT ${columnas.map((c) => c.nombre).join(', ')} FROM ${tabla} WHERE id = $1`, [id]);
  await escribir();
  const debajo = columnas.filter((c) => guardada && !mismoValor(c, guardada[c.nombre], antes[c.nombre]));
  if (!guardada || debajo.length === 0) return;
  // Taken by the UPDATE itself when the row was up to date, or kept since an earlier change.
  const base = (await basesNube(h, tabla, [id])).get(id);
  for (const c of debajo) {
    if (!base || !mismoValor(c, base.valores[c.nombre], guardada[c.nombre])) continue;
    await h.execute('UPDATE nube_base_valor SET valor = $4 WHERE tabla = $1 AND fila_id = $2 AND columna = $3', [
      tabla,
      id,
      c.nombre,
      antes[c.nombre],
    ]);
  }
}

/**
 * A row a push settled with the cloud: it takes the cloud's values where the merge gave them, and
 * is up to date. Only while the push still holds it (2): one edited meanwhile waits for the next
 * run. Answers whether it was written.
 */
export async function asentarFusion(
  h: DbHandle,
  tabla: Exclude<TablaNube, 'factura'>,
  id: number,
  valores: Readonly<Record<string, unknown>>,
): Promise<boolean> {
  const columnas = COLUMNAS_COMPARTIDAS[tabla].map((c) => c.nombre).filter((c) => c in valores);
  const sets = columnas.map((c, i) => `${c} = $${i + 2}`);
  const { rowsAffected } = await h.execute(
    `UPDATE ${tabla} SET ${[...sets, 'cloud_synced = 1'].join(', ')} WHERE id = $1 AND cloud_synced = 2`,
    [id, ...columnas.map((c) => valores[c] as DbValue)],
  );
  return rowsAffected > 0;
}

// --- rows waiting to go up, oldest first, at most `limite` ---

export interface ClientePendiente {
  id: number;
  tipo_documento: string;
  numero_documento: string;
  nombre: string;
  email: string | null;
  telefono: string | null;
}

export async function clientesPendientes(h: DbHandle, empresaId: number, limite: number): Promise<ClientePendiente[]> {
  await tomarParaSubir(h, 'cliente', empresaId, limite);
  return h.select<ClientePendiente>(
    `SELECT id, tipo_documento, numero_documento, nombre, email, telefono FROM cliente
      WHERE empresa_id = $1 AND cloud_synced = 2 ORDER BY id LIMIT $2`,
    [empresaId, limite],
  );
}

export interface ProductoPendiente {
  id: number;
  codigo: string | null;
  nombre: string;
  tipo: string;
  precio_venta: number;
  costo: number;
  stock: number;
  activo: number;
}

export async function productosPendientes(h: DbHandle, empresaId: number, limite: number): Promise<ProductoPendiente[]> {
  await tomarParaSubir(h, 'producto', empresaId, limite);
  return h.select<ProductoPendiente>(
    `SELECT id, codigo, nombre, tipo, precio_venta, costo, stock, activo FROM producto
      WHERE empresa_id = $1 AND cloud_synced = 2 ORDER BY id LIMIT $2`,
    [empresaId, limite],
  );
}

export interface FacturaPendiente {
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

const COLUMNAS_FACTURA_NUBE = `f.id, f.numero, f.prefijo, f.consecutivo, f.fecha, f.fecha_vencimiento, f.forma_pago, f.medio_pago,
            f.subtotal, f.descuento_total, f.impuestos_total, f.retenciones_total, f.total, f.notas, f.estado_dian,
            f.cufe, f.qr_url, c.nombre AS cliente_nombre, c.tipo_documento AS cliente_tipo_documento,
            c.numero_documento AS cliente_numero_documento
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id`;

export async function facturasPendientes(h: DbHandle, empresaId: number, limite: number): Promise<FacturaPendiente[]> {
  await tomarParaSubir(h, 'factura', empresaId, limite);
  return h.select<FacturaPendiente>(
    `SELECT ${COLUMNAS_FACTURA_NUBE}
      WHERE f.empresa_id = $1 AND f.cloud_synced = 2 ORDER BY f.id LIMIT $2`,
    [empresaId, limite],
  );
}

/** One invoice of the company as a push reads it, whatever its marker. */
export async function facturaParaNube(h: DbHandle, empresaId: number, facturaId: number): Promise<FacturaPendiente | undefined> {
  const [f] = await h.select<FacturaPendiente>(`SELECT ${COLUMNAS_FACTURA_NUBE} WHERE f.empresa_id = $1 AND f.id = $2`, [
    empresaId,
    facturaId,
  ]);
  return f;
}

/**
 * The accepted credit note that annulled an invoice, if it has one: the same note the reports take
 * off the period of its date.
 */
export async function notaQueAnula(h: DbHandle, facturaId: number): Promise<{ numero: string | null; cufe: string | null } | null> {
  const [nota] = await h.select<{ numero: string | null; cufe: string | null }>(
    `SELECT n.numero, n.cufe FROM factura f JOIN nota_fiscal n ON n.id = ${idDeLaNotaQueAnula('f')} WHERE f.id = $1`,
    [facturaId],
  );
  return nota ?? null;
}

export interface LineaParaNube {
  codigo: string | null;
  descripcion: string | null;
  cantidad: number | null;
  precio_unitario: number | null;
  descuento_pct: number | null;
  iva_tarifa: number | null;
  iva_valor: number | null;
  subtotal: number | null;
  total: number | null;
}

export function lineasDeFactura(h: DbHandle, facturaId: number): Promise<LineaParaNube[]> {
  return h.select<LineaParaNube>(
    `SELECT p.codigo AS codigo, fi.descripcion, fi.cantidad, fi.precio_unitario, fi.descuento_pct,
            fi.iva_tarifa, fi.iva_valor, fi.subtotal, fi.total
       FROM factura_item fi LEFT JOIN producto p ON p.id = fi.producto_id
      WHERE fi.factura_id = $1 ORDER BY fi.id`,
    [facturaId],
  );
}

export interface GastoPendiente {
  id: number;
  sync_uid: string | null;
  fecha: string;
  categoria: string | null;
  descripcion: string | null;
  subtotal: number;
  iva_valor: number;
  retencion: number;
  total: number;
}

export async function gastosPendientes(h: DbHandle, empresaId: number, limite: number): Promise<GastoPendiente[]> {
  await tomarParaSubir(h, 'gasto', empresaId, limite);
  return h.select<GastoPendiente>(
    `SELECT id, sync_uid, fecha, categoria, descripcion, subtotal, iva_valor, retencion, total FROM gasto
      WHERE empresa_id = $1 AND cloud_synced = 2 ORDER BY id LIMIT $2`,
    [empresaId, limite],
  );
}

/**
 * Gives the expense `uid` unless it has one already, and answers the one it keeps: should another
 * writer have given it one first, that one stays.
 */
export async function asignarSyncUid(h: DbHandle, gastoId: number, uid: string): Promise<string | null> {
  const res = await h.execute('UPDATE gasto SET sync_uid = $1 WHERE id = $2 AND sync_uid IS NULL', [uid, gastoId]);
  if (res.rowsAffected > 0) return uid;
  const [actual] = await h.select<{ sync_uid: string | null }>('SELECT sync_uid FROM gasto WHERE id = $1', [gastoId]);
  return actual?.sync_uid ?? null;
}

// --- what comes down ---

export interface ClienteLocal {
  id: number;
  tipo_documento: string;
  numero_documento: string;
  nombre: string;
  email: string | null;
  telefono: string | null;
  cloud_synced: number;
}

export function clientesLocales(h: DbHandle, empresaId: number): Promise<ClienteLocal[]> {
  return h.select<ClienteLocal>(
    'SELECT id, tipo_documento, numero_documento, nombre, email, telefono, cloud_synced FROM cliente WHERE empresa_id = $1',
    [empresaId],
  );
}

export async function actualizarClienteDesdeNube(
  h: DbHandle,
  id: number,
  datos: { nombre: string | null; email: string | null; telefono: string | null },
): Promise<void> {
  await h.execute('UPDATE cliente SET nombre = $1, email = $2, telefono = $3 WHERE id = $4 AND cloud_synced = 1', [
    datos.nombre,
    datos.email,
    datos.telefono,
    id,
  ]);
}

export async function insertarClienteDesdeNube(
  h: DbHandle,
  empresaId: number,
  c: { tipo_documento: string; numero_documento: string | null; nombre: string | null; email: string | null; telefono: string | null },
): Promise<number> {
  const nuevo = await h.execute(
    `INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, email, telefono, cloud_synced)
     VALUES ($1, $2, $3, $4, $5, $6, 1)`,
    [empresaId, c.tipo_documento, c.numero_documento, c.nombre, c.email, c.telefono],
  );
  return Number(nuevo.lastInsertId ?? 0);
}

export interface ProductoLocal {
  id: number;
  codigo: string;
  nombre: string;
  precio_venta: number;
  costo: number;
  activo: number;
  cloud_synced: number;
}

export function productosLocalesConCodigo(h: DbHandle, empresaId: number): Promise<ProductoLocal[]> {
  return h.select<ProductoLocal>(
    `SELECT id, codigo, nombre, precio_venta, costo, activo, cloud_synced FROM producto
      WHERE empresa_id = $1 AND codigo IS NOT NULL`,
    [empresaId],
  );
}

export async function actualizarProductoDesdeNube(
  h: DbHandle,
  id: number,
  p: { nombre: string | null; precio_venta: number; costo: number; activo: number },
): Promise<void> {
  await h.execute(
    'UPDATE producto SET nombre = $1, precio_venta = $2, costo = $3, activo = $4 WHERE id = $5 AND cloud_synced = 1',
    [p.nombre, p.precio_venta, p.costo, p.activo, id],
  );
}

export async function insertarProductoDesdeNube(
  h: DbHandle,
  empresaId: number,
  p: { codigo: string; nombre: string | null; tipo: string; precio_venta: number; costo: number; stock: number; activo: number },
): Promise<number> {
  const nuevo = await h.execute(
    `INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta, costo, stock, inventariable, activo, cloud_synced)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1)`,
    [empresaId, p.codigo, p.nombre, p.tipo, p.precio_venta, p.costo, p.stock, p.tipo === 'servicio' ? 0 : 1, p.activo],
  );
  return Number(nuevo.lastInsertId ?? 0);
}

/** The DIAN result of each of the company's invoices, by number, as a pull compares it with the cloud's. */
export interface FacturaLocalDian {
  id: number;
  numero: string;
  estado_dian: string;
  cufe: string | null;
  qr_url: string | null;
  cloud_synced: number;
}

export async function facturasLocalesDian(h: DbHandle, empresaId: number): Promise<Map<string, FacturaLocalDian>> {
  const filas = await h.select<FacturaLocalDian>(
    'SELECT id, numero, estado_dian, cufe, qr_url, cloud_synced FROM factura WHERE empresa_id = $1',
    [empresaId],
  );
  return new Map(filas.map((f) => [String(f.numero), f]));
}

/**
 * Writes the cloud's DIAN result over an invoice that is as the cloud has it or set aside by a
 * push; one edited since the pull read it is left for the next run. Answers whether it was written.
 */
export async function tomarDianDeLaNube(
  h: DbHandle,
  facturaId: number,
  dian: { estado_dian: string; cufe: string | null; qr_url: string | null },
  leida: { estado_dian: string; cloud_synced: number },
): Promise<boolean> {
  const { rowsAffected } = await h.execute(
    `UPDATE factura SET estado_dian = $2, cufe = $3, qr_url = $4, cloud_synced = 1, updated_at = datetime('now')
      WHERE id = $1 AND estado_dian = $5 AND cloud_synced = $6 AND cloud_synced IN (1, 3)`,
    [facturaId, dian.estado_dian, dian.cufe, dian.qr_url, leida.estado_dian, leida.cloud_synced],
  );
  return rowsAffected > 0;
}

export interface FacturaDesdeNube {
  numero: string;
  /** The accepted credit note that annulled it, as the device that annulled it sent it. */
  nota_credito?: { numero: string | null; cufe: string | null } | null;
  prefijo: string | null;
  consecutivo: number;
  fecha: string | null;
  fecha_vencimiento: string | null;
  cliente: { tipo_documento: string | null; numero_documento: string } | null;
  forma_pago: string;
  medio_pago: string | null;
  subtotal: number;
  descuento_total: number;
  impuestos_total: number;
  retenciones_total: number;
  total: number;
  notas: string | null;
  estado_dian: string;
  cufe: string | null;
  qr_url: string | null;
  items: {
    codigo: string | null;
    descripcion: string | null;
    cantidad: number | null;
    precio_unitario: number | null;
    descuento_pct: number;
    iva_tarifa: number;
    iva_valor: number;
    subtotal: number;
    total: number;
  }[];
}

/**
 * Writes one pulled invoice and its lines with the handle of one transaction: a failure leaves
 * neither. The customer and each line's product are looked up in the company by document and code.
 */
export async function guardarFacturaDesdeNube(tx: DbHandle, empresaId: number, f: FacturaDesdeNube): Promise<number> {
  let clienteId: number | null = null;
  if (f.cliente?.numero_documento) {
    const [c] = await tx.select<{ id: number }>(
      'SELECT id FROM cliente WHERE empresa_id = $1 AND tipo_documento = $2 AND numero_documento = $3 LIMIT 1',
      [empresaId, f.cliente.tipo_documento, f.cliente.numero_documento],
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
      f.numero,
      f.prefijo,
      f.consecutivo,
      f.fecha,
      f.fecha_vencimiento,
      clienteId,
      f.forma_pago,
      f.medio_pago,
      f.subtotal,
      f.descuento_total,
      f.impuestos_total,
      f.retenciones_total,
      f.total,
      f.notas,
      f.estado_dian,
      f.cufe,
      f.qr_url,
    ],
  );
  const facturaId = Number(factura.lastInsertId);
  for (const item of f.items) {
    let productoId: number | null = null;
    if (item.codigo) {
      const [prod] = await tx.select<{ id: number }>('SELECT id FROM producto WHERE empresa_id = $1 AND codigo = $2 LIMIT 1', [
        empresaId,
        item.codigo,
      ]);
      productoId = prod ? Number(prod.id) : null;
    }
    await tx.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct,
                                 iva_tarifa, iva_valor, subtotal, total)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
      [
        facturaId,
        productoId,
        item.descripcion,
        item.cantidad,
        item.precio_unitario,
        item.descuento_pct,
        item.iva_tarifa,
        item.iva_valor,
        item.subtotal,
        item.total,
      ],
    );
  }
  return facturaId;
}

export async function syncUidsDeGastos(h: DbHandle, empresaId: number): Promise<Set<string>> {
  const filas = await h.select<{ sync_uid: string }>('SELECT sync_uid FROM gasto WHERE empresa_id = $1 AND sync_uid IS NOT NULL', [
    empresaId,
  ]);
  return new Set(filas.map((f) => String(f.sync_uid)));
}

export async function insertarGastoDesdeNube(
  h: DbHandle,
  empresaId: number,
  g: {
    sync_uid: string;
    fecha: string | null;
    categoria: string | null;
    descripcion: string | null;
    subtotal: number;
    iva_valor: number;
    retencion: number;
    total: number;
  },
): Promise<void> {
  await h.execute(
    `INSERT INTO gasto (empresa_id, sync_uid, fecha, categoria, descripcion, subtotal, iva_valor, retencion, total, cloud_synced)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1)`,
    [empresaId, g.sync_uid, g.fecha, g.categoria, g.descripcion, g.subtotal, g.iva_valor, g.retencion, g.total],
  );
}
