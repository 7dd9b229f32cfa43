import { Link, useLocation } from 'react-router-dom';
import { PanelLeftClose, PanelLeftOpen, Search } from 'lucide-react';
import { cn } from '../../components/cn';
import { BloqueEnEspera } from '../../components/Leido';
import { CloudSyncStatus } from './cloud';
import { EmpresaSwitcher } from './EmpresaSwitcher';
import { KeyCap } from './KeyCap';
import { NAV_ALL, NAV_GROUPS, isNavItemActive, routeColor, type NavItem } from './nav';
import { LogoTile, ProductMark } from './ProductMark';
import { useNavItems } from './useNavItems';
import { UserMenu } from './UserMenu';

function SidebarEntry({ item, colapsado, activo }: { item: NavItem; colapsado: boolean; activo: boolean }) {
  const Icon = item.icon;
  return (
    <Link
      to={item.to}
      aria-current={activo ? 'page' : undefined}
      title={colapsado ? item.label : undefined}
      aria-label={colapsado ? item.label : undefined}
      className={cn(
        'group relative flex items-center rounded-clay-md text-caption font-semibold transition-colors',
        colapsado ? 'mx-auto h-10 w-10 justify-center' : 'gap-3 px-3 py-2',
        activo ? 'bg-brand-500 text-white shadow-clay-brand' : 'text-clay-ink hover:bg-clay-sunken',
      )}
    >
      <Icon
        className={cn(
          'h-[18px] w-[18px] shrink-0 transition-transform group-hover:scale-110',
          activo ? 'text-white' : routeColor(item.to),
        )}
        aria-hidden="true"
      />
      {!colapsado && <span className="min-w-0 flex-1 truncate">{item.label}</span>}
      {item.badge &&
        (colapsado ? (
          <span aria-hidden="true" className="absolute right-1 top-1 h-2 w-2 rounded-full bg-violet-500" />
        ) : (
          <span
            className={cn(
              'rounded-full px-1.5 py-0.5 text-[10px] font-bold leading-none',
              activo ? 'bg-white/25 text-white' : 'bg-violet-100 text-violet-700',
            )}
          >
            {item.badge}
          </span>
        ))}
    </Link>
  );
}

export interface SidebarProps {
  colapsado: boolean;
  onToggle: () => void;
  onOpenPalette: () => void;
}

/** The wide-screen navigation: brand block, entries by group, cloud status and the user. */
export function Sidebar({ colapsado, onToggle, onOpenPalette }: SidebarProps) {
  const { pathname } = useLocation();
  const visibles = useNavItems(NAV_ALL);

  return (
    <aside
      aria-label="Menú lateral"
      data-colapsado={colapsado ? '1' : '0'}
      className={cn(
        'hidden shrink-0 flex-col border-r border-clay-line bg-clay-surface transition-[width] duration-200 lg:flex',
        colapsado ? 'w-[74px]' : 'w-64',
      )}
    >
      <div
        className={cn(
          'rounded-clay-xl bg-gradient-to-b from-[#4a2aa3] to-[#33207a] shadow-clay-lg',
          colapsado ? 'mx-2 mt-3 p-2' : 'm-3 p-3',
        )}
      >
        {colapsado ? (
          <div className="flex flex-col items-center gap-2">
            <LogoTile />
            <button
              type="button"
              title="Expandir menú"
              aria-label="Expandir menú"
              onClick={onToggle}
              className="flex h-9 w-9 items-center justify-center rounded-clay-md text-white/80 transition-colors hover:bg-white/15 hover:text-white"
            >
              <PanelLeftOpen className="h-4 w-4" aria-hidden="true" />
            </button>
            <button
              type="button"
              title="Buscar (Ctrl+K)"
              aria-label="Buscar (Ctrl+K)"
              onClick={onOpenPalette}
              className="flex h-9 w-9 items-center justify-center rounded-clay-md bg-white/10 text-white ring-1 ring-white/15 transition-colors hover:bg-white/20"
            >
              <Search className="h-4 w-4" aria-hidden="true" />
            </button>
          </div>
        ) : (
          <>
            <div className="flex items-center justify-between gap-2">
              <ProductMark />
              <button
                type="button"
                title="Colapsar menú"
                aria-label="Colapsar menú"
                onClick={onToggle}
                className="flex h-8 w-8 shrink-0 items-center justify-center rounded-clay-sm text-white/80 transition-colors hover:bg-white/15 hover:text-white"
              >
                <PanelLeftClose className="h-4 w-4" aria-hidden="true" />
              </button>
            </div>
            <div className="mt-3 empty:hidden">
              <EmpresaSwitcher onDark />
            </div>
            <button
              type="button"
              onClick={onOpenPalette}
              className="mt-3 flex w-full items-center gap-2 rounded-clay-md bg-white/10 px-3 py-2 text-caption text-white/80 ring-1 ring-white/15 transition-colors hover:bg-white/20 hover:text-white"
            >
              <Search className="h-4 w-4 shrink-0" aria-hidden="true" />
              <span className="flex-1 text-left">Buscar…</span>
              <KeyCap>Ctrl+K</KeyCap>
            </button>
          </>
        )}
      </div>

      <nav aria-label="Secciones" className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {visibles === undefined ? (
          <BloqueEnEspera lineas={8} className="px-3" />
        ) : (
          <EntradasPorGrupo visibles={visibles} colapsado={colapsado} pathname={pathname} />
        )}
      </nav>

      <CloudSyncStatus colapsado={colapsado} />
      <UserMenu colapsado={colapsado} />
    </aside>
  );
}

/** The entries without a group first, then each group under its heading (a line when collapsed). */
function EntradasPorGrupo({ visibles, colapsado, pathname }: { visibles: NavItem[]; colapsado: boolean; pathname: string }) {
  return (
    <>
      <div className="space-y-0.5 pt-1">
        {visibles
          .filter((item) => item.grupo === undefined)
          .map((item) => (
            <SidebarEntry key={item.to} item={item} colapsado={colapsado} activo={isNavItemActive(item, pathname)} />
          ))}
      </div>
      {NAV_GROUPS.map((grupo) => {
        const entradas = visibles.filter((item) => item.grupo === grupo);
        if (entradas.length === 0) return null;
        return (
          <div key={grupo} role="group" aria-label={grupo} className="space-y-0.5">
            {colapsado ? (
              <div title={grupo} className="mx-3 my-3 h-px bg-clay-line" />
            ) : (
              <p className="px-3 pb-1 pt-4 text-[10px] font-bold uppercase tracking-wider text-clay-soft">{grupo}</p>
            )}
            {entradas.map((item) => (
              <SidebarEntry key={item.to} item={item} colapsado={colapsado} activo={isNavItemActive(item, pathname)} />
            ))}
          </div>
        );
      })}
    </>
  );
}
