// Orders sent by guests from the public menu, straight to the kitchen. The page is public, so
// nothing it sends is trusted: every product and option is read again by id (prices, VAT, names,
// whether it is still offered), quantities and texts are checked, and the delivery fee is worked
// out here from the settings. The account, its lines, the fee and the send to the kitchen commit
// together. What the guest was shown is what the account charges: prices with their VAT, and the
// fee as a line of its own.
import type { DbHandle } from '../../lib/db/types';
import { comando, exigirEmpresa, type Contexto } from '../contexto';
import { precioConModificadores, type GrupoConOpciones, type ModificadorElegido } from '../catalogo/modificadores';
import { esVendible } from '../catalogo/productos';
import { calcularLinea } from '../ventas/lineas';
import { formatCOP, textoONulo } from '../valores';
import { cargarCartaConfig, leerCartaConfig, type CartaConfig } from './carta-config';
import {
  calcularTotalesOrden,
  enviarPendientesACocina,
  insertarItem,
  recalcularOrden,
  type MenuItem,
  type NuevoItem,
} from './restaurante';

export type TipoPedido = 'mesa' | 'domicilio';

/** One cart line as the page sends it: the product, how many, and the chosen option ids. */
export interface ItemPedidoPublico {
  producto_id: number;
  cantidad: number;
  /** The option ids chosen in the option sheet; null when no sheet was shown. */
  opciones: readonly number[] | null;
  nota_cocina?: string | null;
}

export interface PedidoPublico {
  tipo: TipoPedido;
  mesaNombre?: string | null;
  cliente_nombre?: string | null;
  cliente_telefono?: string | null;
  direccion?: string | null;
  nota?: string | null;
  items: readonly ItemPedidoPublico[];
}

/** The longest texts a guest may send. */
export const LIMITES_PEDIDO = {
  mesa: 60,
  nombre: 120,
  telefono: 40,
  direccion: 200,
  nota: 500,
  notaCocina: 200,
  lineas: 100,
  cantidad: 999,
  opciones: 50,
  /** One order's total as the account charges it (VAT and delivery fee included). */
  total: 5_000_000,
  /** Guest accounts staff have not taken up yet, per table and, apart, those without a table. */
  esperandoPorMesa: 10,
  esperandoSinMesa: 20,
} as const;

export const DESCRIPCION_ENVIO = 'Envío a domicilio';
export const FALTA_MESA = 'Indicá el número de mesa.';
export const FALTAN_DATOS_DOMICILIO = 'Completá nombre, teléfono y dirección para el domicilio.';
export const PEDIDO_VACIO = 'Tu pedido está vacío.';
export const PEDIDO_MUY_GRANDE = `Un pedido tiene como máximo ${LIMITES_PEDIDO.lineas} líneas.`;
export const CANTIDAD_NO_VALIDA = `Cada cantidad debe ser un número entero entre 1 y ${LIMITES_PEDIDO.cantidad}.`;
export const TOTAL_MUY_ALTO = `Un pedido desde la carta puede sumar hasta ${formatCOP(LIMITES_PEDIDO.total)}. Para uno más grande, hablá con el mesero.`;
export const MESA_CON_PEDIDOS_ESPERANDO = 'Esta mesa ya tiene varios pedidos esperando: llamá al mesero.';
export const PEDIDOS_ESPERANDO = 'Ya hay varios pedidos esperando: llamá al mesero.';
export const PRODUCTO_NO_DISPONIBLE = 'Un producto de tu pedido ya no está disponible. Recargá la carta.';
export const agotado = (nombre: string) => `${nombre} está agotado.`;
export const OPCION_NO_DISPONIBLE = (nombre: string) => `Una opción de ${nombre} ya no está disponible. Recargá la carta.`;
export const FALTA_OPCION = (nombre: string, grupo: string) => `Elegí ${grupo} para ${nombre}.`;
export const OPCIONES_NO_VALIDAS = (nombre: string) => `Las opciones de ${nombre} no son válidas. Recargá la carta.`;
const TEXTO_NO_VALIDO = (campo: string) => `${campo} no es un texto válido.`;
const TEXTO_LARGO = (campo: string, max: number) => `${campo} admite como máximo ${max} caracteres.`;

