import { useState } from 'react';
import { ArrowRight, Check, Cloud, HardDrive, Wifi, type LucideIcon } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput } from '../components';
import { cn } from '../components/cn';
import { PRODUCT_NAME, PRODUCT_TAGLINE } from '../state/marca';
import { CLOUD_ENABLED } from '../state/nube/config';
import {
  OFFICIAL_SERVER_URL,
  PUERTO_SERVIDOR,
  normalizeServerUrl,
  setServerConfig,
  type ServerMode,
} from '../state/server-config';
import { LogoTile } from './layout/ProductMark';

export interface ServerModeOption {
  mode: ServerMode;
  icon: LucideIcon;
  titulo: string;
  texto: string;
  badge?: string;
}

// The choice is only recorded: whichever mode is chosen, this window keeps working on this
// computer's database. So the texts say what each mode is for and promise no connection.
const OPCIONES: readonly ServerModeOption[] = [
  {
    mode: 'local',
    icon: HardDrive,
    titulo: 'Este equipo',
    texto: 'Todo se guarda acá. Funciona sin internet. Ideal para la caja/PC principal.',
    badge: 'Recomendado',
  },
  {
    mode: 'red',
    icon: Wifi,
    titulo: 'Servidor en red',
    texto:
      'Anotá la dirección del equipo principal del negocio en la red interna (WiFi/LAN). Esta ventana igual guarda sus datos en este equipo.',
  },
  {
    mode: 'oficial',
    icon: Cloud,
    titulo: 'Servidor oficial (nube)',
    texto:
      'Con tu cuenta en la nube, los clientes, productos, facturas y gastos de tu empresa se copian allá. Requiere internet.',
  },
];

/** The modes this build can offer: the cloud one only where the build has cloud accounts. */
export function serverModes(conNube: boolean): readonly ServerModeOption[] {
  return conNube ? OPCIONES : OPCIONES.filter((o) => o.mode !== 'oficial');
}

export const SERVER_MODES: readonly ServerModeOption[] = serverModes(CLOUD_ENABLED);

/** Where the main computer's address is seen, with the LAN server's port as an example. */
export const EJEMPLO_DIRECCION = `192.168.1.10:${PUERTO_SERVIDOR}`;
export const AYUDA_DIRECCION = 'La muestra el equipo principal al encender su servidor de red (qelo --serve).';

/** An address of four characters or more, blanks around it not counted. */
export function direccionValida(texto: string): boolean {
  return texto.trim().length > 3;
}

/** First question of a desktop installation: how it works. Stores the answer, then `onDone`. */
export function ServerChooser({ onDone }: { onDone: () => void }) {
  const [mode, setMode] = useState<ServerMode>('local');
  const [direccion, setDireccion] = useState('');
  const valido = mode !== 'red' || direccionValida(direccion);

  function continuar() {
    if (!valido) return;
    const url = mode === 'local' ? null : mode === 'red' ? normalizeServerUrl(direccion) : OFFICIAL_SERVER_URL;
    setServerConfig({ mode, url });
    onDone();
  }

  return (
    <div className="flex min-h-full items-center justify-center bg-clay-base px-4 py-8">
      <div className="w-full max-w-[32rem]">
        <div className="mb-6 flex items-center gap-3">
          <LogoTile className="h-11 w-11" />
          <div>
            <p className="text-body-lg font-bold text-clay-ink">{PRODUCT_NAME}</p>
            <p className="text-micro font-semibold uppercase tracking-[0.12em] text-clay-soft">{PRODUCT_TAGLINE}</p>
          </div>
        </div>

        <ClayCard padding="lg" className="shadow-clay-lg">
          <h1 className="text-h1 text-clay-ink">¿A qué servidor te conectás?</h1>
          <p className="mt-1 text-caption text-clay-muted">
            Elegí cómo trabaja esta instalación. Podés cambiarlo después.
          </p>

          <div className="mt-5 space-y-3">
            {SERVER_MODES.map((opcion) => {
              const elegido = opcion.mode === mode;
              const Icon = opcion.icon;
              return (
                <button
                  key={opcion.mode}
                  type="button"
                  aria-pressed={elegido}
                  onClick={() => setMode(opcion.mode)}
                  className={cn(
                    'flex w-full items-center gap-3 rounded-clay-lg border-2 p-3 text-left transition-all tap-safe',
                    elegido ? 'border-brand-500 bg-brand-50 shadow-clay' : 'border-clay-line hover:bg-clay-sunken',
                  )}
                >
                  <span
                    className={cn(
                      'flex h-11 w-11 flex-shrink-0 items-center justify-center rounded-clay-md',
                      elegido ? 'bg-brand-500 text-white' : 'bg-clay-sunken text-clay-muted',
                    )}
                  >
                    <Icon className="h-5 w-5" aria-hidden="true" />
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="flex flex-wrap items-center gap-2">
                      <span className="text-body font-bold text-clay-ink">{opcion.titulo}</span>
                      {opcion.badge && (
                        <span className="rounded-full bg-emerald-100 px-2 py-0.5 text-micro font-semibold text-emerald-700">
                          {opcion.badge}
                        </span>
                      )}
                    </span>
                    <span className="mt-0.5 block text-caption text-clay-muted">{opcion.texto}</span>
                  </span>
                  <span
                    aria-hidden="true"
                    className={cn(
                      'flex h-6 w-6 flex-shrink-0 items-center justify-center rounded-full border-2',
                      elegido ? 'border-brand-500 bg-brand-500 text-white' : 'border-clay-line',
                    )}
                  >
                    {elegido && <Check className="h-3.5 w-3.5" />}
                  </span>
                </button>
              );
            })}
          </div>

          {mode === 'red' && (
            <div className="mt-4">
              <ClayInput
                id="direccion-servidor"
                label="Dirección del servidor (IP o host)"
                placeholder={EJEMPLO_DIRECCION}
                hint={AYUDA_DIRECCION}
                value={direccion}
                onChange={(e) => setDireccion(e.target.value)}
                autoComplete="off"
                autoFocus
              />
            </div>
          )}

          <ClayButton type="button" size="lg" fullWidth className="mt-6" disabled={!valido} onClick={continuar}>
            Continuar
            <ArrowRight className="h-5 w-5" aria-hidden="true" />
          </ClayButton>
        </ClayCard>

        <p className="mt-4 text-center text-caption text-clay-soft">
          Elijas el modo que elijas, esta ventana guarda todo en este equipo; tu elección queda anotada y la
          cambiás con <strong>Cambiar servidor</strong> al iniciar sesión.
        </p>
      </div>
    </div>
  );
}
