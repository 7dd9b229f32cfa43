import { LogOut } from 'lucide-react';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { ROL_LABEL } from '../../state/permisos';
import { userInitials } from './nav';

const GRADIENTE = 'bg-gradient-to-r from-[#4a2aa3] to-[#33207a]';

function Avatar({ nombre, title }: { nombre: string; title?: string }) {
  return (
    <span
      title={title}
      className="relative flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-brand-500 text-caption font-bold text-white"
    >
      {userInitials(nombre)}
      <span
        aria-hidden="true"
        className="absolute -bottom-0.5 -right-0.5 h-2.5 w-2.5 rounded-full bg-emerald-400 ring-2 ring-[#33207a]"
      />
    </span>
  );
}

/** The signed-in user at the foot of the sidebar, with the sign-out button. */
export function UserMenu({ colapsado }: { colapsado: boolean }) {
  const usuario = useAuth((s) => s.usuario);
  const logout = useAuth((s) => s.logout);
  if (!usuario) return null;

  if (colapsado) {
    return (
      <div className="flex flex-col items-center gap-2 px-2 pb-3 pt-2">
        <span className={cn('rounded-full p-1', GRADIENTE)}>
          <Avatar nombre={usuario.nombre} title={usuario.nombre} />
        </span>
        <button
          type="button"
          title="Cerrar sesión"
          aria-label="Cerrar sesión"
          onClick={logout}
          className="flex h-9 w-9 items-center justify-center rounded-clay-md text-clay-muted transition-colors hover:bg-clay-sunken hover:text-accent-coral"
        >
          <LogOut className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
    );
  }

  return (
    <div className={cn('m-3 flex items-center gap-3 rounded-clay-lg p-3 text-white shadow-clay', GRADIENTE)}>
      <Avatar nombre={usuario.nombre} />
      <div className="min-w-0 flex-1">
        <p className="truncate text-caption font-semibold">{usuario.nombre}</p>
        <p className="truncate text-micro text-white/70">{ROL_LABEL[usuario.rol] ?? usuario.rol}</p>
      </div>
      <button
        type="button"
        title="Cerrar sesión"
        aria-label="Cerrar sesión"
        onClick={logout}
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-clay-sm text-white/80 transition-colors hover:bg-white/15 hover:text-white"
      >
        <LogOut className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  );
}
