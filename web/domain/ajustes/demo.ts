// Sample data to practise with, and the wipe that clears a company's business data again. Both
// work on one company and in one transaction: a failure leaves the database as it was.
import type { DbHandle } from '../../lib/db/types';
import { comando, exigirEmpresa, exigirEscritura, type Contexto } from '../contexto';
import { resolverSubtipo } from '../empresas/verticales';
import { diaLocal, instanteDiasAntes, sumarDias, textoInstante } from '../tiempo';
import { insertarPagos, pagosDeContado } from '../ventas/reparto-pago';
import { cloudIdDe, productoVuelveALaNube, SOLO_EN_ESTE_EQUIPO } from '../empresas/nube';

export interface ProductoDemo {
  codigo: string;
  nombre: string;
  precio: number;
  costo: number;
  /** Id of the VAT row of the item (general 19 % or reduced 5 %), null without VAT. */
  ivaId: number | null;
  tipo: 'producto' | 'servicio';
  inventariable: 0 | 1;
  stock: number;
}

export interface ResultadoDemo {
  productos: number;
  clientes: number;
  facturas: number;
  gastos: number;
  empleados: number;
}

export interface OpcionesDemo {
  /** The company to fill; the active one when absent. */
  empresaId?: number;
  /** The vertical whose catalogue is loaded; the company's own when absent. */
  vertical?: string;
}

export const DEMO_YA_CARGADA = 'Esta empresa ya tiene los datos de prueba cargados.';
export const DEMO_EN_EMPRESA_NUBE =
  'Esta empresa está vinculada a una empresa de la nube: los datos de prueba se subirían a sus libros reales y allá no se pueden borrar. Probá con una empresa que no esté en la nube.';

/**
 * Whether a company may be given the sample data: not one linked to a cloud company, whose rows the
 * sync takes to the cloud's books, where no deletion ever reaches them.
 */
export function admiteDatosDemo(empresa: { cloud_id?: string | null } | null | undefined): boolean {
  return !empresa?.cloud_id;
}
export const BORRADO_BLOQUEADO =
  'No se borró nada: hay pedidos, cotizaciones o facturas recurrentes que todavía usan estos productos o clientes.';

/** Numbering range written only for a company that has none, so demo invoices never use a real one. */
export const RESOLUCION_DEMO = '18760000001-DEMO';

type Fila = [codigo: string, nombre: string, precio: number, costo: number, iva: 'general' | 'reducido' | null, stock: number | 'preparado' | 'servicio'];

const CATALOGOS: Record<'restaurante' | 'retail' | 'servicios' | 'tienda', Fila[]> = {
  restaurante: [
    ['PLA001', 'Bandeja Paisa', 28000, 14000, 'reducido', 'preparado'],
    ['PLA002', 'Hamburguesa Clásica', 22000, 9000, 'reducido', 'preparado'],
    ['PLA003', 'Pizza Margarita', 32000, 12000, 'reducido', 'preparado'],
    ['PLA004', 'Ensalada César', 18000, 6000, 'reducido', 'preparado'],
    ['BEB001', 'Limonada de coco', 9000, 2500, 'general', 'preparado'],
    ['BEB002', 'Cerveza nacional botella', 7000, 3200, 'general', 'preparado'],
    ['POS001', 'Postre de la casa', 12000, 4000, 'reducido', 'preparado'],
    ['SRV001', 'Domicilio', 5000, 0, null, 'servicio'],
  ],
  retail: [
    ['FER001', 'Martillo carpintero 16oz', 28900, 18000, 'general', 24],
    ['FER002', 'Taladro percutor 650W', 189000, 130000, 'general', 8],
    ['FER003', 'Caja tornillos x100', 12500, 7000, 'general', 60],
    ['FER004', 'Pintura vinilo galón blanco', 68000, 45000, 'general', 15],
    ['FER005', 'Cinta métrica 5m', 15900, 9000, 'general', 30],
    ['FER006', 'Guantes de trabajo', 9800, 5000, 'general', 40],
    ['FER007', 'Silicona transparente', 11500, 6500, 'general', 25],
    ['SRV001', 'Corte de lámina', 8000, 0, null, 'servicio'],
  ],
  servicios: [
    ['SRV001', 'Asesoría contable mensual', 350000, 0, null, 'servicio'],
    ['SRV002', 'Declaración de renta persona natural', 280000, 0, null, 'servicio'],
    ['SRV003', 'Elaboración de nómina', 180000, 0, null, 'servicio'],
    ['SRV004', 'Constitución de empresa', 650000, 0, null, 'servicio'],
    ['SRV005', 'Consultoría tributaria (hora)', 120000, 0, null, 'servicio'],
    ['SRV006', 'Certificados y trámites DIAN', 90000, 0, null, 'servicio'],
  ],
  tienda: [
    ['ARR001', 'Arroz blanco x libra', 3200, 2400, 'reducido', 45],
    ['ACE001', 'Aceite de girasol 1 L', 12500, 9800, 'general', 22],
    ['LEC001', 'Leche entera 1 L', 4500, 3600, 'general', 38],
    ['PAN001', 'Pan tajado', 5800, 4200, 'general', 15],
    ['JUG001', 'Jugo de fruta 1 L', 4200, 3200, 'general', 28],
    ['GAL001', 'Galletas de soda', 2800, 2000, 'general', 60],
    ['CAF001', 'Café molido 250 g', 8900, 6800, 'general', 18],
    ['SRV001', 'Envío a domicilio', 5000, 0, null, 'servicio'],
  ],
};

