// The catalogue's writes: every product of the application is created, changed, switched on or
// off, copied and deleted here, whichever screen asks (menu, products, inventory). Also the product
// list with its last-30-days figures, the VAT rates a product can carry, and the recipes: which
// ingredients a dish takes from stock when it is sold.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import type { Permiso } from '../identidad/permisos';
import { esDuplicado } from '../errores';
import { aplicarMovimientoInventario, PRODUCTO_NO_ENCONTRADO } from './inventario';
import { gruposAsignados, listarGruposModificadores, type GrupoConOpciones } from './modificadores';
import { diaLocal, limitesDia, sumarDias } from '../tiempo';
import { enLista, textoONulo } from '../valores';
import { editarFilaCompartida, productoVuelveALaNube } from '../empresas/nube';
import { asignaciones, columnasCambiadas, type Edicion } from '../edicion';
import { valoresDeSentencia } from '../marcas';

export { PRODUCTO_NO_ENCONTRADO };

const k = claves('catalogo');

/** Query keys of the catalogue; every one starts with the company. */
export const clavesCatalogo = {
  productos: (empresaId: number | null) => k(empresaId, 'menu-admin'),
  ivas: (empresaId: number | null) => k(empresaId, 'impuestos-iva'),
  receta: (empresaId: number | null, platoId: number) => k(empresaId, 'receta', platoId),
  insumosDisponibles: (empresaId: number | null, platoId: number) => k(empresaId, 'insumos-disp', platoId),
  gruposModificadores: (empresaId: number | null) => k(empresaId, 'mods-grupos'),
  gruposAsignados: (empresaId: number | null, productoId: number) => k(empresaId, 'mods-asignados', productoId),
  movimientos: (empresaId: number | null) => k(empresaId, 'inv-movs'),
  margenes: (empresaId: number | null) => k(empresaId, 'margenes'),
};

export const FALTA_NOMBRE = 'Falta el nombre';
export const CODIGO_REPETIDO = 'Ese código ya lo tiene otro producto. Usá uno distinto o dejalo vacío.';
export const CANTIDAD_RECETA_INVALIDA = 'La cantidad del insumo debe ser mayor que cero';
export const PLATO_COMO_INSUMO = 'Un plato no puede ser insumo de sí mismo';

/** One product as every catalogue screen lists it, with what it sold in the last 30 days. */
export interface ProductoMenu {
  id: number;
  codigo: string | null;
  nombre: string;
  descripcion: string | null;
  precio_venta: number;
  costo: number;
  categoria_menu: string | null;
  iva_id: number | null;
  /** 0 without VAT. */
  iva_tarifa: number;
  iva_nombre: string | null;
  inventariable: number;
  stock: number;
  stock_minimo: number;
  activo: number;
  tipo: 'producto' | 'servicio';
  es_insumo: number;
  unidad_medida: string;
  /** Units sold on invoices of the last 30 days that were not annulled. */
  vendidos30: number;
  /** The line totals of those sales. */
  ingresos30: number;
}

export interface Iva {
  id: number;
  nombre: string;
  tarifa: number;
}

/** A product that can go into a dish's recipe. */
export interface InsumoDisponible {
  id: number;
  nombre: string;
  unidad_medida: string;
  costo: number;
}

/** One line of a dish's recipe: how much of the ingredient one dish takes, and what it costs. */
export interface LineaReceta {
  insumo_id: number;
  nombre: string;
  unidad_medida: string;
  cantidad: number;
  costo: number;
}

export interface NuevoProducto {
  nombre: string;
  precio_venta: number;
  iva_id: number | null;
  inventariable: boolean;
  categoria_menu: string | null;
  /** Written in the same step, so a code already taken leaves no product behind. */
  codigo?: string | null;
  costo?: number;
  descripcion?: string | null;
}

/** The columns a product's edit screen shows; it hands over both what it opened with and what it saves. */
export interface CambiosProducto {
  codigo: string | null;
  nombre: string;
  descripcion: string | null;
  precio_venta: number;
  costo: number;
  categoria_menu: string | null;
  iva_id: number | null;
  activo: boolean;
}

