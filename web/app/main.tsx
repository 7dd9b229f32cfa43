import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';
import { ConfirmProvider, ToastProvider } from '../components';
import { IS_DESKTOP } from '../lib/db';
import { initTheme } from '../lib/theme';
import { AppRouter } from './AppRouter';
import { createQueryClient } from './queryClient';
import { registerServiceWorker } from './serviceWorker';
import '../styles/index.css';

// The first frame must already have the right appearance.
initTheme();

const queryClient = createQueryClient();

const container = document.getElementById('root');
if (!container) throw new Error('Falta el contenedor #root en index.html');

createRoot(container).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <ToastProvider>
          <ConfirmProvider>
            <AppRouter />
          </ConfirmProvider>
        </ToastProvider>
      </BrowserRouter>
    </QueryClientProvider>
  </StrictMode>,
);

// The desktop window serves its files itself; only a plain browser keeps an offline copy.
if (!IS_DESKTOP) void registerServiceWorker();
