import { useState } from 'react';
import { Link } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import { HandCoins, MessageCircle } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import {
  clavesCartera,
  consultarCartera,
  consultarNombreEmpresa,
  consultarResumenCartera,
  linkRecordatorioWhatsApp,
  type FilaCartera,
} from '../../domain/clientes/cartera';
import { useContexto } from '../../lib/contexto';
import { formatCOP, formatDate } from '../../lib/format';
import { AbonoDialog } from './AbonoDialog';
import { BadgeMora, TarjetasVencimiento } from './Vencimientos';

/** What customers owe on credit: ageing, the open invoices, reminders and instalments. */
export default function CarteraPage() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const { data: filas = [], isPending } = useQuery({
    queryKey: clavesCartera.lista(ctx.empresaId),
    queryFn: () => consultarCartera(ctx),
    enabled: activa,
  });
  const { data: resumen } = useQuery({
    queryKey: clavesCartera.resumen(ctx.empresaId),
    queryFn: () => consultarResumenCartera(ctx),
    enabled: activa,
  });
  const { data: empresa = '' } = useQuery({
    queryKey: clavesCartera.empresaNombre(ctx.empresaId),
    queryFn: () => consultarNombreEmpresa(ctx),
    enabled: activa,
  });
  const [abono, setAbono] = useState<FilaCartera | null>(null);

  return (
    <div className="space-y-5">
      <div className="hidden lg:block">
        <h1 className="text-h1 font-bold text-clay-ink">Cartera</h1>
        <p className="text-body text-clay-muted">Lo que te deben tus clientes a crédito.</p>
      </div>

      <TarjetasVencimiento resumen={resumen} />

      <ClayCard padding="md" className="flex flex-wrap items-center gap-x-10 gap-y-2 bg-brand-50">
        <div>
          <p className="text-caption font-medium text-clay-muted">Total por cobrar</p>
          <p className="text-display font-bold text-clay-ink">{formatCOP(resumen?.total ?? 0)}</p>
        </div>
        <div>
          <p className="text-caption font-medium text-clay-muted">Clientes</p>
          <p className="text-h1 font-bold text-clay-ink">{resumen?.clientes ?? 0}</p>
        </div>
      </ClayCard>

      <ClayCard padding="none" className="overflow-x-auto">
        {activa && isPending ? (
          <ClayTableSkeleton rows={5} cols={5} />
        ) : filas.length === 0 ? (
          <ClayEmptyState
            title="No tenés cuentas por cobrar"
            description="Cuando hagas una venta a crédito (forma de pago «crédito» en el POS), aparecerá acá para que controles los pagos."
          />
        ) : (
          <table className="w-full text-left text-body">
            <thead className="border-b border-clay-line text-caption text-clay-muted">
              <tr>
                <th className="px-4 py-3 font-medium">Factura</th>
                <th className="px-4 py-3 font-medium">Cliente</th>
                <th className="px-4 py-3 font-medium">Vence</th>
                <th className="px-4 py-3 font-medium">Mora</th>
                <th className="px-4 py-3 text-right font-medium">Saldo</th>
                <th className="px-4 py-3 text-right font-medium">Acción</th>
              </tr>
            </thead>
            <tbody className="divide-y divide-clay-line">
              {filas.map((f) => {
                const recordatorio = linkRecordatorioWhatsApp(f, empresa);
                return (
                  <tr key={f.factura_id}>
                    <td className="px-4 py-3">
                      <Link to={`/facturas/${f.factura_id}`} className="font-semibold text-brand-700 hover:underline">
                        {f.numero}
                      </Link>
                    </td>
                    <td className="px-4 py-3 text-clay-ink">{f.cliente ?? 'Consumidor Final'}</td>
                    <td className="px-4 py-3 text-caption text-clay-muted">{formatDate(f.fecha_vencimiento || f.fecha)}</td>
                    <td className="px-4 py-3">
                      <BadgeMora bucket={f.bucket} dias={f.dias_vencido} />
                    </td>
                    <td className="px-4 py-3 text-right font-semibold text-clay-ink">{formatCOP(f.saldo)}</td>
                    <td className="px-4 py-3">
                      <div className="flex items-center justify-end gap-2">
                        {recordatorio && (
                          <a
                            href={recordatorio}
                            target="_blank"
                            rel="noopener noreferrer"
                            title="Recordar por WhatsApp"
                            className="inline-flex h-9 items-center gap-1.5 rounded-clay-md px-3 text-caption font-semibold text-emerald-700 hover:bg-emerald-50"
                          >
                            <MessageCircle className="h-4 w-4" aria-hidden="true" />
                            Recordar
                          </a>
                        )}
                        <ClayButton type="button" size="sm" variant="soft" onClick={() => setAbono(f)}>
                          <HandCoins className="h-4 w-4" aria-hidden="true" />
                          Abono
                        </ClayButton>
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </ClayCard>

      <AbonoDialog fila={abono} onClose={() => setAbono(null)} />
    </div>
  );
}
