import { Link, useParams } from 'react-router-dom';
import { useQuery } from '@tanstack/react-query';
import { ArrowLeft, CalendarDays, FileText, MessageCircle, ShoppingBag, Wallet } from 'lucide-react';
import { ClayCard } from '../../components';
import { ClayBadge, type ClayBadgeTone } from '../../components/ClayBadge';
import { ClayStat } from '../../components/ClayStat';
import { BloqueEnEspera } from '../../components/Leido';
import {
  clavesClientes,
  consultarCliente,
  consultarEstadisticasCliente,
  consultarFacturasDeCliente,
  deudaDeFactura,
} from '../../domain/clientes/clientes';
import { enlaceWhatsApp, numeroWhatsApp } from '../../domain/clientes/whatsapp';
import { useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';

const TONO_ESTADO: Record<string, ClayBadgeTone> = {
  aceptada: 'brand',
  pendiente: 'warn',
  rechazada: 'danger',
  anulada: 'neutral',
  borrador: 'neutral',
};

function Volver() {
  return (
    <Link to="/clientes" className="inline-flex items-center gap-1.5 text-caption font-semibold text-brand-700 hover:underline">
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      Volver a clientes
    </Link>
  );
}

/** One customer: contact, what it bought, what it owes and its latest invoices. */
export default function ClienteDetallePage() {
  const ctx = useContexto();
  const { id: parametro } = useParams();
  const id = parametro !== undefined && /^\d+$/.test(parametro) ? Number(parametro) : null;
  const habilitada = ctx.empresaId != null && id !== null;

  const { data: cliente } = useQuery({
    queryKey: clavesClientes.cliente(ctx.empresaId, id ?? -1),
    queryFn: () => consultarCliente(ctx, id as number),
    enabled: habilitada,
  });
  const { data: stats } = useQuery({
    queryKey: clavesClientes.estadisticas(ctx.empresaId, id ?? -1),
    queryFn: () => consultarEstadisticasCliente(ctx, id as number),
    enabled: habilitada,
  });
  const { data: facturas } = useQuery({
    queryKey: clavesClientes.facturas(ctx.empresaId, id ?? -1),
    queryFn: () => consultarFacturasDeCliente(ctx, id as number),
    enabled: habilitada,
  });

  if (!cliente) {
    // "Not found" only once the read said so (or the address names no customer at all).
    const buscando = cliente === undefined && id !== null;
    return (
      <div className="space-y-4">
        <Volver />
        <ClayCard padding="lg">
          {buscando ? (
            <BloqueEnEspera />
          ) : (
            <p className="py-6 text-center text-body font-semibold text-clay-ink">Cliente no encontrado</p>
          )}
        </ClayCard>
      </div>
    );
  }

  const whatsapp = numeroWhatsApp(cliente.telefono);

  return (
    <div className="space-y-5">
      <Volver />

      <ClayCard padding="lg" className="flex flex-wrap items-center gap-4">
        <span
          aria-hidden="true"
          className="flex h-14 w-14 flex-shrink-0 items-center justify-center rounded-full bg-brand-100 text-h2 font-bold text-brand-700"
        >
          {cliente.nombre.charAt(0).toUpperCase() || '?'}
        </span>
        <div className="min-w-0 flex-1">
          <h1 className="truncate text-h1 font-bold text-clay-ink">{cliente.nombre}</h1>
          <p className="text-caption text-clay-muted">
            {cliente.tipo_documento} {cliente.numero_documento}
            {cliente.email ? ` · ${cliente.email}` : ''}
            {cliente.telefono ? ` · ${cliente.telefono}` : ''}
          </p>
        </div>
        {whatsapp && (
          <a
            href={enlaceWhatsApp(whatsapp)}
            target="_blank"
            rel="noopener noreferrer"
            className="inline-flex h-11 items-center gap-2 rounded-clay-md bg-emerald-500 px-5 text-body font-semibold text-white hover:bg-emerald-600"
          >
            <MessageCircle className="h-4 w-4" aria-hidden="true" />
            WhatsApp
          </a>
        )}
      </ClayCard>

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ClayStat label="Total comprado" value={stats && formatCOP(stats.total_comprado)} accent="brand" icon={<ShoppingBag className="h-5 w-5" />} />
        <ClayStat label="Facturas" value={stats?.facturas} accent="sky" icon={<FileText className="h-5 w-5" />} />
        <ClayStat
          label="Saldo en cartera"
          value={stats && formatCOP(stats.saldo)}
          accent={stats && stats.saldo > 0 ? 'coral' : 'brand'}
          icon={<Wallet className="h-5 w-5" />}
        />
        <ClayStat
          label="Última compra"
          value={stats && (stats.ultima ? formatDate(stats.ultima) : '—')}
          accent="violet"
          icon={<CalendarDays className="h-5 w-5" />}
        />
      </div>

      <ClayCard padding="lg">
        <h2 className="text-h2 font-semibold text-clay-ink">Historial de facturas</h2>
        {facturas === undefined ? (
          <BloqueEnEspera />
        ) : facturas.length === 0 ? (
          <p className="py-6 text-center text-caption text-clay-muted">Este cliente todavía no tiene facturas.</p>
        ) : (
          <ul aria-label="Historial de facturas" className="mt-3 divide-y divide-clay-line">
            {facturas.map((f) => {
              const debe = deudaDeFactura(f);
              return (
                <li key={f.id} className="flex flex-wrap items-center gap-3 py-3">
                  <Link to={`/facturas/${f.id}`} className="font-semibold text-brand-700 hover:underline">
                    {f.numero}
                  </Link>
                  <span className="text-caption text-clay-muted">{formatDate(f.fecha)}</span>
                  <ClayBadge tone={TONO_ESTADO[f.estado_dian] ?? 'neutral'}>
                    {f.estado_dian}
                  </ClayBadge>
                  {debe !== null && (
                    <ClayBadge tone="danger">
                      debe {formatCOP(debe)}
                    </ClayBadge>
                  )}
                  <span className="ml-auto font-semibold text-clay-ink">{formatCOP(f.total)}</span>
                </li>
              );
            })}
          </ul>
        )}
      </ClayCard>
    </div>
  );
}
