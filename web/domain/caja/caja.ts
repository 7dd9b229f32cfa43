// Cash shifts ("turnos de caja"), cash vouchers and the charge guard. At most one shift per company
// is open; a shift's expected cash is its opening base plus the cash that entered and left the
// drawer while it was open. The sales screens write the invoices and payments; this module only
// reads them. Money received is read from the payment rows alone (see `cobros`): a sale on credit
// brings none until its instalments do, and a split sale brings one per share.
import type { DbHandle } from '../../lib/db/types';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { auditLog } from '../identidad/audit';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import { diaLocal, diaLocalSql, instanteSql, limitesDia, sumarDias } from '../tiempo';
import { num, participaciones, pesosEnteros, redondearCentavos } from '../valores';

export interface TurnoCaja {
  id: number;
  empresa_id: number;
  /** UTC "YYYY-MM-DD HH:MM:SS". */
  apertura: string;
  cierre: string | null;
  base_inicial: number;
  efectivo_contado: number | null;
  ventas_efectivo: number | null;
  esperado: number | null;
  diferencia: number | null;
  estado: 'abierto' | 'cerrado';
  usuario: string | null;
  notas: string | null;
}

/** A shift's cash, in whole pesos as the drawer is counted (`estadoTurno`). */
export interface EstadoTurno {
  turno: TurnoCaja;
  ventas_efectivo: number;
  ingresos: number;
  egresos: number;
  esperado: number;
  /** Counted minus expected; only after a close. Positive: "sobrante"; negative: "faltante". */
  diferencia?: number;
}

export type TipoComprobante = 'ingreso' | 'egreso';

export interface NuevoComprobante {
  turno_id: number | null;
  tipo: TipoComprobante;
  concepto: string;
  monto: number;
  medio?: string;
  referencia?: string;
}

/** A method of payment with what it brought in today; `otros` gathers the rows of no known method. */
export interface MedioResumen {
  medio: string;
  total: number;
  /** Its share of the ring (`participaciones`, one decimal); null at or below zero. */
  pct: number | null;
}

export interface ResumenCaja {
  /** Today's invoices, whatever they were paid with or whether they were paid at all. */
  ventasTotal: number;
  ventasCount: number;
  /** What today's payment rows brought in: sales paid at once (each share of a split) and instalments. */
  cobrosTotal: number;
  /** Today's sales on credit: owed, not received (their instalments are received when paid). */
  creditoTotal: number;
  ingresosExtra: number;
  egresosTotal: number;
  medios: MedioResumen[];
  sparkVentas: number[];
  sparkEgresos: number[];
}

/** Money in, money out, or a sale on credit (listed, but no money until its instalments). */
export type TipoMovimiento = TipoComprobante | 'credito';

export interface MovimientoCaja {
  fecha: string;
  tipo: TipoMovimiento;
  descripcion: string;
  metodo: string;
  referencia: string;
  monto: number;
}

export const TURNO_YA_ABIERTO = 'Ya hay un turno de caja abierto. Cerralo primero.';
export const TURNO_NO_ENCONTRADO = 'Turno no encontrado';
export const TURNO_YA_CERRADO = 'El turno ya está cerrado';
export const MONTO_NO_POSITIVO = 'El monto debe ser mayor a cero';
export const FALTA_CONCEPTO = 'Falta el concepto';
export const MONTO_INVALIDO = 'El monto no puede ser negativo';

/** The setting that makes charging wait for an open shift when it is exactly "1". */
export const CLAVE_RESTRICCIONES_CAJA = 'restricciones_caja';

// ---------------------------------------------------------------------------------------------
// Rules

/** RC-0001 for the first income voucher, CE-0004 for the fourth expense; five digits from 10 000. */
export function numeroComprobante(tipo: TipoComprobante, existentes: number): string {
  const prefijo = tipo === 'ingreso' ? 'RC' : 'CE';
  return `${prefijo}-${String(existentes + 1).padStart(4, '0')}`;
}

