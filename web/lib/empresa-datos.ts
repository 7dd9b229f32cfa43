// Editing a company's fiscal and contact data, and what deleting a company takes with it.
import { db } from './db';
import type { Empresa } from './empresa';

/** The largest logo file accepted, in bytes. */
export const LOGO_MAX_BYTES = 300_000;

/** The columns that the company page edits. */
export type DatosEmpresa = Pick<
  Empresa,
  | 'nit'
  | 'dv'
  | 'razon_social'
  | 'nombre_comercial'
  | 'regimen'
  | 'responsable_iva'
  | 'actividad_ciiu'
  | 'direccion'
  | 'ciudad_codigo'
  | 'departamento'
  | 'telefono'
  | 'email'
  | 'logo_base64'
>;

export async function leerEmpresaPorId(id: number): Promise<Empresa | null> {
  const handle = await db();
  const filas = await handle.select<Empresa>('SELECT * FROM empresa WHERE id = $1 LIMIT 1', [id]);
  return filas[0] ?? null;
}

/**
 * Stores the edited columns of company `id` as they stand, in one statement; the database's
 * own constraints are the only checks (a NIT of another company is refused).
 */
export async function guardarDatosEmpresa(id: number, datos: DatosEmpresa): Promise<void> {
  const handle = await db();
  await handle.execute(
    `UPDATE empresa SET nit = $1, dv = $2, razon_social = $3, nombre_comercial = $4, regimen = $5,
            responsable_iva = $6, actividad_ciiu = $7, direccion = $8, ciudad_codigo = $9, departamento = $10,
            telefono = $11, email = $12, logo_base64 = $13, updated_at = CURRENT_TIMESTAMP
      WHERE id = $14`,
    [
      datos.nit,
      datos.dv,
      datos.razon_social,
      datos.nombre_comercial,
      datos.regimen,
      datos.responsable_iva,
      datos.actividad_ciiu,
      datos.direccion,
      datos.ciudad_codigo,
      datos.departamento,
      datos.telefono,
      datos.email,
      datos.logo_base64,
      id,
    ],
  );
}

/** Whether a database error is the refusal of a repeated unique value (for companies: the NIT). */
export function esDuplicado(error: unknown): boolean {
  return mensajeDeError(error).includes('UNIQUE');
}

export function mensajeDeError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The company-scoped tables whose rows go with their company when it is deleted (their
 * reference to it cascades, and both the desktop and the browser database enforce it), each
 * with how the user knows it. The rows of every other company-scoped table stay.
 */
export const SE_BORRAN_CON_LA_EMPRESA: readonly (readonly [tabla: string, nombre: string])[] = [
  ['resolucion_dian', 'resoluciones DIAN'],
  ['cotizacion', 'cotizaciones'],
  ['factura_recurrente', 'facturas recurrentes'],
  ['presupuesto', 'presupuestos'],
  ['bodega', 'bodegas'],
  ['turno_caja', 'turnos de caja'],
  ['comprobante_caja', 'comprobantes de caja'],
  ['pago_entrante', 'pagos entrantes'],
];

/** The company-scoped tables whose rows stay, under the deleted company's id. */
export const QUEDAN_SIN_EMPRESA: readonly (readonly [tabla: string, nombre: string])[] = [
  ['cliente', 'clientes'],
  ['producto', 'productos'],
  ['factura', 'facturas'],
  ['gasto', 'gastos'],
  ['proveedor', 'proveedores'],
  ['empleado', 'empleados'],
  ['nomina_periodo', 'nóminas'],
  ['mesa', 'mesas'],
  ['orden', 'pedidos'],
];

function enumerar(nombres: readonly string[]): string {
  return nombres.length < 2 ? nombres.join('') : `${nombres.slice(0, -1).join(', ')} y ${nombres[nombres.length - 1]}`;
}

/** The text of the confirmation before a company is deleted: what goes and what stays. */
export const AVISO_BORRAR_EMPRESA =
  `Se borran esta empresa y sus ${enumerar(SE_BORRAN_CON_LA_EMPRESA.map(([, n]) => n))}. ` +
  `Sus ${enumerar(QUEDAN_SIN_EMPRESA.map(([, n]) => n))} quedan guardados en este dispositivo, ` +
  'pero ya no se ven en ninguna empresa. Para una limpieza total, usá Ajustes → Borrar datos.';
