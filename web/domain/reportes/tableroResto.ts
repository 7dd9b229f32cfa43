// The restaurant dashboard: today against yesterday and the last seven days, by the shop's calendar
// day. Every time column is turned to the shop's time before its date is taken. Each day's and this
// month's sales are those of its close (`ventasDelPeriodo`): a sale annulled on a later day stays on
// its own day, and the credit note takes it off on the note's day.
import type { DbHandle } from '../../lib/db/types';
import { referenciaFactura } from '../caja/caja';
import { redondear } from './numeros';
import { diaLocal, diaLocalSql, horaLocalSql, leerInstante, limitesDias, limitesMes, mesLocal, sumarDias } from '../tiempo';
import { lineasDelPeriodo, PERIODO_EN_PARAMETROS, ventasDelPeriodo } from './vigencia';
import { num, participaciones } from '../valores';

export interface Kpi {
  hoy: number;
  ayer: number;
  spark: number[];
}

export interface CategoriaVentas {
  categoria: string;
  total: number;
  /** Its share of the ring (`participaciones`); null at or below zero. */
  pct: number | null;
}

export interface ProductoTop {
  nombre: string;
  categoria: string | null;
  unidades: number;
  total: number;
}

export type TipoActividad = 'venta' | 'mesa' | 'cliente';

export interface Actividad {
  tipo: TipoActividad;
  titulo: string;
  detalle: string;
  ts: number;
}

export interface DatosTableroResto {
  ventas: Kpi;
  pedidos: Kpi;
  clientes: Kpi;
  ticket: Kpi;
  totalVentasHoy: number;
  categorias: CategoriaVentas[];
  horas: { hora: number; total: number }[];
  topProductos: ProductoTop[];
  actividad: Actividad[];
  recordatorios: { stockBajo: number; porCobrarCount: number; porCobrarTotal: number };
}

export const SIN_CATEGORIA = 'Sin categoría';

const promedio = (total: number, n: number) => (n > 0 ? redondear(total / n) : 0);

/**
 * Today's category rows: the first five stay, the rest fold into "Otros"; each with its share of
 * what the ring draws of them, the categories above zero.
 */
export function agruparCategorias(filas: { categoria: string | null; total: number }[]): CategoriaVentas[] {
  const limpias = filas.map((f) => ({ categoria: f.categoria ? f.categoria : SIN_CATEGORIA, total: num(f.total) }));
  const lista = limpias.slice(0, 5);
  const resto = limpias.slice(5).reduce((s, f) => s + f.total, 0);
  if (resto > 0) lista.push({ categoria: 'Otros', total: resto });
  const partes = participaciones(lista.map((f) => f.total));
  return lista.map((f, i) => ({ ...f, pct: partes[i] }));
}

/** Change against yesterday in whole percent, or null when there is nothing to compare. */
export function cambioVsAyer(hoy: number, ayer: number): number | null {
  if (ayer <= 0) return hoy > 0 ? 100 : null;
  return redondear(((hoy - ayer) / ayer) * 100);
}

/** "ahora", "hace 5 min", "hace 3 h", "hace 2 d". */
export function haceCuanto(ms: number, ahora: number = Date.now()): string {
  const minutos = redondear(Math.max(0, (ahora - ms) / 60_000));
  if (minutos < 1) return 'ahora';
  if (minutos < 60) return `hace ${minutos} min`;
  const horas = redondear(minutos / 60);
  if (horas < 24) return `hace ${horas} h`;
  return `hace ${redondear(horas / 24)} d`;
}

// Every day and hour below is the shop's, whatever zone the machine runs in. Sales are read over the
// instants $2..$3 of a run of days, each day a period of its own: a day's figures are the same in
// any run that holds it, so the last seven days give today's and yesterday's too.
const DIA = diaLocalSql('v.fecha');
const DIA_ALTA = diaLocalSql('created_at');
const POR_DIA = { ...PERIODO_EN_PARAMETROS, porDia: true };
const VENTAS_DE_CADA_DIA = ventasDelPeriodo(POR_DIA);
const LINEAS_DE_CADA_DIA = lineasDelPeriodo(POR_DIA);
const LINEAS_DEL_MES = lineasDelPeriodo(PERIODO_EN_PARAMETROS);
const VENTAS_POR_DIA = `SELECT ${DIA} AS dia, COALESCE(SUM(v.total), 0) AS total, COALESCE(SUM(v.signo), 0) AS n
  FROM ${VENTAS_DE_CADA_DIA} v GROUP BY dia`;
const enDias = (empresaId: number, desde: string, hasta: string) => {
  const l = limitesDias(desde, hasta);
  return [empresaId, l.desde, l.hasta];
};