export interface NuevoInsumo {
  nombre: string;
  codigo: string | null;
  categoria_menu: string | null;
  unidad_medida: string;
  costo: number;
  /** Entered as an opening entry movement when above 0, so the stock has its history. */
  stock_inicial: number;
}

// ---------------------------------------------------------------------------------------------
// Rules

/** The cost of a recipe: Σ quantity × the ingredient's current cost. */
export function costoReceta(lineas: readonly Pick<LineaReceta, 'cantidad' | 'costo'>[]): number {
  return lineas.reduce((s, l) => s + Number(l.cantidad) * Number(l.costo), 0);
}

/**
 * A dish's margin over its recipe cost, both before VAT: the amount never shows below 0, while the
 * percent may be negative so a dish sold under cost still stands out.
 */
export function margenSobreCosto(precio: number, costo: number): { monto: number; pct: number } {
  return {
    monto: Math.max(0, precio - costo),
    pct: precio > 0 ? Math.round(((precio - costo) * 100) / precio) : 0,
  };
}

export const SIN_CATEGORIA_MENU = 'Sin categoría';

/** The menu's category chips: each category (empty: "Sin categoría") with its count, in list order. */
export function categoriasMenu(productos: readonly Pick<ProductoMenu, 'categoria_menu'>[]): { categoria: string; cantidad: number }[] {
  const cuentas = new Map<string, number>();
  for (const p of productos) {
    const c = p.categoria_menu ? p.categoria_menu : SIN_CATEGORIA_MENU;
    cuentas.set(c, (cuentas.get(c) ?? 0) + 1);
  }
  return [...cuentas.entries()].map(([categoria, cantidad]) => ({ categoria, cantidad }));
}

export type OrdenMenu = 'vendidos' | 'nombre' | 'precio';
export type EstadoMenu = 'todos' | 'activos' | 'inactivos';

export interface FiltroMenu {
  busqueda: string;
  categoria: string | null;
  estado: EstadoMenu;
  orden: OrdenMenu;
}

export const FILTRO_MENU_INICIAL: FiltroMenu = { busqueda: '', categoria: null, estado: 'todos', orden: 'vendidos' };

/** Search (name or code), category and state, then the chosen order; ties keep the list's order. */
export function filtrarMenu<T extends ProductoMenu>(productos: readonly T[], f: FiltroMenu): T[] {
  const texto = f.busqueda.trim().toLowerCase();
  const filtrados = productos.filter(
    (p) =>
      (texto === '' || p.nombre.toLowerCase().includes(texto) || (p.codigo ?? '').toLowerCase().includes(texto)) &&
      (f.categoria === null || (p.categoria_menu ? p.categoria_menu : SIN_CATEGORIA_MENU) === f.categoria) &&
      (f.estado === 'todos' || (f.estado === 'activos') === (Number(p.activo) === 1)),
  );
  if (f.orden === 'nombre') return filtrados.sort((a, b) => a.nombre.localeCompare(b.nombre, 'es'));
  if (f.orden === 'precio') return filtrados.sort((a, b) => b.precio_venta - a.precio_venta);
  return filtrados.sort((a, b) => b.vendidos30 - a.vendidos30);
}

/** The least a product must have sold to be marked "Más vendido": 60 % of the best seller (at least 1). */
export function umbralMasVendido(productos: readonly Pick<ProductoMenu, 'vendidos30'>[]): number {
  return 0.6 * Math.max(1, ...productos.map((p) => p.vendidos30));
}

export function esMasVendido(p: Pick<ProductoMenu, 'vendidos30'>, umbral: number): boolean {
  return p.vendidos30 > 0 && p.vendidos30 >= umbral;
}

/** The start of the shop's day 30 days before `ahora`, as the stored UTC text it starts at. */
export function inicioVentana30(ahora: Date = new Date()): string {
  return limitesDia(sumarDias(diaLocal(ahora), -30)).desde;
}

// ---------------------------------------------------------------------------------------------
// Repository

