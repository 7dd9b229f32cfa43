import { useState } from 'react';
import { Link } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { Building2, Check, ChevronDown, Cloud, Plus, ShieldCheck } from 'lucide-react';
import { useAuth } from '../../lib/auth-store';
import { cn } from '../../lib/cn';
import { vincularEmpresaNube } from '../../lib/empresa';
import { getSesionNube, usuarioDeSesion } from '../../lib/nube/cliente';
import { empresaNubeActiva, useEmpresaNube } from '../../lib/nube/empresa-nube-store';
import { esRol, ROL_LABEL } from '../../lib/permisos';

export interface EmpresaNubeSwitcherProps {
  /** One line, smaller text, less height. */
  compact?: boolean;
  /** Light text on translucent white, for a dark background. */
  onDark?: boolean;
}

const etiquetaRol = (rol: string) => (esRol(rol) ? ROL_LABEL[rol] : '');

function tipoConMayuscula(tipo: string | null): string {
  return tipo ? tipo.charAt(0).toUpperCase() + tipo.slice(1) : '';
}

/** Chooses among the cloud companies of the signed-in cloud account. */
export function EmpresaNubeSwitcher({ compact = false, onDark = false }: EmpresaNubeSwitcherProps) {
  const [abierto, setAbierto] = useState(false);
  const empresas = useEmpresaNube((s) => s.empresas);
  const activaId = useEmpresaNube((s) => s.activaId);
  const esSuperadmin = useEmpresaNube((s) => s.esSuperadmin);
  const queryClient = useQueryClient();

  const mostrada = empresas.find((e) => e.id === activaId) ?? empresas[0];
  if (!mostrada) return null;

  // No sync starts here: the periodic sync picks up the new active company on its next run.
  const elegir = async (id: string) => {
    try {
      useEmpresaNube.getState().setActiva(id);
      const elegida = empresaNubeActiva();
      const usuario = usuarioDeSesion(await getSesionNube());
      if (usuario) await useAuth.getState().entrarComoCloud(usuario, elegida?.rol);
      if (elegida) await vincularEmpresaNube(elegida);
      void queryClient.invalidateQueries();
      setAbierto(false);
    } catch {
      // The list stays open and nothing is refreshed; the cloud store keeps the new choice.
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
        <Cloud className="h-4 w-4 shrink-0" aria-hidden="true" />
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold">{mostrada.nombre}</span>
          {!compact && (
            <span
              className={cn(
                'flex items-center gap-1 truncate text-micro',
                onDark ? 'text-white/70' : 'text-clay-muted',
              )}
            >
              {esSuperadmin ? (
                <>
                  <ShieldCheck className="h-3 w-3 shrink-0" aria-hidden="true" />
                  Superadmin
                </>
              ) : (
                etiquetaRol(mostrada.rol)
              )}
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
            <p className="border-b border-clay-line px-3 py-2 text-micro font-bold uppercase tracking-wider text-clay-soft">
              {esSuperadmin ? 'Todas las empresas' : 'Tus empresas'}
            </p>
            <ul role="listbox" aria-label="Empresas de la nube" className="max-h-64 overflow-y-auto py-1">
              {empresas.map((empresa) => {
                const esActiva = empresa.id === activaId;
                const tipo = tipoConMayuscula(empresa.tipo_negocio);
                const rol = etiquetaRol(empresa.rol);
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
                        <span className="block truncate text-caption font-semibold">{empresa.nombre}</span>
                        <span className="block truncate text-micro text-clay-muted">
                          {tipo ? `${rol} · ${tipo}` : rol}
                        </span>
                      </span>
                      {esActiva && <Check className="h-4 w-4 shrink-0 text-brand-600" aria-hidden="true" />}
                    </button>
                  </li>
                );
              })}
            </ul>
            {esSuperadmin && (
              <Link
                to="/empresas"
                onClick={() => setAbierto(false)}
                className="flex items-center gap-2 border-t border-clay-line px-3 py-2 text-caption font-semibold text-brand-700 hover:bg-clay-sunken"
              >
                <Plus className="h-4 w-4" aria-hidden="true" />
                Gestionar empresas
              </Link>
            )}
          </div>
        </>
      )}
    </div>
  );
}
