// Withholding certificates: per supplier and taxable year, the income tax withheld at source on
// its expenses, and the certificate the business hands to it.
import type { DbHandle } from '../../lib/db/types';
import { redondearCentavos } from '../valores';
import { consulta, exigirEmpresa, type Contexto } from '../contexto';
import { clavesProveedores } from './proveedores';
import { mesLocal } from '../tiempo';

export const clavesCertificados = {
  retenciones: (empresaId: number | null, anio: string) => clavesProveedores(empresaId, 'retenciones', anio),
};

export interface FilaRetencion {
  /** Null for the expenses without supplier, which form one line. */
  proveedor_id: number | null;
  tipo_documento: string;
  numero_documento: string;
  dv: string | null;
  nombre: string;
  base: number;
  retencion: number;
  documentos: number;
}

export interface AgenteRetenedor {
  razon_social: string;
  nit: string;
  dv: string | null;
  direccion: string | null;
}

export interface CertificadoRetencion {
  anio: string;
  agente: AgenteRetenedor;
  proveedor: FilaRetencion;
  /** Withholding over base, in percent with two decimals; 0 without base. */
  tarifa_efectiva: number;
}

/** The taxable year a certificate is usually asked for: last year in January and February. */
export function anioPorDefecto(ahora: Date = new Date()): number {
  const [anio, mes] = mesLocal(ahora).split('-').map(Number);
  return mes <= 2 ? anio - 1 : anio;
}

export function tarifaEfectiva(base: number, retencion: number): number {
  return base > 0 ? redondearCentavos((retencion / base) * 100) : 0;
}

/** The rate as printed: decimal point and no trailing zeros (2.5%, 4%, 3.33%). */
export function textoTarifa(tarifa: number): string {
  return `${String(tarifa)}%`;
}

/** Expenses of the year as stored (no time-zone conversion) with withholding, grouped by supplier. */
export async function retencionesPorProveedor(h: DbHandle, anio: string, empresaId: number): Promise<FilaRetencion[]> {
  const filas = await h.select<FilaRetencion>(
    `SELECT g.proveedor_id,
            COALESCE(p.tipo_documento, 'CC') AS tipo_documento,
            COALESCE(p.numero_documento, '-') AS numero_documento,
            p.dv,
            COALESCE(p.nombre, 'Sin proveedor') AS nombre,
            COALESCE(SUM(g.subtotal), 0) AS base,
            COALESCE(SUM(g.retencion), 0) AS retencion,
            COUNT(*) AS documentos
       FROM gasto g
       LEFT JOIN proveedor p ON p.id = g.proveedor_id
      WHERE g.empresa_id = $1 AND strftime('%Y', g.fecha) = $2 AND g.retencion > 0
      GROUP BY g.proveedor_id
      ORDER BY retencion DESC`,
    [empresaId, anio],
  );
  return filas.map((f) => ({ ...f, base: Number(f.base), retencion: Number(f.retencion), documentos: Number(f.documentos) }));
}

export async function armarCertificado(
  h: DbHandle,
  anio: string,
  empresaId: number,
  fila: FilaRetencion,
): Promise<CertificadoRetencion> {
  const [empresa] = await h
    .select<{ razon_social: string | null; nit: string | null; dv: string | null; direccion: string | null }>(
      'SELECT razon_social, nit, dv, direccion FROM empresa WHERE id = $1',
      [empresaId],
    )
    .catch(() => []);
  return {
    anio,
    agente: {
      razon_social: empresa?.razon_social ?? '—',
      nit: empresa?.nit ?? '—',
      dv: empresa?.dv ?? null,
      direccion: empresa?.direccion ?? null,
    },
    proveedor: fila,
    tarifa_efectiva: tarifaEfectiva(fila.base, fila.retencion),
  };
}

export const consultarRetenciones = (ctx: Contexto, anio: string) =>
  consulta(ctx, 'reportes', (h) => retencionesPorProveedor(h, anio, exigirEmpresa(ctx)));

export const generarCertificado = (ctx: Contexto, anio: string, fila: FilaRetencion) =>
  consulta(ctx, 'reportes', (h) => armarCertificado(h, anio, exigirEmpresa(ctx), fila));
