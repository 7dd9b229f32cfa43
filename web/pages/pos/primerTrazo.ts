/** The catalogue's grid: cards at least 9.5rem wide, 0.75rem apart, four wide for three high. */
const ANCHO_MINIMO_REM = 9.5;
const SEPARACION_REM = 0.75;

/**
 * How many product cards can be on show at once in a catalogue column `anchoPx` wide with `altoPx`
 * of the window below its start: the columns the grid makes at that width times the rows that fit,
 * plus one row more (a row cut by the window's edge, the category titles between them). The first paint of
 * the point of sale draws only these; the rest follow on the next idle moment, before the cashier
 * can scroll to them.
 */
export function tarjetasALaVista(anchoPx: number, altoPx: number, remPx = 16): number {
  const separacion = SEPARACION_REM * remPx;
  const columnas = Math.max(1, Math.floor((Math.max(0, anchoPx) + separacion) / (ANCHO_MINIMO_REM * remPx + separacion)));
  const anchoTarjeta = Math.max(ANCHO_MINIMO_REM * remPx, (anchoPx - separacion * (columnas - 1)) / columnas);
  const altoFila = (anchoTarjeta * 3) / 4 + separacion;
  // The categories' titles push cards down: leaving them out only counts more cards than can be
  // seen, never fewer.
  const filas = Math.ceil(Math.max(0, altoPx) / altoFila) + 1;
  return columnas * filas;
}
