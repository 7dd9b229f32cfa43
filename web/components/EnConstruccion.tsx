import { Construction } from 'lucide-react';
import { ClayCard } from './ClayCard';
import { ClayEmptyState } from './ClayEmptyState';

/** The placeholder of a section whose screen is not part of this build yet. */
export function EnConstruccion({ titulo }: { titulo: string }) {
  return (
    <ClayCard>
      <ClayEmptyState
        illustration={
          <div className="mx-auto flex h-20 w-20 items-center justify-center rounded-clay-xl bg-amber-100 text-amber-600">
            <Construction className="h-10 w-10" aria-hidden="true" />
          </div>
        }
        title={titulo}
        description="Esta sección todavía no está disponible en esta versión."
      />
    </ClayCard>
  );
}
