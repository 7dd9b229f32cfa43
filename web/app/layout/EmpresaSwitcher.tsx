import { Link } from 'react-router-dom';
import { Building2 } from 'lucide-react';
import { useToast } from '../../components';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { useEmpresa, useEmpresasList, type Empresa } from '../../state/empresa';
import { CLOUD_ENABLED } from '../../state/nube/config';
import { useEmpresaNube } from '../../state/nube/empresa-nube-store';
import { EmpresaMenu } from './EmpresaMenu';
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
  const empresas = useEmpresasList().data ?? [];
  const { empresaId, cambiar } = useEmpresa();
  const toast = useToast();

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
      await cambiar(contextoActual(), id);
    } catch (error) {
      // The shared choice was refused (a read-only user, a company gone): say why; the list stays open.
      toast.error('No se pudo cambiar de empresa', error);
      throw error;
    }
  };

  return (
    <EmpresaMenu
      compact={compact}
      onDark={onDark}
      icono={Building2}
      nombre={nombreDe(activa)}
      detalle={
        <>
          NIT {activa.nit}
          {activa.dv ? `-${activa.dv}` : ''}
        </>
      }
      etiquetaLista="Empresas"
      opciones={empresas.map((empresa) => ({
        id: empresa.id,
        nombre: nombreDe(empresa),
        detalle: `NIT ${empresa.nit}`,
      }))}
      activaId={activa.id}
      onElegir={elegir}
      enlaceEmpresas="Agregar empresa"
    />
  );
}
