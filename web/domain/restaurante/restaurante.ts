// The restaurant's floor: tables and rooms (a room is only the `zona` text its tables share), the
// open accounts ("órdenes") with their lines, the account's totals and tip, the send to the kitchen,
// the account's detail and history, and the products offered for ordering.
//
// Every change to an account's lines recalculates its stored totals in the same transaction, so the
// floor plan never shows totals of lines that are gone. A table never has two open accounts: opening
// one on a busy table hands back the account already open.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import type { ModificadorElegido } from '../catalogo/modificadores';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { condicionBusqueda, totalBajoTope } from '../ventas/catalogo-pos';
import { calcularLinea, calcularTotales } from '../ventas/lineas';
import { asignaciones, columnasCambiadas, type Edicion } from '../edicion';
import { leerInstante } from '../tiempo';
import { redondearCentavos, textoONulo } from '../valores';

const k = claves('restaurante');

/** Query keys of the restaurant screens; every one starts with the company. */
export const clavesResto = {
  mesas: (empresaId: number | null) => k(empresaId, 'mesas'),
  salones: (empresaId: number | null) => k(empresaId, 'salones'),
  ordenesAbiertas: (empresaId: number | null) => k(empresaId, 'ordenes-abiertas'),
  ordenDetalle: (empresaId: number | null, id: number) => k(empresaId, 'orden-detalle', id),
  ordenHistorial: (empresaId: number | null, id: number) => k(empresaId, 'orden-historial', id),
  orden: (empresaId: number | null, id: number) => k(empresaId, 'orden', id),
  ordenItems: (empresaId: number | null, id: number) => k(empresaId, 'orden-items', id),
  menu: (empresaId: number | null, texto: string, categoria: string | null = null) => k(empresaId, 'menu', texto, categoria),
  /** Every category of the dishes for sale, with its count. */
  categoriasMenu: (empresaId: number | null) => k(empresaId, 'menu-categorias'),
  cocina: (empresaId: number | null) => k(empresaId, 'cocina'),
  cocinaStockBajo: (empresaId: number | null) => k(empresaId, 'cocina-stock-bajo'),
  /** The public menu's dishes: its first drawing, or those of a folded search text and a section. */
  cartaMenu: (empresaId: number | null, texto = '', categoria: string | null = null) => k(empresaId, 'carta-menu', texto, categoria),
  /** Every section of the public menu, with its count. */
  cartaCategorias: (empresaId: number | null) => k(empresaId, 'carta-categorias'),
  cartaConfig: (empresaId: number | null) => k(empresaId, 'carta-config'),
};

export type TipoOrden = 'mesa' | 'llevar' | 'domicilio';
export type EstadoOrden = 'abierta' | 'en_cocina' | 'servida' | 'por_cobrar' | 'cerrada' | 'anulada';
export type EstadoCocina = 'pendiente' | 'preparando' | 'listo' | 'entregado' | 'anulado';
export type CanalOrden = 'local' | 'whatsapp' | 'web';

export interface Mesa {
  id: number;
  empresa_id: number;
  nombre: string;
  zona: string | null;
  capacidad: number;
  pos_x: number;
  pos_y: number;
  activa: number;
  created_at: string;
}

export interface Salon {
  nombre: string;
  mesas: number;
}

