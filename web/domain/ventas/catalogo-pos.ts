// What the till offers: the catalogue's first drawing, its categories, and the search by text, code
// and category over every product for sale of the company. A shop may sell thousands of products;
// the till draws a few hundred at once, but a search, a scanned code and a category chip reach the
// whole catalogue in the database, never only what was drawn.
import type { DbHandle } from '../../lib/db/types';
import { sqlVendible } from '../catalogo/productos';
import { valoresDeSentencia, type Marca, type ParteSql } from '../marcas';
import { numeroCO } from '../reportes/numeros';

/**
 * Products read at once: the catalogue's first drawing, and what one search or chip shows. More
 * cards than that are more than a cashier scrolls through; a search narrows them.
 */
export const TOPE_CATALOGO_POS = 500;

export interface ProductoPos {
  id: number;
  nombre: string;
  codigo: string | null;
  precio_venta: number;
  iva_tarifa: number;
  stock: number;
  inventariable: number;
  categoria: string | null;
}

/** Products found, at most the cap, and how many match in all. */
export interface ProductosEncontrados {
  productos: ProductoPos[];
  total: number;
}

/** A category of the catalogue with its number of products for sale. */
export interface CategoriaCatalogo {
  nombre: string;
  productos: number;
}

/** Every product for sale, counted, and every display category in the catalogue's order. */
export interface ResumenCatalogoPos {
  total: number;
  categorias: CategoriaCatalogo[];
}

/** What the cashier narrows the catalogue by. */
export interface FiltroCatalogoPos {
  /** The search text as typed: trimmed and folded here. */
  texto?: string;
  /** One display category ("Otros" for the products without one), or null for all but the hidden. */
  categoria?: string | null;
  /** Hidden categories, left out when no category is chosen. */
  ocultas?: readonly string[];
}

// ---------------------------------------------------------------------------------------------
// Rules

const OTROS = 'Otros';

/** A product's display category: its menu category, or "Otros" without one. */
export function categoriaPos(categoria: string | null | undefined): string {
  return categoria ? categoria : OTROS;
}

/** The categories shown, in order: the saved order's that still exist, then the rest, minus hidden. */
export function categoriasVisibles(
  existentes: readonly string[],
  config: { orden: readonly string[]; ocultas: readonly string[] },
): string[] {
  return ordenCategorias(existentes, config.orden).filter((c) => !config.ocultas.includes(c));
}

/** Every category, the saved order's first, then the others in their order of first appearance. */
export function ordenCategorias(existentes: readonly string[], orden: readonly string[]): string[] {
  const unicas = [...new Set(existentes)];
  const guardadas = orden.filter((c, i) => unicas.includes(c) && orden.indexOf(c) === i);
  return [...guardadas, ...unicas.filter((c) => !guardadas.includes(c))];
}

// A search matches without regard to letter case, the same in memory as in the database. SQLite's
// lower() folds only A to Z, so both sides fold exactly those and the capitals of Spanish: "LÁCTEOS"
// finds "Lácteos" in the drawn cards and in the database alike.
const MAYUSCULAS_ESPANOL: ReadonlyArray<readonly [string, string]> = [
  ['Á', 'á'],
  ['É', 'é'],
  ['Í', 'í'],
  ['Ó', 'ó'],
  ['Ú', 'ú'],
  ['Ü', 'ü'],
  ['Ñ', 'ñ'],
];

/** A text folded to small letters as the search compares it. */
export function plegarPos(texto: string): string {
  return texto.replace(/[A-ZÁÉÍÓÚÜÑ]/g, (c) => c.toLowerCase());
}

/** A search text as typed, as every catalogue compares it: trimmed and folded. */
export function textoBuscado(texto: string | null | undefined): string {
  return plegarPos((texto ?? '').trim());
}

/** The same folding, in SQL, of the text `expr`. */
function plegarSql(expr: string): string {
  return `lower(${MAYUSCULAS_ESPANOL.reduce((sql, [grande, chica]) => `replace(${sql}, '${grande}', '${chica}')`, expr)})`;
}

/** Whether the product's name or code holds the folded text (every product for an empty text). */
export function coincideTextoPos(p: Pick<ProductoPos, 'nombre' | 'codigo'>, plegado: string): boolean {
  return plegado === '' || plegarPos(p.nombre).includes(plegado) || plegarPos(p.codigo ?? '').includes(plegado);
}

/**
 * The products of a list that pass the filter, in the list's order: the rule the database applies
 * over the whole catalogue (`buscarProductosPos`), applied to products already read.
 */
