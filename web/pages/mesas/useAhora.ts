import { useEffect, useState } from 'react';
import { formatHora, leerInstante, ZONA_TIENDA } from '../../domain/tiempo';

/** The current time in milliseconds, refreshed every `cada` ms while the component is shown. */
export function useAhora(cada = 1000): number {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setAhora(Date.now()), cada);
    return () => window.clearInterval(id);
  }, [cada]);
  return ahora;
}

const diaYHora = new Intl.DateTimeFormat('es-CO', { day: 'numeric', month: 'long', hour: 'numeric', minute: '2-digit', timeZone: ZONA_TIENDA });

/** A stored time as the shop's hour and minutes; the raw text when unreadable. */
export function horaLocal(texto: string | null | undefined): string {
  if (!texto) return '';
  const d = leerInstante(texto);
  return d ? formatHora(d) : texto;
}

/** A stored time as the shop's day, month name, hour and minutes; the raw text when unreadable. */
export function fechaHoraLocal(texto: string | null | undefined): string {
  if (!texto) return '';
  const d = leerInstante(texto);
  return d ? diaYHora.format(d) : texto;
}
