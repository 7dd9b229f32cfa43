import { Skeleton } from '../components';

/** The placeholder of a page whose module is still being fetched. */
export function PageSkeleton() {
  return (
    <div role="status" aria-label="Cargando sección" className="space-y-6">
      <div className="space-y-2">
        <Skeleton className="h-[1.75rem] w-[13rem]" />
        <Skeleton className="h-4 w-[18rem]" />
      </div>
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-4">
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} className="h-24 rounded-clay-lg" />
        ))}
      </div>
      <Skeleton className="h-72 rounded-clay-xl" />
    </div>
  );
}
