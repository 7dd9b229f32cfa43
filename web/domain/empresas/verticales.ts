// Business verticals and the module catalogue. Pure data and pure functions:
// they turn the stored columns of a company (`tipo_negocio`, `subtipo_negocio`,
// `modulos`) into an effective vertical and its active modules. Each vertical's icon is
// drawn by the application (web/components/verticales.ts), not kept here.

export interface ModuloDef {
  key: string;
  label: string;
  descripcion: string;
  /** Offered in choice lists to the restaurant vertical only. */
  soloRestaurante?: boolean;
}

export const MODULOS: readonly ModuloDef[] = [
  { key: 'pos', label: 'Vender (POS)', descripcion: 'Punto de venta rápido' },
  { key: 'mesas', label: 'Mesas / Salón', descripcion: 'Mapa de mesas y cuentas abiertas', soloRestaurante: true },
  { key: 'cocina', label: 'Cocina (KDS)', descripcion: 'Comandas en pantalla para cocina', soloRestaurante: true },
  { key: 'facturas', label: 'Facturas', descripcion: 'Facturación y facturación electrónica DIAN' },
  { key: 'cotizaciones', label: 'Cotizaciones', descripcion: 'Presupuestos previos a la venta' },
  { key: 'recurrentes', label: 'Recurrentes', descripcion: 'Facturas que se repiten cada periodo' },
  { key: 'cartera', label: 'Cartera', descripcion: 'Cuentas por cobrar a clientes' },
  { key: 'gastos', label: 'Gastos', descripcion: 'Compras y documento soporte' },
  { key: 'por_pagar', label: 'Por pagar', descripcion: 'Cuentas por pagar a proveedores' },
  { key: 'clientes', label: 'Clientes', descripcion: 'Directorio de clientes (CRM)' },
  { key: 'productos', label: 'Productos', descripcion: 'Catálogo de productos y servicios' },
  { key: 'inventario', label: 'Inventario', descripcion: 'Stock, kardex y alertas' },
  { key: 'caja', label: 'Caja', descripcion: 'Apertura, cierre y arqueo de caja' },
  { key: 'banco', label: 'Banco', descripcion: 'Conciliación y verificación de pagos' },
  { key: 'nomina', label: 'Nómina', descripcion: 'Empleados, liquidación y nómina electrónica' },
  { key: 'reportes', label: 'Reportes', descripcion: 'Ventas, impuestos y estados' },
  { key: 'certificados', label: 'Certificados de retención', descripcion: 'Certificados de retención en la fuente' },
  { key: 'resoluciones', label: 'Resoluciones DIAN', descripcion: 'Numeración autorizada de facturación' },
];

const CLAVES_MODULOS = new Set(MODULOS.map((m) => m.key));

/** Every catalogue key except the two restaurant-only ones, in catalogue order. */
export const MODULOS_GENERALES: readonly string[] = MODULOS.filter(
  (m) => m.key !== 'mesas' && m.key !== 'cocina',
).map((m) => m.key);

/** Vertical keys in display order (the order of the onboarding cards). */
export const SUBTIPOS = ['restaurante', 'tienda_barrio', 'retail', 'servicios', 'general'] as const;
export type Subtipo = (typeof SUBTIPOS)[number];

/** The canonical business types that the `tipo_negocio` column accepts. */
export type TipoNegocio = 'restaurante' | 'retail' | 'servicios' | 'general';

export interface VerticalDef {
  tipo: Subtipo;
  label: string;
  descripcion: string;
  ejemplos: string;
  modulos: readonly string[];
  terminologia?: Readonly<Record<string, string>>;
}

