// Roles and the permissions they grant. Permissions only decide what the
// interface shows (navigation entries, the users page); no data function
// checks them.
import { getConfig, setConfig } from './db';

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

const CLAVE_CONFIG = 'roles_permisos';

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

/**
 * The map in force. Null until an override has been loaded, which leaves every
 * role on its built-in list. Views read it when they render; it is not observed.
 */
export let permisosActuales: PermisosPorRol | null = null;

export function permisosDeRol(rol: Rol): readonly Permiso[] {
  if (rol === 'admin') return PERMISOS;
  return permisosActuales?.[rol] ?? PERMISOS_DEFAULT[rol] ?? [];
}

export function rolPuede(rol: Rol, permiso: Permiso): boolean {
  return permisosDeRol(rol).includes(permiso);
}

export async function cargarPermisos(): Promise<PermisosPorRol> {
  const texto = await getConfig(CLAVE_CONFIG);
  if (!texto) return normalizarPermisos(null);
  let valor: unknown;
  try {
    valor = JSON.parse(texto);
  } catch {
    return normalizarPermisos(null);
  }
  return normalizarPermisos(valor);
}

/** Loads the stored override at start; a failure keeps the map already in force. */
export async function initPermisos(): Promise<void> {
  try {
    permisosActuales = await cargarPermisos();
  } catch {
    // The built-in table (or the map already current) stays in force.
  }
}

export async function guardarPermisos(mapa: PermisosPorRol): Promise<void> {
  const normalizado = normalizarPermisos(mapa);
  await setConfig(CLAVE_CONFIG, JSON.stringify(normalizado));
  permisosActuales = normalizado;
}
