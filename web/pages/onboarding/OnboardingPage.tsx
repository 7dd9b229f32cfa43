import { useEffect, useLayoutEffect, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ArrowRight, Check } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClaySelect } from '../../components';
import { CamposNitDv } from '../../components/CamposNitDv';
import { ClayProgress } from '../../components/ClayProgress';
import {
  PASOS_ONBOARDING,
  alternarModulo,
  completarOnboarding,
  elegirVertical,
  modulosOfrecidos,
  puedeAvanzar,
  puedeTerminar,
  retomarPrimerPaso,
  type DatosOnboarding,
  type Regimen,
} from '../../domain/empresas/onboarding';
import { SUBTIPOS, TIPO_NEGOCIO_FIJO, VERTICALES } from '../../domain/empresas/verticales';
import { mensajeDeError } from '../../domain/errores';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { useEmpresaActiva } from '../../state/empresa';
import { ICONO_VERTICAL } from '../../components/verticales';
import { ShopIllustration } from './ShopIllustration';
import { CLASES_ICONO, CLASES_OPCION, eleccionPrevia, olvidarEleccionPrevia } from './eleccionPrevia';

type Cambiar = (cambios: Partial<DatosOnboarding>) => void;

function Encabezado({ titulo, linea }: { titulo: string; linea: string }) {
  return (
    <div className="mb-5">
      <h2 className="text-h1 font-bold text-clay-ink">{titulo}</h2>
      <p className="mt-1 text-body text-clay-muted">{linea}</p>
    </div>
  );
}

function PasoVertical({ datos, onElegir }: { datos: DatosOnboarding; onElegir: (d: DatosOnboarding) => void }) {
  return (
    <>
      <Encabezado titulo="¿Qué tipo de negocio tenés?" linea={`Ajustamos la app a tu operación. ${TIPO_NEGOCIO_FIJO}`} />
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        {SUBTIPOS.map((key) => {
          const v = VERTICALES[key];
          const Icono = ICONO_VERTICAL[key];
          const elegido = datos.vertical === key;
          return (
            <button
              key={key}
              type="button"
              data-vertical={key}
              aria-pressed={elegido}
              onClick={(event) => {
                onElegir(elegirVertical(datos, key));
                // A choice half under the sticky footer comes fully into view once chosen.
                event.currentTarget.scrollIntoView?.({ block: 'nearest' });
              }}
              className={cn(
                // Clear of the sticky footer when focus or a choice scrolls it into view.
                'flex scroll-mb-28 items-start gap-3 rounded-clay-lg border-2 p-4 text-left transition-all tap-safe',
                elegido ? CLASES_OPCION.elegida : CLASES_OPCION.libre,
              )}
            >
              <span
                className={cn(
                  'flex h-11 w-11 flex-shrink-0 items-center justify-center rounded-clay-md',
                  elegido ? CLASES_ICONO.elegida : CLASES_ICONO.libre,
                )}
              >
                <Icono className="h-5 w-5" aria-hidden="true" />
              </span>
              <span className="min-w-0">
                <span className="block text-body font-bold text-clay-ink">{v.label}</span>
                <span className="mt-0.5 block text-caption text-clay-muted">{v.descripcion}</span>
                <span className="mt-1 block text-micro text-clay-soft">{v.ejemplos}</span>
              </span>
            </button>
          );
        })}
      </div>
    </>
  );
}

function PasoModulos({ datos, onCambiar }: { datos: DatosOnboarding; onCambiar: (d: DatosOnboarding) => void }) {
  const nombre = datos.vertical ? VERTICALES[datos.vertical].label : 'tu negocio';
  return (
    <>
      <Encabezado
        titulo="¿Qué querés usar?"
        linea={`Preseleccionamos lo típico de ${nombre}. Prendé o apagá lo que quieras. Se puede cambiar en Ajustes.`}
      />
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {modulosOfrecidos(datos.vertical).map((m) => {
          const marcado = datos.modulos.includes(m.key);
          return (
            <label
              key={m.key}
              className={cn(
                'flex cursor-pointer items-start gap-3 rounded-clay-md border p-3 transition-all',
                marcado ? 'border-brand-200 bg-brand-50' : 'border-clay-line hover:bg-clay-sunken',
              )}
            >
              <input
                type="checkbox"
                className="mt-1 h-4 w-4 accent-brand-500"
                checked={marcado}
                onChange={() => onCambiar(alternarModulo(datos, m.key))}
              />
              <span className="min-w-0">
                <span className="block text-body font-semibold text-clay-ink">{m.label}</span>
                <span className="block text-caption text-clay-muted">{m.descripcion}</span>
              </span>
            </label>
          );
        })}
      </div>
    </>
  );
}

