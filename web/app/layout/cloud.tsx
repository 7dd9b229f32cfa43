// Where cloud accounts plug into the frame. Cloud accounts are not part of this build yet: no
// account is a super-admin and there is no sync status to show.

/** Whether the signed-in cloud account is a super-admin (sees "Empresas" with one company). */
export function useEsSuperadminNube(): boolean {
  return false;
}

/** The cloud sync status in the sidebar, above the user card. */
export function CloudSyncStatus(_props: { colapsado: boolean }) {
  return null;
}
