// The set-up's first step drawn at build time, for the start page to carry (vite.config.ts): the
// very component the app draws, so the copy cannot differ from it.
import { renderToString } from 'react-dom/server';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import OnboardingPage from './OnboardingPage';

export function primerPasoEstatico(): string {
  return renderToString(
    <QueryClientProvider client={new QueryClient()}>
      <OnboardingPage />
    </QueryClientProvider>,
  );
}
