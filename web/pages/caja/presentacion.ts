// How the cash page shows methods, stored times, shift durations and typed pesos.
import { Banknote, CreditCard, FileCheck, HandCoins, Landmark, Smartphone, Wallet, type LucideIcon } from 'lucide-react';
import { leerInstante } from '../../domain/tiempo';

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
  cheque: { label: 'Cheque', color: '#64748b', icon: FileCheck },
  // A sale on credit: no money yet, its instalments come under their own methods.
  credito: { label: 'Crédito', color: '#a16207', icon: HandCoins },
  otros: { label: 'Otros', color: '#f97316', icon: Wallet },
};

export function medioCaja(metodo: string): MedioCaja {
  return MEDIOS_CAJA[metodo] ?? MEDIOS_CAJA.otros;
}

/** "02h 05m" from the opening to `ahora` (milliseconds); "—" when the opening is no date. */
export function duracionJornada(apertura: string, ahora: number): string {
  const inicio = leerInstante(apertura);
  if (!inicio) return '—';
  const minutos = Math.max(0, Math.round((ahora - inicio.getTime()) / 60_000));
  const horas = Math.floor(minutos / 60);
  return `${String(horas).padStart(2, '0')}h ${String(minutos % 60).padStart(2, '0')}m`;
}

/** Whole pesos from whatever was typed: every non-digit dropped; nothing left is 0. */
export function pesosDeTexto(texto: string): number {
  const digitos = texto.replace(/\D/g, '');
  return digitos === '' ? 0 : Number(digitos);
}
