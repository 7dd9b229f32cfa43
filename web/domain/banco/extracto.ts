// Bank statements: a CSV export read into movements, and each movement matched against the
// company's invoices (money in) or expenses (money out). Matching is a view: nothing is written.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { consulta, exigirEmpresa, type Contexto } from '../contexto';

export const clavesBanco = claves('banco');

export interface MovimientoBanco {
  fecha: string;
  descripcion: string;
  monto: number;
  tipo: 'credito' | 'debito';
  ref?: string;
}

export interface ColumnasExtracto {
  fecha: number;
  descripcion: number;
  monto: number;
  debito: number | null;
  credito: number | null;
}

export interface CandidatoFactura {
  id: number;
  numero: string;
  fecha: string;
  cliente: string | null;
  total: number;
  saldo: number;
}

export interface CandidatoGasto {
  id: number;
  fecha: string;
  proveedor: string | null;
  descripcion: string | null;
  total: number;
}

export type CoincidenciaBanco =
  | { movimiento: MovimientoBanco; tipo_match: 'factura'; candidato: CandidatoFactura; confianza: number }
  | { movimiento: MovimientoBanco; tipo_match: 'gasto'; candidato: CandidatoGasto; confianza: number }
  | { movimiento: MovimientoBanco; tipo_match: 'sin_match'; candidato?: undefined; confianza: 0 };

/** Rows of trimmed fields. The separator is the commonest of comma, semicolon and tab in the first line. */
export function parsearCsvExtracto(texto: string): string[][] {
  const lineas = texto.split(/\r?\n/).filter((l) => l.trim() !== '');
  if (lineas.length === 0) return [];
  const cuenta = (c: string) => lineas[0].split(c).length - 1;
  let separador = ',';
  let mejor = cuenta(',');
  for (const c of [';', '\t']) {
    if (cuenta(c) > mejor) {
      separador = c;
      mejor = cuenta(c);
    }
  }
  return lineas.map((linea) => {
    const campos: string[] = [];
    let actual = '';
    let comillas = false;
    for (let i = 0; i < linea.length; i++) {
      const ch = linea[i];
      if (ch === '"') {
        if (comillas && linea[i + 1] === '"') {
          actual += '"';
          i += 1;
        } else {
          comillas = !comillas;
        }
      } else if (ch === separador && !comillas) {
        campos.push(actual.trim());
        actual = '';
      } else {
        actual += ch;
      }
    }
    campos.push(actual.trim());
    return campos;
  });
}

const dos = (n: string) => n.padStart(2, '0');

/** "2024-3-15", "2024/03/15 10:22" or "15/03/2024" → "2024-03-15"; anything else null. */
export function fechaExtracto(texto: string): string | null {
  const t = texto.trim();
  const ymd = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})/.exec(t);
  if (ymd) return `${ymd[1]}-${dos(ymd[2])}-${dos(ymd[3])}`;
  const dmy = /^(\d{1,2})[-/](\d{1,2})[-/](\d{4})/.exec(t);
  if (dmy) return `${dmy[3]}-${dos(dmy[2])}-${dos(dmy[1])}`;
  return null;
}

/**
 * The number of an amount text once its decimal mark is decided: with both "." and ",", the later
 * one; with one of them, it separates thousands when exactly three characters follow its last
 * occurrence. Null when what is left is no finite number.
 */