/** Seven values, six days before `hoy` up to it (the shop's days, oldest first); a day without a row is 0. */
export function serieUltimosSieteDias(filas: readonly { dia: string; total: number }[], hoy: string): number[] {
  const porDia = new Map(filas.map((f) => [f.dia, Number(f.total) || 0]));
  return [6, 5, 4, 3, 2, 1, 0].map((atras) => porDia.get(sumarDias(hoy, -atras)) ?? 0);
}

/** The methods the summary names, in its order; a payment row of any other word counts as `otros`. */
export const MEDIOS_RESUMEN = ['efectivo', 'tarjeta', 'transferencia', 'nequi', 'daviplata', 'cheque'] as const;

/**
 * The day's payment rows per method, each method with its share of what the ring draws (one
 * decimal); empty ones dropped.
 */
export function mediosDelDia(grupos: readonly { medio: string; total: number }[]): MedioResumen[] {
  const orden: readonly string[] = [...MEDIOS_RESUMEN, 'otros'];
  const totales = new Map<string, number>(orden.map((m) => [m, 0]));
  for (const g of grupos) {
    const total = Number(g.total) || 0;
    const medio = totales.has(g.medio) ? g.medio : 'otros';
    totales.set(medio, (totales.get(medio) ?? 0) + total);
  }
  const medios = orden.map((medio) => ({ medio, total: totales.get(medio) ?? 0 })).filter((m) => m.total !== 0);
  const partes = participaciones(medios.map((m) => m.total), 1);
  return medios.map((m, i) => ({ ...m, pct: partes[i] }));
}

/**
 * The invoice reference of a movement. The stored number already carries the resolution's prefix
 * ("FE123"); the prefix is put in front only of a number that lacks it, so it never shows twice.
 */
export function referenciaFactura(prefijo: string | null, numero: string): string {
  const p = prefijo ?? '';
  return p !== '' && numero.startsWith(p) ? numero : p + numero;
}

/**
 * A payment row as a movement: a share of a sale paid at once is the sale's money under its own
 * method; a payment of a sale on credit is an instalment.
 */
export function movimientoDeCobro(c: {
  fecha: string;
  numero: string;
  prefijo: string | null;
  forma_pago: string | null;
  medio: string;
  monto: number;
}): MovimientoCaja {
  const referencia = referenciaFactura(c.prefijo, String(c.numero));
  return {
    fecha: c.fecha,
    tipo: 'ingreso',
    descripcion: `${c.forma_pago === 'credito' ? 'Abono' : 'Venta'} - Factura ${referencia}`,
    metodo: c.medio,
    referencia,
    monto: num(c.monto),
  };
}

/** A sale on credit as a movement: listed so the day's sales are all in sight, but no money in. */
export function movimientoDeVentaACredito(f: { fecha: string; numero: string; prefijo: string | null; total: number }): MovimientoCaja {
  const referencia = referenciaFactura(f.prefijo, String(f.numero));
  return {
    fecha: f.fecha,
    tipo: 'credito',
    descripcion: `Venta a crédito - Factura ${referencia}`,
    metodo: 'credito',
    referencia,
    monto: num(f.total),
  };
}

// ---------------------------------------------------------------------------------------------
// Repository: every function takes the handle it runs on.

// Days of this module are the shop's calendar days, whatever zone the machine runs in.
const DIA_FECHA = diaLocalSql('fecha');

// The money received for the company's sales, `p` the payment and `f` its invoice: every payment row
// of an invoice that is not annulled, as the sales screens write them (one per share of a split, the
// change already taken off; none for a sale on credit, whose instalments come as rows of their own).
// The shift's expected cash, the day's methods and the movements all read this one set, so what the
// list shows in cash is what the drawer is expected to hold.
const cobros = (empresa: string) =>
  `FROM pago p JOIN factura f ON f.id = p.factura_id WHERE f.empresa_id = ${empresa} AND f.estado_dian <> 'anulada'`;