/**
 * One product as the public menu offers it, whichever runtime serves the menu. `grupos` are its
 * option groups when the menu came with them (from the shop's LAN server), null when the page
 * asks its own database.
 */
export interface ProductoCarta {
  id: number;
  nombre: string;
  descripcion: string | null;
  precio_venta: number;
  iva_tarifa: number;
  categoria_menu: string | null;
  agotado: boolean;
  grupos: GrupoConOpciones[] | null;
}

/** The company as the public menu shows it. */
export interface EmpresaCarta {
  razon_social: string;
  nombre_comercial: string | null;
  tipo_negocio: string | null;
  direccion: string | null;
  logo_base64: string | null;
}

/** A section of the public menu with its number of dishes. */
export interface CategoriaCarta {
  nombre: string;
  productos: number;
}

/** The whole public menu as the shop's LAN server sends it to a guest's phone. */
export interface CartaPublica {
  empresa: EmpresaCarta;
  config: CartaConfig;
  /** The dishes read, at most the server's cap. */
  productos: ProductoCarta[];
  /** How many dishes the menu offers in all (or, for a search, how many match). */
  total: number;
  /** Every section of the whole menu, in the menu's order, with its count. */
  categorias: CategoriaCarta[];
}

// ---------------------------------------------------------------------------------------------
// Rules

/** A product of the order list as the menu offers it: sold out when its stock is counted and gone. */
export function productoCartaDeMenu(m: MenuItem): ProductoCarta {
  return {
    id: m.id,
    nombre: m.nombre,
    descripcion: m.descripcion,
    precio_venta: Number(m.precio_venta),
    iva_tarifa: Number(m.iva_tarifa),
    categoria_menu: m.categoria_menu,
    agotado: Number(m.inventariable) === 1 && Number(m.stock) <= 0,
    grupos: null,
  };
}

const esTextoONulo = (v: unknown): v is string | null => v === null || typeof v === 'string';
const esNumero = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function leerGrupo(v: unknown): GrupoConOpciones | null {
  if (typeof v !== 'object' || v === null) return null;
  const g = v as Record<string, unknown>;
  if (!esNumero(g.id) || typeof g.nombre !== 'string' || !esNumero(g.min_seleccion) || !esNumero(g.max_seleccion)) return null;
  if (!Array.isArray(g.opciones)) return null;
  const opciones = g.opciones.filter(
    (o): o is GrupoConOpciones['opciones'][number] =>
      typeof o === 'object' && o !== null && esNumero(o.id) && typeof o.nombre === 'string' && esNumero(o.precio_extra),
  );
  return { id: g.id, nombre: g.nombre, min_seleccion: g.min_seleccion, max_seleccion: g.max_seleccion, opciones };
}

/** The section a dish is shown in: its menu category, or "Menú" without one. */
export function categoriaCarta(categoria: string | null | undefined): string {
  return categoria ? categoria : 'Menú';
}

/** The sections of a list of dishes in their order of first appearance, with their counts. */
export function categoriasDeProductos(productos: readonly Pick<ProductoCarta, 'categoria_menu'>[]): CategoriaCarta[] {
  const cuentas = new Map<string, number>();
  for (const p of productos) {
    const nombre = categoriaCarta(p.categoria_menu);
    cuentas.set(nombre, (cuentas.get(nombre) ?? 0) + 1);
  }
  return [...cuentas].map(([nombre, n]) => ({ nombre, productos: n }));
}

function leerCategorias(v: unknown): CategoriaCarta[] | null {
  if (!Array.isArray(v)) return null;
  const lista: CategoriaCarta[] = [];
  for (const c of v as unknown[]) {
    if (typeof c !== 'object' || c === null) return null;
    const { nombre, productos } = c as Record<string, unknown>;
    if (typeof nombre !== 'string' || !esNumero(productos)) return null;
    lista.push({ nombre, productos });
  }
  return lista;
}

/**
 * The menu the shop's LAN server answered, checked member by member (with the settings' read
 * rules applied); null when the answer is not such a menu. An answer without the count and the
 * sections (a request that asked for neither) is taken as the whole menu.
 */
