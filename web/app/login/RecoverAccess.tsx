import { ArrowLeft, KeyRound, LifeBuoy, Shield } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';
import { SUPPORT_EMAIL } from '../../state/marca';

/** What to do about a forgotten PIN. */
export function RecoverAccess({ onBack }: { onBack: () => void }) {
  return (
    <ClayCard padding="lg">
      <div className="flex h-12 w-12 items-center justify-center rounded-clay-md bg-amber-100 text-amber-700">
        <LifeBuoy className="h-6 w-6" aria-hidden="true" />
      </div>
      <h1 className="mt-4 text-h1 text-clay-ink">Recuperar acceso</h1>
      <p className="mt-1 text-caption text-clay-muted">Tu PIN lo administra tu negocio</p>

      <div className="mt-5 flex gap-3 rounded-clay-md bg-clay-sunken p-4 text-caption text-clay-ink">
        <Shield className="h-5 w-5 flex-shrink-0 text-brand-600" aria-hidden="true" />
        <p>
          Pedile al <strong>administrador</strong> que reinicie tu PIN desde{' '}
          <strong>Ajustes → Usuarios y permisos</strong> (botón PIN de tu usuario).
        </p>
      </div>
      <div className="mt-3 flex gap-3 rounded-clay-md bg-amber-50 p-4 text-caption text-amber-900">
        <KeyRound className="h-5 w-5 flex-shrink-0 text-amber-600" aria-hidden="true" />
        <p>
          Si <strong>sos el administrador</strong> y perdiste el acceso, escribinos a <strong>{SUPPORT_EMAIL}</strong>{' '}
          para recuperar tu equipo.
        </p>
      </div>

      <ClayButton type="button" variant="soft" size="lg" fullWidth className="mt-6" onClick={onBack}>
        <ArrowLeft className="h-5 w-5" aria-hidden="true" />
        Volver a iniciar sesión
      </ClayButton>
    </ClayCard>
  );
}
