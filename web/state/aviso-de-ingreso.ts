// What a change of the data told the person who made it, when that change also ended their
// session: the sign-out that follows takes every toast away and the screen that held the result
// goes with the session, so the login screen shows it instead, once. Kept in memory only, never in
// storage: the notices quote the integrations' addresses, and a reload is a new start.
import { create } from 'zustand';

export interface AvisoDeIngreso {
  /** What was done ("Backup restaurado", "Bajada incompleta"). */
  titulo: string;
  /** How much ("3 tablas · 40 filas restauradas"). */
  resumen: string;
  /** Why the person must sign in again. */
  motivo: string;
  /** What the change kept or could not do, in the order it said it. */
  avisos: readonly string[];
}

export const useAvisoDeIngreso = create<{ aviso: AvisoDeIngreso | null }>()(() => ({ aviso: null }));

/** Leaves the notice for the login screen; set it before the sign-out, so nothing else shows first. */
export function dejarAvisoDeIngreso(aviso: AvisoDeIngreso): void {
  useAvisoDeIngreso.setState({ aviso });
}

/** The notice was read (closed) or somebody signed in: it is not shown again. */
export function descartarAvisoDeIngreso(): void {
  if (useAvisoDeIngreso.getState().aviso !== null) useAvisoDeIngreso.setState({ aviso: null });
}
