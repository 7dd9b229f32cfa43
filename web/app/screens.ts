// The one list of the signed-in application's screens. The router, the navigation surfaces, the
// route guard and the command palette all derive from it: adding a screen is one entry here plus
// its page module. Every entry is guarded by its permission, in the navigation or not.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { paginaPerezosa } from './layout/PantallaSinCargar';
import {
  BadgeDollarSign,
  Banknote,
  BookOpen,
  Building2,
  Calculator,
  ChartColumn,
  ChefHat,
  CircleHelp,
  CreditCard,
  FileSpreadsheet,
  FileText,
  LayoutDashboard,
  Package,
  Receipt,
  Repeat,
  ScanBarcode,
  Settings,
  Sparkles,
  Users,
  UtensilsCrossed,
  Wallet,
  Warehouse,
  type LucideIcon,
} from 'lucide-react';
import type { Permiso } from '../state/permisos';

export const NAV_GROUPS = ['Operación', 'Finanzas', 'Contabilidad', 'Administración'] as const;
export type NavGroup = (typeof NAV_GROUPS)[number];

/** How a screen shows in the navigation; screens without it are reached by links only. */
export interface ScreenNav {
  label: string;
  icon: LucideIcon;
  /** Primary entries form the bottom bar and the top of the sidebar; the rest are grouped. */
  primary?: boolean;
  grupo?: NavGroup;
  /** Active on its exact path only. */
  end?: boolean;
  badge?: string;
}

export interface Screen {
  /** The route pattern; a screen also answers for the paths below its first segment's pattern. */
  path: string;
  page: LazyExoticComponent<ComponentType>;
  /** Needed to open the screen (and to see its entry); absent: anyone signed in. */
  permiso?: Permiso;
  /** The module the screen belongs to; absent: always on. */
  modulo?: string;
  nav?: ScreenNav;
  /** Search words of the command palette, lower case and without accents. */
  keywords?: readonly string[];
  /**
   * The screen keeps its main actions along the bottom edge (a charge bar, a message box, a
   * floating button of its own): the floating help button would lie on them, so it is left out
   * there; help stays in the palette and the navigation.
   */
  accionesAbajo?: boolean;
}

type Cargar = () => Promise<{ default: ComponentType }>;

/** What fetches each screen's code, by the lazy page it stands behind. */
const cargadores = new WeakMap<object, Cargar>();

// A screen whose files cannot be fetched (opened offline before it was ever opened online) says so
// inside the frame instead of failing the whole application.
const page = (load: Cargar) => {
  const pagina = lazy(paginaPerezosa(load));
  cargadores.set(pagina, load);
  return pagina;
};

