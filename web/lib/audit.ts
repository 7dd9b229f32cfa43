// Append-only trail of sensitive actions. Writing an entry must never disturb
// the action that caused it, so the writer swallows every error.
import { useAuth } from './auth-store';
import { db } from './db';

export interface EntradaAudit {
  id: number;
  accion: string;
  entidad: string | null;
  entidad_id: number | null;
  created_at: string;
  /** Name of the user who acted; null without a user or when it no longer exists. */
  usuario: string | null;
}

export async function auditLog(
  accion: string,
  entidad?: string | null,
  entidadId?: number | null,
  datos?: Record<string, unknown> | null,
): Promise<void> {
  try {
    const usuarioId = useAuth.getState().usuario?.id ?? null;
    const datosJson = datos == null ? null : JSON.stringify(datos);
    const handle = await db();
    await handle.execute(
      'INSERT INTO audit_log (usuario_id, accion, entidad, entidad_id, datos_json) VALUES ($1, $2, $3, $4, $5)',
      [usuarioId, accion, entidad ?? null, entidadId ?? null, datosJson],
    );
  } catch {
    // A lost audit entry must not fail the action that wrote it.
  }
}

export async function listarAudit(limite = 100): Promise<EntradaAudit[]> {
  const handle = await db();
  return handle.select<EntradaAudit>(
    `SELECT a.id, a.accion, a.entidad, a.entidad_id, a.created_at, u.nombre AS usuario
       FROM audit_log a LEFT JOIN usuario u ON u.id = a.usuario_id
      ORDER BY a.id DESC
      LIMIT $1`,
    [limite],
  );
}
