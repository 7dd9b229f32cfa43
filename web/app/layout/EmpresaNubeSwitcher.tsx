import { useQueryClient } from '@tanstack/react-query';
import { Cloud, ShieldCheck } from 'lucide-react';
import { useToast } from '../../components';
import { usuarioParaNube } from '../../state/auth-store';
import { getSesionNube, usuarioDeSesion } from '../../state/nube/cliente';
import { useEmpresaNube } from '../../state/nube/empresa-nube-store';
import { abrirEmpresaNube, entrarConNube, motivoSinUsuarioParaNube } from '../../state/nube/sesion';
import { esRol, ROL_LABEL } from '../../state/permisos';
import { EmpresaMenu } from './EmpresaMenu';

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
  const empresas = useEmpresaNube((s) => s.empresas);
  const activaId = useEmpresaNube((s) => s.activaId);
  const esSuperadmin = useEmpresaNube((s) => s.esSuperadmin);
  const queryClient = useQueryClient();
  const toast = useToast();

  const mostrada = empresas.find((e) => e.id === activaId) ?? empresas[0];
  if (!mostrada) return null;

  // No sync starts here: the periodic sync picks up the new active company on its next run.
  // On a failure the list stays open and nothing is refreshed. A company whose role has no local
  // user (of that role or one with less access) is not chosen at all: the user signed in, the
  // active company and the cloud choice stay as they were, and the user is told why.
  const elegir = async (id: string) => {
    const elegida = useEmpresaNube.getState().empresas.find((e) => e.id === id) ?? null;
    const usuario = usuarioDeSesion(await getSesionNube());
    if (usuario && !(await usuarioParaNube(elegida?.rol))) {
      toast.error('No se pudo cambiar de empresa', motivoSinUsuarioParaNube(elegida?.rol));
      throw new Error('sin usuario local para ese rol');
    }
    // Signed in first (with the PIN of that user, when one protects them): a PIN not given leaves
    // the cloud choice and the active company as they were.
    if (usuario && !(await entrarConNube(usuario, elegida?.rol ?? null))) {
      throw new Error('sin usuario local para ese rol');
    }
    useEmpresaNube.getState().setActiva(id);
    if (elegida) await abrirEmpresaNube(elegida);
    void queryClient.invalidateQueries();
  };

  return (
    <EmpresaMenu
      compact={compact}
      onDark={onDark}
      icono={Cloud}
      nombre={mostrada.nombre}
      detalle={
        esSuperadmin ? (
          <>
            <ShieldCheck className="h-3 w-3 shrink-0" aria-hidden="true" />
            Superadmin
          </>
        ) : (
          etiquetaRol(mostrada.rol)
        )
      }
      detalleConIcono
      encabezado={esSuperadmin ? 'Todas las empresas' : 'Tus empresas'}
      etiquetaLista="Empresas de la nube"
      opciones={empresas.map((empresa) => {
        const tipo = tipoConMayuscula(empresa.tipo_negocio);
        const rol = etiquetaRol(empresa.rol);
        return { id: empresa.id, nombre: empresa.nombre, detalle: tipo ? `${rol} · ${tipo}` : rol };
      })}
      activaId={activaId}
      onElegir={elegir}
      enlaceEmpresas={esSuperadmin ? 'Gestionar empresas' : undefined}
    />
  );
}
