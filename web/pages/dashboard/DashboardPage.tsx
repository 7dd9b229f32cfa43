import { useTipoNegocio } from '../../state/empresa';
import { TableroGeneral } from './TableroGeneral';
import { TableroResto } from './TableroResto';

/** The home page: the restaurant's day for restaurants, the general dashboard for the rest. */
export default function DashboardPage() {
  return useTipoNegocio() === 'restaurante' ? <TableroResto /> : <TableroGeneral />;
}
