import { useAuth } from '../../state/auth-store';
import { useEmpresasList, useModulosActivos, useTipoNegocio } from '../../state/empresa';
import { useEsSuperadminNube } from './cloud';
import { filtrarNavItems, type NavItem } from './nav';

/**
 * The entries of `items` the signed-in user may see in the active company, with the vertical's
 * labels. Worked out on every render (a few dozen entries): the permission map is not observed,
 * so a permission edit shows on the next render, which the write event's refresh brings.
 */
export function useNavItems(items: readonly NavItem[]): NavItem[] {
  const modulos = useModulosActivos();
  const subtipo = useTipoNegocio();
  const empresas = useEmpresasList().data?.length ?? 0;
  const esSuperadmin = useEsSuperadminNube();
  const usuario = useAuth((s) => s.usuario);
  const can = useAuth((s) => s.can);
  return filtrarNavItems(items, { modulos, subtipo, empresas, esSuperadmin, can: usuario ? can : null });
}