export function filtrarProductosPos(productos: readonly ProductoPos[], filtro: FiltroCatalogoPos): ProductoPos[] {
  const plegado = textoBuscado(filtro.texto);
  const categoria = filtro.categoria ?? null;
  const ocultas = filtro.ocultas ?? [];
  return productos.filter((p) => {
    const cat = categoriaPos(p.categoria);
    const pasa = categoria === null ? !ocultas.includes(cat) : cat === categoria;
    return pasa && coincideTextoPos(p, plegado);
  });
}

/** The line that tells the cashier the grid holds only part of what matches; null when it holds all. */
export function avisoCatalogoParcial(mostrados: number, total: number): string | null {
  if (total <= mostrados) return null;
  return `Mostrando ${numeroCO(mostrados)} de ${numeroCO(total)}: buscá o elegí una categoría`;
}

// ---------------------------------------------------------------------------------------------
// Queries

const COLUMNAS = `p.id, p.nombre, p.codigo, p.precio_venta, COALESCE(i.tarifa, 0) AS iva_tarifa, p.stock, p.inventariable,
            p.categoria_menu AS categoria`;
/** A product's display category in SQL, of the product table under `alias`. */
export const sqlCategoriaPos = (alias: string) => `COALESCE(NULLIF(${alias}.categoria_menu, ''), '${OTROS}')`;
const CATEGORIA_SQL = sqlCategoriaPos('p');
/** The catalogue's order: by category (the products without one first), then by name. */
const ORDEN = 'ORDER BY p.categoria_menu, p.nombre, p.id';

/** The company's products for sale (services too; not the unpriced stock items), in catalogue order, the first `tope`. */
export async function listarProductosPos(h: DbHandle, empresaId: number, tope = TOPE_CATALOGO_POS): Promise<ProductoPos[]> {
  return h.select<ProductoPos>(
    `SELECT ${COLUMNAS}
       FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE p.empresa_id = $1 AND ${sqlVendible('p')}
      ${ORDEN}
      LIMIT $2`,
    [empresaId, tope],
  );
}

/**
 * `expr` folded in SQL, to be compared with the folded text `plegado`. A text without letters
 * beyond ASCII never meets a capital of Spanish, so SQLite's lower() alone gives the same answer
 * for it, at a fraction of the cost over a large catalogue.
 */
function plegadaPara(expr: string, plegado: string): string {
  return /[\u0080-\uffff]/.test(plegado) ? plegarSql(expr) : `lower(${expr})`;
}

/** SQL that holds when the column `expr`, folded, contains the folded text bound by `marca`. */
function contieneSql(expr: string, plegado: string, marca: Marca): string {
  return `instr(${plegadaPara(expr, plegado)}, ${marca(plegado)}) > 0`;
}

/**
 * Where the staff's catalogues (the till and the order screen) look for a text: a product's name
 * and its code. The guests' menu looks in the name and the description instead.
 */
const CAMPOS_BUSQUEDA_POS: readonly string[] = ['p.nombre', "COALESCE(p.codigo, '')"];

/**
 * The one search rule of every catalogue (the till's, the order screen's and the public menu's),
 * as the parts a search over the company's products starts from: of the company, for sale, and, for
 * a text as typed, the text trimmed and folded (letter case, the capitals of Spanish; "%" and "_"
 * are plain text) in any of `columnas`.
 */
export function partesDeBusqueda(empresaId: number, texto: string | null | undefined, columnas: readonly string[], marca: Marca): string[] {
  const plegado = textoBuscado(texto);
  const partes = [`p.empresa_id = ${marca(empresaId)}`, sqlVendible('p')];
  if (plegado !== '') partes.push(`(${columnas.map((c) => contieneSql(c, plegado, marca)).join(' OR ')})`);
  return partes;
}

/**
 * How many products pass `condicion` in all, given that `leidos` of them were read under the cap
 * `tope`: counted only when they fill it, so that a search that fits costs one read.
 */