/** In navigation order: the primary entries first, then the grouped ones, then link-only screens. */
export const SCREENS: readonly Screen[] = [
  {
    path: '/',
    page: page(() => import('../pages/dashboard/DashboardPage')),
    nav: { label: 'Inicio', icon: LayoutDashboard, primary: true, end: true },
    keywords: ['inicio', 'dashboard', 'home'],
  },
  {
    path: '/mesas',
    page: page(() => import('../pages/mesas/MesasPage')),
    permiso: 'vender',
    modulo: 'mesas',
    nav: { label: 'Mesas', icon: UtensilsCrossed, primary: true },
    keywords: ['mesas', 'salon', 'comanda', 'restaurante', 'meseros'],
  },
  {
    path: '/pos',
    page: page(() => import('../pages/pos/PosPage')),
    permiso: 'vender',
    modulo: 'pos',
    nav: { label: 'Vender', icon: ScanBarcode, primary: true },
    keywords: ['vender', 'pos', 'caja', 'facturar', 'domicilio', 'venta'],
    accionesAbajo: true,
  },
  {
    path: '/facturas',
    page: page(() => import('../pages/facturas/FacturasPage')),
    permiso: 'vender',
    modulo: 'facturas',
    nav: { label: 'Facturas', icon: FileText, primary: true },
    keywords: ['facturas', 'listado', 'ventas'],
  },
  {
    path: '/preguntar',
    page: page(() => import('../pages/preguntar/PreguntarPage')),
    // Its answers are the business's figures: the same permission as the reports.
    permiso: 'reportes',
    nav: { label: 'Preguntar', icon: Sparkles, primary: true },
    keywords: ['preguntar', 'ia', 'chat', 'cuanto', 'ventas'],
    accionesAbajo: true,
  },
  {
    path: '/cocina',
    page: page(() => import('../pages/cocina/CocinaPage')),
    permiso: 'vender',
    modulo: 'cocina',
    nav: { label: 'Cocina', icon: ChefHat, grupo: 'Operación', badge: 'Nueva' },
    keywords: ['cocina', 'kds', 'comandas', 'platos'],
    accionesAbajo: true,
  },
  {
    path: '/menu',
    page: page(() => import('../pages/menu/MenuPage')),
    permiso: 'productos',
    modulo: 'mesas',
    nav: { label: 'Menú', icon: BookOpen, grupo: 'Operación' },
    keywords: ['menu', 'carta', 'platos', 'productos'],
  },
  {
    path: '/caja',
    page: page(() => import('../pages/caja/CajaPage')),
    permiso: 'caja',
    modulo: 'caja',
    nav: { label: 'Caja', icon: Calculator, grupo: 'Operación' },
    keywords: ['caja', 'arqueo', 'turno', 'efectivo', 'cierre'],
  },
  {
    path: '/clientes',
    page: page(() => import('../pages/clientes/ClientesPage')),
    permiso: 'clientes',
    modulo: 'clientes',
    nav: { label: 'Clientes', icon: Users, grupo: 'Operación' },
    keywords: ['clientes', 'crm'],
  },
  {
    path: '/productos',
    page: page(() => import('../pages/productos/ProductosPage')),
    permiso: 'productos',
    modulo: 'productos',
    nav: { label: 'Productos', icon: Package, grupo: 'Operación' },
    keywords: ['productos', 'inventario', 'stock', 'platos'],
  },
  {
    path: '/inventario',
    page: page(() => import('../pages/inventario/InventarioPage')),
    permiso: 'inventario',
    modulo: 'inventario',
    nav: { label: 'Inventario', icon: Warehouse, grupo: 'Operación' },
    keywords: ['inventario', 'kardex', 'bodega', 'stock', 'ajuste', 'costo'],
  },
  {
    path: '/cotizaciones',
    page: page(() => import('../pages/cotizaciones/CotizacionesPage')),
    permiso: 'cotizaciones',
    modulo: 'cotizaciones',
    nav: { label: 'Cotizaciones', icon: FileSpreadsheet, grupo: 'Finanzas' },
    keywords: ['cotizacion', 'proforma', 'presupuesto', 'cotizar'],
  },
  {
    path: '/recurrentes',
    page: page(() => import('../pages/recurrentes/RecurrentesPage')),
    permiso: 'vender',
    modulo: 'recurrentes',
    nav: { label: 'Recurrentes', icon: Repeat, grupo: 'Finanzas' },
    keywords: ['recurrente', 'suscripcion', 'arriendo', 'mensual'],
  },
  {
    path: '/cartera',
    page: page(() => import('../pages/cartera/CarteraPage')),
    permiso: 'cartera',
    modulo: 'cartera',
    nav: { label: 'Cartera', icon: Wallet, grupo: 'Finanzas' },
    keywords: ['cartera', 'cobrar', 'deudas', 'abonos', 'cxc', 'credito', 'fiado'],
  },
  {
    path: '/gastos',
    page: page(() => import('../pages/gastos/GastosPage')),
    permiso: 'gastos',
    modulo: 'gastos',
    nav: { label: 'Gastos', icon: Receipt, grupo: 'Finanzas' },
    keywords: ['gastos', 'compras'],
  },
  {
    path: '/por-pagar',
    page: page(() => import('../pages/por-pagar/PorPagarPage')),
    permiso: 'gastos',
    modulo: 'por_pagar',
    nav: { label: 'Por pagar', icon: CreditCard, grupo: 'Finanzas' },
    keywords: ['pagar', 'proveedores', 'deudas', 'cxp', 'vencimientos'],
  },
  {
    path: '/banco',
    page: page(() => import('../pages/banco/BancoPage')),
    permiso: 'reportes',
    modulo: 'banco',
    nav: { label: 'Banco', icon: Banknote, grupo: 'Finanzas' },
    keywords: ['banco', 'extracto', 'conciliar'],
  },
  {
    path: '/nomina',
    page: page(() => import('../pages/nomina/NominaPage')),
    permiso: 'nomina',
    modulo: 'nomina',
    nav: { label: 'Nómina', icon: BadgeDollarSign, grupo: 'Contabilidad' },
    keywords: ['nomina', 'empleados', 'sueldos'],
  },
  {
    path: '/reportes',
    page: page(() => import('../pages/reportes/ReportesPage')),
    permiso: 'reportes',
    modulo: 'reportes',
    nav: { label: 'Reportes', icon: ChartColumn, grupo: 'Contabilidad' },
    keywords: ['reportes', 'iva', 'cierre', 'declaracion', 'exogena', 'estados', 'financieros'],
  },
  {
    path: '/empresas',
    page: page(() => import('../pages/empresas/EmpresasPage')),
    permiso: 'empresas',
    nav: { label: 'Empresas', icon: Building2, grupo: 'Administración' },
    keywords: ['empresa', 'logo', 'nit', 'datos'],
  },
  {
    path: '/ajustes',
    page: page(() => import('../pages/ajustes/AjustesPage')),
    permiso: 'ajustes',
    nav: { label: 'Ajustes', icon: Settings, grupo: 'Administración' },
    keywords: ['ajustes', 'factus', 'configuracion', 'whatsapp', 'email', 'plantilla'],
  },
  {
    path: '/ayuda',
    page: page(() => import('../pages/ayuda/AyudaPage')),
    nav: { label: 'Ayuda', icon: CircleHelp, grupo: 'Administración' },
    keywords: ['ayuda', 'faq', 'duda', 'pregunta'],
  },
  // Reached by links only.
  {
    path: '/comanda/:id',
    page: page(() => import('../pages/comanda/ComandaPage')),
    permiso: 'vender',
    modulo: 'mesas',
    accionesAbajo: true,
  },
  {
    path: '/facturas/:id',
    page: page(() => import('../pages/factura-detalle/FacturaDetallePage')),
    permiso: 'vender',
    modulo: 'facturas',
  },
  {
    path: '/clientes/:id',
    page: page(() => import('../pages/cliente-detalle/ClienteDetallePage')),
    permiso: 'clientes',
    modulo: 'clientes',
  },
  { path: '/margenes', page: page(() => import('../pages/margenes/MargenesPage')), permiso: 'reportes' },
  { path: '/proveedores', page: page(() => import('../pages/proveedores/ProveedoresPage')), permiso: 'gastos' },
  { path: '/certificados', page: page(() => import('../pages/certificados/CertificadosPage')), permiso: 'reportes' },
  { path: '/resoluciones', page: page(() => import('../pages/resoluciones/ResolucionesPage')), permiso: 'ajustes' },
  // The company's fiscal data is printed on its invoices: only who may manage companies edits it.
  { path: '/empresa', page: page(() => import('../pages/empresa/EmpresaPage')), permiso: 'empresas' },
  { path: '/usuarios', page: page(() => import('../pages/usuarios/UsuariosPage')), permiso: 'usuarios' },
  { path: '/design', page: page(() => import('../pages/design/DesignPage')), accionesAbajo: true },
];

