// Payables: the active company's credit expenses not yet paid in full, aged with the day count
// and buckets of the receivables, and the payments made to suppliers.
import type { DbHandle } from '../../lib/db/types';
import {
  MARGEN_SALDO,
  abiertosSql,
  leerAbiertos,
  montoAplicable,
  montoValido,
  sumarAbiertos,
  sumarVencidos,
  type Bucket,
  type ConVencimiento,
  type PaginaAbiertos,
  type ResumenVencimientos,
  type Vencidos,
} from '../clientes/cartera';
import type { ParteSql } from '../marcas';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { clavesProveedores } from './proveedores';
import { redondearCentavos, textoONulo } from '../valores';

export const clavesPorPagar = {
  lista: (empresaId: number | null) => clavesProveedores(empresaId, 'por-pagar'),
  /** One page of the list; invalidating `lista` refreshes every page. */
  pagina: (empresaId: number | null, pagina: number) => clavesProveedores(empresaId, 'por-pagar', pagina),
  resumen: (empresaId: number | null) => clavesProveedores(empresaId, 'por-pagar-aging'),
};

export interface FilaPorPagar {
  gasto_id: number;
  numero_factura: string | null;
  fecha: string;
  fecha_vencimiento: string | null;
  proveedor: string | null;
  total: number;
  pagado: number;
  saldo: number;
  dias_vencido: number;
  bucket: Bucket;
}

export interface ResumenPorPagar extends ResumenVencimientos {
  /** Distinct supplier names among the open expenses (those without supplier count as one). */
  proveedores: number;
}

export interface NuevoPagoProveedor {
  medio: string;
  monto: number;
  referencia?: string | null;
  notas?: string | null;
}

export const PAGO_NO_POSITIVO = 'El pago debe ser mayor a cero';
export const PAGO_SUPERA_SALDO = 'El pago supera el saldo pendiente.';
export const GASTO_SIN_SALDO = 'Este gasto no tiene saldo pendiente por pagar.';

const PAGADO_SQL = 'COALESCE((SELECT SUM(pp.monto) FROM pago_proveedor pp WHERE pp.gasto_id = g.id), 0)';

/**
 * The company's open credit expenses, as `abiertosSql` works them out. Expense and due dates are
 * calendar dates: a payable falls due on its due date (or, without one, its own date) and is
 * overdue from the day after, as a receivable is.
 */
function porPagarSql(empresaId: number, ahora: Date): ParteSql {
  return abiertosSql(
    (marca) =>
      `SELECT g.id, g.id AS gasto_id, g.numero_factura, g.fecha, g.fecha_vencimiento, p.nombre AS proveedor,
              g.total, ${PAGADO_SQL} AS pagado
         FROM gasto g
         LEFT JOIN proveedor p ON p.id = g.proveedor_id
        WHERE g.empresa_id = ${marca(empresaId)} AND g.forma_pago = 'credito'`,
    ahora,
  );
}

type FilaPorPagarLeida = Omit<FilaPorPagar, 'saldo' | 'dias_vencido' | 'bucket'> & { id: number };

function sinId({ id: _id, ...fila }: Omit<FilaPorPagarLeida, 'dias'> & ConVencimiento): FilaPorPagar {
  return fila;
}

/** Every open payable of the company, the most overdue first. */
export async function listarPorPagar(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<FilaPorPagar[]> {
  return (await leerAbiertos<FilaPorPagarLeida>(h, porPagarSql(empresaId, ahora))).filas.map(sinId);
}

/** One page of `listarPorPagar`, `porPagina` expenses long, and how many expenses are open. */
export async function paginaPorPagar(
  h: DbHandle,
  empresaId: number,
  pagina: number,
  porPagina: number,
  ahora: Date = new Date(),
): Promise<PaginaAbiertos<FilaPorPagar>> {
  const leida = await leerAbiertos<FilaPorPagarLeida>(h, porPagarSql(empresaId, ahora), { pagina, porPagina });
  return { ...leida, filas: leida.filas.map(sinId) };
}

/** The open payables overdue today, counted as `listarPorPagar` ages them, without reading every row. */
export async function porPagarVencido(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<Vencidos> {
  return sumarVencidos(h, porPagarSql(empresaId, ahora));
}

/** The bucket sums of the open payables and how many supplier names they have (none counts as one). */
export async function resumenPorPagar(h: DbHandle, empresaId: number, ahora: Date = new Date()): Promise<ResumenPorPagar> {
  const { terceros, ...sumas } = await sumarAbiertos(h, porPagarSql(empresaId, ahora), 'proveedor');
  return { ...sumas, proveedores: terceros };
}

async function saldoDeGasto(h: DbHandle, empresaId: number, gastoId: number): Promise<number | null> {
  const [fila] = await h.select<{ total: number; pagado: number }>(
    `SELECT g.total, ${PAGADO_SQL} AS pagado FROM gasto g
      WHERE g.id = $1 AND g.empresa_id = $2 AND g.forma_pago = 'credito'`,
    [gastoId, empresaId],
  );
  return fila ? redondearCentavos(Number(fila.total) - Number(fila.pagado)) : null;
}

/**
 * Records a payment to a supplier and gives the amount recorded (never more than the balance). The
 * balance is read in the same transaction as the insert, so two payments made at once cannot together pass it.
 */
export async function registrarPagoProveedor(ctx: Contexto, gastoId: number, pago: NuevoPagoProveedor): Promise<number> {
  return comando(ctx, 'gastos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (!(pago.monto > 0) || !Number.isFinite(pago.monto)) throw new Error(PAGO_NO_POSITIVO);
    const saldo = await saldoDeGasto(tx, empresaId, gastoId);
    if (saldo === null || saldo <= MARGEN_SALDO) throw new Error(GASTO_SIN_SALDO);
    if (!montoValido(pago.monto, saldo)) throw new Error(PAGO_SUPERA_SALDO);
    const monto = montoAplicable(pago.monto, saldo);
    await tx.execute(
      `INSERT INTO pago_proveedor (gasto_id, fecha, medio, monto, referencia, notas)
       VALUES ($1, datetime('now'), $2, $3, $4, $5)`,
      [gastoId, pago.medio, monto, textoONulo(pago.referencia), textoONulo(pago.notas)],
    );
    return monto;
  });
}

export const consultarPorPagar = (ctx: Contexto, ahora?: Date) =>
  consulta(ctx, 'gastos', (h) => listarPorPagar(h, exigirEmpresa(ctx), ahora));

export const consultarResumenPorPagar = (ctx: Contexto, ahora?: Date) =>
  consulta(ctx, 'gastos', (h) => resumenPorPagar(h, exigirEmpresa(ctx), ahora));

export const consultarPaginaPorPagar = (ctx: Contexto, pagina: number, porPagina: number, ahora?: Date) =>
  consulta(ctx, 'gastos', (h) => paginaPorPagar(h, exigirEmpresa(ctx), pagina, porPagina, ahora));
