// Roles and the permissions they grant: the built-in table and how a stored override is read.
// Pure: the map in force lives in the page's permission store, and commands receive it through
// their context.
export const ROLES = ['admin', 'contador', 'cajero', 'solo_lectura'] as const;
export type Rol = (typeof ROLES)[number];

export const ROL_LABEL: Readonly<Record<Rol, string>> = {
  admin: 'Administrador',
  contador: 'Contador',
  cajero: 'Cajero',
  solo_lectura: 'Solo lectura',
};

export const ROL_DESC: Readonly<Record<Rol, string>> = {
  admin: 'Acceso total: configura, factura, reportes y usuarios',
  contador: 'Reportes, gastos, nómina y cartera. No opera caja ni ajustes',
  cajero: 'Vende, cobra y registra gastos. Sin reportes ni configuración',
  solo_lectura: 'Solo consulta reportes y cartera',
};

export const PERMISOS = [
  'vender',
  'anular',
  'gastos',
  'caja',
  'inventario',
  'clientes',
  'productos',
  'nomina',
  'reportes',
  'cartera',
  'cotizaciones',
  'ajustes',
  'usuarios',
  'empresas',
] as const;
export type Permiso = (typeof PERMISOS)[number];

export const PERMISO_LABEL: Readonly<Record<Permiso, string>> = {
  vender: 'Vender (POS)',
  anular: 'Anular / notas crédito',
  gastos: 'Gastos',
  caja: 'Caja',
  inventario: 'Inventario / insumos',
  clientes: 'Clientes',
  productos: 'Productos / menú',
  nomina: 'Nómina',
  reportes: 'Reportes',
  cartera: 'Cartera',
  cotizaciones: 'Cotizaciones',
  ajustes: 'Ajustes / configuración',
  usuarios: 'Usuarios',
  empresas: 'Empresas',
};

export type PermisosPorRol = Record<Rol, Permiso[]>;

export const PERMISOS_DEFAULT: Readonly<Record<Rol, readonly Permiso[]>> = {
  admin: PERMISOS,
  contador: ['reportes', 'gastos', 'cartera', 'clientes', 'productos', 'inventario', 'nomina', 'cotizaciones', 'empresas'],
  cajero: ['vender', 'caja', 'gastos', 'clientes', 'productos', 'cotizaciones', 'cartera'],
  solo_lectura: ['reportes', 'cartera'],
};

/** The setting that holds the override of the built-in table, as JSON text. */
export const CLAVE_ROLES_PERMISOS = 'roles_permisos';

export function esRol(valor: unknown): valor is Rol {
  return typeof valor === 'string' && (ROLES as readonly string[]).includes(valor);
}

function esPermiso(valor: unknown): valor is Permiso {
  return typeof valor === 'string' && (PERMISOS as readonly string[]).includes(valor);
}

/**
 * Turns any stored value into a complete map: roles missing or malformed keep
 * their built-in list, unknown keys are dropped, and `admin` always gets all.
 */
export function normalizarPermisos(valor: unknown): PermisosPorRol {
  const entrada =
    typeof valor === 'object' && valor !== null && !Array.isArray(valor) ? (valor as Record<string, unknown>) : {};
  const resultado = {} as PermisosPorRol;
  for (const rol of ROLES) {
    const lista = entrada[rol];
    resultado[rol] = Array.isArray(lista) ? lista.filter(esPermiso) : [...PERMISOS_DEFAULT[rol]];
  }
  resultado.admin = [...PERMISOS];
  return resultado;
}

/** The map a stored setting text gives; absent or unreadable text gives the built-in table. */
export function permisosDeTexto(texto: string | null): PermisosPorRol {
  if (!texto) return normalizarPermisos(null);
  try {
    return normalizarPermisos(JSON.parse(texto));
  } catch {
    return normalizarPermisos(null);
  }
}

export function permisosDeRolEn(mapa: PermisosPorRol | null, rol: Rol): readonly Permiso[] {
  if (rol === 'admin') return PERMISOS;
  return mapa?.[rol] ?? PERMISOS_DEFAULT[rol] ?? [];
}

export function rolPuedeEn(mapa: PermisosPorRol | null, rol: Rol, permiso: Permiso): boolean {
  return permisosDeRolEn(mapa, rol).includes(permiso);
}

/**
 * Whether a role may change anything at all. "Solo lectura" holds keys such as `cartera` to see
 * those screens; whatever map is in force, it never writes with them.
 */
export function rolEscribe(rol: Rol): boolean {
  return rol !== 'solo_lectura';
}

/** Whether the role may write in the area of `permiso` under the map in force. */
export function rolEscribeEn(mapa: PermisosPorRol | null, rol: Rol, permiso: Permiso): boolean {
  return rolEscribe(rol) && rolPuedeEn(mapa, rol, permiso);
}
