// How a failure reads to the user. The database engines refuse a repeated unique value with their
// own English text ("UNIQUE constraint failed: usuario.email"); the user is told instead what
// already exists, in Spanish.

/**
 * What a clash on each unique key means, by "table.column" as the engine names it. A key over
 * several columns is named by all of them in the index's order ("cliente.empresa_id,
 * cliente.tipo_documento, cliente.numero_documento"), so such a key is listed here by its
 * distinctive column only: the company column is shared by many keys and says nothing.
 */
const DUPLICADOS: Readonly<Record<string, string>> = {
  'usuario.email': 'Ya existe un usuario con ese correo',
  'empresa.nit': 'Ya existe una empresa con ese NIT',
  'empresa.cloud_id': 'Esa empresa de la nube ya está vinculada a otra empresa local',
  'usuario_empresa.usuario_id': 'Ese usuario ya tiene un rol en esa empresa',
  'cliente.numero_documento': 'Ya existe un cliente con ese documento',
  'proveedor.numero_documento': 'Ya existe un proveedor con ese documento',
  'empleado.numero_documento': 'Ya existe un empleado con ese documento',
  'producto.codigo': 'Ya existe un producto con ese código',
  'presupuesto.categoria': 'Ya existe un presupuesto para esa categoría',
  'receta_item.insumo_id': 'Ese insumo ya está en la receta',
  'producto_modificador_grupo.grupo_id': 'Ese grupo de modificadores ya está asignado a ese producto',
  'nomina_periodo.fecha_inicio': 'Ya existe un período de nómina con esas fechas',
  'factura.numero': 'Ya existe una factura con ese número',
  'nota_fiscal.numero': 'Ya existe una nota con ese número',
  'impuesto.codigo_dian': 'Ya existe ese impuesto con esa tarifa',
  'pago_entrante.transaccion_id': 'Ese pago ya está registrado',
  'gasto.sync_uid': 'Ese gasto ya está registrado',
};

const DUPLICADO_GENERICO = 'Ya existe un registro con esos datos';

function texto(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** Whether a failure is the refusal of a repeated unique value. */
export function esDuplicado(error: unknown): boolean {
  return /UNIQUE constraint failed/i.test(texto(error));
}

/** The "table.column" names of a unique clash, in the engine's order; empty for any other failure. */
function columnasDuplicadas(error: unknown): string[] {
  const m = /UNIQUE constraint failed:\s*([^\n]+)/i.exec(texto(error));
  if (!m) return [];
  return m[1]
    .split(',')
    .map((c) => /^\s*(\w+\.\w+)/.exec(c)?.[1] ?? '')
    .filter((c) => c !== '');
}

/** The sentence a unique clash is shown with, or null when the failure is no such clash. */
export function mensajeDuplicado(error: unknown): string | null {
  if (!esDuplicado(error)) return null;
  const columnas = columnasDuplicadas(error);
  for (const columna of columnas) {
    const mensaje = DUPLICADOS[columna];
    if (mensaje) return mensaje;
  }
  return DUPLICADO_GENERICO;
}

/** The text to show for any failure: a unique clash in Spanish, anything else as it came. */
export function mensajeDeError(error: unknown): string {
  return mensajeDuplicado(error) ?? texto(error);
}