// The open shifts of the company whose placeholder is `empresa`.
const turnosAbiertos = (empresa: string) => `FROM turno_caja WHERE empresa_id = ${empresa} AND estado = 'abierto'`;

/** The company's open shift (the newest if several were ever left open), or null. */
export async function turnoAbierto(h: DbHandle, empresaId: number): Promise<TurnoCaja | null> {
  const filas = await h.select<TurnoCaja>(`SELECT * ${turnosAbiertos('$1')} ORDER BY id DESC LIMIT 1`, [empresaId]);
  return filas[0] ?? null;
}

/**
 * The charge guard as one SQL condition, 1 when charging must be refused because the setting asks
 * for an open shift and the company has none, else 0 (never NULL). Any value of the setting but "1"
 * never blocks. A part of a statement: the number's reservation of a sale carries it, so that no
 * number is taken while charging is refused.
 */
export function bloqueoPorCaja(empresaId: number): ParteSql {
  return (marca) =>
    `(EXISTS (SELECT 1 FROM configuracion WHERE clave = ${marca(CLAVE_RESTRICCIONES_CAJA)} AND valor = '1')` +
    ` AND NOT EXISTS (SELECT 1 ${turnosAbiertos(marca(empresaId))}))`;
}

/**
 * The charge guard (`bloqueoPorCaja`) read on its own: true when charging must be refused. Takes
 * the handle of the caller, so a sale can ask it inside its own transaction.
 */
export async function ventaBloqueadaPorCaja(h: DbHandle, empresaId: number): Promise<boolean> {
  const { valores, marca } = valoresDeSentencia();
  const [fila] = await h.select<{ bloqueada: number }>(`SELECT ${bloqueoPorCaja(empresaId)(marca)} AS bloqueada`, valores);
  return Number(fila?.bloqueada) === 1;
}

/**
 * The cash that entered and left the drawer during the shift: from its opening up to its close
 * (or up to now while open). Sales count through their cash payment rows, so the cash share of a
 * split payment and a tip paid in cash are in; payments of annulled invoices are not. Only vouchers
 * in cash move the drawer.
 *
 * Every figure is in whole pesos, the unit the drawer is counted in: a payment row may carry cents
 * (a 10 % tip on a total of 28 322 is 2 832,2; a VAT total, an instalment typed with decimals), but
 * no drawer holds them. So the close compares, stores and shows one and the same amount, and the
 * close card's lines add up to its expected cash.
 */
export async function estadoTurno(h: DbHandle, empresaId: number, turno: TurnoCaja): Promise<EstadoTurno> {
  const ventana = [empresaId, turno.apertura, turno.cierre] as const;
  const [ventas, comprobantes] = await Promise.all([
    h.select<{ total: number | null }>(
      `SELECT COALESCE(SUM(p.monto), 0) AS total
         ${cobros('$1')} AND p.medio = 'efectivo'
          AND datetime(p.fecha) >= datetime($2)
          AND ($3 IS NULL OR datetime(p.fecha) <= datetime($3))`,
      ventana,
    ),
    h.select<{ tipo: TipoComprobante; total: number | null }>(
      `SELECT tipo, COALESCE(SUM(monto), 0) AS total
         FROM comprobante_caja
        WHERE empresa_id = $1 AND medio = 'efectivo'
          AND datetime(fecha) >= datetime($2)
          AND ($3 IS NULL OR datetime(fecha) <= datetime($3))
        GROUP BY tipo`,
      ventana,
    ),
  ]);
  const ventas_efectivo = pesosEnteros(num(ventas[0]?.total));
  const ingresos = pesosEnteros(num(comprobantes.find((c) => c.tipo === 'ingreso')?.total));
  const egresos = pesosEnteros(num(comprobantes.find((c) => c.tipo === 'egreso')?.total));
  const esperado = pesosEnteros(num(turno.base_inicial)) + ventas_efectivo + ingresos - egresos;
  return { turno, ventas_efectivo, ingresos, egresos, esperado };
}

