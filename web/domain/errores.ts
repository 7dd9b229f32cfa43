// How a failure reads to the user. The database engines refuse a repeated unique value with their
// own English text ("UNIQUE constraint failed: usuario.email"); the user is told instead what
// already exists, in Spanish.

/** What a clash on each unique column means, by "table.column" as the engine names it. */
const DUPLICADOS: Readonly<Record<string, string>> = {
  'usuario.email': 'Ya existe un usuario con ese correo',
  'empresa.nit': 'Ya existe una empresa con ese NIT',
  'empresa.cloud_id': 'Esa empresa de la nube ya está vinculada a otra empresa local',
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
