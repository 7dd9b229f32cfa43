import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ClayCard, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { BloqueEnEspera } from '../../components/Leido';
import { guardarPresupuesto, type FilaPresupuesto } from '../../domain/reportes/cierre';
import { clavesReportes, consultarPresupuesto } from '../../domain/reportes/consultas';
import { capitalizar } from '../../domain/valores';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';

function colorBarra(pct: number): string {
  if (pct > 100) return 'bg-accent-coral';
  if (pct >= 80) return 'bg-amber-500';
  return 'bg-brand-500';
}

function Fila({ fila, alGuardar }: { fila: FilaPresupuesto; alGuardar: (monto: number) => Promise<void> }) {
  return (
    <li className="flex flex-wrap items-center gap-3 py-2.5" aria-label={capitalizar(fila.categoria)}>
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline justify-between gap-2">
          <span className="text-body font-semibold text-clay-ink">{capitalizar(fila.categoria)}</span>
          <span className="text-caption text-clay-muted">
            {formatCOP(fila.real)}
            {fila.presupuesto > 0 && (
              <>
                {' '}
                de {formatCOP(fila.presupuesto)} ·{' '}
                <span className={cn(fila.pct > 100 && 'font-bold text-accent-coral')}>{fila.pct}%</span>
              </>
            )}
          </span>
        </div>
        <div className="mt-1.5 h-2 rounded-full bg-clay-sunken">
          <div className={cn('h-2 rounded-full', colorBarra(fila.pct))} style={{ width: `${Math.min(100, fila.pct)}%` }} />
        </div>
      </div>
      <input
        // A new stored cap resets the field; a failed save leaves what was typed.
        key={fila.presupuesto}
        type="number"
        min={0}
        placeholder="tope"
        aria-label={`Tope de ${fila.categoria}`}
        defaultValue={fila.presupuesto > 0 ? String(fila.presupuesto) : ''}
        onBlur={(e) => {
          const monto = e.currentTarget.value === '' ? 0 : Number(e.currentTarget.value);
          if (Number.isFinite(monto) && monto !== fila.presupuesto) void alGuardar(monto);
        }}
        className="h-10 w-32 rounded-clay-md border border-clay-line bg-clay-surface px-3 text-body text-clay-ink"
      />
    </li>
  );
}

/** Spending caps by category against this month's expenses; a cap is saved when its field is left. */
export function SeccionPresupuesto({ mes }: { mes: string }) {
  const ctx = useContexto();
  const queryClient = useQueryClient();
  const toast = useToast();
  const { data: filas } = useQuery({
    queryKey: clavesReportes.presupuesto(ctx.empresaId, mes),
    queryFn: () => consultarPresupuesto(ctx, mes),
    enabled: ctx.empresaId != null,
  });

  async function guardar(categoria: string, monto: number) {
    try {
      await guardarPresupuesto(contextoActual(), categoria, monto);
      await queryClient.invalidateQueries({ queryKey: clavesReportes.presupuestos(ctx.empresaId) });
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  return (
    <ClayCard padding="lg" className="space-y-3">
      <h2 className="text-h2 font-semibold text-clay-ink">Presupuesto del mes</h2>
      <ClayHelper tone="tip">
        Poné un tope de gasto por categoría y la app te avisa si te estás pasando. Escribí el monto y se guarda solo.
      </ClayHelper>
      {!filas ? (
        <BloqueEnEspera />
      ) : filas.length === 0 ? (
        <p className="py-4 text-center text-caption text-clay-muted">Sin gastos ni presupuesto este mes.</p>
      ) : (
        <ul aria-label="Presupuesto del mes" className="divide-y divide-clay-line">
          {filas.map((f) => (
            <Fila key={f.categoria} fila={f} alGuardar={(monto) => guardar(f.categoria, monto)} />
          ))}
        </ul>
      )}
    </ClayCard>
  );
}
