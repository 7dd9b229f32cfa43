import { useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Banknote } from 'lucide-react';
import { ClayButton } from '../../components';
import { SALDOS_POR_PAGINA, SaldosAbiertos } from '../../components/saldos/SaldosAbiertos';
import {
  clavesPorPagar,
  consultarPaginaPorPagar,
  consultarResumenPorPagar,
  type FilaPorPagar,
} from '../../domain/proveedores/por-pagar';
import { useContexto } from '../../state/contexto';
import { PagoProveedorDialog } from './PagoProveedorDialog';

/** What the business owes its suppliers on credit: ageing, the open expenses and their payments. */
export default function PorPagarPage() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const [pagina, setPagina] = useState(1);
  const { data: lista } = useQuery({
    queryKey: clavesPorPagar.pagina(ctx.empresaId, pagina),
    queryFn: () => consultarPaginaPorPagar(ctx, pagina, SALDOS_POR_PAGINA),
    enabled: activa,
    // The page on show stays while the next one is read.
    placeholderData: keepPreviousData,
  });
  const { data: resumen } = useQuery({
    queryKey: clavesPorPagar.resumen(ctx.empresaId),
    queryFn: () => consultarResumenPorPagar(ctx),
    enabled: activa,
  });
  const [pago, setPago] = useState<FilaPorPagar | null>(null);

  return (
    <SaldosAbiertos
      titulo="Cuentas por pagar"
      descripcion="Lo que le debés a tus proveedores."
      resumen={resumen}
      total={{ etiqueta: 'Total por pagar', cuenta: 'Proveedores', valorCuenta: resumen?.proveedores }}
      tono="amber"
      tercero="Proveedor"
      paginacion={{ pagina: lista?.pagina ?? 1, total: lista?.total ?? 0, nombre: 'gastos', onPagina: setPagina }}
      vacio={{
        title: 'No tenés cuentas por pagar',
        description:
          'Cuando registres un gasto a crédito (forma de pago «crédito» en Gastos), aparecerá acá para controlar los vencimientos.',
      }}
      filas={lista?.filas.map((f) => ({
        clave: f.gasto_id,
        documento: <span className="font-semibold text-clay-ink">{f.numero_factura ?? `#${f.gasto_id}`}</span>,
        tercero: f.proveedor ?? '—',
        vence: f.fecha_vencimiento || f.fecha,
        bucket: f.bucket,
        dias: f.dias_vencido,
        saldo: f.saldo,
        acciones: (
          <ClayButton type="button" size="sm" variant="soft" onClick={() => setPago(f)}>
            <Banknote className="h-4 w-4" aria-hidden="true" />
            Pagar
          </ClayButton>
        ),
      }))}
    >
      <PagoProveedorDialog fila={pago} onClose={() => setPago(null)} />
    </SaldosAbiertos>
  );
}
