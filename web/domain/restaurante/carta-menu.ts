// What the public menu offers a guest: its first drawing, every section with its count, and the
// search by text and by section over every dish for sale of the company. A menu may hold more
// dishes than a phone is sent at once; a search or a section reaches the whole menu in the
// database, never only what was drawn, so that every dish offered can be ordered. The shop's LAN
// server answers guests' phones by the same rule (its menu route).
import type { DbHandle } from '../../lib/db/types';
import { sqlVendible } from '../catalogo/productos';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { partesDeBusqueda, plegarPos, textoBuscado, totalBajoTope } from '../ventas/catalogo-pos';
import { categoriaCarta, productoCartaDeMenu, type CategoriaCarta, type ProductoCarta } from './pedido-publico';
import type { MenuItem } from './restaurante';

/** Dishes sent at once: the menu's first drawing, and what one search or section shows. */
export const TOPE_CARTA = 200;

/** What a guest narrows the menu by. */
export interface FiltroCarta {
  /** The search text as typed: trimmed and folded here. */
  texto?: string;
  /** One section ("Menú" for the dishes without a category), or null for all. */
  categoria?: string | null;
}

/** The dishes found, at most the cap, and how many match in all. */
export interface CartaEncontrada {
  productos: ProductoCarta[];
  total: number;
}

// ---------------------------------------------------------------------------------------------
// Rules

/** Whether the dish's name or description holds the folded text (every dish for an empty text). */
export function coincideCarta(p: Pick<ProductoCarta, 'nombre' | 'descripcion'>, plegado: string): boolean {
  return plegado === '' || plegarPos(p.nombre).includes(plegado) || plegarPos(p.descripcion ?? '').includes(plegado);
}

/**
 * The dishes of a list that pass the filter, in the list's order: the rule the database applies
 * over the whole menu (`buscarCarta`), applied to dishes already read. "%" and "_" are plain text.
 */
export function filtrarCarta(productos: readonly ProductoCarta[], filtro: FiltroCarta): ProductoCarta[] {
  const plegado = textoBuscado(filtro.texto);
  const categoria = filtro.categoria ?? null;
  return productos.filter(
    (p) => (categoria === null || categoriaCarta(p.categoria_menu) === categoria) && coincideCarta(p, plegado),
  );
}

// ---------------------------------------------------------------------------------------------
// Queries

/** A dish's section in SQL. */
const CATEGORIA_SQL = "COALESCE(NULLIF(p.categoria_menu, ''), 'Menú')";

function condicion(empresaId: number, filtro: FiltroCarta): ParteSql {
  const categoria = filtro.categoria ?? null;
  return (marca) => {
    const partes = partesDeBusqueda(empresaId, filtro.texto, ['p.nombre', "COALESCE(p.descripcion, '')"], marca);
    if (categoria !== null) partes.push(`${CATEGORIA_SQL} = ${marca(categoria)}`);
    return partes.join(' AND ');
  };
}

/**
 * The dishes for sale that pass the filter, over the whole menu: the first `tope` in the menu's
 * order (section, then name), and how many pass in all (counted only when they fill the cap).
 */
export async function buscarCarta(h: DbHandle, empresaId: number, filtro: FiltroCarta = {}, tope = TOPE_CARTA): Promise<CartaEncontrada> {
  const donde = condicion(empresaId, filtro);
  const lectura = valoresDeSentencia();
  const filas = await h.select<MenuItem>(
    `SELECT p.id, p.nombre, p.descripcion, p.precio_venta, COALESCE(i.tarifa, 0) AS iva_tarifa, p.categoria_menu,
            p.inventariable, p.stock
       FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE ${donde(lectura.marca)}
      ORDER BY p.categoria_menu, p.nombre, p.id
      LIMIT ${lectura.marca(tope)}`,
    lectura.valores,
  );
  const productos = filas.map(productoCartaDeMenu);
  return { productos, total: await totalBajoTope(h, donde, productos.length, tope) };
}

/** Every section of the menu with its number of dishes for sale, in the menu's order. */
export async function categoriasCarta(h: DbHandle, empresaId: number): Promise<CategoriaCarta[]> {
  const filas = await h.select<{ nombre: string; n: number }>(
    `SELECT ${CATEGORIA_SQL} AS nombre, COUNT(*) AS n
       FROM producto p
      WHERE p.empresa_id = $1 AND ${sqlVendible('p')}
      GROUP BY 1
      ORDER BY MIN(COALESCE(p.categoria_menu, ''))`,
    [empresaId],
  );
  return filas.map((f) => ({ nombre: String(f.nombre), productos: Number(f.n) }));
}