export interface Orden {
  id: number;
  empresa_id: number;
  mesa_id: number | null;
  tipo: TipoOrden;
  estado: EstadoOrden;
  mesero_id: number | null;
  comensales: number;
  cliente_id: number | null;
  canal: CanalOrden;
  nota: string | null;
  propina: number;
  propina_pct: number;
  subtotal: number;
  impuestos_total: number;
  total: number;
  factura_id: number | null;
  abierta_at: string;
  cerrada_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface OrdenItem {
  id: number;
  orden_id: number;
  producto_id: number | null;
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  iva_tarifa: number;
  modificadores: string | null;
  nota_cocina: string | null;
  estado_cocina: EstadoCocina;
  curso: number;
  estacion: string | null;
  split_grupo: number | null;
  enviado_at: string | null;
  listo_at: string | null;
  created_at: string;
}

/** An account's figures: `total` is the fiscal total; `total_con_propina` is what the guest pays. */
export interface TotalesOrden {
  subtotal: number;
  impuestos_total: number;
  total: number;
  propina: number;
  total_con_propina: number;
}

/** A line to put on an account; the unit price carries the options' surcharges, VAT excluded. */
export interface NuevoItem {
  producto_id: number | null;
  descripcion: string;
  cantidad: number;
  precio_unitario: number;
  iva_tarifa: number;
  modificadores?: readonly ModificadorElegido[] | null;
  nota_cocina?: string | null;
  curso?: number | null;
  estacion?: string | null;
  split_grupo?: number | null;
}

/** A product offered for ordering. */
export interface MenuItem {
  id: number;
  nombre: string;
  descripcion: string | null;
  precio_venta: number;
  iva_tarifa: number;
  categoria_menu: string | null;
  inventariable: number;
  stock: number;
}

export interface DetalleOrden {
  cliente: string | null;
  /** A public-menu order's guest name, phone, address and note. */
  nota: string | null;
  mesero: string | null;
  abierta_at: string;
  comensales: number;
  subtotal: number;
  impuestos_total: number;
  total: number;
  propina: number;
}

export interface EntradaHistorial {
  tipo: string;
  hora: string;
  quien: null;
}

export interface NuevaMesa {
  nombre: string;
  zona?: string | null;
  capacidad?: number | null;
  pos_x?: number | null;
  pos_y?: number | null;
}

export interface CambiosMesa {
  nombre?: string | null;
  zona?: string | null;
  capacidad?: number | null;
}

export interface NuevaOrden {
  mesa_id?: number | null;
  tipo?: TipoOrden | null;
  comensales?: number | null;
  mesero_id?: number | null;
  cliente_id?: number | null;
  canal?: CanalOrden | null;
  nota?: string | null;
}

export const SALON_PRINCIPAL = 'Salón principal';
export const MESA_CON_CUENTA = 'La mesa tiene una cuenta abierta. Cerrala antes de eliminarla.';
export const SALON_CON_CUENTAS = 'Hay cuentas abiertas en ese salón. Cerralas antes de eliminarlo.';
export const FALTA_NOMBRE_MESA = 'Falta el nombre de la mesa';
export const FALTA_NOMBRE_SALON = 'Falta el nombre del salón';
export const ORDEN_NO_ENCONTRADA = 'Esa cuenta ya no existe.';
export const ORDEN_CERRADA = 'Esta cuenta ya está cerrada: no se puede cambiar.';
export const CANTIDAD_INVALIDA = 'La cantidad debe ser un número mayor a cero';

/** "Open" everywhere in the restaurant: any account not closed and not annulled. */
export const SQL_ORDEN_ABIERTA = "estado NOT IN ('cerrada', 'anulada')";

// ---------------------------------------------------------------------------------------------
// Rules

/**
 * The totals of an account from its lines: each line through the invoice line routine without
 * discount (prices are VAT-exclusive), the document totals without withholdings, and the tip on
 * the fiscal total, VAT included. A negative tip percent counts as 0.
 */
export function calcularTotalesOrden(
  lineas: readonly { cantidad: number; precio_unitario: number; iva_tarifa: number }[],
  propinaPct = 0,
): TotalesOrden {
  const calculadas = lineas.map((l) =>
    calcularLinea({
      cantidad: Number(l.cantidad),
      precio_unitario: Number(l.precio_unitario),
      iva_tarifa: Number(l.iva_tarifa),
    }),
  );
  const t = calcularTotales(calculadas);
  const propina = redondearCentavos((t.total * Math.max(0, Number(propinaPct) || 0)) / 100);
  return {
    subtotal: t.subtotal,
    impuestos_total: t.impuestos_total,
    total: t.total,
    propina,
    total_con_propina: redondearCentavos(t.total + propina),
  };
}

/** The lines that count for totals and for the invoice: every one but the annulled. */
export function lineasVigentes<T extends { estado_cocina: string }>(lineas: readonly T[]): T[] {
  return lineas.filter((l) => l.estado_cocina !== 'anulado');
}

/** The room a table shows under: its `zona`, or the default room when none. */
export function salonDe(zona: string | null | undefined): string {
  return zona ? zona : SALON_PRINCIPAL;
}

/** The stored key of a room: the default room has none. */
export function claveSalon(nombre: string): string {
  return nombre === SALON_PRINCIPAL ? '' : nombre;
}

/** The large number of a table card: its first run of digits, two at least, else four characters. */
export function numeroMesa(nombre: string): string {
  const digitos = /\d+/.exec(nombre);
  return digitos ? digitos[0].padStart(2, '0') : nombre.slice(0, 4);
}

/** The account's title on its order screen. */
export function tituloOrden(o: Pick<Orden, 'id' | 'tipo'>): string {
  if (o.tipo === 'mesa') return `Mesa #${o.id}`;
  if (o.tipo === 'domicilio') return `Domicilio #${o.id}`;
  return `Para llevar #${o.id}`;
}

/** Whole seconds from a stored time (either form) to `ahora`; 0 when unreadable or in the future. */
export function segundosDesde(texto: string | null | undefined, ahora: number): number {
  const t = leerInstante(texto);
  if (!t) return 0;
  return Math.max(0, (ahora - t.getTime()) / 1000);
}

const dos = (n: number) => String(Math.floor(n)).padStart(2, '0');

/** Hours, minutes and seconds, each with two digits at least (hours not wrapped). */
export function hhmmss(segundos: number): string {
  const s = Math.max(0, Math.floor(segundos));
  return `${dos(s / 3600)}:${dos((s % 3600) / 60)}:${dos(s % 60)}`;
}

export type EstadoMesa = 'disponible' | 'ocupada' | 'reservada' | 'cuenta_abierta';

/** A table's state from its open account: none, one waiting to be charged, or any other. */
export function estadoMesa(orden: Pick<Orden, 'estado'> | null | undefined): EstadoMesa {
  if (!orden) return 'disponible';
  return orden.estado === 'por_cobrar' ? 'cuenta_abierta' : 'ocupada';
}

/** The open account each table shows: the last opened when a table has several. */
export function ordenesPorMesa(ordenes: readonly Orden[]): Map<number, Orden> {
  const porMesa = new Map<number, Orden>();
  for (const o of ordenes) if (o.mesa_id != null) porMesa.set(o.mesa_id, o);
  return porMesa;
}

// ---------------------------------------------------------------------------------------------
// Repository: tables and rooms

export async function listarMesas(h: DbHandle, empresaId: number): Promise<Mesa[]> {
  return h.select<Mesa>('SELECT * FROM mesa WHERE empresa_id = $1 AND activa = 1 ORDER BY zona, nombre', [empresaId]);
}

export async function listarSalones(h: DbHandle, empresaId: number): Promise<Salon[]> {
  return h.select<Salon>(
    `SELECT COALESCE(NULLIF(zona, ''), '${SALON_PRINCIPAL}') AS nombre, COUNT(*) AS mesas
       FROM mesa
      WHERE empresa_id = $1 AND activa = 1
      GROUP BY COALESCE(NULLIF(zona, ''), '${SALON_PRINCIPAL}')
      ORDER BY nombre`,
    [empresaId],
  );
}

async function insertarMesa(h: DbHandle, empresaId: number, m: NuevaMesa): Promise<number> {
  const { lastInsertId } = await h.execute(
    'INSERT INTO mesa (empresa_id, nombre, zona, capacidad, pos_x, pos_y) VALUES ($1, $2, $3, $4, $5, $6)',
    [empresaId, m.nombre, m.zona ?? null, m.capacidad ?? 4, m.pos_x ?? 0, m.pos_y ?? 0],
  );
  return Number(lastInsertId ?? 0);
}

/** A positive whole capacity, or null when the value says nothing. */
function capacidadValida(valor: number | null | undefined): number | null {
  if (valor == null || !Number.isFinite(valor)) return null;
  const n = Math.trunc(valor);
  return n > 0 ? n : null;
}

// ---------------------------------------------------------------------------------------------
// Repository: accounts and lines

export async function listarOrdenesAbiertas(h: DbHandle, empresaId: number): Promise<Orden[]> {
  return h.select<Orden>(
    `SELECT * FROM orden WHERE empresa_id = $1 AND ${SQL_ORDEN_ABIERTA} ORDER BY abierta_at, id`,
    [empresaId],
  );
}

export async function ordenPorId(h: DbHandle, id: number): Promise<Orden | null> {
  const [fila] = await h.select<Orden>('SELECT * FROM orden WHERE id = $1', [id]);
  return fila ?? null;
}

export async function itemsDeOrden(h: DbHandle, ordenId: number): Promise<OrdenItem[]> {
  return h.select<OrdenItem>('SELECT * FROM orden_item WHERE orden_id = $1 ORDER BY curso, id', [ordenId]);
}

/** An account of the active company, or null: an id of another company's account reads nothing. */
export const consultarOrden = (ctx: Contexto, ordenId: number) =>
  consulta(ctx, 'vender', async (h) => {
    const [fila] = await h.select<Orden>('SELECT * FROM orden WHERE id = $1 AND empresa_id = $2', [ordenId, exigirEmpresa(ctx)]);
    return fila ?? null;
  });

/** The lines of an account of the active company; none for another company's account. */
export const consultarItemsDeOrden = (ctx: Contexto, ordenId: number) =>
  consulta(ctx, 'vender', (h) =>
    h.select<OrdenItem>(
      `SELECT i.* FROM orden_item i JOIN orden o ON o.id = i.orden_id
        WHERE i.orden_id = $1 AND o.empresa_id = $2 ORDER BY i.curso, i.id`,
      [ordenId, exigirEmpresa(ctx)],
    ),
  );

/** Recomputes the account's stored totals from its current lines and its tip percent. */
export async function recalcularOrden(h: DbHandle, ordenId: number): Promise<TotalesOrden> {
  const lineas = await h.select<{ cantidad: number; precio_unitario: number; iva_tarifa: number }>(
    "SELECT cantidad, precio_unitario, iva_tarifa FROM orden_item WHERE orden_id = $1 AND estado_cocina != 'anulado'",
    [ordenId],
  );
  const [orden] = await h.select<{ propina_pct: number }>('SELECT propina_pct FROM orden WHERE id = $1', [ordenId]);
  const t = calcularTotalesOrden(lineas, Number(orden?.propina_pct ?? 0));
  await h.execute(
    `UPDATE orden SET subtotal = $2, impuestos_total = $3, total = $4, propina = $5, updated_at = CURRENT_TIMESTAMP
      WHERE id = $1`,
    [ordenId, t.subtotal, t.impuestos_total, t.total, t.propina],
  );
  return t;
}

/** Inserts one line (kitchen state `pendiente` by default); returns its id. */
export async function insertarItem(h: DbHandle, ordenId: number, item: NuevoItem, estado?: EstadoCocina): Promise<number> {
  const { lastInsertId } = await h.execute(
    `INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, modificadores,
                             nota_cocina, curso, estacion, split_grupo, estado_cocina)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, COALESCE($12, 'pendiente'))`,
    [
      ordenId,
      item.producto_id,
      item.descripcion,
      item.cantidad,
      item.precio_unitario,
      item.iva_tarifa,
      item.modificadores == null ? null : JSON.stringify(item.modificadores),
      item.nota_cocina ?? null,
      item.curso ?? 1,
      item.estacion ?? null,
      item.split_grupo ?? null,
      estado ?? null,
    ],
  );
  return Number(lastInsertId);
}

/**
 * The account as a change needs it: it exists, belongs to the company and is still open. A closed
 * account is already invoiced: changing its lines would make it disagree with its invoice.
 */
export async function ordenAbierta(h: DbHandle, ordenId: number, empresaId: number): Promise<Orden> {
  const [orden] = await h.select<Orden>('SELECT * FROM orden WHERE id = $1 AND empresa_id = $2', [ordenId, empresaId]);
  if (!orden) throw new Error(ORDEN_NO_ENCONTRADA);
  if (orden.estado === 'cerrada' || orden.estado === 'anulada') throw new Error(ORDEN_CERRADA);
  return orden;
}

/** The open account of a table, the newest if several were ever left open. */
export async function ordenAbiertaDeMesa(h: DbHandle, mesaId: number): Promise<Orden | null> {
  const [orden] = await h.select<Orden>(
    `SELECT * FROM orden WHERE mesa_id = $1 AND ${SQL_ORDEN_ABIERTA} ORDER BY abierta_at DESC, id DESC LIMIT 1`,
    [mesaId],
  );
  return orden ?? null;
}

/** Every pending line of the account goes to the kitchen; the account is then `en_cocina`. */
export async function enviarPendientesACocina(h: DbHandle, ordenId: number): Promise<number> {
  const { rowsAffected } = await h.execute(
    `UPDATE orden_item SET estado_cocina = 'preparando', enviado_at = datetime('now')
      WHERE orden_id = $1 AND estado_cocina = 'pendiente'`,
    [ordenId],
  );
  await h.execute("UPDATE orden SET estado = 'en_cocina', updated_at = CURRENT_TIMESTAMP WHERE id = $1", [ordenId]);
  return rowsAffected;
}

export async function detalleOrden(h: DbHandle, ordenId: number): Promise<DetalleOrden | null> {
  const [fila] = await h.select<DetalleOrden>(
    `SELECT c.nombre AS cliente, o.nota, u.nombre AS mesero, o.abierta_at, o.comensales, o.subtotal, o.impuestos_total,
            o.total, o.propina
       FROM orden o
       LEFT JOIN cliente c ON c.id = o.cliente_id
       LEFT JOIN usuario u ON u.id = o.mesero_id
      WHERE o.id = $1`,
    [ordenId],
  );
  return fila ?? null;
}

/** The account's opening, then one entry per line still on it, by line id. */
export async function historialOrden(h: DbHandle, ordenId: number): Promise<EntradaHistorial[]> {
  const [[orden], lineas] = await Promise.all([
    h.select<{ abierta_at: string }>('SELECT abierta_at FROM orden WHERE id = $1', [ordenId]),
    h.select<{ descripcion: string; created_at: string }>(
      'SELECT descripcion, created_at FROM orden_item WHERE orden_id = $1 ORDER BY id',
      [ordenId],
    ),
  ]);
  const entradas: EntradaHistorial[] = [];
  if (orden) entradas.push({ tipo: 'Cuenta abierta', hora: orden.abierta_at, quien: null });
  for (const l of lineas) entradas.push({ tipo: `Agregado: ${l.descripcion}`, hora: l.created_at, quien: null });
  return entradas;
}

/** Dishes read at once where an order is composed; a search or a category narrows the rest. */
export const TOPE_MENU = 200;

// The company's products for sale (active, with a price: no ingredient) that the till finds for the
// text, of one display category ("Otros" for those without one) or of all (a null category).
const filtroMenu = (empresaId: number, texto: string, categoria: string | null): ParteSql =>
  condicionBusqueda(empresaId, { texto, categoria });

/**
 * The products offered for ordering that match the text, of the category or of all, with their VAT
 * rate; by category, then name; the first 200.
 */
export async function fetchMenu(h: DbHandle, empresaId: number, texto = '', categoria: string | null = null): Promise<MenuItem[]> {
  const { valores, marca } = valoresDeSentencia();
  return h.select<MenuItem>(
    `SELECT p.id, p.nombre, p.descripcion, p.precio_venta, COALESCE(i.tarifa, 0) AS iva_tarifa, p.categoria_menu,
            p.inventariable, p.stock
       FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE ${filtroMenu(empresaId, texto, categoria)(marca)}
      ORDER BY p.categoria_menu, p.nombre
      LIMIT ${TOPE_MENU}`,
    valores,
  );
}

/** The dishes of `fetchMenu`, and how many match in all (counted only when they fill the cap). */
export interface MenuEncontrado {
  platos: MenuItem[];
  total: number;
}

export async function buscarMenu(
  h: DbHandle,
  empresaId: number,
  texto = '',
  categoria: string | null = null,
): Promise<MenuEncontrado> {
  const platos = await fetchMenu(h, empresaId, texto, categoria);
  return { platos, total: await totalBajoTope(h, filtroMenu(empresaId, texto, categoria), platos.length, TOPE_MENU) };
}

// ---------------------------------------------------------------------------------------------
// Commands: tables and rooms

export async function crearMesa(ctx: Contexto, m: NuevaMesa): Promise<number> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const nombre = m.nombre.trim();
    if (nombre === '') throw new Error(FALTA_NOMBRE_MESA);
    const zona = m.zona?.trim();
    return insertarMesa(tx, empresaId, {
      ...m,
      nombre,
      zona: zona ? zona : null,
      capacidad: capacidadValida(m.capacidad) ?? 4,
    });
  });
}