/** The catalogue of a vertical, with the VAT ids of this database. */
export function productosDemo(vertical: string, ivaGeneralId: number | null, ivaReducidoId: number | null): ProductoDemo[] {
  const clave = vertical === 'restaurante' || vertical === 'retail' || vertical === 'servicios' ? vertical : 'tienda';
  return CATALOGOS[clave].map(([codigo, nombre, precio, costo, iva, stock]) => ({
    codigo,
    nombre,
    precio,
    costo,
    ivaId: iva === 'general' ? ivaGeneralId : iva === 'reducido' ? ivaReducidoId : null,
    tipo: stock === 'servicio' ? 'servicio' : 'producto',
    inventariable: typeof stock === 'number' ? 1 : 0,
    stock: typeof stock === 'number' ? stock : 0,
  }));
}

const CLIENTES_DEMO = [
  ['CC', '1098765432', 'Carlos Ramírez', 'carlos.ramirez@ejemplo.co', '3101234567'],
  ['NIT', '900123456', 'Restaurante El Buen Sabor S.A.S.', 'compras@elbuensabor.ejemplo.co', '3205557777'],
  ['CC', '52345678', 'Luisa Fernanda Gómez', null, '3154441122'],
] as const;

/** Invoice templates: days ago, customer (1-based, 0 none), lines (1-based item, quantity), medio. */
export const FACTURAS_DEMO: readonly { dias: number; cliente: number; lineas: readonly [number, number][]; medio: string }[] = [
  { dias: 0, cliente: 0, lineas: [[1, 5], [3, 2]], medio: 'efectivo' },
  { dias: 1, cliente: 1, lineas: [[2, 1], [6, 3]], medio: 'nequi' },
  { dias: 2, cliente: 0, lineas: [[4, 2], [5, 2], [7, 1]], medio: 'efectivo' },
  { dias: 3, cliente: 2, lineas: [[1, 20], [2, 5], [3, 10]], medio: 'nequi' },
  { dias: 5, cliente: 3, lineas: [[7, 3], [8, 1]], medio: 'efectivo' },
];

const GASTOS_DEMO = [
  [2, 'inventario', 'Compra de mercancía al distribuidor mayorista', 450000, 85500, 0, 'factura_compra', 'no_aplica'],
  [5, 'arriendo', 'Arriendo local marzo', 1500000, 0, 52500, 'documento_soporte', 'aceptada'],
  [8, 'servicios publicos', 'Factura de energía eléctrica del local', 189000, 0, 0, 'factura_compra', 'no_aplica'],
  [12, 'transporte', 'Combustible en la estación de servicio', 80000, 0, 0, 'gasto', 'no_aplica'],
] as const;