/** The company's closed shifts, newest first. */
export async function historialTurnos(h: DbHandle, empresaId: number, limite = 30): Promise<TurnoCaja[]> {
  return h.select<TurnoCaja>(
    "SELECT * FROM turno_caja WHERE empresa_id = $1 AND estado = 'cerrado' ORDER BY id DESC LIMIT $2",
    [empresaId, limite],
  );
}

/**
 * Today's sales; what today's payment rows brought in, per method (a split sale's shares under their
 * methods, instalments under theirs, a sale on credit nowhere until paid); today's vouchers; and the
 * last seven days' sales and expenses.
 */
export async function resumenCajaHoy(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ResumenCaja> {
  const hoy = diaLocal(ahora);
  const hace6 = sumarDias(hoy, -6);
  const [ventas, cobrados, comprobantes, ventasDias, egresosDias] = await Promise.all([
    h.select<{ total: number | null; credito: number | null; n: number }>(
      `SELECT COALESCE(SUM(total), 0) AS total, COUNT(*) AS n,
              COALESCE(SUM(CASE WHEN forma_pago = 'credito' THEN total ELSE 0 END), 0) AS credito
         FROM factura
        WHERE empresa_id = $1 AND estado_dian <> 'anulada' AND ${DIA_FECHA} = $2`,
      [empresaId, hoy],
    ),
    h.select<{ medio: string; total: number }>(
      `SELECT p.medio AS medio, COALESCE(SUM(p.monto), 0) AS total
         ${cobros('$1')} AND ${diaLocalSql('p.fecha')} = $2
        GROUP BY p.medio`,
      [empresaId, hoy],
    ),
    h.select<{ tipo: TipoComprobante; total: number }>(
      `SELECT tipo, COALESCE(SUM(monto), 0) AS total
         FROM comprobante_caja
        WHERE empresa_id = $1 AND ${DIA_FECHA} = $2
        GROUP BY tipo`,
      [empresaId, hoy],
    ),
    h.select<{ dia: string; total: number }>(
      `SELECT ${DIA_FECHA} AS dia, COALESCE(SUM(total), 0) AS total
         FROM factura
        WHERE empresa_id = $1 AND estado_dian <> 'anulada' AND ${DIA_FECHA} >= $2
        GROUP BY ${DIA_FECHA}`,
      [empresaId, hace6],
    ),
    h.select<{ dia: string; total: number }>(
      `SELECT ${DIA_FECHA} AS dia, COALESCE(SUM(monto), 0) AS total
         FROM comprobante_caja
        WHERE empresa_id = $1 AND tipo = 'egreso' AND ${DIA_FECHA} >= $2
        GROUP BY ${DIA_FECHA}`,
      [empresaId, hace6],
    ),
  ]);
  return {
    ventasTotal: num(ventas[0]?.total),
    ventasCount: num(ventas[0]?.n),
    cobrosTotal: redondearCentavos(cobrados.reduce((s, c) => s + num(c.total), 0)),
    creditoTotal: num(ventas[0]?.credito),
    ingresosExtra: num(comprobantes.find((c) => c.tipo === 'ingreso')?.total),
    egresosTotal: num(comprobantes.find((c) => c.tipo === 'egreso')?.total),
    medios: mediosDelDia(cobrados),
    sparkVentas: serieUltimosSieteDias(ventasDias, hoy),
    sparkEgresos: serieUltimosSieteDias(egresosDias, hoy),
  };
}

/**
 * The money received (`cobros`: each share of a sale paid at once under its method, each
 * instalment), the sales on credit (listed as such, no money) and the vouchers stored at or after
 * the instant `desde` (a stored time text, either form), or of the shop's current day without it;
 * newest first, at most 60 of each kind. So the cash rows listed add up to what the shift expects.
 * Times are compared as instants, so rows written in the ISO form sort and filter with the rest.
 */
export async function movimientosCaja(
  h: DbHandle,
  empresaId: number,
  desde?: string | null,
  ahora: Date = new Date(),
): Promise<MovimientoCaja[]> {
  const conDesde = desde != null && desde !== '';
  const filtroDe = (columna: string) => {
    const instante = instanteSql(columna);
    return conDesde ? `${instante} >= datetime($2)` : `${instante} >= $2 AND ${instante} < $3`;
  };
  const instante = instanteSql('fecha');
  const dia = limitesDia(diaLocal(ahora));
  const params = conDesde ? [empresaId, desde] : [empresaId, dia.desde, dia.hasta];
  const [pagos, aCredito, comprobantes] = await Promise.all([
    h.select<{ fecha: string; numero: string; prefijo: string | null; forma_pago: string | null; medio: string; monto: number }>(
      `SELECT ${instanteSql('p.fecha')} AS fecha, f.numero, f.prefijo, f.forma_pago, p.medio, p.monto
         ${cobros('$1')} AND ${filtroDe('p.fecha')}
        ORDER BY ${instanteSql('p.fecha')} DESC, p.id DESC LIMIT 60`,
      params,
    ),
    h.select<{ fecha: string; numero: string; prefijo: string | null; total: number }>(
      `SELECT ${instante} AS fecha, numero, prefijo, total
         FROM factura
        WHERE empresa_id = $1 AND estado_dian <> 'anulada' AND forma_pago = 'credito' AND ${filtroDe('fecha')}
        ORDER BY ${instante} DESC, id DESC LIMIT 60`,
      params,
    ),
    h.select<{ fecha: string; tipo: TipoComprobante; concepto: string; medio: string; numero: string | null; monto: number }>(
      `SELECT ${instante} AS fecha, tipo, concepto, medio, numero, monto
         FROM comprobante_caja
        WHERE empresa_id = $1 AND ${filtroDe('fecha')}
        ORDER BY ${instante} DESC, id DESC LIMIT 60`,
      params,
    ),
  ]);
  const movimientos: MovimientoCaja[] = [
    ...pagos.map(movimientoDeCobro),
    ...aCredito.map(movimientoDeVentaACredito),
    ...comprobantes.map((c) => ({
      fecha: c.fecha,
      tipo: c.tipo,
      descripcion: c.concepto,
      metodo: c.medio,
      referencia: c.numero ?? '—',
      monto: num(c.monto),
    })),
  ];
  // Every list carries the stored form, so text order is time order; a stable sort keeps each
  // list's own order among equal times.
  return movimientos.sort((a, b) => (a.fecha < b.fecha ? 1 : a.fecha > b.fecha ? -1 : 0));
}

// ---------------------------------------------------------------------------------------------
// Commands: each checks the `caja` permission and runs in one transaction, so a check and the write
// it guards cannot interleave with another window's.

/** Opens a shift with the cash counted into the drawer; refused while one is open. */
export async function abrirTurno(ctx: Contexto, baseInicial: number, notas?: string | null): Promise<number> {
  return comando(ctx, 'caja', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (!Number.isFinite(baseInicial) || baseInicial < 0) throw new Error(MONTO_INVALIDO);
    if (await turnoAbierto(tx, empresaId)) throw new Error(TURNO_YA_ABIERTO);
    const { lastInsertId } = await tx.execute(
      `INSERT INTO turno_caja (empresa_id, apertura, base_inicial, estado, notas)
       VALUES ($1, datetime('now'), $2, 'abierto', $3)`,
      [empresaId, baseInicial, notas ? notas : null],
    );
    return Number(lastInsertId);
  });
}

