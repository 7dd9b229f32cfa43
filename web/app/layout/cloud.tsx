// Where cloud accounts plug into the frame.
import { useEmpresaNube } from '../../state/nube/empresa-nube-store';

/** Whether the signed-in cloud account is a super-admin (sees "Empresas" with one company). */
export function useEsSuperadminNube(): boolean {
  return useEmpresaNube((s) => s.esSuperadmin);
}

/** The cloud sync status in the sidebar, above the user card. */
export { CloudSyncStatus } from './CloudSyncStatus';