/** A table's edited columns as stored; a blank name or capacity is none (null). */
function columnasDeMesa(c: CambiosMesa) {
  const nombre = c.nombre?.trim();
  const zona = c.zona?.trim();
  return { nombre: nombre ? nombre : null, zona: zona ? zona : null, capacidad: capacidadValida(c.capacidad) };
}

/**
 * Writes what the person changed in a table (`edicion`: the table as the editor opened with it and
 * as it saves it), and nothing when nothing changed. A name or capacity left blank keeps the
 * stored one; a room left blank is the default room.
 */
export async function editarMesa(ctx: Contexto, id: number, edicion: Edicion<CambiosMesa>): Promise<void> {
  await comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const antes = columnasDeMesa(edicion.antes);
    const escritas = columnasDeMesa(edicion.ahora);
    const ahora = { ...escritas, nombre: escritas.nombre ?? antes.nombre, capacidad: escritas.capacidad ?? antes.capacidad };
    const cambios = columnasCambiadas({ antes, ahora });
    if (Object.keys(cambios).length === 0) return;
    const { valores, marca } = valoresDeSentencia();
    await tx.execute(`UPDATE mesa SET ${asignaciones(cambios, marca)} WHERE id = ${marca(id)} AND empresa_id = ${marca(empresaId)}`, valores);
  });
}

