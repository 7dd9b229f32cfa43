// The kitchen: the lines sent from the tables and the public menu, one ticket per account, sorted by
// age and readiness into four columns; the cooks tick lines off, mark accounts ready and hand them
// over. Ages are computed against a clock the caller gives, so the classification is plain maths.
import type { DbHandle } from '../../lib/db/types';
import { comando, type Contexto } from '../contexto';
import { leerModificadores } from '../catalogo/modificadores';
import { segundosDesde, SQL_ORDEN_ABIERTA, type EstadoCocina, type OrdenItem, type TipoOrden } from './restaurante';

/** One kitchen line with what its ticket shows of the account. */
export interface FilaCocina extends OrdenItem {
  mesa_nombre: string | null;
  orden_tipo: TipoOrden;
  orden_canal: string;
  mesero: string | null;
  cliente_nombre: string | null;
  /** The account's note: a public-menu order's guest name, phone, address and note. */
  orden_nota: string | null;
}

export type BucketCocina = 'nuevo' | 'preparando' | 'listo' | 'retrasado';

/** One account on the kitchen display. */
export interface ComandaCocina {
  ordenId: number;
  nombre: string;
  canal: string;
  esDomicilio: boolean;
  persona: string;
  nota: string | null;
  enviadoAt: string | null;
  items: FilaCocina[];
  total: number;
  listos: number;
  edadSeg: number;
  edadMin: number;
  bucket: BucketCocina;
  progreso: number;
  valor: number;
}

export interface FigurasCocina {
  conteos: Record<BucketCocina, number>;
  total: number;
  tiempoPreparacion: number;
  tiempoEspera: number;
  tiempoTotal: number;
  valor: number;
}

export interface ProductoStockBajo {
  nombre: string;
  stock: number;
}

/** The columns, in order. */
export const COLUMNAS_COCINA: readonly { bucket: BucketCocina; label: string }[] = [
  { bucket: 'nuevo', label: 'Nuevos' },
  { bucket: 'preparando', label: 'En preparación' },
  { bucket: 'listo', label: 'Listos' },
  { bucket: 'retrasado', label: 'Retrasados' },
];

export const ETIQUETA_BUCKET: Readonly<Record<BucketCocina, string>> = {
  nuevo: 'Nuevo',
  preparando: 'En preparación',
  listo: 'Listo para servir',
  retrasado: 'Retrasado',
};

const ETIQUETA_ESTADO_LINEA: Readonly<Record<string, string>> = {
  pendiente: 'Pendiente',
  preparando: 'En prep.',
  listo: 'Listo',
  entregado: 'Entregado',
};

/** The state of a line as a ticket prints it. */
export function etiquetaEstadoLinea(estado: string): string {
  return ETIQUETA_ESTADO_LINEA[estado] ?? estado;
}

/** Minutes after which an account is late, and the scale of the progress of a young one. */
const MINUTOS_RETRASO = 20;
const MINUTOS_NUEVO = 4;
const MINUTOS_ESCALA = 15;

// ---------------------------------------------------------------------------------------------
// Rules

/** First match: all ready; 20 minutes or more; under 4 minutes; otherwise cooking. */
export function bucketDe(listos: number, total: number, edadMin: number): BucketCocina {
  if (total > 0 && listos === total) return 'listo';
  if (edadMin >= MINUTOS_RETRASO) return 'retrasado';
  if (edadMin < MINUTOS_NUEVO) return 'nuevo';
  return 'preparando';
}

/** The progress bar's percent (above 100 when late; ready accounts show none). */
export function progresoDe(bucket: BucketCocina, listos: number, total: number, edadMin: number): number {
  if (bucket === 'retrasado') return Math.round((edadMin / MINUTOS_RETRASO) * 100);
  if (listos > 0 && total > 0) return Math.round((listos / total) * 100);
  return Math.round(Math.min(90, (edadMin / MINUTOS_ESCALA) * 100));
}

