import type { ReactNode } from 'react';

/** An inline key label. */
export function KeyCap({ children }: { children: ReactNode }) {
  return (
    <kbd className="mx-0.5 inline-flex items-center rounded-clay-sm bg-clay-surface px-1 py-0.5 text-[10px] font-mono font-semibold text-clay-ink shadow-clay-sm">
      {children}
    </kbd>
  );
}
