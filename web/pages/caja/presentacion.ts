// How the cash page shows methods, stored times, shift durations and typed pesos.
import { Banknote, CreditCard, Landmark, Smartphone, Wallet, type LucideIcon } from 'lucide-react';

export interface MedioCaja {
  label: string;
  color: string;
  icon: LucideIcon;
}

export const MEDIOS_CAJA: Readonly<Record<string, MedioCaja>> = {
  efectivo: { label: 'Efectivo', color: '#10b981', icon: Banknote },
  tarjeta: { label: 'Tarjeta', color: '#0ea5e9', icon: CreditCard },
  transferencia: { label: 'Transferencia', color: '#8b5cf6', icon: Landmark },
  nequi: { label: 'Nequi', color: '#f43f5e', icon: Smartphone },
  daviplata: { label: 'Daviplata', color: '#f59e0b', icon: Smartphone },
  otros: { label: 'Otros', color: '#f97316', icon: Wallet },
};

export function medioCaja(metodo: string): MedioCaja {
  return MEDIOS_CAJA[metodo] ?? MEDIOS_CAJA.otros;
}

const GUARDADO_UTC = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})(?::(\d{2}))?$/;

/** A stored UTC text ("YYYY-MM-DD HH:MM:SS") as an instant; other texts as the platform reads them. */
export function leerFechaGuardada(texto: string): Date {
  const m = GUARDADO_UTC.exec(texto.trim());
  if (m) {
    const [, y, mo, d, h, mi, s = '0'] = m;
    return new Date(Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s)));
  }
  return new Date(texto);
}

/** Local date (dd/mm/yyyy) and 12-hour time ("10:05 A M") of a stored UTC text. */
export function formatoFechaHora(texto: string): { fecha: string; hora: string } {
  const fecha = leerFechaGuardada(texto);
  if (Number.isNaN(fecha.getTime())) return { fecha: texto, hora: '' };
  return {
    fecha: fecha.toLocaleDateString('es-CO', { day: '2-digit', month: '2-digit', year: 'numeric' }),
    hora: fecha
      .toLocaleTimeString('es-CO', { hour: 'numeric', minute: '2-digit', hour12: true })
      .toUpperCase()
      .replace(/\./g, ''),
  };
}

/** "02h 05m" from the opening to `ahora` (milliseconds); "—" when the opening is no date. */
export function duracionJornada(apertura: string, ahora: number): string {
  const inicio = leerFechaGuardada(apertura).getTime();
  if (Number.isNaN(inicio)) return '—';
  const minutos = Math.max(0, Math.round((ahora - inicio) / 60_000));
  const horas = Math.floor(minutos / 60);
  return `${String(horas).padStart(2, '0')}h ${String(minutos % 60).padStart(2, '0')}m`;
}

/** Whole pesos from whatever was typed: every non-digit dropped; nothing left is 0. */
export function pesosDeTexto(texto: string): number {
  const digitos = texto.replace(/\D/g, '');
  return digitos === '' ? 0 : Number(digitos);
}
