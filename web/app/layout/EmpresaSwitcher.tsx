import { useState } from 'react';
import { Link } from 'react-router-dom';
import { Building2, Check, ChevronDown, Plus } from 'lucide-react';
import { cn } from '../../lib/cn';
import { useEmpresa, useEmpresasList, type Empresa } from '../../lib/empresa';
import { CLOUD_ENABLED } from '../../lib/nube/config';
import { useEmpresaNube } from '../../lib/nube/empresa-nube-store';
import { EmpresaNubeSwitcher } from './EmpresaNubeSwitcher';

export interface EmpresaSwitcherProps {
  /** One line, smaller text, less height. */
  compact?: boolean;
  /** Light text on translucent white, for a dark background. */
  onDark?: boolean;
}

/**
 * The company selector of the sidebar: the cloud companies once they are loaded and there is a
 * choice to make (a super-admin, or more than one), otherwise the companies of this database.
 */
export function EmpresaSwitcher(props: EmpresaSwitcherProps) {
  const cargado = useEmpresaNube((s) => s.cargado);
  const esSuperadmin = useEmpresaNube((s) => s.esSuperadmin);
  const varias = useEmpresaNube((s) => s.empresas.length > 1);
  if (CLOUD_ENABLED && cargado && (esSuperadmin || varias)) return <EmpresaNubeSwitcher {...props} />;
  return <EmpresaLocalSwitcher {...props} />;
}

const nombreDe = (empresa: Empresa) => empresa.nombre_comercial || empresa.razon_social;

/** Chooses among the companies of this database. */
export function EmpresaLocalSwitcher({ compact = false, onDark = false }: EmpresaSwitcherProps) {
  const [abierto, setAbierto] = useState(false);
  const empresas = useEmpresasList().data ?? [];
  const { empresaId, cambiar } = useEmpresa();

  if (empresas.length <= 1) return null;

  const activa = empresas.find((e) => e.id === empresaId);
  if (!activa) {
    return (
      <Link
        to="/empresas"
        className={cn(
          'flex w-full items-center gap-2 rounded-clay-md px-3 py-2 text-caption font-semibold transition-colors',
          onDark ? 'bg-white/10 text-white hover:bg-white/20' : 'bg-clay-sunken text-clay-ink hover:bg-clay-line',
        )}
      >
        <Building2 className="h-4 w-4 shrink-0" aria-hidden="true" />
        Crear empresa
      </Link>
    );
  }

  const elegir = async (id: number) => {
    try {
      await cambiar(id);
      setAbierto(false);
    } catch {
      // The choice was not stored: the list stays open and nothing is refreshed.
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
        <Building2 className="h-4 w-4 shrink-0" aria-hidden="true" />
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold">{nombreDe(activa)}</span>
          {!compact && (
            <span className={cn('block truncate text-micro', onDark ? 'text-white/70' : 'text-clay-muted')}>
              NIT {activa.nit}
              {activa.dv ? `-${activa.dv}` : ''}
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
            <ul role="listbox" aria-label="Empresas" className="max-h-64 overflow-y-auto py-1">
              {empresas.map((empresa) => {
                const esActiva = empresa.id === activa.id;
                return (
                  <li key={empresa.id} role="option" aria-selected={esActiva}>
                    <button
                      type="button"
                      onClick={() => void elegir(empresa.id)}
                      className={cn(
                        'flex w-full items-center gap-2 px-3 py-2 text-left transition-colors',
                        esActiva ? 'bg-brand-100' : 'hover:bg-clay-sunken',
                      )}
                    >
                      <Building2 className="h-4 w-4 shrink-0 text-clay-muted" aria-hidden="true" />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-caption font-semibold">{nombreDe(empresa)}</span>
                        <span className="block truncate text-micro text-clay-muted">NIT {empresa.nit}</span>
                      </span>
                      {esActiva && <Check className="h-4 w-4 shrink-0 text-brand-600" aria-hidden="true" />}
                    </button>
                  </li>
                );
              })}
            </ul>
            <Link
              to="/empresas"
              onClick={() => setAbierto(false)}
              className="flex items-center gap-2 border-t border-clay-line px-3 py-2 text-caption font-semibold text-brand-700 hover:bg-clay-sunken"
            >
              <Plus className="h-4 w-4" aria-hidden="true" />
              Agregar empresa
            </Link>
          </div>
        </>
      )}
    </div>
  );
}
