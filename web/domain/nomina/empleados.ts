// The company's employees as payroll needs them: the list and the registration of a new one.
import type { DbHandle } from '../../lib/db/types';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { hoy } from '../tiempo';
import { textoONulo } from '../valores';

export const TIPOS_DOCUMENTO_EMPLEADO = ['CC', 'CE', 'TI', 'PAS', 'PEP'] as const;
export type TipoDocumentoEmpleado = (typeof TIPOS_DOCUMENTO_EMPLEADO)[number];

export const TIPOS_CONTRATO = ['indefinido', 'fijo', 'obra_labor', 'aprendizaje', 'prestacion_servicios'] as const;
export type TipoContrato = (typeof TIPOS_CONTRATO)[number];

export interface Empleado {
  id: number;
  tipo_documento: TipoDocumentoEmpleado;
  numero_documento: string;
  nombres: string;
  apellidos: string;
  tipo_contrato: TipoContrato;
  cargo: string | null;
  salario_base: number;
  salario_integral: number;
  auxilio_transporte: number;
  activo: number;
}

export interface NuevoEmpleado {
  tipo_documento: TipoDocumentoEmpleado;
  numero_documento: string;
  nombres: string;
  apellidos: string;
  tipo_contrato: TipoContrato;
  cargo: string;
  salario_base: number;
  salario_integral: boolean;
  auxilio_transporte: number;
}

export const FALTAN_DATOS_EMPLEADO = 'Faltan nombres, apellidos o número de documento.';
export const VALOR_NO_VALIDO = 'El salario y el auxilio deben ser números mayores o iguales a cero.';

/** The company's employees, inactive ones included, by surnames and then names. */
export async function listarEmpleados(h: DbHandle, empresaId: number): Promise<Empleado[]> {
  return h.select<Empleado>(
    `SELECT id, tipo_documento, numero_documento, nombres, apellidos, tipo_contrato, cargo, salario_base,
            salario_integral, auxilio_transporte, activo
       FROM empleado WHERE empresa_id = $1
      ORDER BY apellidos, nombres`,
    [empresaId],
  );
}

/** Registers an employee of the active company, joining today (UTC date). */
export async function guardarEmpleado(ctx: Contexto, nuevo: NuevoEmpleado): Promise<number> {
  return comando(ctx, 'nomina', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const numero = nuevo.numero_documento.trim();
    const nombres = nuevo.nombres.trim();
    const apellidos = nuevo.apellidos.trim();
    if (numero === '' || nombres === '' || apellidos === '') throw new Error(FALTAN_DATOS_EMPLEADO);
    const montos = [nuevo.salario_base, nuevo.auxilio_transporte];
    if (montos.some((m) => !Number.isFinite(m) || m < 0)) throw new Error(VALOR_NO_VALIDO);
    // The document is unique across the whole database, not per company; say so in words rather
    // than with the database's constraint text.
    const [repetido] = await tx.select<{ id: number }>(
      'SELECT id FROM empleado WHERE tipo_documento = $1 AND numero_documento = $2',
      [nuevo.tipo_documento, numero],
    );
    if (repetido) throw new Error(`Ya hay un empleado registrado con el documento ${nuevo.tipo_documento} ${numero}.`);
    const { lastInsertId } = await tx.execute(
      `INSERT INTO empleado (tipo_documento, numero_documento, nombres, apellidos, tipo_contrato, cargo, salario_base,
                             salario_integral, auxilio_transporte, fecha_ingreso, empresa_id)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $11, $10)`,
      [
        nuevo.tipo_documento,
        numero,
        nombres,
        apellidos,
        nuevo.tipo_contrato,
        textoONulo(nuevo.cargo),
        nuevo.salario_base,
        nuevo.salario_integral ? 1 : 0,
        nuevo.auxilio_transporte,
        empresaId,
        hoy(),
      ],
    );
    return Number(lastInsertId);
  });
}

export const consultarEmpleados = (ctx: Contexto) =>
  consulta(ctx, 'nomina', (h) => listarEmpleados(h, exigirEmpresa(ctx)));