function PasoNombre({ datos, cambiar }: { datos: DatosOnboarding; cambiar: Cambiar }) {
  return (
    <>
      <Encabezado titulo="¿Cómo se llama tu negocio?" linea="Este nombre va en tus facturas." />
      <div className="space-y-4">
        <ClayInput
          name="razon_social"
          label="Razón social o nombre *"
          placeholder="Ej. Distribuidora El Progreso SAS"
          autoFocus
          value={datos.razon_social}
          onChange={(e) => cambiar({ razon_social: e.target.value })}
        />
        <ClayInput
          name="nombre_comercial"
          label="Nombre comercial (opcional)"
          placeholder="Lo que aparece en el letrero"
          hint="Si es distinto al legal"
          value={datos.nombre_comercial}
          onChange={(e) => cambiar({ nombre_comercial: e.target.value })}
        />
      </div>
    </>
  );
}

function PasoFiscal({ datos, cambiar }: { datos: DatosOnboarding; cambiar: Cambiar }) {
  return (
    <>
      <Encabezado titulo="Datos fiscales" linea="Necesitamos tu NIT para emitir facturas a la DIAN." />
      <div className="space-y-4">
        <CamposNitDv
          etiquetaNit="NIT / Cédula *"
          placeholderNit="9001234567"
          nit={datos.nit}
          dv={datos.dv}
          onNit={(nit) => cambiar({ nit })}
          onDv={(dv) => cambiar({ dv })}
        />
        <ClaySelect
          name="regimen"
          label="Régimen"
          value={datos.regimen}
          onChange={(e) => cambiar({ regimen: e.target.value as Regimen })}
        >
          <option value="simple">Régimen Simple (Tributario)</option>
          <option value="comun">Régimen Común</option>
          <option value="no_responsable">No responsable de IVA</option>
        </ClaySelect>
        <label className="flex cursor-pointer items-center gap-3 text-body text-clay-ink">
          <input
            type="checkbox"
            className="h-4 w-4 accent-brand-500"
            checked={datos.responsable_iva}
            onChange={(e) => cambiar({ responsable_iva: e.target.checked })}
          />
          Soy responsable de IVA
        </label>
      </div>
    </>
  );
}

function PasoContacto({ datos, cambiar }: { datos: DatosOnboarding; cambiar: Cambiar }) {
  return (
    <>
      <Encabezado titulo="Contacto" linea="Para recibir avisos importantes. Opcionales." />
      <div className="space-y-4">
        <ClayInput
          name="telefono"
          label="Teléfono"
          type="tel"
          inputMode="tel"
          placeholder="300 123 4567"
          value={datos.telefono}
          onChange={(e) => cambiar({ telefono: e.target.value })}
        />
        <ClayInput
          name="email"
          label="Correo"
          type="email"
          inputMode="email"
          placeholder="hola@tunegocio.co"
          value={datos.email}
          onChange={(e) => cambiar({ email: e.target.value })}
        />
        <p className="rounded-clay-md bg-brand-50 p-3 text-caption text-brand-700">
          💡 Podés configurar <strong>Factus</strong> (facturación electrónica DIAN) después en Ajustes. Por ahora
          generamos facturas locales mientras te organizás.
        </p>
      </div>
    </>
  );
}

// Effects before the drawing is shown, in the browser; nothing to do where the step is drawn at build time.
const useAntesDeMostrar = typeof window === 'undefined' ? useEffect : useLayoutEffect;

