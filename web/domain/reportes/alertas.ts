// Business alerts and the two-month VAT period. Everything is read from the local database of
// the given company; nothing here writes.
import type { DbHandle } from '../../lib/db/types';
import { excedeUVT } from '../ventas/lineas';
import { contarRecurrentesVencidas } from '../ventas/recurrentes';
import { obtenerResolucionActiva, vigenciaResolucion } from '../ventas/resolucion';
import { redondear } from './numeros';
import { carteraVencida } from '../clientes/cartera';
import { porPagarVencido } from '../proveedores/por-pagar';
import { diaLocal, diasDelMes, formatFechaNumerica, limitesDias, mesLocal, mesLocalSql } from '../tiempo';
import { formatCOP, num } from '../valores';
import { limitesAnio, PERIODO_EN_PARAMETROS, ventasDelPeriodo } from './vigencia';

export type NivelAlerta = 'error' | 'warn' | 'info';

export interface Alerta {
  id: string;
  nivel: NivelAlerta;
  titulo: string;
  mensaje: string;
  accion?: { label: string; to: string };
}

export interface Bimestre {
  bimestre: number;
  /** First day of the period, YYYY-MM-DD. */
  inicio: string;
  /** Last day of the period, YYYY-MM-DD. */
  fin: string;
  etiqueta: string;
}

export interface IvaBimestral {
  bimestre: number;
  etiqueta: string;
  iva_generado: number;
  iva_descontable: number;
  iva_a_pagar: number;
  saldo_favor: number;
  ventas_gravadas: number;
  retenciones_practicadas: number;
  ventas_excluidas: number;
}

/**
 * Where the alerts take what other areas own: the recurring-invoice count belongs to the recurring
 * invoices, whose own count is used unless a caller hands in another.
 */
export interface FuentesAlertas {
  contarRecurrentesVencidas(h: DbHandle, empresaId: number, ahora: Date): Promise<number>;
}

const ETIQUETAS_BIMESTRE = ['ene-feb', 'mar-abr', 'may-jun', 'jul-ago', 'sep-oct', 'nov-dic'] as const;

/** The two-month VAT period of a month YYYY-MM. */
export function bimestreDe(mes: string): Bimestre {
  const [a, m] = mes.split('-');
  const bimestre = Math.ceil(Number(m) / 2);
  const primero = 2 * bimestre - 1;
  const segundo = primero + 1;
  const dos = (n: number) => String(n).padStart(2, '0');
  return {
    bimestre,
    inicio: `${a}-${dos(primero)}-01`,
    fin: diasDelMes(`${a}-${dos(segundo)}`).fin,
    etiqueta: `${ETIQUETAS_BIMESTRE[bimestre - 1]} ${a}`,
  };
}

/** A period's sales for the params [empresaId, desde, hasta]. */
const VENTAS_DEL_PERIODO = ventasDelPeriodo(PERIODO_EN_PARAMETROS);

/**
 * VAT charged and paid in the two-month period of `mes`: sales by the shop's days of the period
 * (`ventasDelPeriodo`: its invoices as they stood when it ended, less the earlier ones its credit
 * notes annulled, so the VAT charged may be negative and end as a balance in the shop's favour);
 * purchases by their own calendar dates.
 */
export async function ivaBimestral(h: DbHandle, mes: string, empresaId: number): Promise<IvaBimestral> {
  const { bimestre, inicio, fin, etiqueta } = bimestreDe(mes);
  const instantes = limitesDias(inicio, fin);
  const [ventas] = await h.select(
    `SELECT COALESCE(SUM(impuestos_total), 0) AS iva, COALESCE(SUM(subtotal), 0) AS base,
            COALESCE(SUM(retenciones_total), 0) AS ret
       FROM ${VENTAS_DEL_PERIODO} v`,
    [empresaId, instantes.desde, instantes.hasta],
  );
  const [compras] = await h.select(
    `SELECT COALESCE(SUM(iva_valor), 0) AS iva
       FROM gasto
      WHERE empresa_id = $1 AND fecha >= $2 AND fecha <= $3
        AND tipo_documento IN ('factura_compra', 'documento_soporte')`,
    [empresaId, inicio, fin],
  );
  const generado = num(ventas?.iva);
  const descontable = num(compras?.iva);
  return {
    bimestre,
    etiqueta,
    iva_generado: generado,
    iva_descontable: descontable,
    iva_a_pagar: Math.max(0, generado - descontable),
    saldo_favor: Math.max(0, descontable - generado),
    ventas_gravadas: num(ventas?.base),
    retenciones_practicadas: num(ventas?.ret),
    ventas_excluidas: 0,
  };
}

