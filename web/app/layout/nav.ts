// The navigation entries of the signed-in frame and the small pure helpers around them. One list
// feeds the sidebar, the bottom bar, the "Menú" sheet and the command palette; `filtrarNavItems`
// decides per user and per company which entries show, and under which label.
import type { LucideIcon } from 'lucide-react';
import type { Permiso } from '../../state/permisos';
import { terminologia, type Subtipo } from '../../components/verticales';
import { NAV_GROUPS, SCREENS, type NavGroup, type Screen } from '../screens';

export { NAV_GROUPS, type NavGroup };

export interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
  /** Active on its exact path only. */
  end?: boolean;
  /** Needed to see the entry; absent: anyone. */
  permiso?: Permiso;
  /** The module the entry belongs to; absent: always on. */
  modulo?: string;
  badge?: string;
  grupo?: NavGroup;
}

function navItem(screen: Screen): NavItem {
  const nav = screen.nav as NonNullable<Screen['nav']>;
  const item: NavItem = { to: screen.path, label: nav.label, icon: nav.icon };
  if (nav.end) item.end = true;
  if (screen.permiso) item.permiso = screen.permiso;
  if (screen.modulo) item.modulo = screen.modulo;
  if (nav.badge) item.badge = nav.badge;
  if (nav.grupo) item.grupo = nav.grupo;
  return item;
}

/** Ungrouped: the bottom bar and the top of the sidebar. */
export const NAV_PRIMARY: readonly NavItem[] = SCREENS.filter((s) => s.nav?.primary).map(navItem);

/** Grouped: the sidebar groups and the "Menú" sheet. */
export const NAV_SECONDARY: readonly NavItem[] = SCREENS.filter((s) => s.nav && !s.nav.primary).map(navItem);

/** Every entry: the primary ones, then the grouped ones. */
export const NAV_ALL: readonly NavItem[] = [...NAV_PRIMARY, ...NAV_SECONDARY];

/** What decides which entries a user sees in a company. */
export interface NavContext {
  /** Active modules of the active company. */
  modulos: ReadonlySet<string>;
  /** The active company's vertical. */
  subtipo: Subtipo;
  /** How many local companies exist. */
  empresas: number;
  /** The cloud account is a super-admin. */
  esSuperadmin: boolean;
  /** The signed-in user's permission check; null when nobody is signed in. */
  can: ((permiso: Permiso) => boolean) | null;
}

/**
 * The entries of `items` the user may see, in their order, with the vertical's labels. The
 * order of the steps matters: the vertical's label is applied only to what is kept.
 */
export function filtrarNavItems(items: readonly NavItem[], ctx: NavContext): NavItem[] {
  const can = ctx.can;
  return items
    .filter((item) => item.modulo === undefined || ctx.modulos.has(item.modulo))
    // A restaurant keeps its products on the menu page.
    .filter((item) => !(item.to === '/productos' && ctx.subtipo === 'restaurante'))
    .filter((item) => item.to !== '/empresas' || ctx.empresas > 1 || ctx.esSuperadmin)
    .filter((item) => can === null || item.permiso === undefined || can(item.permiso))
    .map((item) => {
      const label = item.modulo === undefined ? undefined : terminologia(ctx.subtipo, item.modulo);
      return label ? { ...item, label } : item;
    });
}

/** The narrow-screen header's title: the listed label, never the vertical's own word. */
export function pageTitle(path: string): string {
  const entry = NAV_ALL.find((item) => item.to !== '/' && path.startsWith(item.to));
  if (entry) return entry.label;
  return path === '/' ? 'Inicio' : 'QELO App';
}

/** An entry is active on its own path and below it; `end` entries on their exact path only. */
export function isNavItemActive(item: Pick<NavItem, 'to' | 'end'>, path: string): boolean {
  if (path === item.to) return true;
  if (item.end) return false;
  return path.startsWith(item.to.endsWith('/') ? item.to : `${item.to}/`);
}

export const ROUTE_COLORS: Readonly<Record<string, string>> = {
  '/': 'text-sky-500',
  '/mesas': 'text-orange-500',
  '/pos': 'text-emerald-500',
  '/facturas': 'text-violet-500',
  '/preguntar': 'text-fuchsia-500',
  '/cocina': 'text-red-500',
  '/menu': 'text-amber-500',
  '/caja': 'text-teal-500',
  '/cotizaciones': 'text-cyan-500',
  '/recurrentes': 'text-lime-600',
  '/cartera': 'text-green-600',
  '/gastos': 'text-rose-500',
  '/por-pagar': 'text-pink-500',
  '/clientes': 'text-blue-500',
  '/productos': 'text-purple-500',
  '/inventario': 'text-yellow-600',
  '/banco': 'text-emerald-600',
  '/nomina': 'text-amber-600',
  '/reportes': 'text-indigo-500',
  '/empresas': 'text-blue-500',
  '/ayuda': 'text-cyan-500',
  '/ajustes': 'text-slate-500',
};

/** The icon colour of an inactive entry. */
export function routeColor(path: string): string {
  return Object.hasOwn(ROUTE_COLORS, path) ? ROUTE_COLORS[path] : 'text-slate-500';
}

export const USER_COLORS: Readonly<Record<string, string>> = {
  brand: 'bg-brand-500',
  coral: 'bg-accent-coral',
  violet: 'bg-accent-violet',
  sky: 'bg-accent-sky',
  amber: 'bg-amber-500',
};

/** The avatar background of a local user's colour; unknown colours get the brand's. */
export function userColor(color: string | null | undefined): string {
  return color && Object.hasOwn(USER_COLORS, color) ? USER_COLORS[color] : USER_COLORS.brand;
}

/** Up to two initials from the first two words of a name ("Ana María Pérez" gives "AM"). */
export function userInitials(name: string): string {
  return name
    .split(' ')
    .slice(0, 2)
    .map((piece) => (piece === '' ? '' : (Array.from(piece)[0] ?? '').toUpperCase()))
    .join('');
}
