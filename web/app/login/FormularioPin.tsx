import type { FormEvent, ReactNode } from 'react';
import { ClayButton } from '../../components';

/** The PIN box and its "Entrar" of every sign-in that asks one; `children` goes below (the way back). */
export function FormularioPin({
  pin,
  onPin,
  entrando,
  onSubmit,
  className,
  children,
}: {
  pin: string;
  onPin: (pin: string) => void;
  entrando: boolean;
  onSubmit: (e: FormEvent) => void;
  className: string;
  children: ReactNode;
}) {
  return (
    <form className={className} onSubmit={onSubmit}>
      <input
        type="password"
        inputMode="numeric"
        autoComplete="off"
        aria-label="PIN"
        placeholder="• • • •"
        autoFocus
        value={pin}
        onChange={(e) => onPin(e.target.value)}
        className="w-full rounded-clay-md bg-clay-sunken px-4 py-3 text-center text-h1 tracking-[0.5em] text-clay-ink shadow-clay-inset-sm outline-none focus:shadow-clay-focus"
      />
      <ClayButton type="submit" size="lg" fullWidth disabled={entrando || pin === ''}>
        {entrando ? 'Entrando…' : 'Entrar'}
      </ClayButton>
      {children}
    </form>
  );
}
