// Audit entries written outside any command (sign-in, page-level actions), on the shared handle and
// for the signed-in user. Commands write theirs with the domain's `auditLog` on their transaction.
import { auditLog as auditLogEn, listarAudit as listarAuditEn, type EntradaAudit } from '../domain/identidad/audit';
import { useAuth } from './auth-store';
import { db } from './db';

export type { EntradaAudit };

export async function auditLog(
  accion: string,
  entidad?: string | null,
  entidadId?: number | null,
  datos?: Record<string, unknown> | null,
): Promise<void> {
  try {
    await auditLogEn(await db(), useAuth.getState().usuario?.id ?? null, accion, entidad, entidadId, datos);
  } catch {
    // A lost audit entry must not fail the action that wrote it.
  }
}

export async function listarAudit(limite = 100): Promise<EntradaAudit[]> {
  return listarAuditEn(await db(), limite);
}
