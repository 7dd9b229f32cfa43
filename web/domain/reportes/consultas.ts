// What the dashboard, reports and questions pages read, keyed by company, and the checks they
// run under. The dashboard is everyone's home page; the reports and the questions need `reportes`.
import { claves } from '../claves';
import { consulta, exigirEmpresa, type Contexto } from '../contexto';
import { calcularAlertas, ivaBimestral } from './alertas';
import {
  filasPresupuesto,
  resumenFinanciero,
  resumenMesReporte,
  topClientesMes,
  topProductosMes,
  ventasDiarias,
} from './cierre';
import { paqueteContador } from './contador';
import { exogena1001, exogena1007 } from './exogena';
import { responderPregunta } from './preguntar';
import { resumenTablero, tendenciaSeisMeses } from './tablero';
import { datosTableroResto } from './tableroResto';

const k = claves('reportes');

export const clavesReportes = {
  resumen: (empresaId: number | null) => k(empresaId, 'resumen'),
  tendencia: (empresaId: number | null) => k(empresaId, 'tendencia'),
  alertas: (empresaId: number | null) => k(empresaId, 'alertas'),
  resto: (empresaId: number | null) => k(empresaId, 'dashboard-resto'),
  mes: (empresaId: number | null, mes: string) => k(empresaId, 'rep-resumen', mes),
  productos: (empresaId: number | null, mes: string) => k(empresaId, 'rep-prods', mes),
  clientes: (empresaId: number | null, mes: string) => k(empresaId, 'rep-clis', mes),
  diario: (empresaId: number | null, mes: string) => k(empresaId, 'rep-diario', mes),
  ivaBimestral: (empresaId: number | null, mes: string) => k(empresaId, 'rep-iva-bim', mes),
  financiero: (empresaId: number | null, mes: string) => k(empresaId, 'rep-financiero', mes),
  /** Every month's budget rows share this prefix, so a saved cap reloads them all. */
  presupuestos: (empresaId: number | null) => k(empresaId, 'presupuesto'),
  presupuesto: (empresaId: number | null, mes: string) => k(empresaId, 'presupuesto', mes),
  exogena1001: (empresaId: number | null, anio: string) => k(empresaId, 'ex-1001', anio),
  exogena1007: (empresaId: number | null, anio: string) => k(empresaId, 'ex-1007', anio),
};

export const consultarResumenTablero = (ctx: Contexto) => consulta(ctx, null, (h) => resumenTablero(h, exigirEmpresa(ctx)));
export const consultarTendencia = (ctx: Contexto) => consulta(ctx, null, (h) => tendenciaSeisMeses(h, exigirEmpresa(ctx)));
export const consultarAlertas = (ctx: Contexto) => consulta(ctx, null, (h) => calcularAlertas(h, exigirEmpresa(ctx)));
export const consultarTableroResto = (ctx: Contexto) => consulta(ctx, null, (h) => datosTableroResto(h, exigirEmpresa(ctx)));

export const consultarResumenMes = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => resumenMesReporte(h, mes, exigirEmpresa(ctx)));
export const consultarTopProductos = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => topProductosMes(h, mes, exigirEmpresa(ctx)));
export const consultarTopClientes = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => topClientesMes(h, mes, exigirEmpresa(ctx)));
export const consultarVentasDiarias = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => ventasDiarias(h, mes, exigirEmpresa(ctx)));
export const consultarIvaBimestral = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => ivaBimestral(h, mes, exigirEmpresa(ctx)));
export const consultarFinanciero = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => resumenFinanciero(h, mes, exigirEmpresa(ctx)));
export const consultarPresupuesto = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => filasPresupuesto(h, exigirEmpresa(ctx), mes));
export const consultarExogena1001 = (ctx: Contexto, anio: string) =>
  consulta(ctx, 'reportes', (h) => exogena1001(h, anio, exigirEmpresa(ctx)));
export const consultarExogena1007 = (ctx: Contexto, anio: string) =>
  consulta(ctx, 'reportes', (h) => exogena1007(h, anio, exigirEmpresa(ctx)));
export const armarPaqueteContador = (ctx: Contexto, mes: string) =>
  consulta(ctx, 'reportes', (h) => paqueteContador(h, mes, exigirEmpresa(ctx)));
export const preguntar = (ctx: Contexto, texto: string) =>
  consulta(ctx, 'reportes', (h) => responderPregunta(h, texto, exigirEmpresa(ctx)));