/**
 * Closes the company's shift against the counted cash and records the difference, all in whole
 * pesos (`estadoTurno`): a count is taken to its pesos, so what is stored is what the page showed.
 */
export async function cerrarTurno(ctx: Contexto, turnoId: number, conteo: number): Promise<EstadoTurno> {
  return comando(ctx, 'caja', async (tx, actor) => {
    const empresaId = exigirEmpresa(ctx);
    if (!Number.isFinite(conteo) || conteo < 0) throw new Error(MONTO_INVALIDO);
    const efectivoContado = pesosEnteros(conteo);
    const [turno] = await tx.select<TurnoCaja>('SELECT * FROM turno_caja WHERE id = $1 AND empresa_id = $2', [
      turnoId,
      empresaId,
    ]);
    if (!turno) throw new Error(TURNO_NO_ENCONTRADO);
    if (turno.estado === 'cerrado') throw new Error(TURNO_YA_CERRADO);
    // The close instant bounds the shift's window; it is read first so the figures and the stored
    // close agree to the second.
    const [{ ahora }] = await tx.select<{ ahora: string }>("SELECT datetime('now') AS ahora");
    const estado = await estadoTurno(tx, empresaId, { ...turno, cierre: ahora });
    const diferencia = efectivoContado - estado.esperado;
    await tx.execute(
      `UPDATE turno_caja
          SET cierre = $1, efectivo_contado = $2, ventas_efectivo = $3, esperado = $4, diferencia = $5,
              estado = 'cerrado', notas = COALESCE($6, notas)
        WHERE id = $7`,
      [ahora, efectivoContado, estado.ventas_efectivo, estado.esperado, diferencia, null, turnoId],
    );
    await auditLog(tx, actor?.id ?? null, 'caja.cerrar', 'turno_caja', turnoId, { diferencia });
    const cerrado: TurnoCaja = {
      ...turno,
      cierre: ahora,
      efectivo_contado: efectivoContado,
      ventas_efectivo: estado.ventas_efectivo,
      esperado: estado.esperado,
      diferencia,
      estado: 'cerrado',
    };
    return { ...estado, turno: cerrado, diferencia };
  });
}

