import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Banknote } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import {
  clavesPorPagar,
  consultarPorPagar,
  consultarResumenPorPagar,
  type FilaPorPagar,
} from '../../domain/proveedores/por-pagar';
import { useContexto } from '../../lib/contexto';
import { formatCOP, formatDate } from '../../lib/format';
import { BadgeMora, TarjetasVencimiento } from '../cartera/Vencimientos';
import { PagoProveedorDialog } from './PagoProveedorDialog';

/** What the business owes its suppliers on credit: ageing, the open expenses and their payments. */
export default function PorPagarPage() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const { data: filas = [], isPending } = useQuery({
    queryKey: clavesPorPagar.lista(ctx.empresaId),
    queryFn: () => consultarPorPagar(ctx),
    enabled: activa,
  });
  const { data: resumen } = useQuery({
    queryKey: clavesPorPagar.resumen(ctx.empresaId),
    queryFn: () => consultarResumenPorPagar(ctx),
    enabled: activa,
  });
  const [pago, setPago] = useState<FilaPorPagar | null>(null);

  return (
    <div className="space-y-5">
      <div className="hidden lg:block">
        <h1 className="text-h1 font-bold text-clay-ink">Cuentas por pagar</h1>
        <p className="text-body text-clay-muted">Lo que le debés a tus proveedores.</p>
      </div>

      <TarjetasVencimiento resumen={resumen} />

      <ClayCard padding="md" className="flex flex-wrap items-center gap-x-10 gap-y-2 bg-amber-50">
        <div>
          <p className="text-caption font-medium text-amber-700">Total por pagar</p>
          <p className="text-display font-bold text-clay-ink">{formatCOP(resumen?.total ?? 0)}</p>
        </div>
        <div>
          <p className="text-caption font-medium text-amber-700">Proveedores</p>
          <p className="text-h1 font-bold text-clay-ink">{resumen?.proveedores ?? 0}</p>
        </div>
      </ClayCard>

      <ClayCard padding="none" className="overflow-x-auto">
        {activa && isPending ? (
          <ClayTableSkeleton rows={5} cols={5} />
        ) : filas.length === 0 ? (
          <ClayEmptyState
            title="No tenés cuentas por pagar"
            description="Cuando registres un gasto a crédito (forma de pago «crédito» en Gastos), aparecerá acá para controlar los vencimientos."
          />
        ) : (
          <table className="w-full text-left text-body">
            <thead className="border-b border-clay-line text-caption text-clay-muted">
              <tr>
                <th className="px-4 py-3 font-medium">Factura</th>
                <th className="px-4 py-3 font-medium">Proveedor</th>
                <th className="px-4 py-3 font-medium">Vence</th>
                <th className="px-4 py-3 font-medium">Mora</th>
                <th className="px-4 py-3 text-right font-medium">Saldo</th>
                <th className="px-4 py-3 text-right font-medium">Acción</th>
              </tr>
            </thead>
            <tbody className="divide-y divide-clay-line">
              {filas.map((f) => (
                <tr key={f.gasto_id}>
                  <td className="px-4 py-3 font-semibold text-clay-ink">{f.numero_factura ?? `#${f.gasto_id}`}</td>
                  <td className="px-4 py-3 text-clay-ink">{f.proveedor ?? '—'}</td>
                  <td className="px-4 py-3 text-caption text-clay-muted">{formatDate(f.fecha_vencimiento || f.fecha)}</td>
                  <td className="px-4 py-3">
                    <BadgeMora bucket={f.bucket} dias={f.dias_vencido} />
                  </td>
                  <td className="px-4 py-3 text-right font-semibold text-clay-ink">{formatCOP(f.saldo)}</td>
                  <td className="px-4 py-3 text-right">
                    <ClayButton type="button" size="sm" variant="soft" onClick={() => setPago(f)}>
                      <Banknote className="h-4 w-4" aria-hidden="true" />
                      Pagar
                    </ClayButton>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </ClayCard>

      <PagoProveedorDialog fila={pago} onClose={() => setPago(null)} />
    </div>
  );
}