/** Elapsed time as minutes and seconds, two digits at least, minutes not wrapped at 60. */
export function mmss(segundos: number): string {
  const s = Math.max(0, Math.floor(segundos));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

/** The names of a line's options, from its stored JSON. */
export function nombresModificadores(texto: string | null | undefined): string[] {
  return leerModificadores(texto)
    .map((m) => (typeof m.nombre === 'string' ? m.nombre : ''))
    .filter((n) => n !== '');
}

/** The rows grouped by account (in the order their first row arrives), each classified at `ahora`. */
export function agruparComandas(filas: readonly FilaCocina[], ahora: number): ComandaCocina[] {
  const grupos = new Map<number, FilaCocina[]>();
  for (const f of filas) {
    const lista = grupos.get(f.orden_id);
    if (lista) lista.push(f);
    else grupos.set(f.orden_id, [f]);
  }
  return [...grupos.entries()].map(([ordenId, items]) => {
    const primera = items[0];
    let enviadoAt: string | null = null;
    for (const it of items) if (it.enviado_at && (enviadoAt === null || it.enviado_at < enviadoAt)) enviadoAt = it.enviado_at;
    const total = items.length;
    const listos = items.filter((it) => it.estado_cocina === 'listo').length;
    const edadSeg = segundosDesde(enviadoAt, ahora);
    const edadMin = edadSeg / 60;
    const bucket = bucketDe(listos, total, edadMin);
    return {
      ordenId,
      nombre: primera.mesa_nombre ?? (primera.orden_tipo === 'domicilio' ? 'Domicilio' : 'Para llevar'),
      canal: primera.orden_canal,
      esDomicilio: primera.orden_tipo === 'domicilio',
      persona: primera.mesero ?? primera.cliente_nombre ?? 'Sin asignar',
      nota: primera.orden_nota ?? null,
      enviadoAt,
      items,
      total,
      listos,
      edadSeg,
      edadMin,
      bucket,
      progreso: progresoDe(bucket, listos, total, edadMin),
      valor: items.reduce((s, it) => s + Number(it.cantidad) * Number(it.precio_unitario), 0),
    };
  });
}

const promedio = (valores: readonly number[]) =>
  valores.length === 0 ? 0 : Math.round(valores.reduce((s, v) => s + v, 0) / valores.length);

export function figurasCocina(comandas: readonly ComandaCocina[]): FigurasCocina {
  const conteos: Record<BucketCocina, number> = { nuevo: 0, preparando: 0, listo: 0, retrasado: 0 };
  for (const c of comandas) conteos[c.bucket] += 1;
  const tiempoPreparacion = promedio(comandas.map((c) => c.edadMin));
  const tiempoEspera = promedio(comandas.filter((c) => c.bucket === 'listo').map((c) => c.edadMin));
  return {
    conteos,
    total: comandas.length,
    tiempoPreparacion,
    tiempoEspera,
    tiempoTotal: tiempoPreparacion + tiempoEspera,
    valor: comandas.reduce((s, c) => s + c.valor, 0),
  };
}

// ---------------------------------------------------------------------------------------------
// Repository

/** The lines in the kitchen (cooking or ready) of the company's open accounts, oldest send first. */
export async function ticketsCocina(h: DbHandle, empresaId: number): Promise<FilaCocina[]> {
  return h.select<FilaCocina>(
    `SELECT oi.*, m.nombre AS mesa_nombre, o.tipo AS orden_tipo, o.canal AS orden_canal, u.nombre AS mesero,
            c.nombre AS cliente_nombre, o.nota AS orden_nota
       FROM orden_item oi
       JOIN orden o ON o.id = oi.orden_id
       LEFT JOIN mesa m ON m.id = o.mesa_id
       LEFT JOIN usuario u ON u.id = o.mesero_id
       LEFT JOIN cliente c ON c.id = o.cliente_id
      WHERE oi.estado_cocina IN ('preparando', 'listo') AND o.empresa_id = $1 AND o.${SQL_ORDEN_ABIERTA}
      ORDER BY oi.enviado_at, oi.curso, oi.id`,
    [empresaId],
  );
}

/** The company's active inventoried products at or below the threshold, lowest first. */
export async function stockBajoCocina(
  h: DbHandle,
  empresaId: number,
  umbral = 5,
  limite = 5,
): Promise<ProductoStockBajo[]> {
  return h.select<ProductoStockBajo>(
    `SELECT nombre, stock FROM producto
      WHERE empresa_id = $1 AND activo = 1 AND inventariable = 1 AND stock <= $2
      ORDER BY stock, nombre
      LIMIT $3`,
    [empresaId, umbral, limite],
  );
}

// ---------------------------------------------------------------------------------------------
// Commands

const ESTADOS_LINEA: readonly EstadoCocina[] = ['pendiente', 'preparando', 'listo', 'entregado', 'anulado'];

/** Sets a line's kitchen state; `listo` stamps when, any other state keeps the stamp it had. */
export async function cambiarEstadoItem(ctx: Contexto, itemId: number, estado: EstadoCocina): Promise<void> {
  if (!ESTADOS_LINEA.includes(estado)) throw new Error(`Estado de cocina desconocido: ${String(estado)}`);
  await comando(ctx, 'vender', (tx) =>
    tx.execute(
      `UPDATE orden_item SET estado_cocina = $1, listo_at = CASE WHEN $1 = 'listo' THEN datetime('now') ELSE listo_at END
        WHERE id = $2`,
      [estado, itemId],
    ),
  );
}

/** One tap on a line: a ready line goes back to cooking, any other becomes ready. */
export async function alternarItemListo(ctx: Contexto, item: Pick<OrdenItem, 'id' | 'estado_cocina'>): Promise<void> {
  await cambiarEstadoItem(ctx, item.id, item.estado_cocina === 'listo' ? 'preparando' : 'listo');
}

export async function marcarComandaLista(ctx: Contexto, ordenId: number): Promise<void> {
  await comando(ctx, 'vender', (tx) =>
    tx.execute(
      "UPDATE orden_item SET estado_cocina = 'listo', listo_at = datetime('now') WHERE orden_id = $1 AND estado_cocina = 'preparando'",
      [ordenId],
    ),
  );
}

/** Hands the account over: its lines leave the display; the account stays open for charging. */
export async function entregarComanda(ctx: Contexto, ordenId: number): Promise<void> {
  await comando(ctx, 'vender', (tx) =>
    tx.execute(
      "UPDATE orden_item SET estado_cocina = 'entregado' WHERE orden_id = $1 AND estado_cocina IN ('preparando', 'listo')",
      [ordenId],
    ),
  );
}
