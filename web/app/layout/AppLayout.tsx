import { useCallback, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { Menu, Search } from 'lucide-react';
import { ClayIconButton } from '../../components/ClayButton';
import { BottomNav } from './BottomNav';
import { CommandPalette, useCommandShortcut } from './CommandPalette';
import { DbNoticeBanner } from './DbNoticeBanner';
import { HelpFab } from './HelpFab';
import { InstallBanner } from './InstallBanner';
import { LecturasDeLaPantalla } from './LecturasDeLaPantalla';
import { MenuSheet } from './MenuSheet';
import { screenOfPath } from '../screens';
import { pageTitle } from './nav';
import { LogoTile } from './ProductMark';
import { Sidebar } from './Sidebar';

/** Per device: "1" collapsed, "0" expanded, absent expanded. */
export const SIDEBAR_COLAPSADO_KEY = 'sidebar_colapsado';

function leerColapsado(): boolean {
  try {
    return globalThis.localStorage?.getItem(SIDEBAR_COLAPSADO_KEY) === '1';
  } catch {
    return false;
  }
}

function guardarColapsado(colapsado: boolean): void {
  try {
    globalThis.localStorage?.setItem(SIDEBAR_COLAPSADO_KEY, colapsado ? '1' : '0');
  } catch {
    // Kept for this page life only.
  }
}

/**
 * The frame of every signed-in screen: sidebar on wide screens; header, bottom bar and the
 * "Menú" sheet on narrow ones; the palette, the help button and the banners on both. It stays
 * mounted across routes; only the content column is replaced.
 */
export function AppLayout({ children }: { children?: ReactNode }) {
  const { pathname } = useLocation();
  const [colapsado, setColapsado] = useState(leerColapsado);
  const [paletaAbierta, setPaletaAbierta] = useState(false);
  const [menuAbierto, setMenuAbierto] = useState(false);

  const abrirPaleta = useCallback(() => setPaletaAbierta(true), []);
  const cerrarPaleta = useCallback(() => setPaletaAbierta(false), []);
  const abrirMenu = useCallback(() => setMenuAbierto(true), []);
  const cerrarMenu = useCallback(() => setMenuAbierto(false), []);
  useCommandShortcut(abrirPaleta);

  const alternar = () => {
    const siguiente = !colapsado;
    setColapsado(siguiente);
    guardarColapsado(siguiente);
  };

  return (
    <div className="flex h-screen flex-col lg:flex-row">
      <Sidebar colapsado={colapsado} onToggle={alternar} onOpenPalette={abrirPaleta} />

      <header className="safe-top sticky top-0 z-30 flex items-center gap-3 border-b border-clay-line bg-clay-base/85 px-4 pb-2 backdrop-blur lg:hidden print:hidden">
        <LogoTile dot={false} />
        <h1 className="min-w-0 flex-1 truncate text-body-lg font-bold text-clay-ink">{pageTitle(pathname)}</h1>
        <ClayIconButton type="button" variant="ghost" aria-label="Buscar" onClick={abrirPaleta}>
          <Search className="h-5 w-5" aria-hidden="true" />
        </ClayIconButton>
        <ClayIconButton type="button" variant="ghost" aria-label="Más opciones" onClick={abrirMenu}>
          <Menu className="h-5 w-5" aria-hidden="true" />
        </ClayIconButton>
      </header>

      <main className="min-h-0 min-w-0 flex-1 overflow-y-auto pb-20 lg:pb-0">
        <DbNoticeBanner />
        {/* No fade or transform here: either would make the column a stacking context and keep a
            page's own fixed layers (its dialogs, its action button) under the frame's bars. */}
        <div key={pathname} className="mx-auto w-full max-w-[1600px] px-4 pb-6 pt-4 sm:px-6 sm:pt-6 lg:px-8 lg:pt-8">
          <LecturasDeLaPantalla>{children}</LecturasDeLaPantalla>
        </div>
      </main>

      <BottomNav onOpenMas={abrirMenu} />
      <CommandPalette open={paletaAbierta} onClose={cerrarPaleta} />
      {!screenOfPath(pathname)?.accionesAbajo && <HelpFab onOpenCommand={abrirPaleta} />}
      <InstallBanner />
      <MenuSheet open={menuAbierto} onClose={cerrarMenu} />
    </div>
  );
}
