// Payroll periods: the run of a period for the active employees, stored with one line per employee,
// and the sending of each line to the DIAN as an electronic payroll document through the desktop
// window's `factus_emitir_nomina`. Sending talks to the outside, so it never runs inside a
// transaction: each answer is stored before the next line is sent.
import type { DbHandle } from '../../lib/db/types';
import { comando, consulta, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { envioIncierto } from '../errores';
import { cerrarReclamo, emisionEnCurso, reclamarEmision } from '../ventas/emision';
import { cargarFactusConfig, ESTADO_MOCK, type FactusResponse, type Invocar } from '../ventas/factus';
import { liquidarEmpleados, type LiquidacionEmpleado } from './nomina';
import type { Empleado } from './empleados';

export type TipoPeriodo = 'mensual' | 'quincenal' | 'semanal';

export interface PeriodoNomina {
  id: number;
  tipo: TipoPeriodo;
  fecha_inicio: string;
  fecha_fin: string;
  fecha_pago: string;
  estado: 'abierto' | 'cerrado' | 'pagado';
  total_devengado: number;
  total_deduccion: number;
  total_neto: number;
  /** Lines of the period by their DIAN state. */
  lineas: number;
  aceptadas: number;
  rechazadas: number;
  /** The latest DIAN message of a line not accepted, if any. */
  ultimo_error: string | null;
}

export interface NuevoPeriodo {
  tipo: TipoPeriodo;
  fecha_inicio: string;
  fecha_fin: string;
  fecha_pago: string;
  dias_trabajados: number;
}

export interface ResultadoEnvio {
  aceptadas: number;
  rechazadas: number;
  cerrado: boolean;
  /** Lines another window or page is sending right now: left to it. */
  enCurso: number;
  /**
   * Lines not sent because an earlier attempt may have reached the provider: a payroll document
   * carries no number of its own by which the provider could refuse a copy, so the user decides.
   */
  enDuda: LineaEnDuda[];
}

/** A payroll line whose earlier sending may have reached the provider, with the employee's name. */
export interface LineaEnDuda {
  id: number;
  empleado: string;
}

/** The payroll document of one line, as the native command takes it. */
export interface NominaPayload {
  periodo_inicio: string;
  periodo_fin: string;
  fecha_pago: string;
  empleado: {
    tipo_documento: string;
    numero_documento: string;
    nombres: string;
    apellidos: string;
    tipo_contrato: string;
    salario: number;
    cuenta_bancaria: string | null;
    banco: string | null;
  };
  devengados: { total: number };
  deducciones: { salud: number; pension: number; fsp: number; retefuente: number };
  total_devengado: number;
  total_deducciones: number;
  neto_pagar: number;
}

/** How the provider's failure sentences name what was sent. */
export const DOCUMENTO_NOMINA = 'el documento de nómina';

export const SOLO_ESCRITORIO_NOMINA =
  'La nómina electrónica solo se envía a la DIAN desde la app de escritorio. Los comprobantes siguen pendientes.';
export const MENSAJE_MOCK_NOMINA =
  'Factus está activado pero le faltan credenciales (Ajustes → Facturación electrónica). El comprobante no se envió y quedó pendiente.';
export const NOMINA_EN_DUDA =
  'El envío anterior de este comprobante no tuvo respuesta: puede que el proveedor ya lo tenga. No se envió de nuevo, para no duplicarlo; revisalo en el portal del proveedor y reenvialo solo si no está.';
export const PERIODO_NO_ENCONTRADO = 'Período de nómina no encontrado';
export const FECHAS_NO_VALIDAS = 'Revisá las fechas: el inicio debe ser anterior o igual al fin.';
export const DIAS_NO_VALIDOS = 'Los días trabajados deben ser un número mayor o igual a cero.';

const FECHA = /^\d{4}-\d{2}-\d{2}$/;

/** The company's periods, newest start first, at most 24, with how their lines stand. */
export async function listarPeriodosNomina(h: DbHandle, empresaId: number): Promise<PeriodoNomina[]> {
  return h.select<PeriodoNomina>(
    `SELECT p.id, p.tipo, p.fecha_inicio, p.fecha_fin, p.fecha_pago, p.estado,
            p.total_devengado, p.total_deduccion, p.total_neto,
            (SELECT COUNT(*) FROM nomina_item i WHERE i.periodo_id = p.id) AS lineas,
            (SELECT COUNT(*) FROM nomina_item i WHERE i.periodo_id = p.id AND i.estado_dian = 'aceptada') AS aceptadas,
            (SELECT COUNT(*) FROM nomina_item i WHERE i.periodo_id = p.id AND i.estado_dian = 'rechazada') AS rechazadas,
            (SELECT i.error_dian FROM nomina_item i
              WHERE i.periodo_id = p.id AND i.estado_dian <> 'aceptada' AND i.error_dian IS NOT NULL
              ORDER BY i.id DESC LIMIT 1) AS ultimo_error
       FROM nomina_periodo p
      WHERE p.empresa_id = $1
      ORDER BY p.fecha_inicio DESC, p.id DESC
      LIMIT 24`,
    [empresaId],
  );
}

async function empleadosActivos(h: DbHandle, empresaId: number): Promise<Empleado[]> {
  return h.select<Empleado>(
    `SELECT id, tipo_documento, numero_documento, nombres, apellidos, tipo_contrato, cargo, salario_base,
            salario_integral, auxilio_transporte, activo
       FROM empleado WHERE empresa_id = $1 AND activo = 1
      ORDER BY apellidos, nombres`,
    [empresaId],
  );
}

/** The sums a run shows before it is stored and stores with its period. */
export function totalesLiquidacion(resultados: readonly LiquidacionEmpleado[]) {
  return resultados.reduce(
    (t, l) => ({
      devengado: t.devengado + l.resultado.total_devengado,
      deducciones: t.deducciones + l.resultado.total_deducciones,
      neto: t.neto + l.resultado.neto_pagar,
    }),
    { devengado: 0, deducciones: 0, neto: 0 },
  );
}

/**
 * Runs the period for the company's active employees and stores it with one line each, all in
 * one transaction. Returns the period id and the number of lines; null when there is nobody to pay.
 * The days drive the arithmetic (up to 30); each line keeps them as typed.
 */
export async function crearPeriodoNomina(
  ctx: Contexto,
  nuevo: NuevoPeriodo,
): Promise<{ periodoId: number; lineas: number } | null> {
  return comando(ctx, 'nomina', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (!FECHA.test(nuevo.fecha_inicio) || !FECHA.test(nuevo.fecha_fin) || nuevo.fecha_inicio > nuevo.fecha_fin) {
      throw new Error(FECHAS_NO_VALIDAS);
    }
    if (!Number.isFinite(nuevo.dias_trabajados) || nuevo.dias_trabajados < 0) throw new Error(DIAS_NO_VALIDOS);
    const activos = await empleadosActivos(tx, empresaId);
    if (activos.length === 0) return null;

    // One period per date range in the whole database: say which company holds it.
    const [existente] = await tx.select<{ empresa_id: number }>(
      'SELECT empresa_id FROM nomina_periodo WHERE fecha_inicio = $1 AND fecha_fin = $2',
      [nuevo.fecha_inicio, nuevo.fecha_fin],
    );
    if (existente) {
      throw new Error(
        Number(existente.empresa_id) === empresaId
          ? `Ya existe un período de nómina del ${nuevo.fecha_inicio} al ${nuevo.fecha_fin}.`
          : `Otra empresa ya tiene un período de nómina del ${nuevo.fecha_inicio} al ${nuevo.fecha_fin}. ` +
              'Las fechas de un período no se pueden repetir entre empresas: elegí otras fechas.',
      );
    }

    const resultados = liquidarEmpleados(activos, nuevo.dias_trabajados);
    const totales = totalesLiquidacion(resultados);
    const { lastInsertId } = await tx.execute(
      `INSERT INTO nomina_periodo (tipo, fecha_inicio, fecha_fin, fecha_pago, total_devengado, total_deduccion,
                                   total_neto, empresa_id)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [
        nuevo.tipo,
        nuevo.fecha_inicio,
        nuevo.fecha_fin,
        nuevo.fecha_pago,
        totales.devengado,
        totales.deducciones,
        totales.neto,
        empresaId,
      ],
    );
    const periodoId = Number(lastInsertId);
    for (const { empleado_id, resultado } of resultados) {
      const d = resultado.desglose;
      await tx.execute(
        `INSERT INTO nomina_item (periodo_id, empleado_id, dias_trabajados, salario, horas_extra, recargos,
                                  bonificaciones, comisiones, auxilio_transporte, total_devengado, salud, pension, fsp,
                                  retefuente, otras_deducciones, total_deducciones, neto_pagar)
         VALUES ($1, $2, $3, $4, 0, 0, 0, 0, $5, $6, $7, $8, $9, $10, $11, $12, $13)`,
        [
          periodoId,
          empleado_id,
          nuevo.dias_trabajados,
          d.salario_proporcional,
          d.aux_transporte_aplicado,
          resultado.total_devengado,
          d.salud,
          d.pension,
          d.fsp,
          d.retefuente,
          d.otras_deducciones,
          resultado.total_deducciones,
          resultado.neto_pagar,
        ],
      );
    }
    return { periodoId, lineas: resultados.length };
  });
}

interface LineaPorEnviar {
  id: number;
  total_devengado: number;
  total_deducciones: number;
  neto_pagar: number;
  salud: number;
  pension: number;
  fsp: number;
  retefuente: number;
  tipo_documento: string;
  numero_documento: string;
  nombres: string;
  apellidos: string;
  tipo_contrato: string;
  salario_base: number;
  cuenta_bancaria: string | null;
  banco: string | null;
}

export function construirNominaPayload(
  periodo: Pick<PeriodoNomina, 'fecha_inicio' | 'fecha_fin' | 'fecha_pago'>,
  l: LineaPorEnviar,
): NominaPayload {
  return {
    periodo_inicio: periodo.fecha_inicio,
    periodo_fin: periodo.fecha_fin,
    fecha_pago: periodo.fecha_pago,
    empleado: {
      tipo_documento: l.tipo_documento,
      numero_documento: l.numero_documento,
      nombres: l.nombres,
      apellidos: l.apellidos,
      tipo_contrato: l.tipo_contrato,
      salario: Number(l.salario_base),
      cuenta_bancaria: l.cuenta_bancaria ?? null,
      banco: l.banco ?? null,
    },
    devengados: { total: Number(l.total_devengado) },
    deducciones: {
      salud: Number(l.salud),
      pension: Number(l.pension),
      fsp: Number(l.fsp),
      retefuente: Number(l.retefuente),
    },
    total_devengado: Number(l.total_devengado),
    total_deducciones: Number(l.total_deducciones),
    neto_pagar: Number(l.neto_pagar),
  };
}

function cuneDe(respuesta: FactusResponse): string | null {
  const data = respuesta.data as { payroll?: { cune?: unknown } } | null | undefined;
  const cune = data && typeof data === 'object' ? data.payroll?.cune : undefined;
  return typeof cune === 'string' ? cune : null;
}

const mensajeDe = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/**
 * Sends the period's lines that are not accepted yet (pending, or rejected before), one after the
 * other, storing each answer before the next call. "ERROR" rejects a line with the provider's
 * message; any other status accepts it, except the native simulation while e-invoicing is on,
 * which leaves it pending. A failed call stops the run: that line keeps the error text and stays
 * pending with the rest, and the error reaches the caller. The period closes only once every line
 * is accepted.
 *
 * Each line is claimed as every document is (see `emision.ts`): one another window is sending is
 * left to it. A line whose earlier attempt may have reached the provider is not sent again: the
 * provider has no way to tell a copy of a payroll document, so it is listed in `enDuda` and sent
 * only when the user, having checked, passes its id in `reenviar`.
 */
export async function enviarPeriodoDian(
  ctx: Contexto,
  periodoId: number,
  invocar: Invocar | null,
  opciones: { reenviar?: readonly number[] } = {},
): Promise<ResultadoEnvio> {
  exigirEscritura(ctx, 'nomina');
  const empresaId = exigirEmpresa(ctx);
  const h = await ctx.datos.db();
  const [periodo] = await h.select<PeriodoNomina>(
    'SELECT id, fecha_inicio, fecha_fin, fecha_pago, estado FROM nomina_periodo WHERE id = $1 AND empresa_id = $2',
    [periodoId, empresaId],
  );
  if (!periodo) throw new Error(PERIODO_NO_ENCONTRADO);
  const config = await cargarFactusConfig(h);
  const lineas = await h.select<LineaPorEnviar>(
    `SELECT i.id, i.empleado_id, i.total_devengado, i.total_deducciones, i.neto_pagar, i.salud, i.pension, i.fsp,
            i.retefuente, e.tipo_documento, e.numero_documento, e.nombres, e.apellidos, e.tipo_contrato,
            e.salario_base, e.cuenta_bancaria, e.banco
       FROM nomina_item i JOIN empleado e ON e.id = i.empleado_id
      WHERE i.periodo_id = $1 AND i.estado_dian IN ('pendiente', 'rechazada')
      ORDER BY i.id`,
    [periodoId],
  );

  const r: ResultadoEnvio = { aceptadas: 0, rechazadas: 0, cerrado: false, enCurso: 0, enDuda: [] };
  for (const linea of lineas) {
    const doc = { tipo: 'nomina', id: Number(linea.id) } as const;
    const reclamo = await reclamarEmision(h, doc, invocar, { forzado: opciones.reenviar?.includes(Number(linea.id)) });
    if (!reclamo) {
      // Another window holds it, or answered it a moment ago.
      if (await emisionEnCurso(h, doc)) r.enCurso += 1;
      continue;
    }
    if (await reclamo.dudoso()) {
      await cerrarReclamo(h, reclamo, 'en_duda', false, null);
      await h.execute('UPDATE nomina_item SET error_dian = $1 WHERE id = $2', [NOMINA_EN_DUDA, linea.id]);
      r.enDuda.push({ id: Number(linea.id), empleado: `${linea.nombres} ${linea.apellidos}` });
      continue;
    }
    let respuesta: FactusResponse;
    try {
      if (!invocar) throw new Error(SOLO_ESCRITORIO_NOMINA);
      respuesta = (await invocar('factus_emitir_nomina', {
        config,
        payload: construirNominaPayload(periodo, linea),
      })) as FactusResponse;
      if (!respuesta || typeof respuesta.status !== 'string') throw new Error('Respuesta de Factus no válida');
      if (respuesta.status === ESTADO_MOCK && config.enabled) throw new Error(MENSAJE_MOCK_NOMINA);
    } catch (error) {
      const msg = mensajeDe(error);
      await cerrarReclamo(h, reclamo, 'fallida', envioIncierto(msg), msg).catch(() => undefined);
      await h.execute("UPDATE nomina_item SET estado_dian = 'pendiente', error_dian = $1 WHERE id = $2", [msg, linea.id]);
      throw new Error(msg);
    }
    const aceptada = respuesta.status !== 'ERROR';
    await h.execute('UPDATE nomina_item SET estado_dian = $1, cune = $2, error_dian = $3 WHERE id = $4', [
      aceptada ? 'aceptada' : 'rechazada',
      aceptada ? cuneDe(respuesta) : null,
      aceptada ? null : respuesta.message || 'Rechazado por la DIAN',
      linea.id,
    ]);
    await cerrarReclamo(
      h,
      reclamo,
      !aceptada ? 'rechazada' : respuesta.status === ESTADO_MOCK ? 'local' : 'aceptada',
      false,
      aceptada ? null : respuesta.message,
    );
    if (aceptada) r.aceptadas += 1;
    else r.rechazadas += 1;
  }

  const { rowsAffected } = await h.execute(
    `UPDATE nomina_periodo SET estado = 'cerrado', updated_at = datetime('now')
      WHERE id = $1 AND estado = 'abierto'
        AND NOT EXISTS (SELECT 1 FROM nomina_item WHERE periodo_id = $1 AND estado_dian NOT IN ('aceptada', 'no_aplica'))`,
    [periodoId],
  );
  const [{ estado }] = await h.select<{ estado: string }>('SELECT estado FROM nomina_periodo WHERE id = $1', [periodoId]);
  return { ...r, cerrado: rowsAffected > 0 || estado === 'cerrado' };
}

export const consultarPeriodos = (ctx: Contexto) =>
  consulta(ctx, 'nomina', (h) => listarPeriodosNomina(h, exigirEmpresa(ctx)));