/** The first-run wizard: the first company in five steps. */
export default function OnboardingPage() {
  const queryClient = useQueryClient();
  const [paso, setPaso] = useState(1);
  // Starts from the business type chosen on the start page's copy of the first step, if any.
  const [inicio] = useState(() => retomarPrimerPaso(eleccionPrevia()));
  const [datos, setDatos] = useState<DatosOnboarding>(inicio);
  // A choice made on that copy while this drawing was being prepared is taken before it shows.
  useAntesDeMostrar(() => {
    const previa = eleccionPrevia();
    if (!previa) return;
    olvidarEleccionPrevia();
    const ultima = retomarPrimerPaso(previa);
    if (ultima.vertical !== inicio.vertical) setDatos(ultima);
  }, [inicio]);
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const cambiar: Cambiar = (cambios) => setDatos((previos) => ({ ...previos, ...cambios }));

  async function terminar() {
    setGuardando(true);
    setError(null);
    try {
      // The company is stored and active before the store hears of it.
      useEmpresaActiva.getState().anotar(await completarOnboarding(contextoActual(), datos));
      // The router reads the set-up flag again and leaves the wizard.
      await queryClient.invalidateQueries({ queryKey: ['onboarding'] });
    } catch (e) {
      setError(mensajeDeError(e));
    } finally {
      setGuardando(false);
    }
  }

  return (
    <main className="min-h-full bg-clay-base px-4 py-8">
      <div className="mx-auto flex max-w-2xl flex-col gap-6">
        {/* Smaller on short screens, so the first step's choices fit with less scrolling. */}
        <div className="mx-auto w-48 sm:w-60 [@media(max-height:900px)]:w-36">
          <ShopIllustration />
        </div>
        <div className="text-center">
          <h1 className="text-display font-display text-clay-ink">
            Bienvenido a <span className="text-brand-500">QELO App</span>
          </h1>
          <p className="mt-2 text-body text-clay-muted">Configurá tu negocio en 1 minuto. Sin palabras raras de contador.</p>
        </div>

        <div className="flex items-center gap-3">
          <ClayProgress
            className="flex-1"
            size="md"
            value={(paso * 100) / PASOS_ONBOARDING}
            aria-label="Progreso de la configuración"
            aria-valuetext={`Paso ${paso} de ${PASOS_ONBOARDING}`}
          />
          <span className="text-caption font-semibold text-clay-muted">
            {paso} de {PASOS_ONBOARDING}
          </span>
        </div>

        <ClayCard padding="lg">
          {paso === 1 && <PasoVertical datos={datos} onElegir={setDatos} />}
          {paso === 2 && <PasoModulos datos={datos} onCambiar={setDatos} />}
          {paso === 3 && <PasoNombre datos={datos} cambiar={cambiar} />}
          {paso === 4 && <PasoFiscal datos={datos} cambiar={cambiar} />}
          {paso === 5 && <PasoContacto datos={datos} cambiar={cambiar} />}

          {error && (
            <p role="alert" className="mt-5 rounded-clay-md bg-red-50 p-3 text-caption text-accent-coral">
              {error}
            </p>
          )}

          {/* Stuck to the bottom of the screen while the step is taller than it: "Siguiente" is
              always in view, right after a choice too. */}
          <div className="sticky bottom-0 z-10 -mx-6 -mb-6 mt-6 flex items-center justify-between gap-3 rounded-b-clay-lg border-t border-clay-line bg-clay-surface/95 px-6 py-4 backdrop-blur">
            <ClayButton
              type="button"
              variant="ghost"
              disabled={paso === 1 || guardando}
              onClick={() => setPaso((p) => Math.max(1, p - 1))}
            >
              Atrás
            </ClayButton>
            {paso < PASOS_ONBOARDING ? (
              <ClayButton type="button" disabled={!puedeAvanzar(paso, datos)} onClick={() => setPaso((p) => p + 1)}>
                Siguiente
                <ArrowRight className="h-4 w-4" aria-hidden="true" />
              </ClayButton>
            ) : (
              <ClayButton
                type="button"
                loading={guardando}
                disabled={!puedeTerminar(datos)}
                onClick={() => void terminar()}
              >
                {guardando ? 'Guardando…' : '¡Listo, empezar!'}
                {!guardando && <Check className="h-4 w-4" aria-hidden="true" />}
              </ClayButton>
            )}
          </div>
        </ClayCard>

        <p className="text-center text-caption text-clay-soft">Tus datos quedan en este dispositivo. Nunca los compartimos.</p>
      </div>
    </main>
  );
}
