import { useId, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ClayInput, useToast } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import {
  CATEGORIAS_SUGERIDAS,
  CATEGORIA_POR_DEFECTO,
  clavesGastos,
  registrarGasto,
} from '../../domain/proveedores/gastos';
import { contextoActual } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { hoy } from '../../domain/tiempo';

interface Form {
  descripcion: string;
  categoria: string;
  monto: number;
  fecha: string;
}

export function NuevoGastoDialog({
  open,
  categorias,
  onClose,
}: {
  open: boolean;
  /** The category labels the page shows, offered first. */
  categorias: readonly string[];
  onClose: () => void;
}) {
  const toast = useToast();
  const queryClient = useQueryClient();
  const listaId = useId();
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => ({
    descripcion: '',
    categoria: '',
    monto: 0,
    fecha: hoy(),
  }));
  const sugerencias = [...new Set([...categorias, ...CATEGORIAS_SUGERIDAS])];

  async function registrar(e?: FormEvent) {
    e?.preventDefault();
    const ctx = contextoActual();
    const concepto = form.descripcion.trim();
    if (ctx.empresaId == null || concepto === '') {
      toast.error('Falta el concepto', '');
      return;
    }
    if (!(form.monto > 0)) {
      toast.error('Monto inválido', '');
      return;
    }
    // An expense without a date would fall out of every total.
    if (form.fecha.trim() === '') {
      toast.error('Falta la fecha', '');
      return;
    }
    setGuardando(true);
    try {
      await registrarGasto(ctx, {
        fecha: form.fecha,
        descripcion: form.descripcion,
        categoria: form.categoria === '' ? CATEGORIA_POR_DEFECTO : form.categoria,
        total: form.monto,
      });
      toast.success('Gasto registrado', concepto);
      await queryClient.invalidateQueries({ queryKey: clavesGastos.panel(ctx.empresaId) });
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
      title="Nuevo gasto"
      formId="nuevo-gasto"
      accion="Registrar"
      deshabilitado={form.descripcion.trim() === ''}
      guardando={guardando}
      onSubmit={registrar}
      alinear="inicio"
    >
      <ClayInput
        name="gasto_concepto"
        label="Concepto"
        placeholder="Ej. Compra de insumos"
        value={form.descripcion}
        onChange={(e) => cambiar({ descripcion: e.target.value })}
      />
      <ClayInput
        name="gasto_categoria"
        label="Categoría"
        placeholder="Operativos"
        list={listaId}
        value={form.categoria}
        onChange={(e) => cambiar({ categoria: e.target.value })}
      />
      <datalist id={listaId}>
        {sugerencias.map((c) => (
          <option key={c} value={c} />
        ))}
      </datalist>
      <div className="grid grid-cols-2 gap-3">
        <ClayInput
          name="gasto_monto"
          label="Monto"
          inputMode="numeric"
          placeholder="$ 0"
          value={form.monto > 0 ? formatCOP(form.monto) : ''}
          onChange={(e) => cambiar({ monto: Number(e.target.value.replace(/\D/g, '') || 0) })}
        />
        <ClayInput
          name="gasto_fecha"
          label="Fecha"
          type="date"
          value={form.fecha}
          onChange={(e) => cambiar({ fecha: e.target.value })}
        />
      </div>
    </DialogoFormulario>
  );
}