export function leerCartaPublica(v: unknown): CartaPublica | null {
  if (typeof v !== 'object' || v === null) return null;
  const { empresa, config, productos, total, categorias } = v as Record<string, unknown>;
  if (typeof empresa !== 'object' || empresa === null || typeof config !== 'object' || config === null) return null;
  if (!Array.isArray(productos)) return null;
  const e = empresa as Record<string, unknown>;
  if (typeof e.razon_social !== 'string') return null;
  const ajustes: Record<string, string | null> = {};
  for (const [clave, valor] of Object.entries(config)) if (esTextoONulo(valor) && valor !== null) ajustes[clave] = valor;
  const lista: ProductoCarta[] = [];
  for (const p of productos as unknown[]) {
    if (typeof p !== 'object' || p === null) return null;
    const r = p as Record<string, unknown>;
    if (!esNumero(r.id) || typeof r.nombre !== 'string' || !esNumero(r.precio_venta) || !esNumero(r.iva_tarifa)) return null;
    if (!esTextoONulo(r.descripcion) || !esTextoONulo(r.categoria_menu) || !Array.isArray(r.grupos)) return null;
    const grupos = r.grupos.map(leerGrupo);
    if (grupos.some((g) => g === null)) return null;
    lista.push({
      id: r.id,
      nombre: r.nombre,
      descripcion: r.descripcion,
      precio_venta: r.precio_venta,
      iva_tarifa: r.iva_tarifa,
      categoria_menu: r.categoria_menu,
      agotado: r.agotado === true,
      grupos: grupos as GrupoConOpciones[],
    });
  }
  return {
    empresa: {
      razon_social: e.razon_social,
      nombre_comercial: esTextoONulo(e.nombre_comercial) ? e.nombre_comercial : null,
      tipo_negocio: esTextoONulo(e.tipo_negocio) ? e.tipo_negocio : null,
      direccion: esTextoONulo(e.direccion) ? e.direccion : null,
      logo_base64: typeof e.logo_base64 === 'string' && e.logo_base64.startsWith('data:image/') ? e.logo_base64 : null,
    },
    config: leerCartaConfig(ajustes),
    productos: lista,
    total: esNumero(total) ? Math.max(total, lista.length) : lista.length,
    categorias: leerCategorias(categorias) ?? categoriasDeProductos(lista),
  };
}

/** Lower case, accents dropped, runs of characters outside a-z and 0-9 made one "-" (kept at the ends). */
export function slugCategoria(categoria: string): string {
  return categoria
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-');
}

export type IconoCategoria = 'bebida' | 'entrada' | 'carne' | 'postre' | 'combo' | 'especial' | 'plato';

const ICONOS: readonly [IconoCategoria, readonly string[]][] = [
  ['bebida', ['bebida', 'jugo', 'gaseosa', 'limonada', 'cerveza', 'coctel', 'michelada', 'licor']],
  ['entrada', ['entrada', 'ensalada', 'snack', 'picada']],
  ['carne', ['fuerte', 'plato', 'carne', 'hamburg', 'fajita', 'parrilla', 'principal']],
  ['postre', ['postre', 'dulce', 'helado', 'torta']],
  ['combo', ['combo', 'promo', 'paquete']],
  ['especial', ['especial', 'infantil', 'kids']],
];

/** Which icon a category gets: the first family whose word it contains, else the dish. */
export function iconoCategoria(categoria: string): IconoCategoria {
  const c = categoria.toLowerCase();
  for (const [icono, palabras] of ICONOS) if (palabras.some((p) => c.includes(p))) return icono;
  return 'plato';
}

/** What one unit costs the guest: the price with its VAT, as the account will charge it. */
export function precioConIva(precio: number, ivaTarifa: number): number {
  return calcularLinea({ cantidad: 1, precio_unitario: precio, iva_tarifa: ivaTarifa }).total;
}

/** The delivery fee: only for delivery, only while 0 < subtotal < the free-delivery threshold. */
export function envioDe(tipo: TipoPedido, subtotal: number, config: Pick<CartaConfig, 'envio' | 'envioGratis'> | null): number {
  if (tipo !== 'domicilio' || !config) return 0;
  return subtotal > 0 && subtotal < config.envioGratis ? Math.max(0, config.envio) : 0;
}

