// Names of months for labels. Days, months and their bounds come from the shop's calendar
// (`../tiempo`); these only name them, from the text alone, so no time zone can shift a label.

export const MESES_LARGOS = [
  'enero',
  'febrero',
  'marzo',
  'abril',
  'mayo',
  'junio',
  'julio',
  'agosto',
  'septiembre',
  'octubre',
  'noviembre',
  'diciembre',
] as const;

export const MESES_CORTOS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'] as const;

/** "mayo de 2025" for 2025-05, from the text alone (no time zone can shift it). */
export function etiquetaMes(mes: string): string {
  const [anio, m] = mes.split('-');
  return `${MESES_LARGOS[Number(m) - 1] ?? ''} de ${Number(anio)}`;
}

