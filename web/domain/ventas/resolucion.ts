// DIAN numbering resolutions: the ranges the tax authority authorised, which one numbers the
// invoices, and the reservation of the next number. Resolutions are shared by every company of
// the database: one active row numbers them all, and no reader here filters by company.
import type { DbHandle } from '../../lib/db/types';
import { comando, type Contexto } from '../contexto';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { diasEntre, formatFechaNumerica, hoy, leerFecha, relojSistema, type Reloj } from '../tiempo';

export interface Resolucion {
  id: number;
  empresa_id: number;
  prefijo: string;
  numero_resolucion: string;
  fecha_resolucion: string;
  desde: number;
  hasta: number;
  /** The last consecutive handed out; `desde` − 1 while none has been. */
  consecutivo_actual: number;
  vigencia_meses: number;
  activa: number;
  created_at: string;
}

export interface SiguienteNumero {
  /** Empty when the range is used up. */
  numero: string;
  consecutivo: number;
  agotada: boolean;
}

export interface NuevaResolucion {
  prefijo: string;
  numero_resolucion: string;
  fecha_resolucion: string;
  desde: number;
  hasta: number;
  vigencia_meses: number;
  activa: boolean;
}

export interface NumeroReservado {
  /**
   * The resolution row as the reservation left it: its `consecutivo_actual` already holds the
   * consecutive just reserved (the row is read back from the one statement that advanced it).
   */
  resolucion: Resolucion;
  /** The full invoice number: the prefix followed by the consecutive (SETP12). */
  numero: string;
  consecutivo: number;
}

export const SIN_RESOLUCION_ACTIVA = 'No hay resolución DIAN activa. Configurala en Resoluciones.';
export const SIN_EMPRESA_CONFIGURADA = 'No hay empresa configurada';
export const RESOLUCION_NO_ENCONTRADA = 'Esa resolución ya no existe. Recargá la lista.';

export function mensajeAgotada(r: Pick<Resolucion, 'numero_resolucion' | 'hasta'>): string {
  return `Resolución ${r.numero_resolucion} agotada (hasta ${r.hasta}). Solicitá una nueva a la DIAN.`;
}

/** `vence`: the first day the range is no longer valid, "YYYY-MM-DD" (see `vigenciaResolucion`). */
export function mensajeVencida(r: Pick<Resolucion, 'numero_resolucion'>, vence: string): string {
  return `Resolución ${r.numero_resolucion} vencida (desde el ${formatFechaNumerica(vence)}). Solicitá una nueva a la DIAN.`;
}

/** The number after `consecutivo_actual` (never below `desde`), or `agotada` past `hasta`. */
export function calcularSiguienteNumero(
  prefijo: string,
  desde: number,
  hasta: number,
  consecutivo_actual: number,
): SiguienteNumero {
  const consecutivo = Math.max(desde, consecutivo_actual + 1);
  if (consecutivo > hasta) return { numero: '', consecutivo, agotada: true };
  return { numero: `${prefijo}${consecutivo}`, consecutivo, agotada: false };
}

/** The resolution in use: the active row with the highest id, of any company. */
export async function obtenerResolucionActiva(h: DbHandle): Promise<Resolucion | null> {
  const filas = await h.select<Resolucion>('SELECT * FROM resolucion_dian WHERE activa = 1 ORDER BY id DESC LIMIT 1');
  return filas[0] ?? null;
}

export async function listarResoluciones(h: DbHandle): Promise<Resolucion[]> {
  return h.select<Resolucion>('SELECT * FROM resolucion_dian ORDER BY id DESC');
}

