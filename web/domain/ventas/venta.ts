// The point of sale's sale: the cart's figures, how it is paid, and its recording as a numbered
// invoice with its lines, stock, recipe consumption and payments. The number is reserved first
// (it is never given back); every row of the sale then commits in one transaction, so a failure
// part-way leaves no partial sale; emission to the DIAN runs after the commit.
import type { DbExecuteResult, DbHandle, DbValue } from '../../lib/db/types';
import { getConfigs, setConfig } from '../ajustes/configuracion';
import { bloqueoPorCaja, ventaBloqueadaPorCaja } from '../caja/caja';
import { algunoNoVendible, productosNoVendibles } from '../catalogo/productos';
import { notaConsumoReceta, registrarSalidasDeVenta } from '../catalogo/recetas';
import type { ModificadorElegido } from '../catalogo/modificadores';
import { insertarCliente, type TipoDocumentoCliente } from '../clientes/clientes';
import { claves } from '../claves';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { comando, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { diaLocal, entreInstantesSql, limitesDia } from '../tiempo';
import { lanzarEmisionDian, type EmisionLanzada } from './cola-dian';
import type { Invocar } from './factus';
import { calcularLinea, calcularLineaIvaIncluido, calcularTotales, type LineaCalculada, type TotalesDocumento } from './lineas';
import { repartirPago, restantePorCubrir, splitCubierto, type MedioPagoContado, type PagoParcial } from './reparto-pago';
import { reservarNumeroFactura, type NumeroReservado } from './resolucion';
import { textoONulo } from '../valores';

const k = claves('ventas');

/** Query keys of the point of sale; every one starts with the company. */
export const clavesPos = {
  productos: (empresaId: number | null) => k(empresaId, 'productos-pos'),
  resumen: (empresaId: number | null) => k(empresaId, 'catalogo-pos'),
  /** A search or a chip over the whole catalogue; the hidden categories as their JSON list. */
  busqueda: (empresaId: number | null, texto: string, categoria: string | null, ocultas: string) =>
    k(empresaId, 'buscar-productos-pos', texto, categoria, ocultas),
  masVendidos: (empresaId: number | null) => k(empresaId, 'mas-vendidos'),
  estadisticas: (empresaId: number | null) => k(empresaId, 'pos-stats'),
  config: (empresaId: number | null) => k(empresaId, 'pos-config'),
  clientes: (empresaId: number | null, texto: string) => k(empresaId, 'clientes-pos', texto),
};

export type { MedioPagoContado, PagoParcial } from './reparto-pago';
export { restantePorCubrir, splitCubierto, sumaPagos } from './reparto-pago';
export type MedioPago = MedioPagoContado | 'credito';
export {
  categoriaPos,
  categoriasVisibles,
  listarMasVendidos,
  listarProductosPos,
  ordenCategorias,
  type ProductoPos,
} from './catalogo-pos';

/** One line of the cart, as the cashier built it. */
export interface LineaCarrito {
  uid: string;
  producto_id: number;
  nombre: string;
  cantidad: number;
  /** The catalogue price (with the options' surcharges), VAT included or not as the settings say. */
  precio_unitario: number;
  iva_tarifa: number;
  stock: number;
  inventariable: number;
  descuento_pct: number;
  categoria: string | null;
  modificadores?: ModificadorElegido[];
}

export interface ClientePos {
  id: number;
  tipo_documento: string;
  numero_documento: string;
  nombre: string;
}

/** The default customer of a sale: no customer row (id 0). */
export const CLIENTE_POS_DEFECTO: ClientePos = {
  id: 0,
  tipo_documento: 'CC',
  numero_documento: '222222222222',
  nombre: 'Consumidor Final',
};

export interface PosConfig {
  ivaIncluido: boolean;
  orden: string[];
  ocultas: string[];
  dianEnabled: boolean;
}

/** What the page hands over to charge a sale. */
export interface VentaPos {
  carrito: readonly LineaCarrito[];
  ivaIncluido: boolean;
  cliente: ClientePos;
  medioPago: MedioPago;
  dividir: boolean;
  pagos: readonly PagoParcial[];
  diasCredito: number;
  nota: string;
}

export interface VentaRegistrada {
  facturaId: number;
  numero: string;
  total: number;
}

/** How a charge ended: refused by a guard before anything was written, or recorded. */
export type ResultadoCobro =
  | { tipo: 'vacio' }
  | { tipo: 'caja-cerrada' }
  | { tipo: 'fiado-sin-cliente' }
  | { tipo: 'falta-cubrir'; restante: number }
  | { tipo: 'pago-excedido'; mensaje: string }
  | { tipo: 'no-vendible'; mensaje: string }
  | ({ tipo: 'registrada'; emision: EmisionLanzada | null } & VentaRegistrada);

/** A line whose product is no longer for sale (inactive, without price, gone): nothing is recorded. */
export const productoNoVendible = (nombre: string) =>
  `«${nombre}» no está a la venta (inactivo o sin precio de venta): quitalo de la venta.`;

// ---------------------------------------------------------------------------------------------
// Rules

/** A sale on credit: one method, `credito`; a split sale never is one. */
export function esVentaCredito(v: Pick<VentaPos, 'dividir' | 'medioPago'>): boolean {
  return !v.dividir && v.medioPago === 'credito';
}

/** The line figures: a VAT-inclusive price makes the line's total, VAT and base come out of it. */
export function calcularLineasVenta(carrito: readonly LineaCarrito[], ivaIncluido: boolean): LineaCalculada[] {
  const calcular = ivaIncluido ? calcularLineaIvaIncluido : calcularLinea;
  return carrito.map((l) =>
    calcular({ cantidad: l.cantidad, precio_unitario: l.precio_unitario, descuento_pct: l.descuento_pct, iva_tarifa: l.iva_tarifa }),
  );
}

export function totalesVenta(carrito: readonly LineaCarrito[], ivaIncluido: boolean): TotalesDocumento {
  return calcularTotales(calcularLineasVenta(carrito, ivaIncluido));
}

/** The amount a ticket line shows: the price after its discount, with VAT added when excluded. */
export function importeLineaTicket(l: LineaCarrito, ivaIncluido: boolean): number {
  const neto = l.cantidad * l.precio_unitario * (1 - l.descuento_pct / 100);
  return ivaIncluido ? neto : neto * (1 + l.iva_tarifa / 100);
}

/** The stored description: the name, and the chosen options in parentheses. */
export function descripcionLinea(l: Pick<LineaCarrito, 'nombre' | 'modificadores'>): string {
  const opciones = l.modificadores ?? [];
  return opciones.length === 0 ? l.nombre : `${l.nombre} (${opciones.map((m) => m.nombre).join(', ')})`;
}

/**
 * The payment rows of a sale. A credit sale has none; one method pays the total (nothing when
 * the total is 0); a split follows the one split rule (`repartirPago`): never more than the total,
 * the excess of cash being change. A split whose card or wallet shares exceed the total raises.
 */
export function pagosARegistrar(v: Pick<VentaPos, 'dividir' | 'medioPago' | 'pagos'>, total: number): PagoParcial[] {
  if (esVentaCredito(v)) return [];
  if (!v.dividir) {
    return total > 0 ? [{ medio: v.medioPago as MedioPagoContado, monto: total }] : [];
  }
  const reparto = repartirPago(v.pagos, total);
  if (reparto.error) throw new Error(reparto.error);
  return reparto.pagos;
}

/** A refusal of the charge by a guard that needs no database. */
export type RechazoDelCobro = Extract<ResultadoCobro, { tipo: 'fiado-sin-cliente' | 'falta-cubrir' | 'pago-excedido' }>;

/**
 * The charge's guards that read nothing, in order: credit without customer, then a split not
 * covered or over the total; null when none refuses. (The cash register's guard comes before them.)
 */
export function rechazoDelCobro(venta: VentaPos): RechazoDelCobro | null {
  if (esVentaCredito(venta) && venta.cliente.id <= 0) return { tipo: 'fiado-sin-cliente' };
  if (venta.dividir) {
    const { total } = totalesVenta(venta.carrito, venta.ivaIncluido);
    if (!splitCubierto(total, venta.pagos)) return { tipo: 'falta-cubrir', restante: restantePorCubrir(total, venta.pagos) };
    const { error } = repartirPago(venta.pagos, total);
    if (error) return { tipo: 'pago-excedido', mensaje: error };
  }
  return null;
}

/**
 * The quick cash amounts: the total and, per banknote step, the smallest multiple of it not below
 * the total; without repeats, ascending, the first five.
 */
export function sugerirMontosEfectivo(total: number): number[] {
  if (!(total > 0)) return [];
  const candidatos = [total, ...[1000, 5000, 10000, 20000, 50000, 100000].map((paso) => Math.ceil(total / paso) * paso)];
  return [...new Set(candidatos)].sort((a, b) => a - b).slice(0, 5);
}

function listaDeNombres(texto: string | null): string[] {
  if (!texto) return [];
  try {
    const valor: unknown = JSON.parse(texto);
    return Array.isArray(valor) ? valor.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------------------------------------
// Queries

export interface EstadisticasPos {
  ventasHoy: number;
  clientesHoy: number;
  pedidosActivos: number;
}

export async function leerPosConfig(h: DbHandle): Promise<PosConfig> {
  const v = await getConfigs(h, ['precios_incluyen_iva', 'pos_cat_orden', 'pos_cat_ocultas', 'factus_enabled']);
  return {
    ivaIncluido: v.precios_incluyen_iva !== '0',
    orden: listaDeNombres(v.pos_cat_orden),
    ocultas: listaDeNombres(v.pos_cat_ocultas),
    dianEnabled: v.factus_enabled === '1',
  };
}

/** Today's figures; "today" is the shop's calendar day, as the invoice list counts it. */
export async function obtenerEstadisticasPos(
  h: DbHandle,
  empresaId: number,
  ahora: Date = new Date(),
): Promise<EstadisticasPos> {
  const { desde, hasta } = limitesDia(diaLocal(ahora));
  const [[ventas], [pedidos]] = await Promise.all([
    h.select<{ total: number | null; clientes: number }>(
      `SELECT COALESCE(SUM(total), 0) AS total, COUNT(DISTINCT cliente_id) AS clientes
         FROM factura
        WHERE +empresa_id = $1 AND estado_dian != 'anulada' AND ${entreInstantesSql('fecha', '$2', '$3')}`,
      [empresaId, desde, hasta],
    ),
    h.select<{ n: number }>(
      "SELECT COUNT(*) AS n FROM orden WHERE empresa_id = $1 AND estado NOT IN ('cerrada', 'anulada')",
      [empresaId],
    ),
  ]);
  return {
    ventasHoy: Number(ventas?.total ?? 0),
    clientesHoy: Number(ventas?.clientes ?? 0),
    pedidosActivos: Number(pedidos?.n ?? 0),
  };
}

/** Customers of the company whose name or document contains the text, by name, 20 at most. */
export async function buscarClientesPos(h: DbHandle, texto: string, empresaId: number): Promise<ClientePos[]> {
  return h.select<ClientePos>(
    `SELECT id, tipo_documento, numero_documento, nombre FROM cliente
      WHERE empresa_id = $2 AND (nombre LIKE '%' || $1 || '%' OR numero_documento LIKE '%' || $1 || '%')
      ORDER BY nombre
      LIMIT 20`,
    [texto, empresaId],
  );
}

// ---------------------------------------------------------------------------------------------
// Commands

/** Saves the category order and the hidden categories of the catalogue. */
export async function guardarCategoriasPos(ctx: Contexto, orden: readonly string[], ocultas: readonly string[]) {
  await comando(ctx, 'vender', async (tx) => {
    await setConfig(tx, 'pos_cat_orden', JSON.stringify(orden));
    await setConfig(tx, 'pos_cat_ocultas', JSON.stringify(ocultas));
  });
}

export interface ClienteRapido {
  nombre: string;
  tipo: TipoDocumentoCliente;
  doc: string;
  email: string;
  tel: string;
}

/** Creates a customer from the picker's short form; without a document it gets "CF" and 6 characters. */
export async function crearClienteRapido(ctx: Contexto, form: ClienteRapido): Promise<ClientePos> {
  return comando(ctx, 'vender', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const id = await insertarCliente(tx, empresaId, {
      nombre: form.nombre,
      tipo_documento: form.tipo,
      numero_documento: form.doc,
      email: form.email,
      telefono: form.tel,
    });
    const [cliente] = await tx.select<ClientePos>(
      'SELECT id, tipo_documento, numero_documento, nombre FROM cliente WHERE id = $1',
      [id],
    );
    return cliente;
  });
}

/** Rows per multi-row statement: far below any engine's limit on bound values. */
const FILAS_POR_SENTENCIA = 50;

// The sale's rows are written by statements issued without awaiting any of them: inside the
// transaction the data layer sends them together with BEGIN and COMMIT (one round trip through the
// desktop window's bridge), and a failure of any of them still fails the whole transaction with its
// error. Statements after the invoice's own find it by its number, which is unique in the company.

/** SQL giving the id of the company's invoice `numero`, binding both with `marca`. */
const facturaPorNumero = (empresaId: number, numero: string): ParteSql => (marca) =>
  `(SELECT id FROM factura WHERE empresa_id = ${marca(empresaId)} AND numero = ${marca(numero)})`;

/**
 * One INSERT per block of rows: `encabezado` names the table and its columns, the first of them the
 * invoice's id (`factura`), and each row gives the values of the others.
 */
function insertarFilasDeFactura(
  tx: DbHandle,
  encabezado: string,
  factura: ParteSql,
  filas: readonly (readonly DbValue[])[],
): void {
  for (let i = 0; i < filas.length; i += FILAS_POR_SENTENCIA) {
    const { valores, marca } = valoresDeSentencia();
    const id = factura(marca);
    const tuplas = filas.slice(i, i + FILAS_POR_SENTENCIA).map((fila) => `(${[id, ...fila.map(marca)].join(', ')})`);
    void tx.execute(`${encabezado} VALUES ${tuplas.join(', ')}`, valores);
  }
}

/**
 * Issues the sale's rows, in as few statements as the rows allow, none of them awaited: the
 * invoice with its note, its lines, the exits of the inventoried products and of every line's
 * recipe ingredients (stock and movements), and the payments. The invoice's id is in the answer of
 * its insert (`insertada`), to be read once the transaction has committed.
 */
function insertarFilasVenta(
  tx: DbHandle,
  empresaId: number,
  venta: VentaPos,
  numero: string,
  prefijo: string,
  consecutivo: number,
): { insertada: Promise<DbExecuteResult>; total: number } {
  const lineas = calcularLineasVenta(venta.carrito, venta.ivaIncluido);
  const totales = calcularTotales(lineas);
  const credito = esVentaCredito(venta);
  const pagos = pagosARegistrar(venta, totales.total);
  const factura = facturaPorNumero(empresaId, numero);

  const insertada = tx.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, fecha_vencimiento, cliente_id, forma_pago, medio_pago,
                          subtotal, descuento_total, impuestos_total, total, notas, estado_dian, empresa_id)
     VALUES ($1, $2, $3, datetime('now'), CASE WHEN $4 IS NULL THEN NULL ELSE datetime('now', $4) END, $5, $6, $7,
             $8, $9, $10, $11, $12, 'pendiente', $13)`,
    [
      numero,
      prefijo,
      consecutivo,
      credito ? `+${Math.max(1, Math.trunc(venta.diasCredito) || 1)} days` : null,
      venta.cliente.id > 0 ? venta.cliente.id : null,
      credito ? 'credito' : 'contado',
      credito ? 'credito' : venta.dividir ? 'mixto' : venta.medioPago,
      totales.subtotal,
      totales.descuento_total,
      totales.impuestos_total,
      totales.total,
      textoONulo(venta.nota),
      empresaId,
    ],
  );

  insertarFilasDeFactura(
    tx,
    `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa,
                               iva_valor, subtotal, total)`,
    factura,
    venta.carrito.map((l, i) => {
      const c = lineas[i];
      return [
        l.producto_id,
        descripcionLinea(l),
        c.cantidad,
        c.precio_unitario,
        c.descuento_pct,
        c.iva_tarifa,
        c.iva_valor,
        c.subtotal,
        c.total,
      ];
    }),
  );

  for (let i = 0; i < venta.carrito.length; i += FILAS_POR_SENTENCIA) {
    const bloque = venta.carrito.slice(i, i + FILAS_POR_SENTENCIA);
    void registrarSalidasDeVenta(
      tx,
      bloque.map((l) => ({ producto_id: l.producto_id, cantidad: l.cantidad, propia: l.inventariable === 1 })),
      { factura, notaPropia: `Venta factura ${numero}`, notaReceta: notaConsumoReceta(numero) },
    );
  }

  // The payment's date is its column's default, the current UTC time as datetime('now') writes it.
  insertarFilasDeFactura(
    tx,
    'INSERT INTO pago (factura_id, medio, monto, referencia, notas)',
    factura,
    pagos.map((p) => [p.medio, p.monto, null, `Venta ${numero}`]),
  );
  return { insertada, total: totales.total };
}

/** Records the sale under a number already reserved, in one transaction. */
async function registrarConNumero(
  ctx: Contexto,
  empresaId: number,
  venta: VentaPos,
  { numero, consecutivo, resolucion }: NumeroReservado,
): Promise<VentaRegistrada> {
  const { insertada, total } = await comando(ctx, 'vender', async (tx) =>
    insertarFilasVenta(tx, empresaId, venta, numero, resolucion.prefijo, consecutivo),
  );
  // Answered with the commit: awaiting it inside the transaction would send the rows before it.
  const { lastInsertId } = await insertada;
  return { facturaId: Number(lastInsertId), numero, total };
}

/**
 * Records a sale: the next number of the active resolution is reserved on its own (a later
 * failure leaves a gap, never a reused number), then the invoice, its lines, stock, movements,
 * recipe consumption and payments commit together. The company is checked before any number is
 * taken. No guard is repeated here: see `cobrarVenta`.
 */
export async function registrarVenta(ctx: Contexto, venta: VentaPos): Promise<VentaRegistrada> {
  exigirEscritura(ctx, 'vender');
  const empresaId = exigirEmpresa(ctx);
  return registrarConNumero(ctx, empresaId, venta, await reservarNumeroFactura(await ctx.datos.db()));
}

/**
 * The point of sale's charge: its guards in order (empty cart, closed cash register, credit
 * without customer, split not covered or overpaid, a product not for sale), each writing nothing and reserving no number; then the
 * sale; then, only with e-invoicing on inside the desktop window (`invocar` given), its emission.
 * Once the sale is recorded it stays recorded: an emission that fails, even by raising, is
 * reported in `emision`, so the cashier's retry never records the sale twice. Failures before the
 * commit (numbering, database) raise with the text to show.
 */
export async function cobrarVenta(
  ctx: Contexto,
  venta: VentaPos,
  opciones: {
    dianEnabled: boolean;
    invocar: Invocar | null;
    /** Told once the guards have passed and the number is reserved, before the sale's rows are written. */
    alRegistrar?: () => void;
  },
): Promise<ResultadoCobro> {
  const actor = exigirEscritura(ctx, 'vender');
  if (venta.carrito.length === 0) return { tipo: 'vacio' };
  const h = await ctx.datos.db();
  const rechazo = rechazoDelCobro(venta);
  // Without a company there is no cash register to ask: the other guards, then the refusal.
  if (ctx.empresaId == null && rechazo) return rechazo;
  const empresaId = exigirEmpresa(ctx);
  if (rechazo) return (await ventaBloqueadaPorCaja(h, empresaId)) ? { tipo: 'caja-cerrada' } : rechazo;
  // The guards that read the database go in the reservation's own statement: the number is taken
  // only while charging is allowed and every product is for sale, in one round trip. Only when
  // nothing was taken are they read one by one, to tell which refused.
  const ids = venta.carrito.map((l) => l.producto_id);
  const caja = bloqueoPorCaja(empresaId);
  const noVendible = algunoNoVendible(empresaId, ids);
  const reservado = await reservarNumeroFactura(h, (marca) => `${caja(marca)} OR ${noVendible(marca)}`);
  if (!reservado) {
    if (await ventaBloqueadaPorCaja(h, empresaId)) return { tipo: 'caja-cerrada' };
    const fuera = await productosNoVendibles(h, empresaId, ids);
    if (fuera.length > 0) {
      const nombre = venta.carrito.find((l) => l.producto_id === fuera[0])?.nombre ?? '';
      return { tipo: 'no-vendible', mensaje: productoNoVendible(nombre) };
    }
    // Both changed between the reservation and these reads: charge again.
    return cobrarVenta(ctx, venta, opciones);
  }
  opciones.alRegistrar?.();
  const registrada = await registrarConNumero(ctx, empresaId, venta, reservado);
  // The sale is committed: its emission runs on its own, so the till is free for the next sale
  // while the provider answers (or does not), and the outcome is shown when it arrives.
  const emision =
    opciones.dianEnabled && opciones.invocar
      ? await lanzarEmisionDian(h, registrada.facturaId, { invocar: opciones.invocar, usuarioId: actor.id })
      : null;
  return { tipo: 'registrada', ...registrada, emision };
}
