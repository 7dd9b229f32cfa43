import { Link, useLocation } from 'react-router-dom';
import { LogOut } from 'lucide-react';
import { ClayModal } from '../../components/ClayModal';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { BloqueEnEspera } from '../../components/Leido';
import { ROL_LABEL } from '../../state/permisos';
import { NAV_SECONDARY, isNavItemActive, userColor, userInitials } from './nav';
import { useNavItems } from './useNavItems';

/**
 * Who is signed in, and the way out. On narrow screens the sidebar (which shows both on wide
 * ones) is hidden, so the sheet carries them.
 */
function UsuarioActual({ onClose }: { onClose: () => void }) {
  const usuario = useAuth((s) => s.usuario);
  const logout = useAuth((s) => s.logout);
  if (!usuario) return null;
  return (
    <div className="mb-4 flex items-center gap-3 rounded-clay-lg bg-clay-sunken p-3">
      <span
        aria-hidden="true"
        className={cn(
          'flex h-10 w-10 shrink-0 items-center justify-center rounded-full text-caption font-bold text-white',
          userColor(usuario.color),
        )}
      >
        {userInitials(usuario.nombre)}
      </span>
      <div className="min-w-0 flex-1">
        <p className="truncate text-body font-semibold text-clay-ink">{usuario.nombre}</p>
        <p className="truncate text-caption text-clay-muted">{ROL_LABEL[usuario.rol] ?? usuario.rol}</p>
      </div>
      <button
        type="button"
        onClick={() => {
          onClose();
          logout();
        }}
        className="flex h-10 shrink-0 items-center gap-1.5 rounded-clay-md px-3 text-caption font-semibold text-accent-coral transition-colors hover:bg-clay-surface tap-safe"
      >
        <LogOut className="h-4 w-4" aria-hidden="true" />
        Cerrar sesión
      </button>
    </div>
  );
}

/** The narrow-screen sheet: the signed-in user, then the grouped entries as tiles, without headers or badges. */
export function MenuSheet({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { pathname } = useLocation();
  const entradas = useNavItems(NAV_SECONDARY);
  return (
    <ClayModal open={open} onClose={onClose} variant="sheet" size="md" title="Menú" description="Secciones adicionales">
      <UsuarioActual onClose={onClose} />
      <div className="grid grid-cols-2 gap-3 pb-2 sm:grid-cols-3">
        {entradas === undefined && <BloqueEnEspera className="col-span-2 sm:col-span-3" />}
        {entradas?.map((item) => {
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