export interface TotalesCarta {
  /** The lines as the account charges them, VAT included. */
  subtotal: number;
  envio: number;
  total: number;
  unidades: number;
}

/**
 * The cart's figures with the account's own arithmetic: the lines (unit price with options, VAT
 * added) and the fee as a line without VAT. Without the settings loaded there is no fee.
 */
export function totalesCarta(
  lineas: readonly { precio: number; qty: number; iva_tarifa: number }[],
  tipo: TipoPedido,
  config: Pick<CartaConfig, 'envio' | 'envioGratis'> | null,
): TotalesCarta {
  const comoLineas = lineas.map((l) => ({ cantidad: l.qty, precio_unitario: l.precio, iva_tarifa: l.iva_tarifa }));
  const subtotal = calcularTotalesOrden(comoLineas).total;
  const envio = envioDe(tipo, subtotal, config);
  const conEnvio = envio > 0 ? [...comoLineas, { cantidad: 1, precio_unitario: envio, iva_tarifa: 0 }] : comoLineas;
  return {
    subtotal,
    envio,
    total: calcularTotalesOrden(conEnvio).total,
    unidades: lineas.reduce((s, l) => s + l.qty, 0),
  };
}

/**
 * The account's note: the guest's name, phone, address, the table typed when no table has that
 * name, and the guest's note, the empty ones left out, joined by " · "; null when nothing is left.
 */
export function notaPedido(p: {
  nombre?: string | null;
  telefono?: string | null;
  direccion?: string | null;
  mesaNoEncontrada?: string | null;
  nota?: string | null;
}): string | null {
  const partes = [
    p.nombre ? `Cliente: ${p.nombre}` : '',
    p.telefono ? `Tel: ${p.telefono}` : '',
    p.direccion ? `Dir: ${p.direccion}` : '',
    p.mesaNoEncontrada ? `Mesa: ${p.mesaNoEncontrada}` : '',
    p.nota ?? '',
  ].filter((t) => t !== '');
  return partes.length === 0 ? null : partes.join(' · ');
}

/** A line's description: the dish, and the chosen options in parentheses. */
export function descripcionConOpciones(nombre: string, opciones: readonly Pick<ModificadorElegido, 'nombre'>[]): string {
  return opciones.length === 0 ? nombre : `${nombre} (${opciones.map((o) => o.nombre).join(', ')})`;
}

// ---------------------------------------------------------------------------------------------
// Repository

interface ProductoPedido {
  id: number;
  nombre: string;
  precio_venta: number;
  iva_tarifa: number;
  activo: number;
  inventariable: number;
  stock: number;
}

interface OpcionPedido {
  id: number;
  nombre: string;
  precio_extra: number;
  grupo_id: number;
  grupo: string;
  min_seleccion: number;
  max_seleccion: number;
}

/** A text the guest typed, as texts are stored (trimmed, null when empty); refused when longer than allowed. */
function textoGuest(valor: string | null | undefined, campo: string, max: number): string | null {
  if (valor != null && typeof valor !== 'string') throw new Error(TEXTO_NO_VALIDO(campo));
  const t = textoONulo(valor);
  if (t !== null && t.length > max) throw new Error(TEXTO_LARGO(campo, max));
  return t;
}