const FUENTES_PROPIAS: FuentesAlertas = { contarRecurrentesVencidas };

/** Where an alert about invoices that e-invoicing would send leads while it is off. */
const ACTIVAR_FACTUS = { label: 'Configurar Factus', to: '/ajustes' };

async function contar(h: DbHandle, sql: string, params: (number | string)[]): Promise<number> {
  const [fila] = await h.select(sql, params);
  return num(fila?.n);
}

export interface OpcionesAlertas {
  /** Now; the shop's today and this month are taken from it. */
  ahora?: Date;
  fuentes?: FuentesAlertas;
}

/** The alerts of the company, in their fixed order. */
export async function calcularAlertas(h: DbHandle, empresaId: number, opciones: OpcionesAlertas = {}): Promise<Alerta[]> {
  const ahora = opciones.ahora ?? new Date();
  const fuentes = opciones.fuentes ?? FUENTES_PROPIAS;
  const mes = mesLocal(ahora);
  const alertas: Alerta[] = [];

  // The range the sales draw their numbers from, whichever company filed it.
  const res = await obtenerResolucionActiva(h);
  if (!res) {
    alertas.push({
      id: 'res-missing',
      nivel: 'error',
      titulo: 'No hay resolución DIAN activa',
      mensaje: 'No podés emitir facturas electrónicas hasta cargar una resolución.',
      accion: { label: 'Cargar resolución', to: '/resoluciones' },
    });
  } else {
    const usados = num(res.consecutivo_actual) - num(res.desde) + 1;
    const rango = num(res.hasta) - num(res.desde) + 1;
    const cuota = rango > 0 ? usados / rango : 1;
    if (cuota >= 0.9) {
      alertas.push({
        id: 'res-near-end',
        nivel: 'warn',
        titulo: 'Resolución DIAN por agotarse',
        mensaje: `Ya usaste ${redondear(cuota * 100)}% del rango autorizado. Solicitá una nueva antes de que se agote.`,
        accion: { label: 'Ver resoluciones', to: '/resoluciones' },
      });
    }
    // Counted in the shop's days, as the resolutions page shows the range.
    const vigencia = vigenciaResolucion(res, diaLocal(ahora));
    if (vigencia?.vencida) {
      alertas.push({
        id: 'res-expired',
        nivel: 'error',
        titulo: 'Resolución DIAN vencida',
        mensaje: `Venció el ${formatFechaNumerica(vigencia.vence)}. La DIAN no valida facturas numeradas con una resolución vencida: cargá la nueva.`,
        accion: { label: 'Ver resoluciones', to: '/resoluciones' },
      });
    } else if (vigencia && vigencia.dias <= 60) {
      alertas.push({
        id: 'res-expiring',
        nivel: 'warn',
        titulo: `Resolución vence en ${vigencia.dias} días`,
        mensaje: 'Renovala a tiempo para no quedar sin emitir.',
        accion: { label: 'Ver resolución', to: '/resoluciones' },
      });
    }
  }

  const [empresa] = await h.select<{ regimen: string | null }>('SELECT regimen FROM empresa WHERE id = $1 LIMIT 1', [
    empresaId,
  ]);
  if (empresa?.regimen === 'simple') {
    // The year's sales as the 1007 counts them (`ventasDelPeriodo`).
    const { desde, hasta } = limitesAnio(mes.slice(0, 4));
    const [fila] = await h.select(`SELECT COALESCE(SUM(total), 0) AS total FROM ${VENTAS_DEL_PERIODO} v`, [empresaId, desde, hasta]);
    const ventasAnio = num(fila?.total);
    if (excedeUVT(ventasAnio, 100000)) {
      alertas.push({
        id: 'simple-exceeded',
        nivel: 'error',
        titulo: 'Superaste el umbral del régimen simple',
        mensaje: 'Tus ventas anuales pasaron los 100.000 UVT. Vas a tener que cambiar a régimen común.',
        accion: { label: 'Hablá con tu contador', to: '/reportes' },
      });
    } else if (excedeUVT(ventasAnio, 80000)) {
      alertas.push({
        id: 'simple-near',
        nivel: 'warn',
        titulo: 'Cerca del umbral régimen simple',
        mensaje: 'Estás por encima del 80% del umbral. Si seguís así vas a salir del simple este año.',
      });
    }
  }

  const facturasMes = await contar(
    h,
    `SELECT COUNT(*) AS n FROM factura WHERE empresa_id = $1 AND ${mesLocalSql('fecha')} = $2`,
    [empresaId, mes],
  );
  const [factus] = await h.select<{ valor: string | null }>(
    "SELECT valor FROM configuracion WHERE clave = 'factus_enabled'",
  );
  // With e-invoicing off nothing is sent, so nothing failed: an invoice waits for it to be on.
  const factusActivo = factus?.valor === '1';
  if (facturasMes > 0 && !factusActivo) {
    alertas.push({
      id: 'factus-off',
      nivel: 'warn',
      titulo: 'Facturas en modo simulado',
      mensaje: 'Tus facturas no están siendo enviadas a la DIAN. Configurá Factus en Ajustes.',
      accion: ACTIVAR_FACTUS,
    });
  }

  const rechazadas = await contar(
    h,
    "SELECT COUNT(*) AS n FROM factura WHERE empresa_id = $1 AND estado_dian = 'rechazada'",
    [empresaId],
  );
  if (rechazadas > 0) {
    alertas.push({
      id: 'rechazadas',
      nivel: 'error',
      titulo: `${rechazadas} factura(s) rechazada(s) por DIAN`,
      mensaje: factusActivo
        ? 'Revisá y reenviá las facturas rechazadas.'
        : 'Con la facturación electrónica apagada no se reenvían a la DIAN. Revisalas y activá Factus en Ajustes para reenviarlas.',
      accion: factusActivo ? { label: 'Ver facturas', to: '/facturas' } : ACTIVAR_FACTUS,
    });
  }

  const pendientes = await contar(
    h,
    "SELECT COUNT(*) AS n FROM factura WHERE empresa_id = $1 AND estado_dian = 'pendiente'",
    [empresaId],
  );
  if (pendientes > 0) {
    alertas.push({
      id: 'dian-pendientes',
      nivel: 'warn',
      titulo: `${pendientes} factura(s) sin enviar a la DIAN`,
      mensaje: factusActivo
        ? 'Quedaron pendientes por un fallo de conexión. Reintentá el envío.'
        : 'La facturación electrónica está apagada: estas facturas no se envían a la DIAN. Activá Factus en Ajustes para enviarlas.',
      accion: factusActivo ? { label: 'Reintentar envío', to: '/facturas' } : ACTIVAR_FACTUS,
    });
  }

  // Overdue as the receivables and payables pages age them, so the alert never disagrees with
  // the page it links to.
  const cartera = await carteraVencida(h, empresaId, ahora);
  if (cartera.n > 0) {
    alertas.push({
      id: 'cartera-vencida',
      nivel: 'warn',
      titulo: `${cartera.n} factura(s) vencida(s) por cobrar`,
      mensaje: `Tenés ${formatCOP(cartera.saldo)} en cartera vencida. Hacé seguimiento a los abonos.`,
      accion: { label: 'Ver cartera', to: '/cartera' },
    });
  }

  const porPagar = await porPagarVencido(h, empresaId, ahora);
  const cuentasVencidas = porPagar.n;
  if (cuentasVencidas > 0) {
    alertas.push({
      id: 'cxp-vencida',
      nivel: 'warn',
      titulo: `${cuentasVencidas} cuenta(s) por pagar vencida(s)`,
      mensaje: `Debés ${formatCOP(porPagar.saldo)} a proveedores con plazo vencido.`,
      accion: { label: 'Ver por pagar', to: '/por-pagar' },
    });
  }

  const recurrentes = await fuentes.contarRecurrentesVencidas(h, empresaId, ahora);
  if (recurrentes > 0) {
    alertas.push({
      id: 'recurrentes-vencidas',
      nivel: 'info',
      titulo: `${recurrentes} factura(s) recurrente(s) por generar`,
      mensaje: 'Tenés suscripciones o arriendos que ya toca facturar.',
      accion: { label: 'Ver recurrentes', to: '/recurrentes' },
    });
  }

  const agotados = await contar(
    h,
    'SELECT COUNT(*) AS n FROM producto WHERE empresa_id = $1 AND activo = 1 AND inventariable = 1 AND stock <= 0',
    [empresaId],
  );
  if (agotados > 0) {
    alertas.push({
      id: 'sin-stock',
      nivel: 'info',
      titulo: `${agotados} producto(s) agotado(s)`,
      mensaje: 'Reposición necesaria. No podrás venderlos desde POS.',
      accion: { label: 'Ver productos', to: '/productos' },
    });
  }

  return alertas;
}
