import { cn } from '../../components/cn';
import { PRODUCT_NAME, PRODUCT_TAGLINE } from '../../state/marca';

/** The product's drawing: a receipt card with two lines and, unless left out, a dot. */
export function LogoTile({ dot = true, className }: { dot?: boolean; className?: string }) {
  return (
    <span
      className={cn(
        'flex h-9 w-9 shrink-0 items-center justify-center rounded-clay-md bg-brand-500 text-white shadow-clay-brand',
        className,
      )}
    >
      <svg
        viewBox="0 0 24 24"
        className="h-5 w-5"
        fill="none"
        stroke="currentColor"
        strokeWidth={2.5}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
      >
        <rect x="3" y="5" width="18" height="14" rx="3" />
        <path d="M7 10h10M7 14h6" />
        {dot && <circle cx="17" cy="15" r="1.5" fill="currentColor" stroke="none" />}
      </svg>
    </span>
  );
}

/** The logo tile with the product name and its tagline, for the dark brand block. */
export function ProductMark() {
  return (
    <div className="flex min-w-0 items-center gap-2.5">
      <LogoTile />
      <div className="min-w-0">
        <p className="truncate text-body-lg font-bold leading-tight tracking-tight text-white">{PRODUCT_NAME}</p>
        <p className="truncate text-micro font-semibold uppercase tracking-[.12em] text-white/60">
          {PRODUCT_TAGLINE}
        </p>
      </div>
    </div>
  );
}
