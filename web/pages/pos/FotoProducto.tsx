import { useState } from 'react';
import { cn } from '../../components/cn';

/** A product picture over its gradient; a picture that fails to load hides itself. */
export function FotoProducto({ src, className }: { src: string | null; className?: string }) {
  const [fallo, setFallo] = useState(false);
  if (!src || fallo) return null;
  return (
    <img
      src={src}
      alt=""
      loading="lazy"
      onError={() => setFallo(true)}
      className={cn('absolute inset-0 h-full w-full object-cover', className)}
    />
  );
}