/**
 * Takes the next number of the active resolution. One statement finds the active row, advances
 * its counter within the range and returns it, so two reservations started together (in one page
 * or in two windows on one file) never draw the same number. Only when nothing was advanced does a
 * second read tell a missing resolution from an expired or a used-up one. The counter commits at
 * once, before the caller records anything: a caller that fails afterwards leaves a gap, never a
 * reused number. Where writes are made durable apart from their commit (the browser), the
 * reservation is made durable together with the caller's document: a crash before that loses both,
 * and the number, held by no document, is drawn again.
 *
 * A range is refused from the shop's day its validity ends (`vigenciaResolucion`), as a used-up
 * one is: the DIAN does not validate a number drawn from it, so none is taken and nothing written.
 *
 * `salvo` is a condition (SQL that is 1 or 0, never NULL) under which no number is taken:
 * it goes into the same statement, so what it guards is decided together with the reservation, in
 * one round trip. When it holds, nothing is taken and the answer is null.
 */
export function reservarNumeroFactura(h: DbHandle, salvo?: null, reloj?: Reloj): Promise<NumeroReservado>;
export function reservarNumeroFactura(h: DbHandle, salvo: ParteSql, reloj?: Reloj): Promise<NumeroReservado | null>;
export async function reservarNumeroFactura(
  h: DbHandle,
  salvo: ParteSql | null = null,
  reloj: Reloj = relojSistema,
): Promise<NumeroReservado | null> {
  return reservar(h, salvo, hoy(reloj), true);
}

async function reservar(h: DbHandle, salvo: ParteSql | null, dia: string, otraVez: boolean): Promise<NumeroReservado | null> {
  const { valores, marca } = valoresDeSentencia();
  const vigente = `NOT COALESCE(${venceSql('resolucion_dian')} <= ${marca(dia)}, 0)`;
  const salvoSql = salvo && salvo(marca);
  const [fila] = await h.select<Resolucion>(
    `UPDATE resolucion_dian
        SET consecutivo_actual = MAX(desde, consecutivo_actual + 1)
      WHERE id = (SELECT id FROM resolucion_dian WHERE activa = 1 ORDER BY id DESC LIMIT 1)
        AND MAX(desde, consecutivo_actual + 1) <= hasta
        AND ${vigente}${salvoSql ? `\n        AND NOT (${salvoSql})` : ''}
      RETURNING *`,
    valores,
    { durableWithNext: true },
  );
  if (fila) {
    const consecutivo = Number(fila.consecutivo_actual);
    return { resolucion: fila, numero: `${fila.prefijo}${consecutivo}`, consecutivo };
  }
  if (salvo) {
    const aparte = valoresDeSentencia();
    const [cumple] = await h.select<{ si: number }>(`SELECT (${salvo(aparte.marca)}) AS si`, aparte.valores);
    if (Number(cumple?.si) === 1) return null;
  }
  const [activa] = await h.select<Resolucion & { vence: string | null }>(
    `SELECT r.*, ${venceSql('r')} AS vence FROM resolucion_dian r WHERE r.activa = 1 ORDER BY r.id DESC LIMIT 1`,
  );
  if (!activa) throw new Error(SIN_RESOLUCION_ACTIVA);
  if (activa.vence != null && activa.vence <= dia) throw new Error(mensajeVencida(activa, activa.vence));
  // Another range activated between the statement and this read numbers the document; a row
  // that still gives nothing (values the statement cannot read) counts as used up.
  const agotada = calcularSiguienteNumero(activa.prefijo, activa.desde, activa.hasta, activa.consecutivo_actual).agotada;
  if (agotada || !otraVez) throw new Error(mensajeAgotada(activa));
  return reservar(h, salvo, dia, false);
}

/**
 * Files a new resolution under the first company, deactivating every other row first when it is
 * created active. One transaction: a failed insert never leaves the database without an active
 * resolution. The page validates the values; none is checked here.
 */
