import type { ReactNode } from 'react';
import { CircleHelp, Info, Lightbulb, TriangleAlert, type LucideIcon } from 'lucide-react';
import { cn } from './cn';

export type ClayHelperTone = 'info' | 'tip' | 'help' | 'warn';

const TONES: Record<ClayHelperTone, { box: string; icon: LucideIcon }> = {
  info: { box: 'bg-sky-50 border-sky-200 text-sky-800', icon: Info },
  tip: { box: 'bg-brand-50 border-brand-200 text-brand-700', icon: Lightbulb },
  help: { box: 'bg-violet-50 border-violet-200 text-violet-700', icon: CircleHelp },
  warn: { box: 'bg-amber-50 border-amber-200 text-amber-700', icon: TriangleAlert },
};

export interface ClayHelperProps {
  tone?: ClayHelperTone;
  title?: ReactNode;
  children?: ReactNode;
  className?: string;
}

/** A callout that explains, advises or warns beside a form or a list. */
export function ClayHelper({ tone = 'info', title, children, className }: ClayHelperProps) {
  const { box, icon: Icon } = TONES[tone] ?? TONES.info;
  return (
    <div className={cn('flex gap-3 rounded-clay-md border p-3', box, className)}>
      <Icon className="mt-0.5 h-4 w-4 flex-shrink-0" aria-hidden="true" />
      <div className="min-w-0 text-caption leading-relaxed">
        {title && <p className="font-semibold">{title}</p>}
        {children && <div className="opacity-95">{children}</div>}
      </div>
    </div>
  );
}
