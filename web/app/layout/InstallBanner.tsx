import { useEffect, useRef, useState } from 'react';
import { Download, Smartphone, X } from 'lucide-react';
import { ClayButton } from '../../components/ClayButton';
import { IS_DESKTOP } from '../../lib/db';
import { offlineDisponible } from '../serviceWorker';

/** "1": the user declined or dismissed the banner, for good in this browser profile. */
export const INSTALL_DISMISSED_KEY = 'qelo:install:dismissed';
/** The banner waits this long after the browser offers installation. */
export const INSTALL_DELAY_MS = 4000;

/** The browser's install-prompt event (not in the DOM typings). */
interface BeforeInstallPromptEvent extends Event {
  prompt(): Promise<void>;
  userChoice: Promise<{ outcome: 'accepted' | 'dismissed'; platform?: string }>;
}

function descartado(): boolean {
  try {
    return globalThis.localStorage?.getItem(INSTALL_DISMISSED_KEY) === '1';
  } catch {
    return false;
  }
}

function descartar(): void {
  try {
    globalThis.localStorage?.setItem(INSTALL_DISMISSED_KEY, '1');
  } catch {
    // Not remembered: the banner may come back on a later visit.
  }
}

function yaInstalada(): boolean {
  const standalone = typeof window.matchMedia === 'function' && window.matchMedia('(display-mode: standalone)').matches;
  const homeScreen = (navigator as Navigator & { standalone?: boolean }).standalone === true;
  return standalone || homeScreen;
}

/** Invites a browser user to install the app, a while after the browser says it can. */
export function InstallBanner() {
  const [evento, setEvento] = useState<BeforeInstallPromptEvent | null>(null);
  const [visible, setVisible] = useState(false);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (IS_DESKTOP || yaInstalada() || descartado()) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onPrompt = (event: Event) => {
      event.preventDefault();
      setEvento(event as BeforeInstallPromptEvent);
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => setVisible(true), INSTALL_DELAY_MS);
    };
    window.addEventListener('beforeinstallprompt', onPrompt);
    return () => {
      window.removeEventListener('beforeinstallprompt', onPrompt);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);

  // Slides and fades in. Without the animation (or should it not run) the card simply stands there.
  useEffect(() => {
    const card = ref.current;
    if (!visible || !card || typeof card.animate !== 'function') return;
    card.animate(
      [
        { opacity: 0, transform: 'translateY(1rem)' },
        { opacity: 1, transform: 'translateY(0)' },
      ],
      { duration: 300, easing: 'ease-out' },
    );
  }, [visible]);

  if (!visible || !evento) return null;

  const cerrar = () => {
    descartar();
    setVisible(false);
  };

  const instalar = async () => {
    try {
      await evento.prompt();
      const { outcome } = await evento.userChoice;
      if (outcome !== 'accepted') descartar();
    } catch {
      // A prompt that cannot be shown counts as declined.
      descartar();
    }
    setVisible(false);
  };

  return (
    <div
      ref={ref}
      role="region"
      aria-label="Instalar la aplicación"
      // Clear of the bottom bar for as long as there is one (below 1024 px).
      className="fixed inset-x-4 bottom-24 z-40 mx-auto max-w-md sm:left-auto sm:right-6 sm:mx-0 lg:bottom-6"
    >
      <div className="relative flex items-start gap-3 rounded-clay-lg bg-clay-surface p-4 pr-10 shadow-clay-lg">
        <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-clay-md bg-brand-50 text-brand-700">
          <Smartphone className="h-5 w-5" aria-hidden="true" />
        </span>
        <div className="min-w-0 flex-1">
          <p className="text-body font-semibold text-clay-ink">Instalá QELO App</p>
          <p className="mt-0.5 text-caption text-clay-muted">
            {offlineDisponible()
              ? 'Abrilo como app, funciona offline y arranca más rápido.'
              : 'Abrilo como app y arranca más rápido. Desde esta dirección de red no abre sin conexión.'}
          </p>
          <div className="mt-3 flex gap-2">
            <ClayButton type="button" size="sm" onClick={() => void instalar()}>
              <Download className="h-4 w-4" aria-hidden="true" />
              Instalar
            </ClayButton>
            <ClayButton type="button" size="sm" variant="ghost" onClick={cerrar}>
              Ahora no
            </ClayButton>
          </div>
        </div>
        <button
          type="button"
          aria-label="Cerrar"
          onClick={cerrar}
          className="absolute right-2 top-2 flex h-7 w-7 items-center justify-center rounded-full text-clay-muted hover:bg-clay-sunken"
        >
          <X className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
