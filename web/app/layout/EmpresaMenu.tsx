import { useState, type ComponentType, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { Building2, Check, ChevronDown, Plus } from 'lucide-react';
import { cn } from '../../components/cn';

export interface EmpresaMenuOpcion<Id extends string | number> {
  id: Id;
  nombre: string;
  /** The second, smaller line under the name. */
  detalle: ReactNode;
}

export interface EmpresaMenuProps<Id extends string | number> {
  /** One line, smaller text, less height. */
  compact?: boolean;
  /** Light text on translucent white, for a dark background. */
  onDark?: boolean;
  /** The icon in front of the shown company. */
  icono: ComponentType<{ className?: string; 'aria-hidden'?: boolean | 'true' | 'false' }>;
  nombre: string;
  /** The line under the shown company's name; left out when compact. */
  detalle: ReactNode;
  /** The line under the name holds an icon next to its text. */
  detalleConIcono?: boolean;
  /** A heading over the list. */
  encabezado?: string;
  etiquetaLista: string;
  opciones: EmpresaMenuOpcion<Id>[];
  /** The company marked as chosen in the list; none when null. */
  activaId: Id | null;
  /** Makes the company active; a rejected promise leaves the list open. */
  onElegir: (id: Id) => Promise<void>;
  /** The text of the link to the companies page under the list; no link when left out. */
  enlaceEmpresas?: string;
}

/** A button showing the active company that opens the list of companies to choose among. */
export function EmpresaMenu<Id extends string | number>({
  compact = false,
  onDark = false,
  icono: Icono,
  nombre,
  detalle,
  detalleConIcono = false,
  encabezado,
  etiquetaLista,
  opciones,
  activaId,
  onElegir,
  enlaceEmpresas,
}: EmpresaMenuProps<Id>) {
  const [abierto, setAbierto] = useState(false);

  const elegir = async (id: Id) => {
    try {
      await onElegir(id);
      setAbierto(false);
    } catch {
      // The choice did not go through: the list stays open and nothing is refreshed.
    }
  };

  return (
    <div className="relative">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={abierto}
        onClick={() => setAbierto((v) => !v)}
        className={cn(
          'flex w-full items-center gap-2 rounded-clay-md px-3 text-left transition-colors',
          compact ? 'py-1.5 text-caption' : 'py-2 text-body',
          onDark ? 'bg-white/10 text-white hover:bg-white/20' : 'bg-clay-sunken text-clay-ink hover:bg-clay-line',
        )}
      >
        <Icono className="h-4 w-4 shrink-0" aria-hidden="true" />
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold">{nombre}</span>
          {!compact && (
            <span
              className={cn(
                detalleConIcono ? 'flex items-center gap-1' : 'block',
                'truncate text-micro',
                onDark ? 'text-white/70' : 'text-clay-muted',
              )}
            >
              {detalle}
            </span>
          )}
        </span>
        <ChevronDown
          className={cn('h-4 w-4 shrink-0 transition-transform', abierto && 'rotate-180')}
          aria-hidden="true"
        />
      </button>

      {abierto && (
        <>
          <div aria-hidden="true" className="fixed inset-0 z-40" onClick={() => setAbierto(false)} />
          <div className="absolute left-0 right-0 top-full z-50 mt-1 overflow-hidden rounded-clay-md bg-clay-surface text-clay-ink shadow-clay-lg">
            {encabezado && (
              <p className="border-b border-clay-line px-3 py-2 text-micro font-bold uppercase tracking-wider text-clay-soft">
                {encabezado}
              </p>
            )}
            <ul role="listbox" aria-label={etiquetaLista} className="max-h-64 overflow-y-auto py-1">
              {opciones.map((opcion) => {
                const esActiva = opcion.id === activaId;
                return (
                  <li key={opcion.id} role="option" aria-selected={esActiva}>
                    <button
                      type="button"
                      onClick={() => void elegir(opcion.id)}
                      className={cn(
                        'flex w-full items-center gap-2 px-3 py-2 text-left transition-colors',
                        esActiva ? 'bg-brand-100' : 'hover:bg-clay-sunken',
                      )}
                    >
                      <Building2 className="h-4 w-4 shrink-0 text-clay-muted" aria-hidden="true" />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-caption font-semibold">{opcion.nombre}</span>
                        <span className="block truncate text-micro text-clay-muted">{opcion.detalle}</span>
                      </span>
                      {esActiva && <Check className="h-4 w-4 shrink-0 text-brand-600" aria-hidden="true" />}
                    </button>
                  </li>
                );
              })}
            </ul>
            {enlaceEmpresas && (
              <Link
                to="/empresas"
                onClick={() => setAbierto(false)}
                className="flex items-center gap-2 border-t border-clay-line px-3 py-2 text-caption font-semibold text-brand-700 hover:bg-clay-sunken"
              >
                <Plus className="h-4 w-4" aria-hidden="true" />
                {enlaceEmpresas}
              </Link>
            )}
          </div>
        </>
      )}
    </div>
  );
}
