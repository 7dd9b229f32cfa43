import { cn } from './cn';

/**
 * The e-invoicing provider's own text behind a failure, closed under "Detalle del proveedor"
 * beneath the sentence that says what happened. Nothing when there is no such text.
 */
export function DetalleProveedor({ detalle, className }: { detalle: string | null; className?: string }) {
  if (!detalle) return null;
  return (
    <details className={cn('mt-1', className)}>
      <summary className="cursor-pointer text-caption">Detalle del proveedor</summary>
      <pre className="mt-1 whitespace-pre-wrap break-all text-caption">{detalle}</pre>
    </details>
  );
}
