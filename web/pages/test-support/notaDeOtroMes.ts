// Page tests of the figures of a period that sold less than nothing: a December sale taken back by
// a credit note of January, which counts in January. And what a screen of such figures must not
// show: a hyphen standing as a minus sign, a drawing outside its box.
import type { DbHandle } from '../../lib/db/types';

/** The clock of these tests: 15 January 2025 at noon in the shop. */
export const QUINCE_DE_ENERO = new Date('2025-01-15T12:00:00-05:00');

/**
 * FE9, sold to Ana on 20 December 2024 (two hammers, 10.000 before VAT, 1.900 of VAT, a 2.500
 * withholding), annulled by the credit note NC1 of 15 January 2025 at 10:00 in the shop.
 */
export async function ventaDeDiciembreAnuladaEnEnero(h: DbHandle, empresaId: number): Promise<void> {
  const { lastInsertId: cliente } = await h.execute(
    "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '52', 'Ana', $1)",
    [empresaId],
  );
  const { lastInsertId: producto } = await h.execute(
    "INSERT INTO producto (codigo, nombre, tipo, categoria_menu, empresa_id) VALUES ($1, 'Martillo', 'producto', 'Herramientas', $2)",
    [`${empresaId}-MAR`, empresaId],
  );
  const { lastInsertId: factura } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, subtotal, impuestos_total, retenciones_total, total, estado_dian, empresa_id)
     VALUES ('9', 'FE', 9, '2024-12-20 15:00:00', $1, 'contado', 10000, 1900, 2500, 11900, 'anulada', $2)`,
    [cliente, empresaId],
  );
  const { lastInsertId: nota } = await h.execute(
    `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
     VALUES ('credito', 'NC1', 'NC', 1, '2025-01-15 15:00:00', $1, '2', 'Anulación de factura electrónica', 10000, 1900, 11900, 'aceptada')`,
    [factura],
  );
  for (const [tabla, columna, id] of [
    ['factura_item', 'factura_id', factura],
    ['nota_fiscal_item', 'nota_id', nota],
  ] as const) {
    await h.execute(
      `INSERT INTO ${tabla} (${columna}, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
       VALUES ($1, $2, 'Martillo', 2, 5000, 19, 1900, 10000, 11900)`,
      [id, producto],
    );
  }
}

/** A hyphen-minus standing as a sign before a figure ("-1 fact.", "-$ 2.500"); not one inside a word or a date. */
export const GUION_COMO_SIGNO = /(?<![\p{L}\p{N}])-(?=\$|\d)/u;

/** The drawing's height (its view box) and every height its shapes reach. */
export function alturasDelDibujo(svg: Element): { alto: number; alturas: number[] } {
  const alto = Number((svg.getAttribute('viewBox') ?? '').split(' ')[3]);
  const alturas: number[] = [];
  const de = (el: Element, atributo: string) => Number(el.getAttribute(atributo));
  svg.querySelectorAll('polyline, polygon').forEach((el) => {
    for (const punto of (el.getAttribute('points') ?? '').trim().split(/\s+/)) alturas.push(Number(punto.split(',')[1]));
  });
  svg.querySelectorAll('circle').forEach((el) => alturas.push(de(el, 'cy')));
  svg.querySelectorAll('line').forEach((el) => alturas.push(de(el, 'y1'), de(el, 'y2')));
  svg.querySelectorAll('rect').forEach((el) => alturas.push(de(el, 'y'), de(el, 'y') + de(el, 'height')));
  return { alto, alturas };
}
