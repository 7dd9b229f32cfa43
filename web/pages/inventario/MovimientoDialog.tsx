import type { FormEvent } from 'react';
import { ArrowDownRight, ArrowUpRight, SlidersHorizontal } from 'lucide-react';
import { ClayInput, ClaySelect, useToast } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import { MontoInput } from '../../components/ventas/MontoInput';
import { registrarMovimientoInventario, unDecimal, type ItemInventario, type TipoMovimiento } from '../../domain/catalogo/inventario';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { useRefrescarCatalogo } from '../productos/useRefrescarCatalogo';
import { leerCantidad } from './cantidad';

const TIPOS: readonly { tipo: TipoMovimiento; label: string; icono: typeof ArrowUpRight }[] = [
  { tipo: 'entrada', label: 'Entrada', icono: ArrowUpRight },
  { tipo: 'salida', label: 'Salida', icono: ArrowDownRight },
  { tipo: 'ajuste', label: 'Ajuste', icono: SlidersHorizontal },
];

interface Form {
  itemId: string;
  tipo: TipoMovimiento;
  cantidad: string;
  costo: number;
  motivo: string;
}

/** An entry, an exit or a physical count of one inventory item. */
export function MovimientoDialog({
  open,
  items,
  preset,
  onClose,
}: {
  open: boolean;
  items: readonly ItemInventario[];
  /** The item of the row the dialog was opened from, if any. */
  preset: ItemInventario | null;
  onClose: () => void;
}) {
  const toast = useToast();
  const refrescar = useRefrescarCatalogo();
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(
    open,
    () => ({ itemId: preset ? String(preset.id) : '', tipo: 'entrada', cantidad: '', costo: preset?.costo ?? 0, motivo: '' }),
    preset,
  );

  async function registrar(e?: FormEvent) {
    e?.preventDefault();
    const ctx = contextoActual();
    if (ctx.empresaId == null || form.itemId === '') {
      toast.error('Elegí el insumo', '');
      return;
    }
    const cantidad = leerCantidad(form.cantidad);
    if (!(cantidad > 0)) {
      toast.error('Cantidad inválida', '');
      return;
    }
    setGuardando(true);
    try {
      await registrarMovimientoInventario(ctx, {
        producto_id: Number(form.itemId),
        tipo: form.tipo,
        cantidad,
        costo_unit: form.tipo === 'entrada' ? form.costo : undefined,
        motivo: form.motivo.trim() === '' ? null : form.motivo.trim(),
      });
      await refrescar(ctx.empresaId);
      toast.success('Movimiento registrado', '');
      onClose();
    } catch (error) {
      toast.error('No se pudo registrar', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title="Nuevo movimiento"
      formId="nuevo-movimiento"
      accion="Registrar"
      guardando={guardando}
      onSubmit={registrar}
    >
      <ClaySelect name="movimiento_insumo" label="Insumo" value={form.itemId} onChange={(e) => cambiar({ itemId: e.target.value })}>
        <option value="">Elegir insumo…</option>
        {items.map((i) => (
          <option key={i.id} value={String(i.id)}>
            {i.nombre} (stock {unDecimal(i.stock)} {i.unidad_medida})
          </option>
        ))}
      </ClaySelect>
      <div role="radiogroup" aria-label="Tipo de movimiento" className="grid grid-cols-3 gap-2">
        {TIPOS.map(({ tipo, label, icono: Icono }) => (
          <button
            key={tipo}
            type="button"
            role="radio"
            aria-checked={form.tipo === tipo}
            onClick={() => cambiar({ tipo })}
            className={cn(
              'flex items-center justify-center gap-1.5 rounded-clay-md px-3 py-2.5 text-caption font-semibold tap-safe',
              form.tipo === tipo ? 'bg-brand-500 text-white shadow-clay-brand' : 'bg-clay-sunken text-clay-muted',
            )}
          >
            <Icono className="h-4 w-4" aria-hidden="true" />
            {label}
          </button>
        ))}
      </div>
      <ClayInput
        name="movimiento_cantidad"
        label={form.tipo === 'ajuste' ? 'Nuevo stock (conteo físico)' : 'Cantidad'}
        inputMode="decimal"
        placeholder="0"
        value={form.cantidad}
        onChange={(e) => cambiar({ cantidad: e.target.value })}
      />
      {form.tipo === 'entrada' && (
        <MontoInput
          name="movimiento_costo"
          label="Costo unitario (opcional)"
          value={form.costo}
          onChange={(costo) => cambiar({ costo })}
        />
      )}
      <ClayInput
        name="movimiento_motivo"
        label="Motivo (opcional)"
        placeholder="Compra, merma, conteo…"
        value={form.motivo}
        onChange={(e) => cambiar({ motivo: e.target.value })}
      />
    </DialogoFormulario>
  );
}
