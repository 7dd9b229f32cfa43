// Text that came from outside the shop (a guest's note, name or address from the public menu),
// shown on staff screens: its direction controls (such as U+202E) stay inside it, so they cannot
// reverse what staff read around it, and a long unbroken run wraps instead of running off.
import { cn } from './cn';

export function TextoHuesped({ children, className }: { children: string; className?: string }) {
  return (
    <bdi dir="auto" className={cn('[overflow-wrap:anywhere]', className)}>
      {children}
    </bdi>
  );
}
