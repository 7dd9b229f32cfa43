// The yearly third-party reports for the tax authority: 1001 (what the company paid, from its
// expenses) and 1007 (what it received, from its invoices), grouped per third party.
import type { DbHandle } from '../../lib/db/types';
import { csvDeTabla } from './csv';
import { instanteSql } from '../tiempo';
import { limitesAnio, PERIODO_EN_PARAMETROS, ventasDelPeriodo } from './vigencia';
import { num, redondearCentavos } from '../valores';

export interface FilaExogena {
  tipo_documento: string;
  numero_documento: string;
  dv: string | null;
  nombre: string;
  base: number;
  iva: number;
  retencion: number;
}

export interface ResumenExogena {
  filas: FilaExogena[];
  total_base: number;
  total_iva: number;
  total_retencion: number;
  terceros: number;
}

export type ColumnaExogena = 'pagos' | 'ingresos';

const DOC_GENERICO = { tipo: 'CC', numero: '222222222222' };

/** A running sum kept in cents, halves upwards. */

function aFilas(filas: Record<string, unknown>[], nombrePorDefecto: string): FilaExogena[] {
  return filas.map((f) => ({
    tipo_documento: f.tipo_documento == null ? DOC_GENERICO.tipo : String(f.tipo_documento),
    numero_documento: f.numero_documento == null ? DOC_GENERICO.numero : String(f.numero_documento),
    dv: f.dv == null ? null : String(f.dv),
    nombre: f.nombre == null ? nombrePorDefecto : String(f.nombre),
    base: num(f.base),
    iva: num(f.iva),
    retencion: num(f.retencion),
  }));
}

/** Payments to third parties of a year: every expense, with its supplier or the generic one. */
export async function exogena1001(h: DbHandle, anio: string, empresaId: number): Promise<ResumenExogena> {
  const filas = await h.select(
    `SELECT CASE WHEN p.id IS NULL THEN NULL ELSE p.tipo_documento END AS tipo_documento,
            CASE WHEN p.id IS NULL THEN NULL ELSE p.numero_documento END AS numero_documento,
            p.dv, p.nombre, g.subtotal AS base, g.iva_valor AS iva, g.retencion AS retencion
       FROM gasto g LEFT JOIN proveedor p ON p.id = g.proveedor_id
      WHERE g.empresa_id = $1 AND strftime('%Y', g.fecha) = $2
      ORDER BY g.fecha, g.id`,
    [empresaId, anio],
  );
  return resumenExogena(aFilas(filas, 'Sin proveedor'));
}

/**
 * Income received in a year, with its customer or the generic one: every invoice but those annulled
 * within it (one annulled by a note of a later year stood in this one), less the invoices of earlier
 * years that its credit notes annulled (`ventasDelPeriodo`), under the invoice's customer.
 */
export async function exogena1007(h: DbHandle, anio: string, empresaId: number): Promise<ResumenExogena> {
  const { desde, hasta } = limitesAnio(anio);
  const filas = await h.select(
    `SELECT CASE WHEN c.id IS NULL THEN NULL ELSE c.tipo_documento END AS tipo_documento,
            CASE WHEN c.id IS NULL THEN NULL ELSE c.numero_documento END AS numero_documento,
            c.dv, c.nombre, v.subtotal AS base, v.impuestos_total AS iva, v.retenciones_total AS retencion
       FROM ${ventasDelPeriodo(PERIODO_EN_PARAMETROS)} v LEFT JOIN cliente c ON c.id = v.cliente_id
      ORDER BY ${instanteSql('v.fecha')}, v.factura_id, v.nota_id`,
    [empresaId, desde, hasta],
  );
  return resumenExogena(aFilas(filas, 'Consumidor Final'));
}

/** Groups rows by document type and number (first row's name and check digit), largest base first. */
export function resumenExogena(filas: readonly FilaExogena[]): ResumenExogena {
  const grupos = new Map<string, FilaExogena>();
  for (const fila of filas) {
    const clave = `${fila.tipo_documento}-${fila.numero_documento}`;
    const grupo = grupos.get(clave);
    if (!grupo) {
      grupos.set(clave, { ...fila });
    } else {
      grupo.base = redondearCentavos(grupo.base + fila.base);
      grupo.iva = redondearCentavos(grupo.iva + fila.iva);
      grupo.retencion = redondearCentavos(grupo.retencion + fila.retencion);
    }
  }
  const lista = [...grupos.values()].sort((a, b) => b.base - a.base);
  const suma = (campo: 'base' | 'iva' | 'retencion') => redondearCentavos(lista.reduce((s, g) => s + g[campo], 0));
  return {
    filas: lista,
    total_base: suma('base'),
    total_iva: suma('iva'),
    total_retencion: suma('retencion'),
    terceros: lista.length,
  };
}

export function csvExogena(resumen: ResumenExogena, columna: ColumnaExogena): string {
  return csvDeTabla(
    ['tipo_documento', 'numero_documento', 'dv', 'nombre', columna, 'iva', 'retencion'],
    resumen.filas.map((g) => [g.tipo_documento, g.numero_documento, g.dv ?? '', g.nombre, g.base, g.iva, g.retencion]),
  );
}
