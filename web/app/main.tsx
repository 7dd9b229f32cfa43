import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';
import { ConfirmProvider, ToastProvider } from '../components';
import { IS_DESKTOP } from '../lib/db';
import { initTheme } from '../lib/theme';
import { AppRouter } from './AppRouter';
import { precargarPrimeraPantalla } from './primeraPantalla';
import { esRutaCarta, RutasCarta } from './RutasCarta';
import { createQueryClient } from './queryClient';
import { registerServiceWorker } from './serviceWorker';
import { prepararFormatos } from '../domain/valores';
import '../styles/index.css';

// The first frame must already have the right appearance.
initTheme();

const queryClient = createQueryClient();

// A page loaded straight at the public menu in a browser is a guest's phone (or a tab opened to
// show the menu): it runs the menu alone, none of the application's start-up (database, user,
// company, cloud). Inside the desktop window the menu is a screen of the application.
const soloCarta = !IS_DESKTOP && esRutaCarta(window.location.pathname);

const container = document.getElementById('root');
if (!container) throw new Error('Falta el contenedor #root en index.html');

createRoot(container).render(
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

// The locale's data for money and dates loads in a task of its own while the database opens.
setTimeout(prepararFormatos, 0);

// The first screen's code side by side with the database, which the first render starts opening.
if (!soloCarta) precargarPrimeraPantalla(window.location.pathname);

// The desktop window serves its files itself; only a plain browser keeps an offline copy, and not
// of the public menu on a guest's phone.
if (!IS_DESKTOP && !soloCarta) void registerServiceWorker();