export async function crearResolucion(ctx: Contexto, nueva: NuevaResolucion): Promise<number> {
  return comando(ctx, 'ajustes', async (tx) => {
    const [empresa] = await tx.select<{ id: number }>('SELECT id FROM empresa LIMIT 1');
    if (!empresa) throw new Error(SIN_EMPRESA_CONFIGURADA);
    if (nueva.activa) await tx.execute('UPDATE resolucion_dian SET activa = 0');
    const { lastInsertId } = await tx.execute(
      `INSERT INTO resolucion_dian
         (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, vigencia_meses, activa)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
      [
        empresa.id,
        nueva.prefijo,
        nueva.numero_resolucion,
        nueva.fecha_resolucion,
        nueva.desde,
        nueva.hasta,
        nueva.desde - 1,
        nueva.vigencia_meses,
        nueva.activa ? 1 : 0,
      ],
    );
    return Number(lastInsertId);
  });
}

/** Makes `id` the only active resolution; an unknown id changes nothing and says so. */
export async function activarResolucion(ctx: Contexto, id: number): Promise<void> {
  await comando(ctx, 'ajustes', async (tx) => {
    const existe = await tx.select<{ id: number }>('SELECT id FROM resolucion_dian WHERE id = $1', [id]);
    if (existe.length === 0) throw new Error(RESOLUCION_NO_ENCONTRADA);
    await tx.execute('UPDATE resolucion_dian SET activa = CASE WHEN id = $1 THEN 1 ELSE 0 END', [id]);
  });
}

/** How long a range is still valid, in the shop's calendar. */
export interface VigenciaResolucion {
  /** The first day the range is no longer valid: its date plus its months, "YYYY-MM-DD". */
  vence: string;
  /** Days from today to `vence`; 0 or less once it has expired. */
  dias: number;
  vencida: boolean;
}

/**
 * The validity of a range on the shop's day `hoy`: its date plus its months (the day kept; a day the
 * target month lacks rolls into the next month), counted in whole calendar days, so the count turns
 * at the shop's midnight. From that day on the range has expired. Null when the range has no
 * readable date or no months of validity, which the form leaves possible: nothing is known then.
 */
export function vigenciaResolucion(
  r: Pick<Resolucion, 'fecha_resolucion' | 'vigencia_meses'>,
  hoy: string,
): VigenciaResolucion | null {
  const fecha = leerFecha(String(r.fecha_resolucion ?? '').slice(0, 10));
  const meses = Math.trunc(Number(r.vigencia_meses));
  if (!fecha || !(meses > 0)) return null;
  const [a, m, d] = fecha.split('-').map(Number);
  const vence = new Date(Date.UTC(a, m - 1 + meses, d)).toISOString().slice(0, 10);
  const dias = diasEntre(hoy, vence);
  return { vence, dias, vencida: dias <= 0 };
}

/**
 * `vigenciaResolucion`'s `vence` of the row `r` in SQL, for a statement that must decide on it
 * itself (the reservation): the same date and months read the same way, a day the target month
 * lacks rolling into the next month as SQLite's month arithmetic does, and NULL where nothing is
 * known. A test holds the two to the same answers.
 */
export function venceSql(r: string): string {
  const fecha = `trim(substr(${r}.fecha_resolucion, 1, 10))`;
  const meses = `CAST(${r}.vigencia_meses AS INTEGER)`;
  return `(CASE WHEN date(${fecha}) = ${fecha} AND ${meses} > 0 THEN date(${fecha}, '+' || ${meses} || ' months') END)`;
}

/** How much of a range is used: the percentage is whole, halves upwards, kept within 0..100. */
export function consumoResolucion(r: Pick<Resolucion, 'desde' | 'hasta' | 'consecutivo_actual'>): {
  usados: number;
  tamano: number;
  porcentaje: number;
  porAgotarse: boolean;
} {
  const usados = r.consecutivo_actual - r.desde + 1;
  const tamano = r.hasta - r.desde + 1;
  const bruto = tamano > 0 ? Math.round((usados * 100) / tamano) : 100;
  const porcentaje = Math.min(100, Math.max(0, bruto));
  return { usados, tamano, porcentaje, porAgotarse: porcentaje > 80 };
}
