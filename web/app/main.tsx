// First of all: the database and the first screen's code set going (arranque.ts).
import { inicioDecidido } from './arranque';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';
import { ConfirmProvider, ToastProvider } from '../components';
import { callarAnimacionesDeEspera } from '../components/Skeleton';
import { IS_DESKTOP } from '../lib/db';
import { prepararClases } from '../components/cn';
import { initTheme } from '../state/theme';
import { AppRouter } from './AppRouter';
import { esRutaCarta, RutasCarta } from './RutasCarta';
import { createQueryClient } from './queryClient';
import { registerServiceWorker } from './serviceWorker';
import { prepararFormatosDePantalla } from '../components/format';
import '../styles/index.css';

// The first frame must already have the right appearance.
initTheme();
callarAnimacionesDeEspera();

const queryClient = createQueryClient();

// A page loaded straight at the public menu in a browser is a guest's phone (or a tab opened to
// show the menu): it runs the menu alone, none of the application's start-up (database, user,
// company, cloud). Inside the desktop window the menu is a screen of the application.
const soloCarta = !IS_DESKTOP && esRutaCarta(window.location.pathname);

const container = document.getElementById('root');
if (!container) throw new Error('Falta el contenedor #root en index.html');

/** Runs `trabajo` when the page has nothing else to do (within a second at most). */
function cuandoQuieta(trabajo: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => trabajo(), { timeout: 1000 });
  else setTimeout(trabajo, 0);
}

// While the page waits to know what to draw first, the tables every screen's classes are merged
// with are built; the first drawing needs them anyway.
if (typeof requestIdleCallback === 'function') requestIdleCallback(prepararClases);

const root = createRoot(container);
// Drawn once the page knows whether a first start's set-up can show at once. What the first screen
// does not need waits until it is drawn: the locale's data for money and dates (a first start's
// set-up shows no amount) then loads in a task of its own while the database opens, and the
// offline copy is set up. The desktop window serves its files itself; only a plain browser keeps an
// offline copy, and not of the public menu on a guest's phone.
void inicioDecidido.then(() => {
  root.render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
          <ToastProvider>
            <ConfirmProvider>
              {soloCarta ? <RutasCarta /> : <AppRouter />}
            </ConfirmProvider>
          </ToastProvider>
        </BrowserRouter>
      </QueryClientProvider>
    </StrictMode>,
  );
  cuandoQuieta(prepararFormatosDePantalla);
  if (!IS_DESKTOP && !soloCarta) cuandoQuieta(() => void registerServiceWorker());
});
