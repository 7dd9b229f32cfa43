import type { ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { LogOut } from 'lucide-react';
import { ClayIconButton } from '../components';
import { useAuth } from '../lib/auth-store';
import { PRODUCT_NAME } from '../lib/marca';
import { BrandTile } from './BrandMark';

/** The frame of every signed-in screen, with the page of the current route inside. */
export function AppLayout({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const usuario = useAuth((s) => s.usuario);
  const logout = useAuth((s) => s.logout);
  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-3 border-b border-clay-line bg-clay-surface px-4 py-2">
        <BrandTile />
        <span className="flex-1 text-body-lg font-bold text-clay-ink">{PRODUCT_NAME}</span>
        {usuario && <span className="text-caption text-clay-muted">{usuario.nombre}</span>}
        <ClayIconButton aria-label="Cerrar sesión" title="Cerrar sesión" onClick={logout}>
          <LogOut className="h-5 w-5" aria-hidden="true" />
        </ClayIconButton>
      </header>
      <main className="flex-1 overflow-y-auto">
        <div key={pathname} className="mx-auto max-w-[1600px] px-4 pb-6 pt-4 sm:px-6 sm:pt-6 lg:px-8 lg:pt-8">
          {children}
        </div>
      </main>
    </div>
  );
}
