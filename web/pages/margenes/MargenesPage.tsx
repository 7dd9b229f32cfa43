import { useState } from 'react';
import { Link } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import { AlertTriangle, ArrowLeft, CircleDollarSign, Percent, PackageX, TrendingUp } from 'lucide-react';
import { ClayCard, ClaySelect } from '../../components';
import { ClayStat } from '../../components/ClayStat';
import { ClayTableScroll } from '../../components/ClayTableScroll';
import { Skeleton } from '../../components/Skeleton';
import {
  calcularMargen,
  categoriaMargen,
  consultarMargenes,
  contadoresMargenes,
  ordenarMargenes,
  tonoMargen,
  type OrdenMargenes,
  type TonoMargen,
} from '../../domain/catalogo/margenes';
import { clavesCatalogo } from '../../domain/catalogo/menu-admin';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';

const COLOR_MARGEN: Record<TonoMargen, string> = {
  gris: 'text-clay-soft',
  verde: 'text-emerald-600',
  ambar: 'text-amber-600',
  rojo: 'text-red-600',
};

/** Price against effective cost for every active priced product, with the profit of the last 30 days. */
export default function MargenesPage() {
  const ctx = useContexto();
  const { data } = useQuery({
    queryKey: clavesCatalogo.margenes(ctx.empresaId),
    queryFn: () => consultarMargenes(ctx),
    enabled: ctx.empresaId != null,
  });
  const [categoria, setCategoria] = useState<string | null>(null);
  const [orden, setOrden] = useState<OrdenMargenes>('ganancia');

  const filas = (data ?? []).map(calcularMargen);
  const categorias = [...new Set(filas.map(categoriaMargen))];
  const contadores = data && contadoresMargenes(filas);
  const visibles = ordenarMargenes(
    filas.filter((f) => categoria === null || categoriaMargen(f) === categoria),
    orden,
  );
  const cargando = data === undefined;

  return (
    <div className="space-y-5">
      <div>
        <Link to="/menu" className="inline-flex items-center gap-1 text-caption font-semibold text-clay-muted hover:text-clay-ink">
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Menú
        </Link>
        <h1 className="mt-2 flex items-center gap-2 text-h1 font-bold text-clay-ink">
          <Percent className="h-6 w-6 text-brand-500" aria-hidden="true" />
          Costos y márgenes
        </h1>
        <p className="text-body text-clay-muted">
          Rentabilidad de cada plato: precio vs. costo (receta o costo directo), últimos 30 días
        </p>
      </div>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat
          label="Margen promedio"
          value={contadores && `${contadores.margenPromedio}%`}
          hint="Sobre productos con costo"
          accent="brand"
          icon={<TrendingUp className="h-5 w-5" />}
        />
        <ClayStat
          label="Ganancia estimada"
          value={contadores && formatCOP(contadores.ganancia)}
          hint="Últimos 30 días"
          accent="sky"
          icon={<CircleDollarSign className="h-5 w-5" />}
        />
        <ClayStat
          label="Margen bajo"
          value={contadores?.margenBajo}
          hint="< 20% de margen"
          accent="coral"
          icon={<AlertTriangle className="h-5 w-5" />}
        />
        <ClayStat
          label="Sin costo"
          value={contadores?.sinCosto}
          hint="Cargá su receta/costo"
          accent="amber"
          icon={<PackageX className="h-5 w-5" />}
        />
      </div>

      <ClayCard padding="none" className="min-w-0">
        <div className="grid gap-3 p-4 sm:grid-cols-2 lg:max-w-xl">
          <ClaySelect
            aria-label="Categoría"
            value={categoria ?? ''}
            onChange={(e) => setCategoria(e.target.value === '' ? null : e.target.value)}
          >
            <option value="">Categoría: Todas</option>
            {categorias.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </ClaySelect>
          <ClaySelect aria-label="Ordenar" value={orden} onChange={(e) => setOrden(e.target.value as OrdenMargenes)}>
            <option value="ganancia">Ordenar: Ganancia</option>
            <option value="margen">Ordenar: Margen %</option>
            <option value="vendidos">Ordenar: Más vendidos</option>
          </ClaySelect>
        </div>

        {cargando ? (
          <div className="px-4 pb-4">
            <div role="status" aria-label="Cargando datos">
              <Skeleton className="h-64 rounded-clay-lg" />
            </div>
          </div>
        ) : visibles.length === 0 ? (
          <p className="px-4 py-12 text-center text-body text-clay-muted">Sin productos con precio</p>
        ) : (
          <ClayTableScroll>
            <table className="w-full min-w-[720px] text-left text-body">
              <thead className="border-y border-clay-line text-caption text-clay-muted">
                <tr>
                  <th className="px-4 py-3 font-medium">Producto</th>
                  <th className="px-4 py-3 text-right font-medium">Precio</th>
                  <th className="px-4 py-3 text-right font-medium">Costo</th>
                  <th className="px-4 py-3 text-right font-medium">Margen</th>
                  <th className="px-4 py-3 text-right font-medium">Margen %</th>
                  <th className="px-4 py-3 text-right font-medium">Vend. 30d</th>
                  <th className="px-4 py-3 text-right font-medium">Ganancia 30d</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-clay-line">
                {visibles.map((f) => (
                  <tr key={f.id}>
                    <td className="px-4 py-3">
                      <p className="font-semibold text-clay-ink">{f.nombre}</p>
                      <p className="flex items-center gap-1.5 text-caption text-clay-muted">
                        {categoriaMargen(f)}
                        {f.costo_receta > 0 && (
                          <span className="rounded-clay-sm bg-violet-100 px-1.5 text-micro font-semibold text-violet-700">receta</span>
                        )}
                      </p>
                    </td>
                    <td className="px-4 py-3 text-right text-clay-ink">{formatCOP(f.precio)}</td>
                    <td className="px-4 py-3 text-right text-clay-muted">{f.conCosto ? formatCOP(f.costoEfectivo) : '—'}</td>
                    <td className="px-4 py-3 text-right text-clay-ink">{f.conCosto ? formatCOP(f.precio - f.costoEfectivo) : '—'}</td>
                    <td className={cn('px-4 py-3 text-right font-semibold', COLOR_MARGEN[tonoMargen(f)])}>
                      {f.conCosto ? `${f.margenPct}%` : '—'}
                    </td>
                    <td className="px-4 py-3 text-right text-clay-ink">{f.vendidos30}</td>
                    <td className={cn('px-4 py-3 text-right font-semibold', f.ganancia30 < 0 ? 'text-red-600' : 'text-clay-ink')}>
                      {formatCOP(f.ganancia30)}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </ClayTableScroll>
        )}
        <p className="border-t border-clay-line px-4 py-3 text-caption text-clay-soft">
          El costo sale de la <strong>receta</strong> (insumos) si el plato tiene una; si no, del costo directo del producto. La
          ganancia 30d = ingresos − costo × unidades vendidas.
        </p>
      </ClayCard>
    </div>
  );
}