/**
 * Every product of the company, active or not, by category then name, with its VAT rate and what
 * it sold from the local day 30 days ago on (annulled invoices left out). Invoice dates are
 * compared as instants, so texts written with a "T" and a "Z" count the same as the database's own.
 */
export async function listarProductosMenu(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ProductoMenu[]> {
  const filas = await h.select<ProductoMenu>(
    `SELECT p.id, p.codigo, p.nombre, p.descripcion, p.precio_venta, p.costo, p.categoria_menu, p.iva_id,
            COALESCE(i.tarifa, 0) AS iva_tarifa, i.nombre AS iva_nombre, p.inventariable, p.stock, p.stock_minimo,
            p.activo, p.tipo, COALESCE(p.es_insumo, 0) AS es_insumo, p.unidad_medida,
            COALESCE(v.vendidos30, 0) AS vendidos30, COALESCE(v.ingresos30, 0) AS ingresos30
       FROM producto p
       LEFT JOIN impuesto i ON i.id = p.iva_id
       LEFT JOIN (SELECT fi.producto_id, SUM(fi.cantidad) AS vendidos30, SUM(fi.total) AS ingresos30
                    FROM factura_item fi JOIN factura f ON f.id = fi.factura_id
                   WHERE f.empresa_id = $1 AND f.estado_dian != 'anulada' AND datetime(f.fecha) >= $2
                   GROUP BY fi.producto_id) v ON v.producto_id = p.id
      WHERE p.empresa_id = $1
      ORDER BY p.categoria_menu, p.nombre, p.id`,
    [empresaId, inicioVentana30(ahora)],
  );
  return filas.map((f) => ({
    ...f,
    precio_venta: Number(f.precio_venta),
    costo: Number(f.costo),
    iva_tarifa: Number(f.iva_tarifa),
    stock: Number(f.stock),
    stock_minimo: Number(f.stock_minimo),
    vendidos30: Number(f.vendidos30),
    ingresos30: Number(f.ingresos30),
  }));
}

/** The active VAT rates, lowest first. */
export async function listarIvas(h: DbHandle): Promise<Iva[]> {
  return h.select<Iva>("SELECT id, nombre, tarifa FROM impuesto WHERE tipo = 'iva' AND activo = 1 ORDER BY tarifa, id");
}

/** The company's active products other than the dish, ingredients first, then by name. */
export async function insumosDisponibles(h: DbHandle, empresaId: number, platoId: number): Promise<InsumoDisponible[]> {
  return h.select<InsumoDisponible>(
    `SELECT id, nombre, unidad_medida, costo FROM producto
      WHERE empresa_id = $1 AND activo = 1 AND id != $2
      ORDER BY COALESCE(es_insumo, 0) DESC, nombre, id`,
    [empresaId, platoId],
  );
}

/** The dish's recipe, by ingredient name. */
export async function recetaDeProducto(h: DbHandle, platoId: number): Promise<LineaReceta[]> {
  return h.select<LineaReceta>(
    `SELECT r.insumo_id, p.nombre, p.unidad_medida, r.cantidad, p.costo
       FROM receta_item r JOIN producto p ON p.id = r.insumo_id
      WHERE r.producto_id = $1
      ORDER BY p.nombre, r.id`,
    [platoId],
  );
}

async function productoDeEmpresa(h: DbHandle, empresaId: number, id: number): Promise<void> {
  const [fila] = await h.select<{ id: number }>('SELECT id FROM producto WHERE id = $1 AND empresa_id = $2', [id, empresaId]);
  if (!fila) throw new Error(PRODUCTO_NO_ENCONTRADO);
}

/** A clash on the product code reads as such; any other failure goes up as it came. */
function conCodigoLegible<T>(trabajo: Promise<T>): Promise<T> {
  return trabajo.catch((error: unknown) => {
    if (esDuplicado(error) && /producto\.codigo/.test(error instanceof Error ? error.message : String(error))) {
      throw new Error(CODIGO_REPETIDO);
    }
    throw error;
  });
}

function validarNombre(nombre: string): string {
  const limpio = nombre.trim();
  if (limpio === '') throw new Error(FALTA_NOMBRE);
  return limpio;
}

function importe(valor: number | undefined): number {
  const n = Number(valor ?? 0);
  if (!Number.isFinite(n) || n < 0) throw new Error('Los precios y costos no pueden ser negativos');
  return n;
}

/** Inserts a product of the company, marked as a dish, with no stock; returns its id. */
export async function insertarProducto(
  h: DbHandle,
  empresaId: number,
  p: NuevoProducto & { unidad_medida?: string },
): Promise<number> {
  const { lastInsertId } = await conCodigoLegible(
    h.execute(
      `INSERT INTO producto (empresa_id, codigo, nombre, descripcion, tipo, unidad_medida, precio_venta, costo, iva_id,
                             inventariable, stock, categoria_menu, es_plato, activo)
       VALUES ($1, $2, $3, $4, 'producto', $5, $6, $7, $8, $9, 0, $10, 1, 1)`,
      [
        empresaId,
        textoONulo(p.codigo),
        validarNombre(p.nombre),
        textoONulo(p.descripcion),
        textoONulo(p.unidad_medida) ?? 'UND',
        importe(p.precio_venta),
        importe(p.costo),
        p.iva_id,
        p.inventariable ? 1 : 0,
        textoONulo(p.categoria_menu),
      ],
    ),
  );
  return Number(lastInsertId);
}

/**
 * What still needs the product besides the rows its deletion clears (invoice and order lines keep
 * their own texts and amounts and only lose the link; option links and recipe lines go with it):
 * stock movements, credit and debit note lines, quote lines and recurring-invoice lines. Empty
 * when it can go.
 */
export async function usosQueImpidenBorrar(h: DbHandle, productoId: number): Promise<string[]> {
  const [fila] = await h.select<{ movimientos: number; notas: number; cotizaciones: number; recurrentes: number }>(
    `SELECT (SELECT COUNT(*) FROM movimiento_inventario WHERE producto_id = $1) AS movimientos,
            (SELECT COUNT(*) FROM nota_fiscal_item WHERE producto_id = $1) AS notas,
            (SELECT COUNT(*) FROM cotizacion_item WHERE producto_id = $1) AS cotizaciones,
            (SELECT COUNT(*) FROM factura_recurrente_item WHERE producto_id = $1) AS recurrentes`,
    [productoId],
  );
  const usos: string[] = [];
  if (Number(fila?.movimientos) > 0) usos.push('movimientos de inventario');
  if (Number(fila?.notas) > 0) usos.push('notas crédito o débito');
  if (Number(fila?.cotizaciones) > 0) usos.push('cotizaciones');
  if (Number(fila?.recurrentes) > 0) usos.push('facturas recurrentes');
  return usos;
}

// ---------------------------------------------------------------------------------------------
// Commands

/** A new product of the active company, with its code, cost and description in the same step. */
export async function crearProducto(ctx: Contexto, nuevo: NuevoProducto): Promise<number> {
  return comando(ctx, 'productos', (tx) => insertarProducto(tx, exigirEmpresa(ctx), nuevo));
}

/** A product's editable columns as they are stored. */
function columnasDeProducto(c: CambiosProducto) {
  return {
    codigo: textoONulo(c.codigo),
    nombre: (c.nombre ?? '').trim(),
    descripcion: textoONulo(c.descripcion),
    precio_venta: Number(c.precio_venta ?? 0),
    costo: Number(c.costo ?? 0),
    categoria_menu: textoONulo(c.categoria_menu),
    iva_id: c.iva_id,
    activo: c.activo ? 1 : 0,
  };
}

/**
 * Writes the columns the person changed on the product's screen (`edicion`: what it opened with and
 * what it saves), and nothing when none changed; only products of the active company. The others
 * keep what is stored, so a price another device set while the screen was open stays.
 */
export async function actualizarProducto(ctx: Contexto, id: number, edicion: Edicion<CambiosProducto>): Promise<void> {
  await comando(ctx, 'productos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const antes = columnasDeProducto(edicion.antes);
    const ahora = columnasDeProducto(edicion.ahora);
    validarNombre(ahora.nombre);
    importe(ahora.precio_venta);
    importe(ahora.costo);
    await productoDeEmpresa(tx, empresaId, id);
    const cambios = columnasCambiadas({ antes, ahora });
    if (Object.keys(cambios).length === 0) return;
    const { valores, marca } = valoresDeSentencia();
    const sql = `UPDATE producto SET ${asignaciones(cambios, marca)}, updated_at = CURRENT_TIMESTAMP,
                        ${productoVuelveALaNube('codigo' in cambios ? marca(cambios.codigo) : 'codigo')}
                  WHERE id = ${marca(id)} AND empresa_id = ${marca(empresaId)}`;
    await editarFilaCompartida(tx, 'producto', id, { antes, cambios }, () => conCodigoLegible(tx.execute(sql, valores)));
  });
}

