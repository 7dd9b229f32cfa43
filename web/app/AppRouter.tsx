import { Suspense, lazy, useDeferredValue, useMemo, useState, useSyncExternalStore } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { useAuth } from '../state/auth-store';
import { DB_OPENING_EVENT, IS_DESKTOP, isWaitingForLease } from '../lib/db';
import { useCargarEmpresaActiva } from '../state/empresa';
import { useCloudCompanyAvailable } from '../state/nube/empresa-nube-store';
import { useCloudRuntime } from '../state/nube/useCloudRuntime';
import { getServerConfig } from '../state/server-config';
import { AppLayout } from './layout/AppLayout';
import { PageSkeleton } from './layout/PageSkeleton';
import { esRutaCarta, RutasCarta } from './RutasCarta';
import { DbErrorScreen } from './DbErrorScreen';
import { AuthGate } from './login/AuthGate';
import { LoginScreen } from './login/LoginScreen';
import { PinNubeDialog } from './login/PinNubeDialog';
import { useCambioDeUsuario } from './login/useCambioDeUsuario';
import { useRechazoNube } from './login/useRechazoNube';
import { RouteAccess } from './routeAccess';
import { SCREENS, normalizarRuta, rutaParaRouter } from './screens';
import { ServerChooser } from './ServerChooser';
import { SplashScreen } from './SplashScreen';
import { useDatabaseOpening } from './useDatabaseOpening';
import { useOnboardingStatus } from './useOnboardingStatus';
import { cargarOnboarding, onboardingYaCargado } from './primeraPantalla';
import { alSaberPrimerInicio, esPrimerInicio } from './arranque';
import { useInvalidateAfterWrites } from './writeInvalidation';

const OnboardingPerezosa = lazy(cargarOnboarding);

/**
 * The set-up, one element wherever a gate shows it: a first step drawn early goes on when the
 * gates agree. Its code is drawn at once when it is in already: behind the lazy boundary the
 * placeholder would show first, and the library holds back what replaces a placeholder just shown.
 */
function Configuracion() {
  const [Pagina] = useState(() => onboardingYaCargado() ?? OnboardingPerezosa);
  return (
    <Suspense fallback={<SplashScreen />}>
      <Pagina />
    </Suspense>
  );
}

/** The routes of the signed-in application; any other path goes back to the start page. */
function AppRoutes() {
  const location = useLocation();
  // Routed on the very path the guard checked, never on the raw one.
  const normalizada = useMemo(
    () => ({ ...location, pathname: rutaParaRouter(normalizarRuta(location.pathname)) }),
    [location],
  );
  return (
    <Routes location={normalizada}>
      {SCREENS.map(({ path, page: Page }) => (
        <Route key={path} path={path} element={<Page />} />
      ))}
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

function escucharApertura(avisar: () => void): () => void {
  window.addEventListener(DB_OPENING_EVENT, avisar);
  return () => window.removeEventListener(DB_OPENING_EVENT, avisar);
}

/** The database waits for the lease of a tab that is gone (a crash) to run out, then opens by itself. */
function useEsperandoOtraPestana(): boolean {
  return useSyncExternalStore(escucharApertura, isWaitingForLease, () => false);
}

/** A first start (arranque.ts): the set-up may show before the database answers. */
function usePrimerInicio(): boolean {
  return useSyncExternalStore(alSaberPrimerInicio, esPrimerInicio, () => false);
}

/**
 * The root: the screen the user sees, and, over whatever it is, the PIN a cloud sign-in may ask
 * for before it opens anything.
 */
export function AppRouter() {
  return (
    <>
      <PantallaActual />
      <PinNubeDialog />
    </>
  );
}

/** Picks, on every render, which screen the user sees. */
function PantallaActual() {
  const onboarding = useOnboardingStatus();
  useCargarEmpresaActiva();
  const { pathname } = useLocation();
  const [hasServerChoice, setHasServerChoice] = useState(() => getServerConfig() !== null);
  const usuario = useAuth((s) => s.usuario);
  const cargando = useAuth((s) => s.cargando);
  const queryClient = useQueryClient();
  // Also reads the permissions and the local user once, at mount.
  const database = useDatabaseOpening();
  const cloudCompanyAvailable = useCloudCompanyAvailable();
  const esperandoOtraPestana = useEsperandoOtraPestana();
  const primerInicio = usePrimerInicio();
  // The whole frame and the first screen are drawn in the background once the database is in,
  // yielding to the browser as they go: drawn at once they made one long task of the start on a
  // slow computer. The splash stays on show meanwhile.
  const abierta = useDeferredValue(!onboarding.loading && !cargando);

  useInvalidateAfterWrites(queryClient);
  useCambioDeUsuario();

  useCloudRuntime();
  useRechazoNube();

  if (esRutaCarta(pathname)) return <RutasCarta />;

  if (IS_DESKTOP && !hasServerChoice) return <ServerChooser onDone={() => setHasServerChoice(true)} />;

  if (database.error !== null) return <DbErrorScreen error={database.error} onRetry={database.retry} />;

  if (!abierta || onboarding.loading || cargando) {
    // The set-up's first step needs nothing from the fresh database still being prepared.
    if (primerInicio && !onboarding.completo) return <Configuracion />;
    return <SplashScreen texto={esperandoOtraPestana ? 'Abriendo…' : 'Inicializando QELO App…'} />;
  }

  if (!IS_DESKTOP && !usuario) {
    return (
      <Routes>
        <Route path="*" element={<LoginScreen />} />
      </Routes>
    );
  }

  if (!onboarding.completo && !cloudCompanyAvailable) return <Configuracion />;

  return (
    <AuthGate>
      <AppLayout>
        <Suspense fallback={<PageSkeleton />}>
          <RouteAccess>
            <AppRoutes />
          </RouteAccess>
        </Suspense>
      </AppLayout>
    </AuthGate>
  );
}
