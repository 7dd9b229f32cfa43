import { forwardRef, type ReactNode } from 'react';
import { ClayInput } from '../ClayField';
import { formatCOP } from '../format';

export interface MontoInputProps {
  value: number;
  onChange: (valor: number) => void;
  label?: ReactNode;
  name?: string;
  'aria-label'?: string;
  className?: string;
}

/** The digits typed, as whole pesos (no digit: 0). */
export function leerMonto(texto: string): number {
  const digitos = texto.replace(/[^0-9]/g, '');
  return digitos === '' ? 0 : Number(digitos);
}

/**
 * A money field in whole pesos: it shows the amount in pesos and keeps only the digits of what is
 * typed, so a digit typed after the shown amount is appended and cents go on the first edit.
 */
export const MontoInput = forwardRef<HTMLInputElement, MontoInputProps>(function MontoInput(
  { value, onChange, ...rest },
  ref,
) {
  return (
    <ClayInput
      ref={ref}
      {...rest}
      inputMode="numeric"
      placeholder="$ 0"
      value={value > 0 ? formatCOP(value) : ''}
      onChange={(e) => onChange(leerMonto(e.target.value))}
    />
  );
});