export async function datosTableroResto(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<DatosTableroResto> {
  const hoy = diaLocal(ahora);
  const ayer = sumarDias(hoy, -1);
  const dias = [6, 5, 4, 3, 2, 1, 0].map((d) => sumarDias(hoy, -d));
  const p = [empresaId];
  const pHoy = enDias(empresaId, hoy, hoy);
  const pSemana = [empresaId, dias[0]];
  const { desde: desdeMes, hasta: hastaMes } = limitesMes(mesLocal(ahora));
  const enMes = [empresaId, desdeMes, hastaMes];
  const [
    semanaFacturas,
    semanaClientes,
    categorias,
    horas,
    top,
    ultimasFacturas,
    ultimasOrdenes,
    ultimosClientes,
    stockBajo,
    credito,
  ] = await Promise.all([
    h.select(VENTAS_POR_DIA, enDias(empresaId, dias[0], hoy)),
    h.select(
      `SELECT ${DIA_ALTA} AS dia, COUNT(*) AS n FROM cliente
        WHERE empresa_id = $1 AND ${DIA_ALTA} >= $2 GROUP BY dia`,
      pSemana,
    ),
    h.select<{ categoria: string | null; total: number }>(
      `SELECT NULLIF(pr.categoria_menu, '') AS categoria, COALESCE(SUM(l.total), 0) AS total
         FROM ${LINEAS_DE_CADA_DIA} l
         LEFT JOIN producto pr ON pr.id = l.producto_id
        GROUP BY NULLIF(pr.categoria_menu, '')
        ORDER BY total DESC`,
      pHoy,
    ),
    h.select(
      `SELECT ${horaLocalSql('v.fecha')} AS hora, COALESCE(SUM(v.total), 0) AS total
         FROM ${VENTAS_DE_CADA_DIA} v
        GROUP BY hora`,
      pHoy,
    ),
    h.select<{ nombre: string; categoria: string | null; unidades: number; total: number }>(
      `SELECT l.descripcion AS nombre, pr.categoria_menu AS categoria, SUM(l.cantidad) AS unidades, SUM(l.total) AS total
         FROM ${LINEAS_DEL_MES} l
         LEFT JOIN producto pr ON pr.id = l.producto_id
        GROUP BY l.descripcion
        ORDER BY unidades DESC
        LIMIT 5`,
      enMes,
    ),
    h.select<{ numero: string; prefijo: string | null; total: number; fecha: string }>(
      `SELECT numero, prefijo, total, fecha FROM factura
        WHERE empresa_id = $1 AND estado_dian != 'anulada' ORDER BY datetime(fecha) DESC LIMIT 5`,
      p,
    ),
    h.select<{ mesa: string | null; tipo: string; abierta_at: string }>(
      `SELECT m.nombre AS mesa, o.tipo, o.abierta_at FROM orden o LEFT JOIN mesa m ON m.id = o.mesa_id
        WHERE o.empresa_id = $1 ORDER BY datetime(o.abierta_at) DESC LIMIT 5`,
      p,
    ),
    h.select<{ nombre: string; created_at: string }>(
      'SELECT nombre, created_at FROM cliente WHERE empresa_id = $1 ORDER BY datetime(created_at) DESC LIMIT 5',
      p,
    ),
    h.select('SELECT COUNT(*) AS cnt FROM producto WHERE empresa_id = $1 AND activo = 1 AND inventariable = 1 AND stock <= 5', p),
    h.select(
      `SELECT COUNT(*) AS n, COALESCE(SUM(total), 0) AS total FROM factura
        WHERE empresa_id = $1 AND forma_pago = 'credito' AND estado_dian != 'anulada'`,
      p,
    ),
  ]);

  const porDia = (filas: Record<string, unknown>[], campo: string) =>
    new Map(filas.map((f) => [String(f.dia), num(f[campo])]));
  const ventasSemana = porDia(semanaFacturas, 'total');
  const pedidosSemana = porDia(semanaFacturas, 'n');
  const clientesSemana = porDia(semanaClientes, 'n');
  const de = (m: Map<string, number>, dia: string) => m.get(dia) ?? 0;

  const kpi = (m: Map<string, number>): Kpi => ({ hoy: de(m, hoy), ayer: de(m, ayer), spark: dias.map((d) => de(m, d)) });
  const ventas = kpi(ventasSemana);
  const pedidos = kpi(pedidosSemana);

  const horasMap = new Map(horas.map((f) => [num(f.hora), num(f.total)]));

  // An unreadable time sorts last.
  const msDe = (texto: string | null | undefined) => leerInstante(texto)?.getTime() ?? 0;
  const actividad: Actividad[] = [
    ...ultimasFacturas.map((f) => ({
      tipo: 'venta' as const,
      titulo: 'Venta realizada',
      detalle: referenciaFactura(f.prefijo, String(f.numero)),
      ts: msDe(f.fecha),
    })),
    ...ultimasOrdenes.map((o) => ({
      tipo: 'mesa' as const,
      titulo: o.tipo === 'domicilio' ? 'Domicilio abierto' : 'Mesa abierta',
      detalle: o.mesa ?? (o.tipo === 'domicilio' ? 'Domicilio' : 'Para llevar'),
      ts: msDe(o.abierta_at),
    })),
    ...ultimosClientes.map((c) => ({
      tipo: 'cliente' as const,
      titulo: 'Nuevo cliente',
      detalle: c.nombre,
      ts: msDe(c.created_at),
    })),
  ];
  // A stable sort: equal times keep invoices, then orders, then customers.
  actividad.sort((a, b) => b.ts - a.ts);

  return {
    ventas,
    pedidos,
    clientes: kpi(clientesSemana),
    ticket: {
      hoy: promedio(ventas.hoy, pedidos.hoy),
      ayer: promedio(ventas.ayer, pedidos.ayer),
      spark: dias.map((d) => promedio(de(ventasSemana, d), de(pedidosSemana, d))),
    },
    totalVentasHoy: ventas.hoy,
    categorias: agruparCategorias(categorias),
    horas: Array.from({ length: 24 }, (_, hora) => ({ hora, total: horasMap.get(hora) ?? 0 })),
    topProductos: top.map((t) => ({ nombre: t.nombre, categoria: t.categoria, unidades: num(t.unidades), total: num(t.total) })),
    actividad: actividad.slice(0, 6),
    recordatorios: {
      stockBajo: num(stockBajo[0]?.cnt),
      porCobrarCount: num(credito[0]?.n),
      porCobrarTotal: num(credito[0]?.total),
    },
  };
}
