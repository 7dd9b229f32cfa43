/**
 * A quantity as typed, with a decimal point or a decimal comma ("2,5" is 2.5); anything that is
 * no number reads as 0.
 */
export function leerCantidad(texto: string): number {
  const n = Number(texto.trim().replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}
