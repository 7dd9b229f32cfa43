import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Check, Lock } from 'lucide-react';
import { ClayButton, useConfirm, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { BloqueEnEspera } from '../../components/Leido';
import { guardarPermisosRoles, leerPermisosRoles } from '../../domain/ajustes/roles';
import {
  PERMISOS,
  PERMISOS_DEFAULT,
  PERMISO_LABEL,
  ROLES,
  ROL_DESC,
  ROL_LABEL,
  usePermisos,
  type Permiso,
  type PermisosPorRol,
  type Rol,
} from '../../state/permisos';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { Tarjeta, useAjustesLeidos } from './comunes';

const copiaDefault = (): PermisosPorRol =>
  Object.fromEntries(ROLES.map((rol) => [rol, [...PERMISOS_DEFAULT[rol]]])) as PermisosPorRol;

/**
 * When a saved map is in force: this page holds it from the save on; every other window or device
 * reads the setting only when it starts.
 */
export const CUANDO_RIGEN = 'En este equipo rigen de inmediato; en los demás equipos, al recargar la app.';

/** What each role may see and do; the administrator's column cannot be changed. */
export function RolesPermisosPanel() {
  const queryClient = useQueryClient();
  const toast = useToast();
  const confirm = useConfirm();
  const leido = useAjustesLeidos('roles', leerPermisosRoles);
  // The map as edited here; null while it is the one read (or last saved), untouched.
  const [editado, setMapa] = useState<PermisosPorRol | null>(null);
  const [guardadoJson, setGuardadoJson] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);

  const titulo = { titulo: 'Roles y permisos', linea: 'Qué puede ver y hacer cada rol. El rol se asigna a cada usuario abajo.' };
  // The cells say what each role may do: drawn, and changed, only from the map read.
  if (!leido) {
    return (
      <Tarjeta {...titulo} anchoCompleto>
        <BloqueEnEspera lineas={6} />
      </Tarjeta>
    );
  }
  const mapa = editado ?? leido;
  const sucio = JSON.stringify(mapa) !== (guardadoJson ?? JSON.stringify(leido));

  function alternar(rol: Rol, permiso: Permiso) {
    setMapa({
      ...mapa,
      [rol]: mapa[rol].includes(permiso) ? mapa[rol].filter((p) => p !== permiso) : [...mapa[rol], permiso],
    });
  }

  async function guardar() {
    const si = await confirm({
      title: 'Guardar permisos por rol',
      description: `Cambiará qué puede ver y hacer cada rol en toda la app. ${CUANDO_RIGEN}`,
      confirmLabel: 'Guardar cambios',
    });
    if (!si) return;
    setGuardando(true);
    try {
      const guardado = await guardarPermisosRoles(contextoActual(), mapa);
      usePermisos.setState({ mapa: guardado });
      await queryClient.invalidateQueries();
      setMapa(guardado);
      setGuardadoJson(JSON.stringify(guardado));
      toast.success('Permisos actualizados', CUANDO_RIGEN);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <Tarjeta {...titulo} anchoCompleto>
      <div className="overflow-x-auto">
        <table className="w-full min-w-[560px] text-caption">
          <thead>
            <tr>
              <th scope="col" className="sticky left-0 bg-clay-surface p-2 text-left font-semibold text-clay-ink">
                Permiso
              </th>
              {ROLES.map((rol) => (
                <th key={rol} scope="col" className="p-2 text-center align-bottom">
                  <span className="block font-semibold text-clay-ink">{ROL_LABEL[rol]}</span>
                  <span className="block text-micro font-normal text-clay-soft">{ROL_DESC[rol]}</span>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {PERMISOS.map((permiso) => (
              <tr key={permiso} className="border-t border-clay-line">
                <th scope="row" className="sticky left-0 bg-clay-surface p-2 text-left font-medium text-clay-ink">
                  {PERMISO_LABEL[permiso]}
                </th>
                {ROLES.map((rol) => {
                  const tiene = mapa[rol].includes(permiso);
                  const admin = rol === 'admin';
                  return (
                    <td key={rol} className="p-2 text-center">
                      <button
                        type="button"
                        aria-pressed={tiene}
                        aria-label={`${ROL_LABEL[rol]}: ${PERMISO_LABEL[permiso]}`}
                        title={admin ? 'El administrador siempre tiene acceso' : tiene ? 'Quitar permiso' : 'Dar permiso'}
                        disabled={admin}
                        onClick={() => alternar(rol, permiso)}
                        className={cn(
                          'inline-flex h-7 w-7 items-center justify-center rounded-clay-sm border tap-safe',
                          tiene ? 'border-brand-500 bg-brand-500 text-white' : 'border-clay-line bg-clay-surface',
                          admin && 'cursor-not-allowed opacity-70',
                        )}
                      >
                        {admin ? (
                          <Lock className="h-3.5 w-3.5" aria-hidden="true" />
                        ) : (
                          tiene && <Check className="h-4 w-4" aria-hidden="true" />
                        )}
                      </button>
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <ClayHelper tone="info">
        El control de permisos es de la interfaz: oculta pantallas y acciones según el rol. Está pensado para el equipo de
        tu negocio. El Administrador siempre conserva acceso total.
      </ClayHelper>
      <div className="flex flex-wrap gap-2">
        <ClayButton variant="ghost" onClick={() => setMapa(copiaDefault())} disabled={guardando}>
          Restaurar preset
        </ClayButton>
        <ClayButton onClick={() => void guardar()} loading={guardando} disabled={!sucio}>
          Guardar cambios
        </ClayButton>
      </div>
    </Tarjeta>
  );
}
