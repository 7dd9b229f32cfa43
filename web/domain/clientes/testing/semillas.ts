// Rows that tests of customers, receivables and payables seed directly, as the sales screens and
// the other writers of invoices and expenses leave them.
import type { DbHandle } from '../../../lib/db/types';
import { textoInstante } from '../../tiempo';

let consecutivo = 0;

export interface FacturaSemilla {
  empresaId: number;
  clienteId?: number | null;
  total: number;
  fecha?: string;
  fechaVencimiento?: string | null;
  formaPago?: 'contado' | 'credito';
  estado?: 'borrador' | 'pendiente' | 'aceptada' | 'rechazada' | 'anulada';
  numero?: string;
}

export async function sembrarFactura(h: DbHandle, f: FacturaSemilla): Promise<number> {
  consecutivo += 1;
  const { lastInsertId } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, fecha_vencimiento, cliente_id, forma_pago, medio_pago,
                          subtotal, total, estado_dian, empresa_id)
     VALUES ($1, 'FE', $2, COALESCE($3, datetime('now')), $4, $5, $6, $7, $8, $8, $9, $10)`,
    [
      f.numero ?? `FE${consecutivo}`,
      consecutivo,
      f.fecha ?? null,
      f.fechaVencimiento ?? null,
      f.clienteId ?? null,
      f.formaPago ?? 'credito',
      f.formaPago === 'contado' ? 'efectivo' : 'credito',
      f.total,
      f.estado ?? 'aceptada',
      f.empresaId,
    ],
  );
  return Number(lastInsertId);
}

export async function sembrarPago(h: DbHandle, facturaId: number, monto: number): Promise<void> {
  await h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', $2)", [facturaId, monto]);
}

export async function sembrarCliente(
  h: DbHandle,
  empresaId: number,
  c: { nombre: string; documento?: string; telefono?: string | null; email?: string | null; createdAt?: string },
): Promise<number> {
  const { lastInsertId } = await h.execute(
    `INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre, telefono, email, created_at)
     VALUES ($1, 'CC', $2, $3, $4, $5, COALESCE($6, CURRENT_TIMESTAMP))`,
    [empresaId, c.documento ?? `DOC-${c.nombre}`, c.nombre, c.telefono ?? null, c.email ?? null, c.createdAt ?? null],
  );
  return Number(lastInsertId);
}

/** A stored UTC text ("YYYY-MM-DD HH:MM:SS") of an instant. */
export function textoUtc(fecha: Date): string {
  return textoInstante(fecha);
}
