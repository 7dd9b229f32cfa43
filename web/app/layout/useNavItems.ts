import { useAuth } from '../../state/auth-store';
import { useEmpresaLeida, useEmpresasList, useModulosActivos, useTipoNegocio } from '../../state/empresa';
import { useEsSuperadminNube } from './cloud';
import { filtrarNavItems, type NavItem } from './nav';

/**
 * The entries of `items` the signed-in user may see in the active company, with the vertical's
 * labels; undefined until the active company and the list of companies are read (what the entries
 * depend on). Worked out on every render (a few dozen entries): the permission map is not
 * observed, so a permission edit shows on the next render, which the write event's refresh brings.
 */
export function useNavItems(items: readonly NavItem[]): NavItem[] | undefined {
  const leida = useEmpresaLeida();
  const modulos = useModulosActivos();
  const subtipo = useTipoNegocio();
  const empresas = useEmpresasList().data?.length;
  const esSuperadmin = useEsSuperadminNube();
  const usuario = useAuth((s) => s.usuario);
  const can = useAuth((s) => s.can);
  if (!leida || empresas === undefined) return undefined;
  return filtrarNavItems(items, { modulos, subtipo, empresas, esSuperadmin, can: usuario ? can : null });
}