export async function setProductoActivo(ctx: Contexto, id: number, activo: boolean): Promise<void> {
  await comando(ctx, 'productos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    await productoDeEmpresa(tx, empresaId, id);
    await tx.execute(`UPDATE producto SET activo = $1, updated_at = CURRENT_TIMESTAMP, ${productoVuelveALaNube()} WHERE id = $2 AND empresa_id = $3`, [
      activo ? 1 : 0,
      id,
      empresaId,
    ]);
  });
}

/**
 * A copy named "<name> (copia)", active and without stock. The code (unique), the minimum stock,
 * the ingredient mark, the recipe and the option links stay with the original.
 */
export async function duplicarProducto(ctx: Contexto, id: number): Promise<number> {
  return comando(ctx, 'productos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const [original] = await tx.select<{ id: number }>('SELECT id FROM producto WHERE id = $1 AND empresa_id = $2', [
      id,
      empresaId,
    ]);
    if (!original) throw new Error(PRODUCTO_NO_ENCONTRADO);
    const { lastInsertId } = await tx.execute(
      `INSERT INTO producto (empresa_id, nombre, descripcion, tipo, unidad_medida, precio_venta, costo, iva_id,
                             inventariable, categoria_menu, stock, es_plato, activo)
       SELECT $1, nombre || ' (copia)', descripcion, tipo, unidad_medida, precio_venta, costo, iva_id,
              inventariable, categoria_menu, 0, 1, 1
         FROM producto WHERE id = $2`,
      [empresaId, id],
    );
    return Number(lastInsertId);
  });
}