export async function eliminarMesa(ctx: Contexto, id: number): Promise<void> {
  await comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const [abiertas] = await tx.select<{ n: number }>(
      `SELECT COUNT(*) AS n FROM orden WHERE mesa_id = $1 AND ${SQL_ORDEN_ABIERTA}`,
      [id],
    );
    if (Number(abiertas?.n ?? 0) > 0) throw new Error(MESA_CON_CUENTA);
    await tx.execute('UPDATE mesa SET activa = 0 WHERE id = $1 AND empresa_id = $2', [id, empresaId]);
  });
}

/** A room exists through its tables: it is created with its first one. */
export async function agregarSalon(ctx: Contexto, nombre: string): Promise<number> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const zona = nombre.trim();
    if (zona === '') throw new Error(FALTA_NOMBRE_SALON);
    return insertarMesa(tx, empresaId, { nombre: 'Mesa 1', zona, capacidad: 4 });
  });
}

/**
 * Moves every table of the room (deleted ones too) to the new name; an empty name is the default
 * room, and the name of another room merges the two.
 */
export async function renombrarSalon(ctx: Contexto, anterior: string, nuevo: string): Promise<void> {
  await comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    await tx.execute(
      `UPDATE mesa SET zona = $1 WHERE empresa_id = $2 AND COALESCE(NULLIF(zona, ''), '') = $3`,
      [textoONulo(nuevo), empresaId, claveSalon(anterior)],
    );
  });
}

