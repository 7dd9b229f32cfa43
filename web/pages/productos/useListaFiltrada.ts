import { useState } from 'react';
import { totalPaginas } from '../../components/Paginador';

/**
 * A filtered list shown a page at a time: a change of filter goes back to the first page, and a
 * page past the end (rows gone meanwhile) shows the last one.
 */
export function useListaFiltrada<F extends object, T>(inicial: F, aplicar: (filtro: F) => T[], porPagina: number) {
  const [filtro, setFiltro] = useState<F>(inicial);
  const [pagina, setPagina] = useState(1);
  const filtrados = aplicar(filtro);
  const actual = Math.min(pagina, totalPaginas(filtrados.length, porPagina));
  const visibles = filtrados.slice((actual - 1) * porPagina, actual * porPagina);
  const filtrar = (cambios: Partial<F>) => {
    setFiltro((f) => ({ ...f, ...cambios }));
    setPagina(1);
  };
  return { filtro, filtrar, filtrados, actual, visibles, setPagina };
}