const EMPLEADOS_DEMO = [
  ['1012345678', 'María Camila', 'Torres Díaz', 'Cajera', 'indefinido', 1423500],
  ['1087654321', 'Andrés Felipe', 'Rojas Pérez', 'Vendedor', 'fijo', 1800000],
] as const;

const MESAS_DEMO = [
  ['Mesa 1', 'Interior', 4, 40, 40],
  ['Mesa 2', 'Interior', 4, 200, 40],
  ['Mesa 3', 'Interior', 2, 360, 40],
  ['Terraza 1', 'Terraza', 6, 40, 200],
  ['Terraza 2', 'Terraza', 6, 200, 200],
  ['Barra 1', 'Barra', 2, 360, 200],
] as const;

/**
 * Demo invoices are numbered apart from every numbering range: a range's numbers are its prefix
 * and digits, and a DIAN prefix is letters and digits only, so "DEMO-1" is never a number a real
 * sale can be given, and loading the demo takes no number from any range.
 */
export const PREFIJO_DEMO = 'DEMO-';
export const numeroDemo = (n: number) => `${PREFIJO_DEMO}${n}`;

/** The address of a simulated invoice's QR code on the tax authority's document catalogue. */
const QR_DEMO = 'https://catalogo-vpfe.dian.gov.co/mock/';

async function idImpuesto(h: DbHandle, tarifa: number): Promise<number | null> {
  const [fila] = await h.select<{ id: number }>(
    "SELECT id FROM impuesto WHERE tipo = 'iva' AND tarifa = $1 ORDER BY id LIMIT 1",
    [tarifa],
  );
  return fila ? Number(fila.id) : null;
}

/**
 * Writes the sample data of `vertical` for the company on `h` (a transaction's handle). Refuses a
 * company that already has it. An active numbering range already in the database stays untouched;
 * the demo invoices then take no number from it.
 */
