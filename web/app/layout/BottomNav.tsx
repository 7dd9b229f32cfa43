import { Link, useLocation } from 'react-router-dom';
import { Ellipsis } from 'lucide-react';
import { cn } from '../../components/cn';
import { CifraEnEspera } from '../../components/Leido';
import { NAV_PRIMARY, isNavItemActive } from './nav';
import { useNavItems } from './useNavItems';

const CELDA = 'group flex h-16 min-w-0 flex-1 flex-col items-center justify-center gap-0.5 tap-safe';

/** The narrow-screen bar: the primary entries and "Más", which opens the "Menú" sheet. */
export function BottomNav({ onOpenMas }: { onOpenMas: () => void }) {
  const { pathname } = useLocation();
  const entradas = useNavItems(NAV_PRIMARY);
  return (
    <nav
      aria-label="Navegación inferior"
      className="safe-bottom fixed inset-x-0 bottom-0 z-30 flex border-t border-clay-line bg-clay-surface/95 backdrop-blur lg:hidden print:hidden"
    >
      {entradas === undefined && (
        <span className={cn(CELDA, 'px-3')}>
          <CifraEnEspera className="h-8 w-full" />
        </span>
      )}
      {entradas?.map((item) => {
        const activo = isNavItemActive(item, pathname);
        const Icon = item.icon;
        return (
          <Link
            key={item.to}
            to={item.to}
            aria-current={activo ? 'page' : undefined}
            className={cn(CELDA, activo ? 'text-brand-700' : 'text-clay-muted hover:text-clay-ink')}
          >
            <span
              className={cn(
                'flex h-8 w-12 items-center justify-center rounded-full transition-colors',
                activo && 'bg-brand-100',
              )}
            >
              <Icon className="h-5 w-5" aria-hidden="true" />
            </span>
            {/* A vertical's longer label ("Vender / Domicilios") takes a second line, not an ellipsis. */}
            <span className="line-clamp-2 max-w-full break-words px-1 text-center text-[10px] font-medium leading-tight">
              {item.label}
            </span>
          </Link>
        );
      })}
      <button type="button" onClick={onOpenMas} className={cn(CELDA, 'text-clay-muted hover:text-clay-ink')}>
        <span className="flex h-8 w-12 items-center justify-center rounded-full">
          <Ellipsis className="h-5 w-5" aria-hidden="true" />
        </span>
        <span className="text-[10px] font-medium">Más</span>
      </button>
    </nav>
  );
}
