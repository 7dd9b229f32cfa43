// What an edit writes: only what the person changed in it. An edit screen hands its command the
// values it opened with beside the ones it saves. A value that is the same in both was not
// touched, whatever the row holds by now (another device's change the cloud sync brought, another
// screen's), and the command leaves it as it is stored; with nothing changed it writes nothing.
import type { DbValue } from '../lib/db/types';
import type { Marca } from './marcas';

/** An edit as a screen hands it over: the values it opened with, and the values it saves. */
export interface Edicion<T> {
  antes: T;
  ahora: T;
}

/**
 * A row's editable columns, each as the command stores it. The command builds it with its own list
 * of columns: the names go into the statement, so they never come from what a screen passed.
 */
export type Columnas = Readonly<Record<string, DbValue>>;

const igual = (a: DbValue, b: DbValue) => (a ?? null) === (b ?? null);

/**
 * The columns the person changed, with the values to store: those of `ahora` that differ from
 * `antes`. Both come as the command stores them (texts trimmed, blanks as null, switches as 1 or
 * 0), so a blank typed and taken away again is no change.
 */
export function columnasCambiadas<C extends Columnas>(edicion: Edicion<C>): Partial<C> {
  const cambios: Partial<C> = {};
  for (const columna of Object.keys(edicion.ahora) as (keyof C)[]) {
    if (!igual(edicion.antes[columna], edicion.ahora[columna])) cambios[columna] = edicion.ahora[columna];
  }
  return cambios;
}

/**
 * The SET items of the changed columns ("nombre = $2, precio_venta = $3"), each value bound
 * through `marca`. The column names are the command's own, never outside input.
 */
export function asignaciones(cambios: Columnas, marca: Marca): string {
  return Object.entries(cambios)
    .map(([columna, valor]) => `${columna} = ${marca(valor)}`)
    .join(', ');
}