export async function totalBajoTope(h: DbHandle, condicion: ParteSql, leidos: number, tope: number): Promise<number> {
  if (leidos < tope) return leidos;
  const { valores, marca } = valoresDeSentencia();
  const [fila] = await h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM producto p WHERE ${condicion(marca)}`, valores);
  return Math.max(leidos, Number(fila?.n ?? 0));
}

/**
 * The filter of a search over the company's products for sale, as a part of a statement: the
 * till's, and the order screen's, which finds what the till finds.
 */
export function condicionBusqueda(empresaId: number, filtro: FiltroCatalogoPos): ParteSql {
  const categoria = filtro.categoria ?? null;
  return (marca) => {
    const partes = partesDeBusqueda(empresaId, filtro.texto, CAMPOS_BUSQUEDA_POS, marca);
    if (categoria !== null) partes.push(`${CATEGORIA_SQL} = ${marca(categoria)}`);
    else if ((filtro.ocultas ?? []).length > 0) {
      partes.push(`${CATEGORIA_SQL} NOT IN (SELECT value FROM json_each(${marca(JSON.stringify(filtro.ocultas))}))`);
    }
    return partes.join(' AND ');
  };
}

/**
 * The products for sale that pass the filter, over the whole catalogue: the first `tope` in
 * catalogue order, and how many pass in all (counted only when they fill the cap). The text is
 * compared as `filtrarProductosPos` compares it, as plain text: a "%" in it is a percent sign.
 */
export async function buscarProductosPos(
  h: DbHandle,
  empresaId: number,
  filtro: FiltroCatalogoPos,
  tope = TOPE_CATALOGO_POS,
): Promise<ProductosEncontrados> {
  const condicion = condicionBusqueda(empresaId, filtro);
  const lectura = valoresDeSentencia();
  const productos = await h.select<ProductoPos>(
    `SELECT ${COLUMNAS}
       FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE ${condicion(lectura.marca)}
      ${ORDEN}
      LIMIT ${lectura.marca(tope)}`,
    lectura.valores,
  );
  return { productos, total: await totalBajoTope(h, condicion, productos.length, tope) };
}

/** The product of a list whose code is the text: as written, else without regard to letter case. */
export function productoPorCodigoEn<P extends Pick<ProductoPos, 'codigo'>>(productos: readonly P[], codigo: string): P | null {
  const escrito = codigo.trim();
  const plegado = plegarPos(escrito);
  if (plegado === '') return null;
  return productos.find((p) => p.codigo === escrito) ?? productos.find((p) => plegarPos(p.codigo ?? '') === plegado) ?? null;
}

/**
 * The product for sale whose code is the text, whatever its category: as written (what a scanner
 * sends, found through the code's index), else without regard to letter case, the first in
 * catalogue order; null when none.
 */
export async function productoPosPorCodigo(h: DbHandle, empresaId: number, codigo: string): Promise<ProductoPos | null> {
  const escrito = codigo.trim();
  const plegado = plegarPos(escrito);
  if (plegado === '') return null;
  const leer = async (condicion: ParteSql) => {
    const { valores, marca } = valoresDeSentencia();
    const [fila] = await h.select<ProductoPos>(
      `SELECT ${COLUMNAS}
         FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
        WHERE p.empresa_id = ${marca(empresaId)} AND ${sqlVendible('p')} AND ${condicion(marca)}
        ${ORDEN}
        LIMIT 1`,
      valores,
    );
    return fila ?? null;
  };
  return (
    (await leer((marca) => `p.codigo = ${marca(escrito)}`)) ??
    (await leer((marca) => `${plegadaPara('p.codigo', plegado)} = ${marca(plegado)}`))
  );
}

/** Whether the products read are the whole catalogue: fewer than the cap, or as many as it counts. */
export function catalogoEntero(leidos: number, total: number | undefined): boolean {
  return leidos < TOPE_CATALOGO_POS || total === leidos;
}

/** What the till has read of its catalogue: all that Enter in the search is looked up in. */
export interface CatalogoLeido {
  /** The catalogue's first drawing (`listarProductosPos`). */
  productos: readonly ProductoPos[];
  /** Every product for sale, counted (`resumenCatalogoPos`). */
  total: number;
  /** The stored hidden categories. */
  ocultas: readonly string[];
  /** The best sellers (`listarMasVendidosPos`). */
  masVendidos: readonly ProductoPos[];
}

/** The chip the catalogue is shown under: one category, or every one but the hidden (null); or the best sellers. */
export interface VistaCatalogoPos {
  categoria: string | null;
  top: boolean;
}

/** Of the products a search leaves, the only one, else the one named as the text. */
function unicoONombrado(lista: readonly ProductoPos[], plegado: string): ProductoPos | null {
  return (lista.length === 1 ? lista[0] : undefined) ?? lista.find((p) => plegarPos(p.nombre) === plegado) ?? null;
}

/** The filter of the chip: the hidden categories are left out only under all of them. */
const filtroDeVista = (leido: CatalogoLeido, vista: VistaCatalogoPos, texto: string): FiltroCatalogoPos => ({
  texto,
  categoria: vista.categoria,
  ocultas: vista.categoria === null ? leido.ocultas : [],
});

const topDelTexto = (leido: CatalogoLeido, plegado: string) => leido.masVendidos.filter((p) => coincideTextoPos(p, plegado));

/**
 * What Enter in the search adds, over a catalogue read whole: the product of that code, whatever
 * the chip and the hidden categories; else the only product the search leaves under the chip; else
 * the one of that name; null when none (and for an empty text).
 */
export function productoDeEnterEn(leido: CatalogoLeido, texto: string, vista: VistaCatalogoPos): ProductoPos | null {
  const plegado = plegarPos(texto.trim());
  if (plegado === '') return null;
  const porCodigo = productoPorCodigoEn(leido.productos, texto);
  if (porCodigo) return porCodigo;
  const lista = vista.top ? topDelTexto(leido, plegado) : filtrarProductosPos(leido.productos, filtroDeVista(leido, vista, texto));
  return unicoONombrado(lista, plegado);
}

/**
 * The same over any catalogue: past the products read, the code and the search are asked of the
 * database, so a scanned code of a product never drawn is still found.
 */
export async function productoDeEnter(
  h: DbHandle,
  empresaId: number,
  leido: CatalogoLeido,
  texto: string,
  vista: VistaCatalogoPos,
): Promise<ProductoPos | null> {
  if (catalogoEntero(leido.productos.length, leido.total)) return productoDeEnterEn(leido, texto, vista);
  const plegado = plegarPos(texto.trim());
  if (plegado === '') return null;
  const porCodigo = productoPorCodigoEn(leido.productos, texto) ?? (await productoPosPorCodigo(h, empresaId, texto));
  if (porCodigo) return porCodigo;
  const lista = vista.top
    ? topDelTexto(leido, plegado)
    : (await buscarProductosPos(h, empresaId, filtroDeVista(leido, vista, texto))).productos;
  return unicoONombrado(lista, plegado);
}

/** Every product for sale of the company counted, with its display categories in catalogue order. */
export async function resumenCatalogoPos(h: DbHandle, empresaId: number): Promise<ResumenCatalogoPos> {
  const filas = await h.select<{ categoria: string | null; n: number }>(
    `SELECT p.categoria_menu AS categoria, COUNT(*) AS n
       FROM producto p
      WHERE p.empresa_id = $1 AND ${sqlVendible('p')}
      GROUP BY p.categoria_menu
      ORDER BY p.categoria_menu`,
    [empresaId],
  );
  const porCategoria = new Map<string, number>();
  let total = 0;
  for (const f of filas) {
    const nombre = categoriaPos(f.categoria);
    porCategoria.set(nombre, (porCategoria.get(nombre) ?? 0) + Number(f.n));
    total += Number(f.n);
  }
  return { total, categorias: [...porCategoria].map(([nombre, productos]) => ({ nombre, productos })) };
}

// The best sellers: the units kept per product beside the lines (`producto_vendido`, kept in step
// with every line written, changed or deleted), not summed over the whole history at every sale.
const MAS_VENDIDOS = `SELECT v.producto_id, v.cantidad
       FROM producto_vendido v JOIN producto p ON p.id = v.producto_id
      WHERE p.empresa_id = $1 AND v.lineas > 0
      ORDER BY v.cantidad DESC, v.producto_id
      LIMIT 8`;

/** Up to eight product ids of the company, the most units sold first, over every invoice line. */
export async function listarMasVendidos(h: DbHandle, empresaId: number): Promise<number[]> {
  const filas = await h.select<{ producto_id: number }>(MAS_VENDIDOS, [empresaId]);
  return filas.map((f) => Number(f.producto_id));
}

/**
 * The best sellers that are still for sale, best first, read whole: the "Top" chip shows them
 * wherever they sit in the catalogue, not only when they are among the products drawn.
 */
export async function listarMasVendidosPos(h: DbHandle, empresaId: number): Promise<ProductoPos[]> {
  return h.select<ProductoPos>(
    `WITH top AS (${MAS_VENDIDOS})
     SELECT ${COLUMNAS}
       FROM top JOIN producto p ON p.id = top.producto_id LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE ${sqlVendible('p')}
      ORDER BY top.cantidad DESC, top.producto_id`,
    [empresaId],
  );
}