/** A whole number above 0 (a JSON number; text and fractions are not ids). */
const esId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** One cart line read again from the database: price, VAT, name and options as they are now. */
async function lineaDesdeBase(h: DbHandle, empresaId: number, item: ItemPedidoPublico): Promise<NuevoItem> {
  if (typeof item !== 'object' || item === null || !esId(item.producto_id)) throw new Error(PRODUCTO_NO_DISPONIBLE);
  const cantidad = Number(item.cantidad);
  if (typeof item.cantidad !== 'number' || !Number.isInteger(cantidad) || cantidad < 1 || cantidad > LIMITES_PEDIDO.cantidad) {
    throw new Error(CANTIDAD_NO_VALIDA);
  }
  const [producto] = await h.select<ProductoPedido>(
    `SELECT p.id, p.nombre, p.precio_venta, COALESCE(i.tarifa, 0) AS iva_tarifa, p.activo, p.inventariable, p.stock
       FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id
      WHERE p.id = $1 AND p.empresa_id = $2`,
    [item.producto_id, empresaId],
  );
  if (!producto || !esVendible(producto)) throw new Error(PRODUCTO_NO_DISPONIBLE);
  if (Number(producto.inventariable) === 1 && Number(producto.stock) <= 0) throw new Error(agotado(producto.nombre));

  const opciones = item.opciones ?? null;
  if (opciones !== null && (!Array.isArray(opciones) || opciones.length > LIMITES_PEDIDO.opciones || !opciones.every(esId))) {
    throw new Error(OPCIONES_NO_VALIDAS(producto.nombre));
  }
  if (opciones !== null && new Set(opciones).size !== opciones.length) throw new Error(OPCION_NO_DISPONIBLE(producto.nombre));
  // The options the product offers now: active options of its active linked groups. Read also
  // when none were sent, since a group may ask for at least one.
  const ofrecidas = await h.select<OpcionPedido>(
    `SELECT o.id, o.nombre, o.precio_extra, g.id AS grupo_id, g.nombre AS grupo, g.min_seleccion, g.max_seleccion
       FROM modificador_grupo g
       JOIN producto_modificador_grupo pg ON pg.grupo_id = g.id AND pg.producto_id = $1
       LEFT JOIN modificador o ON o.grupo_id = g.id AND o.activo = 1
      WHERE g.activo = 1 AND g.empresa_id = $2
      ORDER BY g.id, o.orden, o.id`,
    [producto.id, empresaId],
  );
  const elegidos: ModificadorElegido[] = [];
  const porGrupo = new Map<number, number>();
  for (const id of opciones ?? []) {
    const opcion = ofrecidas.find((o) => o.id === id);
    if (!opcion) throw new Error(OPCION_NO_DISPONIBLE(producto.nombre));
    porGrupo.set(opcion.grupo_id, (porGrupo.get(opcion.grupo_id) ?? 0) + 1);
    elegidos.push({ grupo: opcion.grupo, nombre: opcion.nombre, precio: Number(opcion.precio_extra) });
  }
  for (const g of new Map(ofrecidas.map((o) => [o.grupo_id, o])).values()) {
    const n = porGrupo.get(g.grupo_id) ?? 0;
    if (n < Number(g.min_seleccion)) throw new Error(FALTA_OPCION(producto.nombre, g.grupo));
    if (n > Number(g.max_seleccion)) throw new Error(OPCION_NO_DISPONIBLE(producto.nombre));
  }
  return {
    producto_id: producto.id,
    descripcion: descripcionConOpciones(producto.nombre, elegidos),
    cantidad,
    precio_unitario: precioConModificadores(Number(producto.precio_venta), elegidos),
    iva_tarifa: Number(producto.iva_tarifa),
    modificadores: opciones === null ? null : elegidos,
    nota_cocina: textoGuest(item.nota_cocina, 'La nota del plato', LIMITES_PEDIDO.notaCocina),
  };
}

/**
 * The guest accounts of a table (or, with `mesaId` null, those without a table) that staff have not
 * taken up yet: still as the guest left them (in the kitchen, no waiter), with dishes still being
 * prepared, and none that the kitchen has marked ready or handed over. Charged, cancelled or
 * otherwise moved on by staff, or emptied of its dishes, an account no longer counts.
 */
export async function cuentasDeCartaEsperando(h: DbHandle, empresaId: number, mesaId: number | null): Promise<number> {
  const [fila] = await h.select<{ n: number }>(
    `SELECT COUNT(*) AS n FROM orden o
      WHERE o.empresa_id = $1 AND o.mesa_id IS $2 AND o.canal = 'web' AND o.estado = 'en_cocina' AND o.mesero_id IS NULL
        AND EXISTS (SELECT 1 FROM orden_item i WHERE i.orden_id = o.id AND i.estado_cocina = 'preparando')
        AND NOT EXISTS (SELECT 1 FROM orden_item i WHERE i.orden_id = o.id AND i.enviado_at IS NOT NULL
                           AND i.estado_cocina <> 'preparando')`,
    [empresaId, mesaId],
  );
  return Number(fila?.n ?? 0);
}

// ---------------------------------------------------------------------------------------------
// Commands

