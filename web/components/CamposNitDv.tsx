import { soloDigitos, soloUnDigito } from '../domain/empresas/onboarding';
import { ClayInput } from './ClayField';

export interface CamposNitDvProps {
  nit: string;
  dv: string;
  /** Receives the typed NIT with everything but its digits dropped. */
  onNit: (nit: string) => void;
  /** Receives the first digit typed, or nothing. */
  onDv: (dv: string) => void;
  etiquetaNit?: string;
  placeholderNit?: string;
  placeholderDv?: string;
  /** Goes in front of both field names, to keep them apart from another form's on the same page. */
  prefijoNombre?: string;
}

/** The NIT and its check digit side by side, each keeping only what it may hold. */
export function CamposNitDv({
  nit,
  dv,
  onNit,
  onDv,
  etiquetaNit = 'NIT *',
  placeholderNit = '900123456',
  placeholderDv = '5',
  prefijoNombre = '',
}: CamposNitDvProps) {
  return (
    <div className="grid grid-cols-[minmax(0,1fr)_6rem] gap-3">
      <ClayInput
        name={`${prefijoNombre}nit`}
        label={etiquetaNit}
        inputMode="numeric"
        placeholder={placeholderNit}
        value={nit}
        onChange={(e) => onNit(soloDigitos(e.target.value))}
      />
      <ClayInput
        name={`${prefijoNombre}dv`}
        label="DV"
        inputMode="numeric"
        maxLength={1}
        placeholder={placeholderDv}
        value={dv}
        onChange={(e) => onDv(soloUnDigito(e.target.value))}
      />
    </div>
  );
}