export async function sembrarDatosDemo(
  h: DbHandle,
  empresaId: number,
  vertical: string,
  ahora: Date = new Date(),
): Promise<ResultadoDemo> {
  if (!admiteDatosDemo({ cloud_id: await cloudIdDe(h, empresaId) })) throw new Error(DEMO_EN_EMPRESA_NUBE);
  const ivaGeneral = await idImpuesto(h, 19);
  const ivaReducido = await idImpuesto(h, 5);
  const catalogo = productosDemo(vertical, ivaGeneral, ivaReducido);

  const codigos = catalogo.map((p) => `${empresaId}-${p.codigo}`);
  const existentes = await h.select(
    `SELECT codigo FROM producto WHERE codigo IN (${codigos.map((_, i) => `$${i + 1}`).join(', ')}) LIMIT 1`,
    codigos,
  );
  if (existentes.length > 0) throw new Error(DEMO_YA_CARGADA);

  // Sales take their numbers from the newest active range of any company: a demo range filed
  // beside a real one would take the real sales over, so it is filed only when none is active.
  const activas = await h.select('SELECT id FROM resolucion_dian WHERE activa = 1 LIMIT 1');
  if (activas.length === 0) {
    await h.execute(
      `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta,
                                    consecutivo_actual, vigencia_meses, activa)
       VALUES ($1, 'SETP', $2, $3, 1, 5000, 0, 24, 1)`,
      [empresaId, RESOLUCION_DEMO, diaLocal(ahora)],
    );
  }

  const ids: number[] = [];
  for (const [i, p] of catalogo.entries()) {
    const r = await h.execute(
      `INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, iva_id, inventariable, stock, activo, empresa_id, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, $9, $10)`,
      [codigos[i], p.nombre, p.tipo, p.precio, p.costo, p.ivaId, p.inventariable, p.stock, empresaId, SOLO_EN_ESTE_EQUIPO],
    );
    ids.push(Number(r.lastInsertId));
  }

  const clientes: number[] = [];
  for (const [tipo, numero, nombre, email, telefono] of CLIENTES_DEMO) {
    const r = await h.execute(
      `INSERT INTO cliente (tipo_documento, numero_documento, nombre, email, telefono, empresa_id, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, $7)`,
      [tipo, numero, nombre, email, telefono, empresaId, SOLO_EN_ESTE_EQUIPO],
    );
    clientes.push(Number(r.lastInsertId));
  }

  let facturas = 0;
  for (const [indice, plantilla] of FACTURAS_DEMO.entries()) {
    const n = indice + 1;
    // A vertical with a shorter catalogue has no item for some template lines: those lines go.
    const lineas = plantilla.lineas
      .filter(([item]) => item <= catalogo.length)
      .map(([item, cantidad]) => {
        const producto = catalogo[item - 1];
        const sub = producto.precio * cantidad;
        const tarifa = producto.ivaId !== null && producto.ivaId === ivaGeneral ? 19 : producto.ivaId !== null && producto.ivaId === ivaReducido ? 5 : 0;
        const iva = Math.round((sub * tarifa) / 100);
        return { productoId: ids[item - 1], producto, cantidad, sub, tarifa, iva, total: sub + iva };
      });
    // An invoice left without lines would be an accepted sale of nothing.
    if (lineas.length === 0) continue;
    const subtotal = lineas.reduce((s, l) => s + l.sub, 0);
    const impuestos = lineas.reduce((s, l) => s + l.iva, 0);
    const fecha = textoInstante(instanteDiasAntes(ahora, plantilla.dias));
    const r = await h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal,
                            impuestos_total, total, estado_dian, cufe, qr_url, empresa_id, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, 'contado', $6, $7, $8, $9, 'aceptada', $10, $11, $12, $13)`,
      [
        numeroDemo(n),
        PREFIJO_DEMO,
        n,
        fecha,
        plantilla.cliente > 0 ? clientes[plantilla.cliente - 1] : null,
        plantilla.medio,
        subtotal,
        impuestos,
        subtotal + impuestos,
        `MOCK-CUFE-DEMO-${n}`,
        `${QR_DEMO}${n}`,
        empresaId,
        SOLO_EN_ESTE_EQUIPO,
      ],
    );
    const facturaId = Number(r.lastInsertId);
    for (const l of lineas) {
      await h.execute(
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa,
                                   iva_valor, subtotal, total)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
        [facturaId, l.productoId, l.producto.nombre, l.cantidad, l.producto.precio, l.tarifa, l.iva, l.sub, l.total],
      );
      await h.execute(`UPDATE producto SET stock = stock - $1, ${productoVuelveALaNube()} WHERE id = $2 AND inventariable = 1`, [
        l.cantidad,
        l.productoId,
      ]);
    }
    // Paid at once: the payment is written with the sale, dated as the sale.
    await insertarPagos(h, facturaId, pagosDeContado('contado', plantilla.medio, subtotal + impuestos), `Venta ${numeroDemo(n)}`, fecha);
    facturas += 1;
  }

  for (const [dias, categoria, descripcion, subtotal, iva, retencion, tipoDocumento, estado] of GASTOS_DEMO) {
    await h.execute(
      `INSERT INTO gasto (fecha, categoria, descripcion, subtotal, iva_valor, retencion, total, tipo_documento,
                          estado_dian, empresa_id, cloud_synced)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)`,
      [
        sumarDias(diaLocal(ahora), -dias),
        categoria,
        descripcion,
        subtotal,
        iva,
        retencion,
        subtotal + iva - retencion,
        tipoDocumento,
        estado,
        empresaId,
        SOLO_EN_ESTE_EQUIPO,
      ],
    );
  }

  for (const [documento, nombres, apellidos, cargo, contrato, salario] of EMPLEADOS_DEMO) {
    await h.execute(
      `INSERT INTO empleado (tipo_documento, numero_documento, nombres, apellidos, cargo, tipo_contrato, salario_base,
                             salario_integral, auxilio_transporte, fecha_ingreso, activo, empresa_id)
       VALUES ('CC', $1, $2, $3, $4, $5, $6, 0, 200000, $8, 1, $7)`,
      [documento, nombres, apellidos, cargo, contrato, salario, empresaId, sumarDias(diaLocal(ahora), -90)],
    );
  }

  if (vertical === 'restaurante') {
    const mesas = await h.select('SELECT id FROM mesa WHERE empresa_id = $1 LIMIT 1', [empresaId]);
    if (mesas.length === 0) {
      for (const [nombre, zona, capacidad, x, y] of MESAS_DEMO) {
        await h.execute(
          `INSERT INTO mesa (empresa_id, nombre, zona, capacidad, pos_x, pos_y, activa)
           VALUES ($1, $2, $3, $4, $5, $6, 1)`,
          [empresaId, nombre, zona, capacidad, x, y],
        );
      }
    }
  }

  return { productos: catalogo.length, clientes: CLIENTES_DEMO.length, facturas, gastos: GASTOS_DEMO.length, empleados: EMPLEADOS_DEMO.length };
}

/** Loads the sample data into the given or the active company, for its own vertical unless told. */
export async function cargarDatosDemo(ctx: Contexto, opciones: OpcionesDemo = {}): Promise<ResultadoDemo> {
  exigirEscritura(ctx, 'ajustes');
  const empresaId = opciones.empresaId ?? exigirEmpresa(ctx);
  return comando(ctx, 'ajustes', async (tx) => {
    let vertical = opciones.vertical;
    if (vertical === undefined) {
      const [empresa] = await tx.select<{ tipo_negocio: string | null; subtipo_negocio: string | null }>(
        'SELECT tipo_negocio, subtipo_negocio FROM empresa WHERE id = $1 LIMIT 1',
        [empresaId],
      );
      vertical = resolverSubtipo(empresa?.tipo_negocio ?? null, empresa?.subtipo_negocio ?? null);
    }
    return sembrarDatosDemo(tx, empresaId, vertical);
  });
}

/**
 * Clears the business rows of one company (documents, catalogue, customers, suppliers, expenses,
 * employees and payroll), children before parents. Numbering ranges keep their counters: a number
 * once issued is never handed out again.
 */
export async function vaciarDatosEmpresa(h: DbHandle, empresaId: number): Promise<void> {
  const facturas = 'SELECT id FROM factura WHERE empresa_id = $1';
  const productos = 'SELECT id FROM producto WHERE empresa_id = $1';
  const sentencias = [
    `DELETE FROM nomina_item WHERE periodo_id IN (SELECT id FROM nomina_periodo WHERE empresa_id = $1)
        OR empleado_id IN (SELECT id FROM empleado WHERE empresa_id = $1)`,
    'DELETE FROM nomina_periodo WHERE empresa_id = $1',
    'DELETE FROM empleado WHERE empresa_id = $1',
    `DELETE FROM movimiento_inventario WHERE producto_id IN (${productos})`,
    `DELETE FROM factura_item WHERE factura_id IN (${facturas})`,
    `DELETE FROM nota_fiscal_item WHERE nota_id IN (SELECT id FROM nota_fiscal WHERE factura_id IN (${facturas}))`,
    `DELETE FROM nota_fiscal WHERE factura_id IN (${facturas})`,
    `DELETE FROM pago WHERE factura_id IN (${facturas})`,
    'DELETE FROM factura WHERE empresa_id = $1',
    'DELETE FROM gasto WHERE empresa_id = $1',
    'DELETE FROM producto WHERE empresa_id = $1',
    'DELETE FROM cliente WHERE empresa_id = $1',
    'DELETE FROM proveedor WHERE empresa_id = $1',
    'DELETE FROM factus_log WHERE empresa_id = $1',
  ];
  for (const sql of sentencias) await h.execute(sql, [empresaId]);
}

/** Wipes the active company's business data; all of it goes, or nothing does. */
export async function borrarDatosDemo(ctx: Contexto): Promise<void> {
  exigirEscritura(ctx, 'ajustes');
  const empresaId = exigirEmpresa(ctx);
  try {
    await comando(ctx, 'ajustes', (tx) => vaciarDatosEmpresa(tx, empresaId));
  } catch (error) {
    const texto = error instanceof Error ? error.message : String(error);
    // A row of a table outside the wipe (an order line, a quote) still points at one that goes.
    if (/FOREIGN KEY/i.test(texto)) throw new Error(BORRADO_BLOQUEADO);
    throw error;
  }
}