export async function eliminarSalon(ctx: Contexto, nombre: string): Promise<void> {
  await comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const clave = claveSalon(nombre);
    const [abiertas] = await tx.select<{ n: number }>(
      `SELECT COUNT(*) AS n
         FROM orden o JOIN mesa m ON m.id = o.mesa_id
        WHERE m.empresa_id = $1 AND COALESCE(NULLIF(m.zona, ''), '') = $2 AND o.${SQL_ORDEN_ABIERTA}`,
      [empresaId, clave],
    );
    if (Number(abiertas?.n ?? 0) > 0) throw new Error(SALON_CON_CUENTAS);
    await tx.execute(
      "UPDATE mesa SET activa = 0 WHERE empresa_id = $1 AND COALESCE(NULLIF(zona, ''), '') = $2",
      [empresaId, clave],
    );
  });
}

// ---------------------------------------------------------------------------------------------
// Commands: accounts and lines

/**
 * Opens an account: on a table (type `mesa` unless told) or without one (`llevar` unless told).
 * A table that already has an open account gets that account back, never a second one.
 */
export async function abrirOrden(ctx: Contexto, o: NuevaOrden = {}): Promise<number> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const mesaId = o.mesa_id ?? null;
    if (mesaId != null) {
      const abierta = await ordenAbiertaDeMesa(tx, mesaId);
      if (abierta) return abierta.id;
    }
    const { lastInsertId } = await tx.execute(
      `INSERT INTO orden (empresa_id, mesa_id, tipo, comensales, mesero_id, cliente_id, canal, nota)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [
        empresaId,
        mesaId,
        o.tipo ?? (mesaId != null ? 'mesa' : 'llevar'),
        o.comensales ?? 1,
        o.mesero_id ?? null,
        o.cliente_id ?? null,
        o.canal ?? 'local',
        o.nota ?? null,
      ],
    );
    return Number(lastInsertId);
  });
}

function validarCantidad(cantidad: number): void {
  if (!Number.isFinite(cantidad) || cantidad <= 0) throw new Error(CANTIDAD_INVALIDA);
}

/** Adds a line (waiting for the kitchen) and recalculates the account; returns the line id. */
export async function agregarItem(ctx: Contexto, ordenId: number, item: NuevoItem): Promise<number> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    validarCantidad(item.cantidad);
    await ordenAbierta(tx, ordenId, empresaId);
    const id = await insertarItem(tx, ordenId, item);
    await recalcularOrden(tx, ordenId);
    return id;
  });
}

/** Deletes a line whatever its kitchen state, and recalculates the account. */
export async function quitarItem(ctx: Contexto, itemId: number, ordenId: number): Promise<TotalesOrden> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    await ordenAbierta(tx, ordenId, empresaId);
    await tx.execute('DELETE FROM orden_item WHERE id = $1 AND orden_id = $2', [itemId, ordenId]);
    return recalcularOrden(tx, ordenId);
  });
}

/**
 * Changes a line's quantity by the step the person made (`edicion`: the quantity the screen showed
 * and the one asked for), applied to the quantity stored: taps made before the screen read the
 * line again each count, where writing the quantity asked for would lose all but the last. A
 * result of 0 or less deletes the line; a line already in the kitchen is not sent again. The
 * account is recalculated with it.
 */
export async function cambiarCantidadItem(
  ctx: Contexto,
  itemId: number,
  ordenId: number,
  edicion: Edicion<number>,
): Promise<TotalesOrden> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const paso = edicion.ahora - edicion.antes;
    if (!Number.isFinite(paso)) throw new Error(CANTIDAD_INVALIDA);
    await ordenAbierta(tx, ordenId, empresaId);
    await tx.execute('DELETE FROM orden_item WHERE id = $1 AND orden_id = $2 AND cantidad + $3 <= 0', [itemId, ordenId, paso]);
    await tx.execute('UPDATE orden_item SET cantidad = cantidad + $1 WHERE id = $2 AND orden_id = $3', [paso, itemId, ordenId]);
    return recalcularOrden(tx, ordenId);
  });
}

/** Stores the tip percent (never below 0) and recalculates the account. */
export async function setPropinaPct(ctx: Contexto, ordenId: number, pct: number): Promise<TotalesOrden> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    await ordenAbierta(tx, ordenId, empresaId);
    await tx.execute('UPDATE orden SET propina_pct = $1 WHERE id = $2', [Math.max(0, Number(pct) || 0), ordenId]);
    return recalcularOrden(tx, ordenId);
  });
}

/** Sends the account's pending lines to the kitchen; returns how many went. */
export async function enviarACocina(ctx: Contexto, ordenId: number): Promise<number> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    await ordenAbierta(tx, ordenId, empresaId);
    return enviarPendientesACocina(tx, ordenId);
  });
}