export function numeroConMarcas(texto: string): number | null {
  let t = texto;
  const punto = t.lastIndexOf('.');
  const coma = t.lastIndexOf(',');
  if (punto >= 0 && coma >= 0) {
    const miles = punto > coma ? ',' : '.';
    const pos = Math.max(punto, coma);
    t = t.slice(0, pos).split(miles).join('') + '.' + t.slice(pos + 1);
  } else if (punto >= 0 || coma >= 0) {
    const marca = punto >= 0 ? '.' : ',';
    const pos = Math.max(punto, coma);
    if (t.length - pos - 1 === 3) t = t.split(marca).join('');
    else if (marca === ',') t = `${t.slice(0, pos)}.${t.slice(pos + 1)}`;
  }
  if (!/^[0-9]*\.?[0-9]+$|^[0-9]+\.$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** A signed amount: "$", blanks and thousands marks dropped; "-" or "(" in front is negative; 0 when unreadable. */
export function montoExtracto(texto: string): number {
  let t = texto.replace(/\$/g, '').replace(/\s/g, '');
  if (t === '') return 0;
  const negativo = t.startsWith('-') || t.startsWith('(');
  t = t.replace(/[-()]/g, '');
  const n = numeroConMarcas(t);
  if (n === null) return 0;
  return negativo ? -n : n;
}

const COLUMNAS: readonly [keyof ColumnasExtracto, readonly string[], number | null][] = [
  ['fecha', ['fecha', 'date'], 0],
  ['descripcion', ['descripcion', 'concepto', 'detalle', 'descripción'], 1],
  ['monto', ['monto', 'valor', 'importe', 'amount'], 2],
  ['debito', ['debito', 'débito', 'salida', 'cargo'], null],
  ['credito', ['credito', 'crédito', 'entrada', 'abono'], null],
];

export function detectarColumnas(encabezados: readonly string[]): ColumnasExtracto {
  const bajos = encabezados.map((e) => e.toLowerCase());
  const mapa = {} as Record<keyof ColumnasExtracto, number | null>;
  for (const [campo, palabras, defecto] of COLUMNAS) {
    const i = bajos.findIndex((e) => palabras.some((p) => e.includes(p)));
    mapa[campo] = i >= 0 ? i : defecto;
  }
  return mapa as ColumnasExtracto;
}

/**
 * Movements of the rows (the header skipped when asked): rows without a readable date or with an
 * amount of 0 are left out. With separate debit and credit columns a debit is money out whatever
 * its written sign ("-50.000" in the debit column is 50 000 out).
 */
export function movimientosDesdeCsv(filas: readonly string[][], columnas: ColumnasExtracto, saltarEncabezado = true): MovimientoBanco[] {
  const movimientos: MovimientoBanco[] = [];
  for (const fila of saltarEncabezado ? filas.slice(1) : filas) {
    const celda = (i: number | null) => (i == null ? '' : (fila[i] ?? ''));
    const fecha = fechaExtracto(celda(columnas.fecha));
    if (!fecha) continue;
    const descripcion = celda(columnas.descripcion).trim();
    let monto: number;
    let tipo: MovimientoBanco['tipo'];
    if (columnas.debito != null && columnas.credito != null) {
      const credito = montoExtracto(celda(columnas.credito));
      const debito = montoExtracto(celda(columnas.debito));
      if (credito > 0) {
        tipo = 'credito';
        monto = credito;
      } else {
        tipo = 'debito';
        monto = Math.abs(debito);
      }
    } else {
      const valor = montoExtracto(celda(columnas.monto));
      tipo = valor >= 0 ? 'credito' : 'debito';
      monto = Math.abs(valor);
    }
    if (monto === 0) continue;
    movimientos.push({ fecha, descripcion, monto, tipo });
  }
  return movimientos;
}

/** An instant of a stored text: SQLite UTC text, ISO text, or a bare date taken as UTC midnight. */
function instante(texto: string): number {
  const t = texto.trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) return Date.parse(`${t}T00:00:00Z`);
  if (/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(t)) return Date.parse(`${t.replace(' ', 'T')}Z`);
  return Date.parse(t);
}

const DIA_MS = 86_400_000;

function confianza(distancia: number): number {
  if (distancia <= 3) return 0.95;
  if (distancia <= 10) return 0.7;
  return 0.4;
}

export async function facturasParaConciliar(h: DbHandle, empresaId: number): Promise<CandidatoFactura[]> {
  const filas = await h.select<CandidatoFactura>(
    `SELECT f.id, f.numero, f.fecha, c.nombre AS cliente, f.total,
            f.total - COALESCE((SELECT SUM(p.monto) FROM pago p WHERE p.factura_id = f.id), 0) AS saldo
       FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id
      WHERE f.empresa_id = $1 AND f.estado_dian != 'anulada'
      ORDER BY f.id`,
    [empresaId],
  );
  return filas.map((f) => ({ ...f, total: Number(f.total), saldo: Number(f.saldo) }));
}

async function gastosParaConciliar(h: DbHandle, empresaId: number): Promise<CandidatoGasto[]> {
  const filas = await h.select<CandidatoGasto>(
    `SELECT g.id, g.fecha, p.nombre AS proveedor, g.descripcion, g.total
       FROM gasto g LEFT JOIN proveedor p ON p.id = g.proveedor_id
      WHERE g.empresa_id = $1
      ORDER BY g.id`,
    [empresaId],
  );
  return filas.map((g) => ({ ...g, total: Number(g.total) }));
}

/**
 * The nearest-dated invoice (money in) or expense (money out) of the same total, within 1 peso.
 * `porSaldo`: money in is matched against what each invoice still owes instead, so a payment that
 * is about to be recorded never lands on an invoice already paid.
 */
export async function conciliarMovimientos(
  h: DbHandle,
  movimientos: readonly MovimientoBanco[],
  empresaId: number,
  opciones: { porSaldo?: boolean } = {},
): Promise<CoincidenciaBanco[]> {
  const [todas, gastos] = await Promise.all([facturasParaConciliar(h, empresaId), gastosParaConciliar(h, empresaId)]);
  const facturas = opciones.porSaldo ? todas.filter((f) => f.saldo >= 0.01) : todas;
  const importe = (c: { total: number; saldo?: number }) => (opciones.porSaldo && c.saldo !== undefined ? c.saldo : c.total);
  return movimientos.map((m) => {
    const dia = instante(m.fecha);
    const cercanos = <T extends { total: number; saldo?: number; fecha: string }>(lista: readonly T[]) =>
      lista
        .filter((c) => Math.abs(importe(c) - m.monto) < 1)
        .map((c, orden) => ({ c, orden, distancia: Math.abs(instante(c.fecha) - dia) / DIA_MS }))
        .sort((a, b) => {
          const da = Number.isNaN(a.distancia) ? Infinity : a.distancia;
          const db = Number.isNaN(b.distancia) ? Infinity : b.distancia;
          return da - db || a.orden - b.orden;
        });
    if (m.tipo === 'credito') {
      const [mejor] = cercanos(facturas);
      if (mejor) return { movimiento: m, tipo_match: 'factura', candidato: mejor.c, confianza: confianza(mejor.distancia) };
    } else {
      const [mejor] = cercanos(gastos);
      if (mejor) return { movimiento: m, tipo_match: 'gasto', candidato: mejor.c, confianza: confianza(mejor.distancia) };
    }
    return { movimiento: m, tipo_match: 'sin_match', confianza: 0 };
  });
}

/** The bank page's matching, behind its permission. */
export const consultarConciliacion = (
  ctx: Contexto,
  movimientos: readonly MovimientoBanco[],
  opciones: { porSaldo?: boolean } = {},
) => consulta(ctx, 'reportes', (h) => conciliarMovimientos(h, movimientos, exigirEmpresa(ctx), opciones));
