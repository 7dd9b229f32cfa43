/** What shows while something the screen needs is still loading. */
export function SplashScreen({ texto }: { texto?: string }) {
  return (
    <div role="status" aria-live="polite" className="flex h-full min-h-full w-full flex-1 flex-col items-center justify-center gap-3">
      <span
        aria-hidden="true"
        className="h-8 w-8 animate-spin rounded-full border-2 border-clay-line border-t-brand-500"
      />
      <p className="text-caption text-clay-muted">{texto ?? 'Cargando…'}</p>
    </div>
  );
}
