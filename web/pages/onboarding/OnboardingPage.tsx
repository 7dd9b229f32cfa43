import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Check } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';
import { setConfig } from '../../lib/db';

// First run: the business is set up here before the application opens.
export default function OnboardingPage() {
  const queryClient = useQueryClient();
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function terminar() {
    setGuardando(true);
    setError(null);
    try {
      await setConfig('onboarding_completo', '1');
      await queryClient.invalidateQueries({ queryKey: ['onboarding'] });
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setGuardando(false);
    }
  }

  return (
    <main className="mx-auto flex min-h-full max-w-xl flex-col justify-center gap-6 p-6">
      <div className="text-center">
        <h1 className="text-display font-display text-clay-ink">
          Bienvenido a <span className="text-brand-500">QELO App</span>
        </h1>
        <p className="mt-2 text-body text-clay-muted">Configurá tu negocio en 1 minuto. Sin palabras raras de contador.</p>
      </div>
      <ClayCard padding="lg">
        {error && <p className="mb-4 rounded-clay-md bg-red-50 p-3 text-caption text-accent-coral">{error}</p>}
        <div className="flex justify-end">
          <ClayButton type="button" loading={guardando} onClick={() => void terminar()}>
            {guardando ? 'Guardando…' : '¡Listo, empezar!'}
            {!guardando && <Check className="h-4 w-4" aria-hidden="true" />}
          </ClayButton>
        </div>
      </ClayCard>
    </main>
  );
}
