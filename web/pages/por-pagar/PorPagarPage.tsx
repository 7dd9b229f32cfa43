import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Banknote } from 'lucide-react';
import { ClayButton } from '../../components';
import { SaldosAbiertos } from '../../components/saldos/SaldosAbiertos';
import {
  clavesPorPagar,
  consultarPorPagar,
  consultarResumenPorPagar,
  type FilaPorPagar,
} from '../../domain/proveedores/por-pagar';
import { useContexto } from '../../lib/contexto';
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
    <SaldosAbiertos
      titulo="Cuentas por pagar"
      descripcion="Lo que le debés a tus proveedores."
      resumen={resumen}
      total={{ etiqueta: 'Total por pagar', cuenta: 'Proveedores', valorCuenta: resumen?.proveedores }}
      tono="amber"
      tercero="Proveedor"
      cargando={activa && isPending}
      vacio={{
        title: 'No tenés cuentas por pagar',
        description:
          'Cuando registres un gasto a crédito (forma de pago «crédito» en Gastos), aparecerá acá para controlar los vencimientos.',
      }}
      filas={filas.map((f) => ({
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
