// Rows that catalogue tests seed directly, as the sales screens and other writers leave them.
import type { DbHandle } from '../../../lib/db/types';
import type { Edicion } from '../../edicion';
import type { CambiosProducto } from '../menu-admin';

let consecutivo = 0;

export interface ProductoSemilla {
  nombre: string;
  empresaId: number;
  precio?: number;
  costo?: number;
  stock?: number;
  stockMinimo?: number;
  inventariable?: number;
  activo?: number;
  categoria?: string | null;
  codigo?: string | null;
  esInsumo?: number;
  tipo?: 'producto' | 'servicio';
  unidad?: string;
}

export async function sembrarProducto(h: DbHandle, p: ProductoSemilla): Promise<number> {
  const { lastInsertId } = await h.execute(
    `INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, costo, stock, stock_minimo, inventariable, activo,
                           categoria_menu, codigo, es_insumo, unidad_medida)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)`,
    [
      p.empresaId,
      p.nombre,
      p.tipo ?? 'producto',
      p.precio ?? 0,
      p.costo ?? 0,
      p.stock ?? 0,
      p.stockMinimo ?? 0,
      p.inventariable ?? 1,
      p.activo ?? 1,
      p.categoria ?? null,
      p.codigo ?? null,
      p.esInsumo ?? 0,
      p.unidad ?? 'UND',
    ],
  );
  return Number(lastInsertId);
}

export interface VentaSemilla {
  empresaId: number;
  /** Stored as given (a UTC text of the database's form, or an ISO text). */
  fecha: string;
  estado?: 'pendiente' | 'aceptada' | 'anulada';
  lineas: { productoId: number | null; cantidad: number; subtotal: number; total: number }[];
}

/** An invoice with its lines; returns the invoice id. */
export async function sembrarVenta(h: DbHandle, v: VentaSemilla): Promise<number> {
  consecutivo += 1;
  const { lastInsertId } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, estado_dian, empresa_id) VALUES ($1, 'SETP', $2, $3, $4, $5)`,
    [`SETP${consecutivo}`, consecutivo, v.fecha, v.estado ?? 'aceptada', v.empresaId],
  );
  const facturaId = Number(lastInsertId);
  for (const l of v.lineas) {
    await h.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
       VALUES ($1, $2, 'Línea', $3, $4, $5, $6)`,
      [facturaId, l.productoId, l.cantidad, l.cantidad > 0 ? l.subtotal / l.cantidad : 0, l.subtotal, l.total],
    );
  }
  return facturaId;
}

export async function otraEmpresa(h: DbHandle): Promise<number> {
  const { lastInsertId } = await h.execute(
    "INSERT INTO empresa (nit, dv, razon_social, regimen) VALUES ('800111222', '3', 'Otra S.A.S.', 'comun')",
  );
  return Number(lastInsertId);
}

/** A product's editable columns as its edit screen opens with them: the stored row. */
export async function abrirEdicionProducto(h: DbHandle, id: number): Promise<CambiosProducto> {
  const [p] = await h.select<Omit<CambiosProducto, 'activo'> & { activo: number }>(
    'SELECT codigo, nombre, descripcion, precio_venta, costo, categoria_menu, iva_id, activo FROM producto WHERE id = $1',
    [id],
  );
  return { ...p, activo: Number(p.activo) === 1 };
}

/** An edit of the stored product that changes `cambios` and leaves the rest as the screen opened with it. */
export async function edicionProducto(h: DbHandle, id: number, cambios: Partial<CambiosProducto>): Promise<Edicion<CambiosProducto>> {
  const antes = await abrirEdicionProducto(h, id);
  return { antes, ahora: { ...antes, ...cambios } };
}
