import { Link, useLocation } from 'react-router-dom';
import { ClayModal } from '../../components/ClayModal';
import { cn } from '../../lib/cn';
import { NAV_SECONDARY, isNavItemActive } from './nav';
import { useNavItems } from './useNavItems';

/** The narrow-screen sheet with the grouped entries as tiles, without headers or badges. */
export function MenuSheet({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { pathname } = useLocation();
  const entradas = useNavItems(NAV_SECONDARY);
  return (
    <ClayModal open={open} onClose={onClose} variant="sheet" size="md" title="Menú" description="Secciones adicionales">
      <div className="grid grid-cols-2 gap-3 pb-2 sm:grid-cols-3">
        {entradas.map((item) => {
          const activo = isNavItemActive(item, pathname);
          const Icon = item.icon;
          return (
            <Link
              key={item.to}
              to={item.to}
              aria-current={activo ? 'page' : undefined}
              onClick={onClose}
              className={cn(
                'flex flex-col items-center gap-2 rounded-clay-lg p-4 text-center transition-all tap-safe active:scale-[0.98]',
                activo ? 'bg-brand-100 shadow-clay' : 'bg-clay-sunken',
              )}
            >
              <span
                className={cn(
                  'flex h-11 w-11 items-center justify-center rounded-clay-md',
                  activo ? 'bg-brand-500 text-white' : 'bg-clay-surface text-clay-muted',
                )}
              >
                <Icon className="h-5 w-5" aria-hidden="true" />
              </span>
              <span className={cn('text-caption font-semibold', activo ? 'text-brand-700' : 'text-clay-ink')}>
                {item.label}
              </span>
            </Link>
          );
        })}
      </div>
    </ClayModal>
  );
}