/** Records money put into (RC-) or taken out of (CE-) the drawer, numbered per company and kind. */
export async function registrarComprobante(ctx: Contexto, nuevo: NuevoComprobante): Promise<number> {
  return comando(ctx, 'caja', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (!(nuevo.monto > 0)) throw new Error(MONTO_NO_POSITIVO);
    const concepto = (nuevo.concepto ?? '').trim();
    if (concepto === '') throw new Error(FALTA_CONCEPTO);
    const [{ c }] = await tx.select<{ c: number }>(
      'SELECT COUNT(*) as c FROM comprobante_caja WHERE empresa_id = $1 AND tipo = $2',
      [empresaId, nuevo.tipo],
    );
    const { lastInsertId } = await tx.execute(
      `INSERT INTO comprobante_caja (empresa_id, turno_id, tipo, fecha, concepto, monto, medio, referencia, numero)
       VALUES ($1, $2, $3, datetime('now'), $4, $5, $6, $7, $8)`,
      [
        empresaId,
        nuevo.turno_id,
        nuevo.tipo,
        concepto,
        nuevo.monto,
        nuevo.medio || 'efectivo',
        nuevo.referencia || null,
        numeroComprobante(nuevo.tipo, Number(c)),
      ],
    );
    return Number(lastInsertId);
  });
}

// ---------------------------------------------------------------------------------------------
// Queries of the cash page: the `caja` permission and the active company.

export const consultasCaja = {
  turno: (ctx: Contexto) => consulta(ctx, 'caja', (h) => turnoAbierto(h, exigirEmpresa(ctx))),
  estado: (ctx: Contexto, turno: TurnoCaja) => consulta(ctx, 'caja', (h) => estadoTurno(h, exigirEmpresa(ctx), turno)),
  resumen: (ctx: Contexto) => consulta(ctx, 'caja', (h) => resumenCajaHoy(h, exigirEmpresa(ctx))),
  movimientos: (ctx: Contexto, desde: string | null) =>
    consulta(ctx, 'caja', (h) => movimientosCaja(h, exigirEmpresa(ctx), desde)),
  historial: (ctx: Contexto, limite?: number) => consulta(ctx, 'caja', (h) => historialTurnos(h, exigirEmpresa(ctx), limite)),
};
