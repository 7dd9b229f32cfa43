import { useState } from 'react';
import { Boxes, ChartColumn, ChefHat, Server, Store, Wifi, X, type LucideIcon } from 'lucide-react';
import { ClayButton, ClayIconButton } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { descartarAvisoDeIngreso, useAvisoDeIngreso } from '../../state/aviso-de-ingreso';
import { PRODUCT_NAME, PRODUCT_TAGLINE, PRODUCT_WEB_URL, hostName } from '../../state/marca';
import { clearServerConfig } from '../../state/server-config';
import { LogoTile } from '../layout/ProductMark';
import { LoginForm } from './LoginForm';
import { RecoverAccess } from './RecoverAccess';

export const LOGIN_FEATURES: readonly { icon: LucideIcon; titulo: string; texto: string }[] = [
  { icon: Store, titulo: 'POS y facturación DIAN', texto: 'Vendé y facturá en segundos, con o sin internet.' },
  { icon: ChefHat, titulo: 'Mesas y cocina (KDS)', texto: 'Comandas en pantalla y control de salón.' },
  { icon: Boxes, titulo: 'Inventario e insumos', texto: 'Stock, recetas, costos y márgenes al día.' },
  { icon: ChartColumn, titulo: PRODUCT_TAGLINE, texto: 'Reportes, IVA y cierre del mes automáticos.' },
];

function BrandPanel() {
  return (
    <aside className="relative hidden overflow-hidden bg-gradient-to-br from-[#4a2aa3] to-[#33207a] p-10 text-white lg:flex lg:flex-col lg:justify-between">
      <div aria-hidden="true" className="absolute -right-24 -top-24 h-72 w-72 rounded-full bg-white/5" />
      <div aria-hidden="true" className="absolute -bottom-32 -left-20 h-96 w-96 rounded-full bg-white/5" />

      <div className="relative flex items-center gap-3">
        <LogoTile className="h-11 w-11" />
        <div>
          <p className="text-body-lg font-bold">{PRODUCT_NAME}</p>
          <p className="text-micro font-semibold uppercase tracking-[0.14em] text-white/60">{PRODUCT_TAGLINE}</p>
        </div>
      </div>

      <div className="relative max-w-md">
        <p className="text-display font-display">
          Tu negocio,
          <br />
          {/* The dark theme mirrors the brand scale: its own lighter step keeps the line readable. */}
          <span className="text-brand-300 dark:text-brand-600">{PRODUCT_TAGLINE}</span>
        </p>
        <p className="mt-4 text-body-lg text-white/80">
          POS, facturación electrónica DIAN, cocina, inventario y contabilidad — local, rápido y offline.
        </p>
        <ul className="mt-8 space-y-4">
          {LOGIN_FEATURES.map(({ icon: Icon, titulo, texto }) => (
            <li key={texto} className="flex items-start gap-3">
              <span className="flex h-10 w-10 flex-shrink-0 items-center justify-center rounded-clay-md bg-white/10">
                <Icon className="h-5 w-5" aria-hidden="true" />
              </span>
              <span>
                <span className="block text-body font-bold">{titulo}</span>
                <span className="block text-caption text-white/70">{texto}</span>
              </span>
            </li>
          ))}
        </ul>
      </div>

      <p className="relative flex items-center gap-2 text-caption text-white/70">
        <Wifi className="h-4 w-4" aria-hidden="true" />
        Funciona sin internet · Tus datos, en tu equipo · {hostName(PRODUCT_WEB_URL)}
      </p>
    </aside>
  );
}

/**
 * What the change that ended the last session did and kept (a restore or a remote pull whose users
 * no longer hold the one signed in), above the form until it is closed or somebody signs in.
 */
function AvisoPendiente() {
  const aviso = useAvisoDeIngreso((s) => s.aviso);
  if (!aviso) return null;
  return (
    <section aria-label={aviso.titulo} className="relative mb-4">
      <ClayHelper tone="info" title={aviso.titulo} className="break-words pr-11">
        <p>{aviso.resumen}</p>
        <p>{aviso.motivo}</p>
        {aviso.avisos.length > 0 && (
          <ul className="mt-2 list-disc space-y-1 pl-5">
            {aviso.avisos.map((a, i) => (
              <li key={i}>{a}</li>
            ))}
          </ul>
        )}
      </ClayHelper>
      <ClayIconButton type="button" size="sm" aria-label="Cerrar aviso" onClick={descartarAvisoDeIngreso} className="absolute right-1 top-1">
        <X className="h-4 w-4" aria-hidden="true" />
      </ClayIconButton>
    </section>
  );
}

/** The whole sign-in screen: brand panel on wide screens, the form (or the help panel) beside it. */
export function LoginScreen() {
  const [panel, setPanel] = useState<'login' | 'forgot'>('login');

  function cambiarServidor() {
    clearServerConfig();
    window.location.reload();
  }

  return (
    <div className="grid min-h-full lg:grid-cols-2">
      <BrandPanel />
      <main className="flex items-center justify-center bg-clay-base px-4 py-10">
        <div className="w-full max-w-sm">
          <div className="mb-6 flex items-center justify-center gap-3 lg:hidden">
            <LogoTile />
            <span className="text-body-lg font-bold text-clay-ink">{PRODUCT_NAME}</span>
          </div>
          <AvisoPendiente />
          {panel === 'login' ? (
            <LoginForm onForgot={() => setPanel('forgot')} />
          ) : (
            <RecoverAccess onBack={() => setPanel('login')} />
          )}
          <div className="mt-4 flex justify-center">
            <ClayButton type="button" variant="ghost" size="sm" onClick={cambiarServidor}>
              <Server className="h-4 w-4" aria-hidden="true" />
              Cambiar servidor
            </ClayButton>
          </div>
        </div>
      </main>
    </div>
  );
}
