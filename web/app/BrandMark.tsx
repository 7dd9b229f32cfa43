import { cn } from '../lib/cn';

/** The card-and-lines drawing of the product mark, in the current text colour. */
export function BrandGlyph({ dot = true, className }: { dot?: boolean; className?: string }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      className={className}
    >
      <rect x="3" y="5" width="18" height="14" rx="3" />
      <line x1="7" y1="10" x2="17" y2="10" />
      <line x1="7" y1="14" x2="13" y2="14" />
      {dot && <circle cx="17" cy="15" r="1.5" fill="currentColor" stroke="none" />}
    </svg>
  );
}

/** The logo tile: the glyph in white on the brand colour. */
export function BrandTile({ className }: { className?: string }) {
  return (
    <div
      className={cn(
        'flex h-9 w-9 flex-shrink-0 items-center justify-center rounded-clay-md bg-brand-500 text-white shadow-clay-brand',
        className,
      )}
    >
      <BrandGlyph className="h-5 w-5" />
    </div>
  );
}
