import { useEffect, useState } from 'react';

/**
 * The text once it has rested for `ms`: a search that goes to the database or to a server follows
 * it, so that typing asks once per pause, not once per letter.
 */
export function useAsentado(texto: string, ms: number): string {
  const [asentado, setAsentado] = useState(texto);
  useEffect(() => {
    if (asentado === texto) return;
    const espera = setTimeout(() => setAsentado(texto), ms);
    return () => clearTimeout(espera);
  }, [texto, asentado, ms]);
  return asentado;
}
