import type { ComponentType } from 'react';
import { NavLink } from 'react-router-dom';
import { cn } from '../../components/cn';

export interface ClayBottomNavItem {
  to: string;
  label: string;
  icon: ComponentType<{ className?: string }>;
  /** Active on its exact path only. */
  end?: boolean;
}

/** A bottom bar for narrow screens only, fixed to the bottom of the window. */
export function ClayBottomNav({ items }: { items: readonly ClayBottomNavItem[] }) {
  return (
    <nav
      // A sample: it stands where the frame's own bottom bar is.
      data-muestra=""
      className="fixed inset-x-0 bottom-0 z-30 flex safe-bottom border-t border-clay-line bg-clay-surface/95 backdrop-blur sm:hidden"
    >
      {items.map(({ to, label, icon: Icon, end }) => (
        <NavLink
          key={to}
          to={to}
          end={end}
          className={({ isActive }) =>
            cn(
              'group flex h-16 flex-1 flex-col items-center justify-center gap-0.5 tap-safe',
              isActive ? 'text-brand-600' : 'text-clay-muted hover:text-clay-ink',
            )
          }
        >
          {({ isActive }) => (
            <>
              <span
                className={cn(
                  'flex h-9 w-14 items-center justify-center rounded-full transition-colors',
                  isActive && 'bg-brand-100',
                )}
              >
                <Icon className="h-5 w-5" aria-hidden="true" />
              </span>
              <span className="text-[10px] font-medium">{label}</span>
            </>
          )}
        </NavLink>
      ))}
    </nav>
  );
}
