import { useEffect, useState } from 'react';

/** The current time in milliseconds, refreshed every `cada` ms while the component is shown. */
export function useAhora(cada = 1000): number {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setAhora(Date.now()), cada);
    return () => window.clearInterval(id);
  }, [cada]);
  return ahora;
}

const horaMinutos = new Intl.DateTimeFormat('es-CO', { hour: 'numeric', minute: '2-digit' });
const diaYHora = new Intl.DateTimeFormat('es-CO', { day: 'numeric', month: 'long', hour: 'numeric', minute: '2-digit' });

function instante(texto: string): Date | null {
  const t = Date.parse(`${texto.trim().replace(' ', 'T')}Z`);
  return Number.isNaN(t) ? null : new Date(t);
}

/** A stored UTC time as local hour and minutes; the raw text when unreadable. */
export function horaLocal(texto: string | null | undefined): string {
  if (!texto) return '';
  const d = instante(texto);
  return d ? horaMinutos.format(d) : texto;
}

/** A stored UTC time as local day, month name, hour and minutes; the raw text when unreadable. */
export function fechaHoraLocal(texto: string | null | undefined): string {
  if (!texto) return '';
  const d = instante(texto);
  return d ? diaYHora.format(d) : texto;
}
