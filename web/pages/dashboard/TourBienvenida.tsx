import { useCallback, useEffect, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { ArrowRight, Check, X } from 'lucide-react';
import { ClayButton } from '../../components';
import { cn } from '../../components/cn';

/** Browser storage key: "1" once the tour was finished or skipped on this device. */
export const CLAVE_TOUR = 'qelo:tour:completed:v1';
export const ESPERA_TOUR_MS = 600;

export interface PasoTour {
  target: string | null;
  placement: 'top' | 'center';
  titulo: string;
  descripcion: string;
}

export const PASOS_TOUR: readonly PasoTour[] = [
  {
    target: null,
    placement: 'center',
    titulo: '¡Bienvenido! 👋',
    descripcion: 'Te muestro las 3 cosas más importantes en 30 segundos. Podés saltar con Esc o el botón Saltar.',
  },
  {
    target: '[data-tour=quick-actions]',
    placement: 'top',
    titulo: 'Acciones rápidas',
    descripcion:
      'Todo lo que hacés seguido está acá: vender, registrar gastos, ver IVA, agregar productos. Un toque y estás.',
  },
  {
    target: '[data-tour=help-fab]',
    placement: 'top',
    titulo: '¿Te perdiste? Ayuda siempre a mano',
    descripcion:
      'Este botón morado te abre la ayuda desde cualquier lado. Adentro hay FAQ y glosario. También Ctrl+K busca cualquier cosa.',
  },
  {
    target: null,
    placement: 'center',
    titulo: 'Listo 🎉',
    descripcion: "Arrancá por 'Vender' o cargá datos de prueba para practicar sin miedo. ¡Éxitos!",
  },
];

function tourHecho(): boolean {
  try {
    return window.localStorage.getItem(CLAVE_TOUR) === '1';
  } catch {
    // Storage that cannot be read counts as a tour not yet seen.
    return false;
  }
}

function marcarTourHecho(): void {
  try {
    window.localStorage.setItem(CLAVE_TOUR, '1');
  } catch {
    // Nothing to do: the tour closes all the same.
  }
}

interface Caja {
  top: number;
  left: number;
  width: number;
  height: number;
  bottom: number;
}

/** The four-step welcome tour, opened once per device a moment after the dashboard shows. */
export function TourBienvenida() {
  const [abierto, setAbierto] = useState(false);
  const [paso, setPaso] = useState(0);
  const [caja, setCaja] = useState<Caja | null>(null);

  useEffect(() => {
    if (tourHecho()) return;
    const t = setTimeout(() => setAbierto(true), ESPERA_TOUR_MS);
    return () => clearTimeout(t);
  }, []);

  const terminar = useCallback(() => {
    marcarTourHecho();
    setAbierto(false);
  }, []);

  useEffect(() => {
    if (!abierto) return;
    const alTeclear = (e: KeyboardEvent) => {
      if (e.key === 'Escape') terminar();
    };
    window.addEventListener('keydown', alTeclear);
    return () => window.removeEventListener('keydown', alTeclear);
  }, [abierto, terminar]);

  useEffect(() => {
    if (!abierto) return;
    const selector = PASOS_TOUR[paso].target;
    const objetivo = () => (selector ? document.querySelector(selector) : null);
    const medir = () => {
      const el = objetivo();
      if (!el) {
        setCaja(null);
        return;
      }
      const r = el.getBoundingClientRect();
      setCaja({ top: r.top, left: r.left, width: r.width, height: r.height, bottom: r.bottom });
    };
    objetivo()?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    medir();
    // Measured again once the smooth scroll has moved the target.
    const t = setTimeout(medir, 200);
    window.addEventListener('resize', medir);
    window.addEventListener('scroll', medir, true);
    return () => {
      clearTimeout(t);
      window.removeEventListener('resize', medir);
      window.removeEventListener('scroll', medir, true);
    };
  }, [abierto, paso]);

  if (!abierto) return null;

  const actual = PASOS_TOUR[paso];
  const ultimo = paso === PASOS_TOUR.length - 1;
  const resaltado = actual.target !== null && caja !== null ? caja : null;
  const estiloTarjeta: CSSProperties =
    resaltado && actual.placement !== 'center'
      ? {
          left: '50%',
          transform: 'translateX(-50%)',
          top:
            actual.placement === 'top'
              ? Math.max(16, resaltado.top - 180)
              : Math.min(window.innerHeight - 220, resaltado.bottom + 16),
        }
      : { left: '50%', top: '50%', transform: 'translate(-50%, -50%)' };

  return createPortal(
    <div className="fixed inset-0 z-[1000]" data-testid="tour-bienvenida">
      <div aria-hidden="true" className="absolute inset-0 bg-clay-ink/50 backdrop-blur-sm" onClick={terminar} />
      {resaltado && (
        <div
          aria-hidden="true"
          className="pointer-events-none absolute rounded-clay-lg ring-2 ring-white transition-all duration-200"
          style={{
            top: resaltado.top - 8,
            left: resaltado.left - 8,
            width: resaltado.width + 16,
            height: resaltado.height + 16,
            boxShadow: '0 0 0 9999px rgba(42, 37, 32, 0.55)',
          }}
        />
      )}
      <div
        role="dialog"
        aria-modal="true"
        aria-label={actual.titulo}
        className="absolute w-[calc(100vw-2rem)] max-w-[24rem] rounded-clay-xl bg-clay-surface p-5 shadow-clay-lg"
        style={estiloTarjeta}
      >
        <div className="flex items-center gap-2">
          <span className="flex h-7 w-7 items-center justify-center rounded-full bg-brand-500 text-caption font-bold text-white">
            {paso + 1}
          </span>
          <span className="flex-1 text-caption text-clay-muted">
            Paso {paso + 1} de {PASOS_TOUR.length}
          </span>
          <button
            type="button"
            aria-label="Saltar tour"
            onClick={terminar}
            className="flex h-8 w-8 items-center justify-center rounded-full text-clay-muted hover:bg-clay-sunken"
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
        <h2 className="mt-3 text-h2 font-semibold text-clay-ink">{actual.titulo}</h2>
        <p className="mt-1 text-body text-clay-muted">{actual.descripcion}</p>
        <div className="mt-4 flex items-center gap-1.5" aria-hidden="true">
          {PASOS_TOUR.map((_, i) => (
            <span
              key={i}
              className={cn('h-1.5 rounded-full transition-all', i === paso ? 'w-6 bg-brand-500' : 'w-1.5 bg-clay-line')}
            />
          ))}
        </div>
        <div className="mt-4 flex items-center gap-2">
          <ClayButton type="button" variant="ghost" size="sm" onClick={terminar}>
            Saltar
          </ClayButton>
          <span className="flex-1" />
          {paso > 0 && (
            <ClayButton type="button" variant="soft" size="sm" onClick={() => setPaso((p) => p - 1)}>
              Atrás
            </ClayButton>
          )}
          <ClayButton type="button" size="sm" onClick={() => (ultimo ? terminar() : setPaso((p) => p + 1))}>
            {ultimo ? (
              <>
                Empezar
                <Check className="h-4 w-4" aria-hidden="true" />
              </>
            ) : (
              <>
                Siguiente
                <ArrowRight className="h-4 w-4" aria-hidden="true" />
              </>
            )}
          </ClayButton>
        </div>
      </div>
    </div>,
    document.body,
  );
}
