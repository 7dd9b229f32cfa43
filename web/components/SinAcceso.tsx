import { ShieldAlert } from 'lucide-react';
import { ClayCard } from './ClayCard';
import { ClayEmptyState } from './ClayEmptyState';

/** What a signed-in user sees in place of something their role may not use. */
export function SinAcceso({ descripcion }: { descripcion: string }) {
  return (
    <ClayCard>
      <ClayEmptyState
        illustration={
          <div className="mx-auto flex h-20 w-20 items-center justify-center rounded-clay-xl bg-red-100 text-accent-coral">
            <ShieldAlert className="h-10 w-10" aria-hidden="true" />
          </div>
        }
        title="Sin acceso"
        description={descripcion}
      />
    </ClayCard>
  );
}
