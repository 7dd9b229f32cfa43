// Append-only trail of sensitive actions. The writer takes the handle of the work it records, so a
// command's audit entry commits or rolls back with the rows it describes.
import type { DbHandle } from '../../lib/db/types';

export interface EntradaAudit {
  id: number;
  accion: string;
  entidad: string | null;
  entidad_id: number | null;
  created_at: string;
  /** Name of the user who acted; null without a user or when it no longer exists. */
  usuario: string | null;
}

/**
 * Appends an entry for `usuarioId`. Outside a transaction a failure is swallowed: a lost entry must
 * not fail the action that wrote it. Inside one, the failed statement dooms the transaction anyway
 * (the data layer refuses to commit after a failed statement), so the action and its entry stay
 * together, never one without the other.
 */
export async function auditLog(
  h: DbHandle,
  usuarioId: number | null,
  accion: string,
  entidad?: string | null,
  entidadId?: number | null,
  datos?: Record<string, unknown> | null,
): Promise<void> {
  try {
    const datosJson = datos == null ? null : JSON.stringify(datos);
    await h.execute(
      'INSERT INTO audit_log (usuario_id, accion, entidad, entidad_id, datos_json) VALUES ($1, $2, $3, $4, $5)',
      [usuarioId, accion, entidad ?? null, entidadId ?? null, datosJson],
    );
  } catch {
    // See above: never the caller's failure.
  }
}

export async function listarAudit(h: DbHandle, limite = 100): Promise<EntradaAudit[]> {
  return h.select<EntradaAudit>(
    `SELECT a.id, a.accion, a.entidad, a.entidad_id, a.created_at, u.nombre AS usuario
       FROM audit_log a LEFT JOIN usuario u ON u.id = a.usuario_id
      ORDER BY a.id DESC
      LIMIT $1`,
    [limite],
  );
}