/**
 * Records a guest's order and sends it to the kitchen; returns the account id. Every order opens
 * its own account on the `web` channel; a table order names its table by exact name and is linked
 * to it, beside any account the table already has. A delivery order below the free-delivery
 * threshold carries the fee as a line without product.
 */
export async function crearPedidoPublico(ctx: Contexto, pedido: PedidoPublico): Promise<number> {
  return comando(ctx, null, async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const tipo: TipoPedido = pedido.tipo === 'mesa' ? 'mesa' : 'domicilio';
    const mesaNombre = tipo === 'mesa' ? textoGuest(pedido.mesaNombre, 'El número de mesa', LIMITES_PEDIDO.mesa) : null;
    const nombre = textoGuest(pedido.cliente_nombre, 'El nombre', LIMITES_PEDIDO.nombre);
    const telefono = textoGuest(pedido.cliente_telefono, 'El teléfono', LIMITES_PEDIDO.telefono);
    const direccion = tipo === 'domicilio' ? textoGuest(pedido.direccion, 'La dirección', LIMITES_PEDIDO.direccion) : null;
    const notaGuest = textoGuest(pedido.nota, 'La nota', LIMITES_PEDIDO.nota);
    if (tipo === 'mesa' && mesaNombre === null) throw new Error(FALTA_MESA);
    if (tipo === 'domicilio' && (nombre === null || telefono === null || direccion === null)) {
      throw new Error(FALTAN_DATOS_DOMICILIO);
    }
    if (!Array.isArray(pedido.items) || pedido.items.length === 0) throw new Error(PEDIDO_VACIO);
    if (pedido.items.length > LIMITES_PEDIDO.lineas) throw new Error(PEDIDO_MUY_GRANDE);

    const lineas: NuevoItem[] = [];
    for (const item of pedido.items) lineas.push(await lineaDesdeBase(tx, empresaId, item));
    const config = await cargarCartaConfig(tx);
    const { envio, total } = totalesCarta(
      lineas.map((l) => ({ precio: l.precio_unitario, qty: l.cantidad, iva_tarifa: l.iva_tarifa })),
      tipo,
      config,
    );
    if (total > LIMITES_PEDIDO.total) throw new Error(TOTAL_MUY_ALTO);

    let mesaId: number | null = null;
    if (mesaNombre !== null) {
      const [mesa] = await tx.select<{ id: number }>(
        'SELECT id FROM mesa WHERE empresa_id = $1 AND nombre = $2 ORDER BY id LIMIT 1',
        [empresaId, mesaNombre],
      );
      mesaId = mesa ? Number(mesa.id) : null;
    }
    const tope = mesaId === null ? LIMITES_PEDIDO.esperandoSinMesa : LIMITES_PEDIDO.esperandoPorMesa;
    if ((await cuentasDeCartaEsperando(tx, empresaId, mesaId)) >= tope) {
      throw new Error(mesaId === null ? PEDIDOS_ESPERANDO : MESA_CON_PEDIDOS_ESPERANDO);
    }
    const nota = notaPedido({
      nombre,
      telefono,
      direccion,
      mesaNoEncontrada: mesaNombre !== null && mesaId === null ? mesaNombre : null,
      nota: notaGuest,
    });

    // Always an account of its own, even where the table has one open: a guest never adds to what
    // staff are serving or charging, nor changes its state or note.
    const { lastInsertId } = await tx.execute(
      "INSERT INTO orden (empresa_id, mesa_id, tipo, canal, nota) VALUES ($1, $2, $3, 'web', $4)",
      [empresaId, mesaId, tipo, nota],
    );
    const ordenId = Number(lastInsertId);

    for (const linea of lineas) await insertarItem(tx, ordenId, linea);

    // The fee is no kitchen work: it is on the account already handed over.
    if (envio > 0) {
      await insertarItem(
        tx,
        ordenId,
        { producto_id: null, descripcion: DESCRIPCION_ENVIO, cantidad: 1, precio_unitario: envio, iva_tarifa: 0 },
        'entregado',
      );
    }
    // No waiter confirms a guest's order: its lines go straight to the kitchen.
    await enviarPendientesACocina(tx, ordenId);
    await recalcularOrden(tx, ordenId);
    return ordenId;
  });
}
