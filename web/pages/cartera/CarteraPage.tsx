import { useState } from 'react';
import { Link } from 'react-router-dom';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { HandCoins, MessageCircle } from 'lucide-react';
import { ClayButton } from '../../components';
import { SALDOS_POR_PAGINA, SaldosAbiertos } from '../../components/saldos/SaldosAbiertos';
import {
  clavesCartera,
  consultarPaginaCartera,
  consultarNombreEmpresa,
  consultarResumenCartera,
  linkRecordatorioWhatsApp,
  type FilaCartera,
} from '../../domain/clientes/cartera';
import { useContexto } from '../../state/contexto';
import { AbonoDialog } from './AbonoDialog';

/** What customers owe on credit: ageing, the open invoices, reminders and instalments. */
export default function CarteraPage() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const [pagina, setPagina] = useState(1);
  const { data: lista } = useQuery({
    queryKey: clavesCartera.pagina(ctx.empresaId, pagina),
    queryFn: () => consultarPaginaCartera(ctx, pagina, SALDOS_POR_PAGINA),
    enabled: activa,
    // The page on show stays while the next one is read.
    placeholderData: keepPreviousData,
  });
  const { data: resumen } = useQuery({
    queryKey: clavesCartera.resumen(ctx.empresaId),
    queryFn: () => consultarResumenCartera(ctx),
    enabled: activa,
  });
  const { data: empresa } = useQuery({
    queryKey: clavesCartera.empresaNombre(ctx.empresaId),
    queryFn: () => consultarNombreEmpresa(ctx),
    enabled: activa,
  });
  const [abono, setAbono] = useState<FilaCartera | null>(null);

  return (
    <SaldosAbiertos
      titulo="Cartera"
      descripcion="Lo que te deben tus clientes a crédito."
      resumen={resumen}
      total={{ etiqueta: 'Total por cobrar', cuenta: 'Clientes', valorCuenta: resumen?.clientes }}
      tono="brand"
      tercero="Cliente"
      paginacion={{ pagina: lista?.pagina ?? 1, total: lista?.total ?? 0, nombre: 'facturas', onPagina: setPagina }}
      vacio={{
        title: 'No tenés cuentas por cobrar',
        description:
          'Cuando hagas una venta a crédito (forma de pago «crédito» en el POS), aparecerá acá para que controles los pagos.',
      }}
      filas={lista?.filas.map((f) => {
        // The reminder signs with the shop's name: offered once the name is read.
        const recordatorio = empresa !== undefined && linkRecordatorioWhatsApp(f, empresa);
        return {
          clave: f.factura_id,
          documento: (
            <Link to={`/facturas/${f.factura_id}`} className="font-semibold text-brand-700 hover:underline">
              {f.numero}
            </Link>
          ),
          tercero: f.cliente ?? 'Consumidor Final',
          vence: f.fecha_vencimiento || f.fecha,
          bucket: f.bucket,
          dias: f.dias_vencido,
          saldo: f.saldo,
          acciones: (
            <>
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
            </>
          ),
        };
      })}
    >
      <AbonoDialog fila={abono} onClose={() => setAbono(null)} />
    </SaldosAbiertos>
  );
}