/**
 * Deletes a product for good. Anything that still needs it (stock movements and the like) makes it
 * refuse before touching a row; otherwise invoice and order lines lose only their link, and its
 * option links and recipe lines (as a dish and as an ingredient) go with it, all in one step.
 */
export async function eliminarProducto(ctx: Contexto, id: number): Promise<void> {
  await comando(ctx, 'productos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    await productoDeEmpresa(tx, empresaId, id);
    const usos = await usosQueImpidenBorrar(tx, id);
    if (usos.length > 0) {
      throw new Error(
        `No se puede eliminar: el producto tiene ${enLista(usos)}. Desactivalo para que no aparezca en la venta.`,
      );
    }
    await tx.execute('UPDATE factura_item SET producto_id = NULL WHERE producto_id = $1', [id]);
    await tx.execute('UPDATE orden_item SET producto_id = NULL WHERE producto_id = $1', [id]);
    await tx.execute('DELETE FROM producto_modificador_grupo WHERE producto_id = $1', [id]);
    await tx.execute('DELETE FROM receta_item WHERE producto_id = $1 OR insumo_id = $1', [id]);
    await tx.execute('DELETE FROM producto WHERE id = $1', [id]);
  });
}

/**
 * Puts an ingredient into a dish's recipe, or sets its quantity when it is already there, and
 * marks the ingredient as such. Both must be products of the active company.
 */