export const VERTICALES: Readonly<Record<Subtipo, VerticalDef>> = {
  restaurante: {
    tipo: 'restaurante',
    label: 'Restaurante / Comida',
    descripcion: 'Mesas, comandas a cocina, propinas y división de cuenta.',
    ejemplos: 'Restaurantes, cafés, bares, comidas rápidas',
    modulos: [
      'mesas', 'cocina', 'pos', 'facturas', 'caja', 'clientes', 'productos', 'inventario', 'gastos',
      'por_pagar', 'cartera', 'banco', 'nomina', 'reportes', 'certificados', 'resoluciones', 'recurrentes',
    ],
    terminologia: { inventario: 'Insumos', pos: 'Vender / Domicilios' },
  },
  tienda_barrio: {
    tipo: 'tienda_barrio',
    label: 'Tienda de barrio / Abarrotes',
    descripcion: 'Venta rápida, fiado a clientes e inventario simple.',
    ejemplos: 'Tienda de barrio, minimercado, granero, cigarrería',
    modulos: [
      'pos', 'facturas', 'caja', 'clientes', 'productos', 'inventario', 'gastos', 'cartera', 'por_pagar',
      'banco', 'reportes', 'recurrentes', 'resoluciones',
    ],
    terminologia: { cartera: 'Fiado', pos: 'Vender', productos: 'Productos' },
  },
  retail: {
    tipo: 'retail',
    label: 'Tienda de productos / Retail',
    descripcion: 'Venta de productos con inventario y punto de venta completo.',
    ejemplos: 'Ropa, tecnología, ferretería, papelería, variedades',
    modulos: MODULOS_GENERALES,
    terminologia: { pos: 'Vender' },
  },
  servicios: {
    tipo: 'servicios',
    label: 'Servicios',
    descripcion: 'Facturación de servicios y proyectos, menos inventario.',
    ejemplos: 'Profesionales, agencias, salones, talleres',
    modulos: [
      'pos', 'facturas', 'cotizaciones', 'recurrentes', 'cartera', 'gastos', 'por_pagar', 'clientes',
      'productos', 'caja', 'banco', 'nomina', 'reportes', 'certificados', 'resoluciones',
    ],
    terminologia: { productos: 'Servicios' },
  },
  general: {
    tipo: 'general',
    label: 'General / Otro',
    descripcion: 'Todos los módulos activos. Para cualquier negocio.',
    ejemplos: 'Cualquier negocio no listado',
    modulos: MODULOS_GENERALES,
  },
};

/**
 * What the screens say of a company's vertical: no screen changes it once the company exists (the
 * company's edit and the modules panel leave it alone), so none may promise otherwise.
 */
export const TIPO_NEGOCIO_FIJO = 'El tipo de negocio queda fijo al crear la empresa: no se cambia después.';

export function esSubtipo(valor: unknown): valor is Subtipo {
  return typeof valor === 'string' && (SUBTIPOS as readonly string[]).includes(valor);
}

const TIPO_DE_SUBTIPO: Readonly<Record<Subtipo, TipoNegocio>> = {
  restaurante: 'restaurante',
  tienda_barrio: 'retail',
  retail: 'retail',
  servicios: 'servicios',
  general: 'general',
};

/** The canonical `tipo_negocio` stored for a chosen vertical. */
export function subtipoToTipo(subtipo: string | null | undefined): TipoNegocio {
  return esSubtipo(subtipo) ? TIPO_DE_SUBTIPO[subtipo] : 'general';
}

/**
 * The effective vertical of a stored company. Companies stored before
 * `subtipo_negocio` existed keep the vertical of their `tipo_negocio`.
 */
export function resolverSubtipo(
  tipoNegocio: string | null | undefined,
  subtipoNegocio: string | null | undefined,
): Subtipo {
  if (esSubtipo(subtipoNegocio)) return subtipoNegocio;
  if (esSubtipo(tipoNegocio)) return tipoNegocio;
  return 'general';
}

function vertical(subtipo: string | null | undefined): VerticalDef {
  return VERTICALES[esSubtipo(subtipo) ? subtipo : 'general'];
}

/**
 * Active modules of a company: the stored list filtered to catalogue keys,
 * or the vertical's preset when nothing usable is stored.
 */
export function modulosActivos(subtipo: string | null | undefined, modulos: string | null | undefined): Set<string> {
  const preset = new Set(vertical(subtipo).modulos);
  if (modulos == null || modulos === '') return preset;
  let lista: unknown;
  try {
    lista = JSON.parse(modulos);
  } catch {
    return preset;
  }
  if (!Array.isArray(lista)) return preset;
  const activos = new Set<string>();
  for (const clave of lista) {
    if (typeof clave === 'string' && CLAVES_MODULOS.has(clave)) activos.add(clave);
  }
  return activos.size > 0 ? activos : preset;
}

/** The vertical's replacement label for a module, if it has one. */
export function terminologia(subtipo: string | null | undefined, moduloKey: string): string | undefined {
  const mapa = vertical(subtipo).terminologia;
  return mapa && Object.hasOwn(mapa, moduloKey) ? mapa[moduloKey] : undefined;
}

/** JSON text of the distinct keys in order of first occurrence, as stored in `empresa.modulos`. */
export function modulosJSON(claves: Iterable<string>): string {
  return JSON.stringify([...new Set(claves)]);
}
