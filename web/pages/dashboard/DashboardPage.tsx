import { BloqueEnEspera } from '../../components/Leido';
import { useEmpresaLeida, useTipoNegocio } from '../../state/empresa';
import { TableroGeneral } from './TableroGeneral';
import { TableroResto } from './TableroResto';

/**
 * The home page: the restaurant's day for restaurants, the general dashboard for the rest; neither
 * until the active company is read, which tells which one it is.
 */
export default function DashboardPage() {
  const leida = useEmpresaLeida();
  const subtipo = useTipoNegocio();
  if (!leida) return <BloqueEnEspera lineas={6} />;
  return subtipo === 'restaurante' ? <TableroResto /> : <TableroGeneral />;
}