export async function guardarInsumoReceta(ctx: Contexto, platoId: number, insumoId: number, cantidad: number): Promise<void> {
  await comando(ctx, 'productos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (!Number.isFinite(cantidad) || cantidad <= 0) throw new Error(CANTIDAD_RECETA_INVALIDA);
    if (platoId === insumoId) throw new Error(PLATO_COMO_INSUMO);
    await productoDeEmpresa(tx, empresaId, platoId);
    await productoDeEmpresa(tx, empresaId, insumoId);
    await tx.execute(
      `INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, $3)
       ON CONFLICT (producto_id, insumo_id) DO UPDATE SET cantidad = $3`,
      [platoId, insumoId, cantidad],
    );
    await tx.execute('UPDATE producto SET es_insumo = 1, updated_at = CURRENT_TIMESTAMP WHERE id = $1', [insumoId]);
  });
}

/** Takes the ingredient out of the recipe; it keeps its ingredient mark. */
export async function quitarInsumoReceta(ctx: Contexto, platoId: number, insumoId: number): Promise<void> {
  await comando(ctx, 'productos', async (tx) => {
    await productoDeEmpresa(tx, exigirEmpresa(ctx), platoId);
    await tx.execute('DELETE FROM receta_item WHERE producto_id = $1 AND insumo_id = $2', [platoId, insumoId]);
  });
}

/**
 * An inventory item from the inventory page: inventoried, unpriced, with the lowest VAT rate, its
 * code, cost and unit; a starting stock enters as an opening entry at that cost. One step, so a
 * code already taken leaves nothing behind.
 */
export async function crearInsumo(ctx: Contexto, insumo: NuevoInsumo): Promise<number> {
  return comando(ctx, 'inventario', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const [iva] = await listarIvas(tx);
    const id = await insertarProducto(tx, empresaId, {
      nombre: insumo.nombre,
      precio_venta: 0,
      iva_id: iva?.id ?? null,
      inventariable: true,
      categoria_menu: insumo.categoria_menu,
      codigo: insumo.codigo,
      costo: insumo.costo,
      unidad_medida: insumo.unidad_medida,
    });
    const inicial = Number(insumo.stock_inicial) || 0;
    if (inicial < 0) throw new Error('El stock inicial no puede ser negativo');
    if (inicial > 0) {
      await aplicarMovimientoInventario(tx, empresaId, {
        producto_id: id,
        tipo: 'entrada',
        cantidad: inicial,
        costo_unit: importe(insumo.costo),
        motivo: 'Stock inicial',
      });
    }
    return id;
  });
}

// ---------------------------------------------------------------------------------------------
// Queries

/** The product list, for a page guarded by `permiso` (the catalogue's or the inventory's). */
export async function consultarProductosMenu(
  ctx: Contexto,
  permiso: Extract<Permiso, 'productos' | 'inventario'> = 'productos',
  ahora: Date = new Date(),
): Promise<ProductoMenu[]> {
  return consulta(ctx, permiso, (h) => listarProductosMenu(h, exigirEmpresa(ctx), ahora));
}

export async function consultarIvas(ctx: Contexto): Promise<Iva[]> {
  return consulta(ctx, null, (h) => listarIvas(h));
}

export async function consultarReceta(
  ctx: Contexto,
  platoId: number,
  permiso: Extract<Permiso, 'productos' | 'inventario'> = 'productos',
): Promise<LineaReceta[]> {
  return consulta(ctx, permiso, (h) => recetaDeProducto(h, platoId));
}

export async function consultarInsumosDisponibles(ctx: Contexto, platoId: number): Promise<InsumoDisponible[]> {
  return consulta(ctx, 'productos', (h) => insumosDisponibles(h, exigirEmpresa(ctx), platoId));
}

/** The company's active option groups, for the menu's option administration and product panel. */
export async function consultarGruposModificadores(ctx: Contexto): Promise<GrupoConOpciones[]> {
  return consulta(ctx, 'productos', (h) => listarGruposModificadores(h, exigirEmpresa(ctx)));
}

/** The groups linked to a product, active or not. */
export async function consultarGruposAsignados(ctx: Contexto, productoId: number): Promise<number[]> {
  return consulta(ctx, 'productos', (h) => gruposAsignados(h, productoId));
}
