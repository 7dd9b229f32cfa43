// Statements written in parts: each part binds its values through the statement's `marca`, which
// gives the placeholder of each value in turn, so parts from different modules join into one
// statement (a guard inside the number's reservation, a sale's exits) without counting for each other.
import type { DbValue } from '../lib/db/types';

/** Binds a value in the statement being written and gives its placeholder (`$1`, `$2`, ...). */
export type Marca = (valor: DbValue) => string;

/** A part of a statement: SQL that binds its own values with `marca`. */
export type ParteSql = (marca: Marca) => string;

/** The values of a statement being written, and the `marca` that binds the next one. */
export function valoresDeSentencia(): { valores: DbValue[]; marca: Marca } {
  const valores: DbValue[] = [];
  return {
    valores,
    marca: (valor) => {
      valores.push(valor);
      return `$${valores.length}`;
    },
  };
}