/** The literal prefix of a route pattern: `/facturas/:id` → `/facturas/`. */
function literalPrefix(path: string): string {
  const i = path.indexOf('/:');
  return i < 0 ? path : path.slice(0, i + 1);
}

/**
 * The one form of a location's path that both the route guard and the router read: each segment
 * decoded once (an encoded slash stays encoded, inside its segment), lower case, repeated slashes
 * made one, no trailing slash. `/%61justes/`, `/AJUSTES` and `/ajustes` are the same screen to both.
 */
export function normalizarRuta(pathname: string): string {
  const decodificada = pathname
    .split('/')
    .map((segmento) => {
      try {
        return decodeURIComponent(segmento).replace(/\//g, '%2F');
      } catch {
        return segmento;
      }
    })
    .join('/');
  const limpia = decodificada.toLowerCase().replace(/\/{2,}/g, '/').replace(/\/+$/, '');
  return limpia.startsWith('/') ? limpia : `/${limpia}`;
}

/**
 * A normalised path as the router must be handed it: the router decodes once more, so every "%"
 * is escaped to reach its matcher unchanged, exactly as the guard saw it.
 */
export function rutaParaRouter(normalizada: string): string {
  return normalizada.replace(/%/g, '%25');
}

/**
 * The screen a location belongs to: its own route, else the screen whose path is the longest
 * prefix of it (so `/facturas/12/anything` is still guarded like `/facturas`). Reads the path in
 * its normalised form, as the router does.
 */
export function screenOfPath(ruta: string): Screen | undefined {
  const pathname = normalizarRuta(ruta);
  let best: Screen | undefined;
  let bestLength = -1;
  for (const screen of SCREENS) {
    const prefix = literalPrefix(screen.path);
    const matches =
      pathname === screen.path ||
      (prefix.endsWith('/') ? pathname.startsWith(prefix) && pathname.length > prefix.length : false) ||
      (prefix !== '/' && pathname.startsWith(`${prefix}/`));
    if (matches && prefix.length > bestLength) {
      best = screen;
      bestLength = prefix.length;
    }
  }
  return best;
}

/**
 * Starts fetching the code of the screen of `ruta` (and what it imports) without showing it, so
 * that it is there by the time the router shows it; resolves once it is in, or failed. A failed
 * fetch is left for the router, which tries again and says so when it cannot.
 */
export function precargarPantalla(ruta: string): Promise<void> {
  const screen = screenOfPath(ruta);
  const cargar = screen && cargadores.get(screen.page);
  return cargar ? cargar().then(() => undefined, () => undefined) : Promise.resolve();
}
