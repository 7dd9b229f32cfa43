// What every run of the sale benchmark shares: the database it sells on (20 000 products, 100 000
// invoices with their lines and payments, some dishes with recipes), the five-line sale, and the
// figures. The same statements seed and sell on every engine.
import type { Contexto } from '../../web/domain/contexto';
import { hoy, sumarDias } from '../../web/domain/tiempo';
import { CLIENTE_POS_DEFECTO, cobrarVenta, type LineaCarrito } from '../../web/domain/ventas/venta';
import type { DbHandle } from '../../web/lib/db/types';

export const PRODUCTOS = 20_000;
export const FACTURAS = 100_000;

/** The seed, statement by statement (each one call through any bridge). */
export const SEMILLA: readonly string[] = [
  `INSERT INTO empresa (id, nit, dv, razon_social, regimen, tipo_negocio) VALUES (1, '900123456', '7', 'Tienda Banco', 'comun', 'retail')`,
  // Authorised a month before the run: the app refuses a range whose validity is over.
  `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
   VALUES (1, 'SETP', '18760000001', '${sumarDias(hoy(), -30)}', 1, 100000000, 0)`,
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTOS})
   INSERT INTO producto (nombre, codigo, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id)
   SELECT 'Producto ' || i, 'P' || i, 'producto', 1000 + (i % 50) * 500, CASE WHEN i % 3 = 0 THEN 3 ELSE 1 END,
          1000000, CASE WHEN i % 10 = 0 THEN 0 ELSE 1 END, 'Categoría ' || (i % 20), 1
     FROM n`,
  // Every tenth product is a dish that consumes two ingredients.
  `INSERT INTO receta_item (producto_id, insumo_id, cantidad)
   SELECT id, 1 + (id * 13) % ${PRODUCTOS}, 0.25 FROM producto WHERE id % 10 = 0`,
  `INSERT INTO receta_item (producto_id, insumo_id, cantidad)
   SELECT id, 1 + (id * 17 + 1) % ${PRODUCTOS}, 1 FROM producto WHERE id % 10 = 0`,
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${FACTURAS})
   INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, subtotal, impuestos_total, total,
                        estado_dian, empresa_id)
   SELECT 'H' || i, 'H', i, datetime('2024-01-01', '+' || (i % 700) || ' days'), 'contado', 'efectivo',
          16806.72, 3193.28, 20000, 'aceptada', 1
     FROM n`,
  `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
   SELECT id, 1 + (id * 7) % ${PRODUCTOS}, 'Producto', 2, 8403.36, 19, 3193.28, 16806.72, 20000 FROM factura`,
  `INSERT INTO pago (factura_id, fecha, medio, monto, notas) SELECT id, fecha, 'efectivo', total, 'Venta ' || numero FROM factura`,
];

export async function sembrar(h: DbHandle): Promise<void> {
  for (const sql of SEMILLA) await h.execute(sql);
}

/** Five lines of sale `i`: different products each time, one of them a dish with its recipe. */
export function carritoDe(i: number): LineaCarrito[] {
  return [0, 1, 2, 3, 4].map((k) => {
    const id = k === 0 ? 10 * (1 + (i % 1999)) : 1 + ((i * 37 + k * 4001) % PRODUCTOS);
    return {
      uid: `${i}-${k}`,
      producto_id: id,
      nombre: `Producto ${id}`,
      cantidad: 1 + (k % 2),
      precio_unitario: 1000 + (id % 50) * 500,
      iva_tarifa: id % 3 === 0 ? 0 : 19,
      stock: 1000000,
      inventariable: id % 10 === 0 ? 0 : 1,
      descuento_pct: k === 3 ? 10 : 0,
      categoria: `Categoría ${id % 20}`,
    };
  });
}

/** One sale as the point of sale charges it, from the page's call to the committed rows. */
export async function venta(ctx: Contexto, i: number): Promise<void> {
  const r = await cobrarVenta(
    ctx,
    {
      carrito: carritoDe(i),
      ivaIncluido: true,
      cliente: CLIENTE_POS_DEFECTO,
      medioPago: 'efectivo',
      dividir: false,
      pagos: [],
      diasCredito: 30,
      nota: 'mesa 4',
    },
    { dianEnabled: false, invocar: null },
  );
  if (r.tipo !== 'registrada') throw new Error(`venta ${i} no registrada: ${r.tipo}`);
}

/** Milliseconds of each of `n` sales after `calentamiento` unmeasured ones. */
export async function medir(ctx: Contexto, n: number, calentamiento: number): Promise<number[]> {
  for (let i = 0; i < calentamiento; i++) await venta(ctx, i);
  const tiempos: number[] = [];
  for (let i = calentamiento; i < calentamiento + n; i++) {
    const inicio = performance.now();
    await venta(ctx, i);
    tiempos.push(performance.now() - inicio);
  }
  return tiempos;
}

export function percentil(tiempos: readonly number[], p: number): number {
  const orden = [...tiempos].sort((a, b) => a - b);
  return orden[Math.min(orden.length - 1, Math.ceil((p / 100) * orden.length) - 1)];
}

export interface Cifras {
  p50: number;
  p99: number;
}

export const cifras = (tiempos: readonly number[]): Cifras => ({ p50: percentil(tiempos, 50), p99: percentil(tiempos, 99) });

export function contexto(datos: Contexto['datos']): Contexto {
  return { datos, empresaId: 1, actor: { id: 1, nombre: 'Banco', rol: 'admin' }, permisos: null };
}
