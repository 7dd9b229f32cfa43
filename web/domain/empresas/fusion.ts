// How this device's copy of a record and the cloud's copy become one. Pure rules: the cloud sync
// (web/state/nube) reads both copies and writes what these rules give.
//
// A customer, product or expense: each column keeps the side that changed it since both last held
// the row alike (the shared copy); a column changed on both keeps the later change, and the value
// it replaced is told. An invoice: its only part that changes after the sale is its DIAN result, and
// two results are ordered by what the DIAN made of them, never by time.
import { esCufeSimulado } from '../ventas/factus';

// ---------------------------------------------------------------------------------------------
// Columns

/** How a column's values are compared: texts as they are, amounts as numbers, switches as yes or no. */
export type TipoColumna = 'texto' | 'numero' | 'si_no';

export interface ColumnaFusion {
  nombre: string;
  tipo: TipoColumna;
}

export type Valores = Readonly<Record<string, unknown>>;

function normal(tipo: TipoColumna, valor: unknown): string | number | boolean | null {
  if (valor === null || valor === undefined) return null;
  if (tipo === 'numero') {
    const n = typeof valor === 'number' ? valor : Number(valor);
    return Number.isNaN(n) ? String(valor) : n;
  }
  if (tipo === 'si_no') return valor === true || valor === 1 || valor === '1' || valor === 'true';
  return String(valor);
}

/** Whether two values of a column are the same value (1000 and 1000.0, 1 and true). */
export function mismoValor(columna: ColumnaFusion, a: unknown, b: unknown): boolean {
  return normal(columna.tipo, a) === normal(columna.tipo, b);
}

/** A column both sides changed to different values: which one stayed, and the value it replaced. */
export interface Choque {
  columna: string;
  /** The side whose change stayed. */
  gana: 'local' | 'nube';
  local: unknown;
  nube: unknown;
}

export interface Fusion {
  /** The row as both sides should hold it. */
  fila: Record<string, unknown>;
  /** Columns whose value the cloud must take from this device. */
  paraNube: string[];
  /** Columns whose value this device must take from the cloud. */
  paraLocal: string[];
  choques: Choque[];
}

/**
 * Merges this device's row with the cloud's. `base` is the row as both last held it, or null when
 * this device never shared it (then every column they differ in counts as changed on both sides).
 * `cambioLocal` and `cambioNube` are when each side last changed the row (ISO 8601; null: not
 * known, taken as earlier than any known time). On equal times the cloud's value stays: it got
 * there first.
 */
export function fusionarFila(
  columnas: readonly ColumnaFusion[],
  base: Valores | null,
  local: Valores,
  nube: Valores,
  cambioLocal: string | null,
  cambioNube: string | null,
): Fusion {
  const fila: Record<string, unknown> = {};
  const paraNube: string[] = [];
  const paraLocal: string[] = [];
  const choques: Choque[] = [];
  const localEsPosterior = instante(cambioLocal) > instante(cambioNube);
  for (const columna of columnas) {
    const c = columna.nombre;
    if (mismoValor(columna, local[c], nube[c])) {
      fila[c] = nube[c];
      continue;
    }
    const cambioAqui = base === null || !mismoValor(columna, local[c], base[c]);
    const cambioAlla = base === null || !mismoValor(columna, nube[c], base[c]);
    let gana: 'local' | 'nube';
    if (cambioAqui && cambioAlla) {
      gana = localEsPosterior ? 'local' : 'nube';
      choques.push({ columna: c, gana, local: local[c], nube: nube[c] });
    } else {
      gana = cambioAqui ? 'local' : 'nube';
    }
    if (gana === 'local') {
      fila[c] = local[c];
      paraNube.push(c);
    } else {
      fila[c] = nube[c];
      paraLocal.push(c);
    }
  }
  return { fila, paraNube, paraLocal, choques };
}

function instante(iso: string | null): number {
  if (!iso) return Number.NEGATIVE_INFINITY;
  // SQLite's own UTC text ("2026-12-31 14:00:00") and ISO 8601 alike.
  const t = Date.parse(/^\d{4}-\d\d-\d\d \d/.test(iso) ? `${iso.replace(' ', 'T')}Z` : iso);
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
}

/** The later of two change times (ISO 8601), or the one that is known. */
export function cambioPosterior(a: string | null, b: string | null): string | null {
  if (!a) return b;
  if (!b) return a;
  return instante(a) >= instante(b) ? a : b;
}

// ---------------------------------------------------------------------------------------------
// An invoice's DIAN result

/** An invoice's DIAN result as one copy holds it. */
export interface VersionDian {
  estado_dian: string | null;
  cufe: string | null;
  qr_url?: string | null;
  /** The accepted credit note that annulled it, when the copy carries it. */
  nota_credito?: { numero: string | null; cufe: string | null } | null;
}

/**
 * How far along a DIAN result is: a draft; sent or refused; recorded locally (e-invoicing off);
 * annulled without the DIAN (never validated); validated by the DIAN; annulled after a DIAN
 * validation, which takes the credit note that annuls it (an annulment that carries the
 * invoice's own CUFE was made knowing the validation, so only by its note).
 */
export function rangoDian(v: VersionDian): number {
  switch (v.estado_dian) {
    case 'anulada': {
      const conNota = v.nota_credito != null && !esCufeSimulado(v.nota_credito.cufe);
      return conNota || !esCufeSimulado(v.cufe) ? 5 : 3;
    }
    case 'aceptada':
      return esCufeSimulado(v.cufe) ? 2 : 4;
    case 'pendiente':
    case 'rechazada':
      return 1;
    default:
      return 0;
  }
}

/** Whether the DIAN validated the invoice (accepted, and perhaps annulled since by its note). */
export function validadaPorDian(v: VersionDian): boolean {
  return rangoDian(v) >= 4;
}

const mismaVersionDian = (a: VersionDian, b: VersionDian) =>
  a.estado_dian === b.estado_dian && (a.cufe ?? null) === (b.cufe ?? null) && (a.qr_url ?? null) === (b.qr_url ?? null);

/**
 * What a push does with its copy of an invoice the cloud already holds (the same sale):
 * `igual` nothing to send; `nube` the cloud's result stands (it is further along, or both are DIAN
 * validations); `enviar` this device's result replaces the cloud's; `apartar` this device annulled,
 * without a note, an invoice the DIAN accepted: the annulment never goes up, and the device is told.
 */
export function subidaDeFactura(local: VersionDian, nube: VersionDian): 'igual' | 'nube' | 'enviar' | 'apartar' {
  if (mismaVersionDian(local, nube)) return 'igual';
  const aqui = rangoDian(local);
  const alla = rangoDian(nube);
  if (alla > aqui) return local.estado_dian === 'anulada' && nube.estado_dian === 'aceptada' && alla >= 4 ? 'apartar' : 'nube';
  if (aqui === alla && aqui >= 4) return 'nube';
  return 'enviar';
}

/**
 * Whether a pull writes the cloud's DIAN result over this device's copy: only a DIAN validation
 * this device lacks. A validation is never held back, whatever the device did meanwhile without the
 * DIAN; any other result stays as the device has it.
 */
export function bajadaDeFactura(local: VersionDian, nube: VersionDian): boolean {
  return validadaPorDian(nube) && rangoDian(nube) > rangoDian(local);
}
