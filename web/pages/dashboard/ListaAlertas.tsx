import { Link } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import { ArrowRight, CircleX, Info, TriangleAlert, type LucideIcon } from 'lucide-react';
import type { NivelAlerta } from '../../domain/reportes/alertas';
import { clavesReportes, consultarAlertas } from '../../domain/reportes/consultas';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';

const NIVELES: Record<NivelAlerta, { icono: LucideIcon; caja: string; cuadro: string; texto: string }> = {
  info: { icono: Info, caja: 'border-sky-200 bg-sky-50', cuadro: 'bg-sky-100 text-sky-700', texto: 'text-sky-800' },
  warn: {
    icono: TriangleAlert,
    caja: 'border-amber-200 bg-amber-50',
    cuadro: 'bg-amber-100 text-amber-700',
    texto: 'text-amber-800',
  },
  error: { icono: CircleX, caja: 'border-red-200 bg-red-50', cuadro: 'bg-red-100 text-red-700', texto: 'text-red-800' },
};

/** The business alerts of the active company, re-read every minute; nothing while there are none. */
export function ListaAlertas() {
  const ctx = useContexto();
  const { data: alertas } = useQuery({
    queryKey: clavesReportes.alertas(ctx.empresaId),
    queryFn: () => consultarAlertas(ctx),
    enabled: ctx.empresaId != null,
    refetchInterval: 60_000,
  });
  if (!alertas || alertas.length === 0) return null;
  return (
    <ul aria-label="Alertas del negocio" className="space-y-2">
      {alertas.map((a) => {
        const nivel = NIVELES[a.nivel];
        const Icono = nivel.icono;
        return (
          <li key={a.id} className={cn('flex items-center gap-3 rounded-clay-md border p-3', nivel.caja)}>
            <span className={cn('flex h-9 w-9 shrink-0 items-center justify-center rounded-clay-sm', nivel.cuadro)}>
              <Icono className="h-5 w-5" aria-hidden="true" />
            </span>
            <div className={cn('min-w-0 flex-1', nivel.texto)}>
              <p className="text-body font-semibold">{a.titulo}</p>
              <p className="text-caption opacity-90">{a.mensaje}</p>
            </div>
            {a.accion && (
              <Link
                to={a.accion.to}
                className={cn('inline-flex shrink-0 items-center gap-1 text-caption font-semibold hover:underline', nivel.texto)}
              >
                {a.accion.label}
                <ArrowRight className="h-4 w-4" aria-hidden="true" />
              </Link>
            )}
          </li>
        );
      })}
    </ul>
  );
}
