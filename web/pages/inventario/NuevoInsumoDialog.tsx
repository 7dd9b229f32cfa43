import { useId, type FormEvent } from 'react';
import { ClayInput, ClaySelect, useToast } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import { MontoInput } from '../../components/ventas/MontoInput';
import { FALTA_NOMBRE, crearInsumo } from '../../domain/catalogo/menu-admin';
import { mensajeDeError } from '../../domain/errores';
import { contextoActual } from '../../lib/contexto';
import { useRefrescarCatalogo } from '../productos/useRefrescarCatalogo';
import { leerCantidad } from './cantidad';

export const UNIDADES = ['UND', 'Kg', 'g', 'Lt', 'ml', 'Paquete'] as const;

interface Form {
  nombre: string;
  codigo: string;
  categoria: string;
  unidad: string;
  costo: number;
  stock: string;
}

const VACIO: Form = { nombre: '', codigo: '', categoria: '', unidad: 'UND', costo: 0, stock: '' };

/** A new inventory item: inventoried, unpriced, with its unit, code, cost and starting stock. */
export function NuevoInsumoDialog({
  open,
  categorias,
  onClose,
}: {
  open: boolean;
  categorias: readonly string[];
  onClose: () => void;
}) {
  const toast = useToast();
  const refrescar = useRefrescarCatalogo();
  const listaId = useId();
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => VACIO);

  async function crear(e?: FormEvent) {
    e?.preventDefault();
    const nombre = form.nombre.trim();
    if (nombre === '') {
      toast.error(FALTA_NOMBRE, '');
      return;
    }
    const ctx = contextoActual();
    setGuardando(true);
    try {
      await crearInsumo(ctx, {
        nombre,
        codigo: form.codigo,
        categoria_menu: form.categoria,
        unidad_medida: form.unidad,
        costo: form.costo,
        stock_inicial: leerCantidad(form.stock),
      });
      await refrescar(ctx.empresaId);
      toast.success('Insumo creado', nombre);
      onClose();
    } catch (error) {
      toast.error('No se pudo crear', mensajeDeError(error));
    } finally {
      setGuardando(false);
    }
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title="Nuevo insumo"
      formId="nuevo-insumo"
      accion="Crear"
      deshabilitado={form.nombre.trim() === '' || guardando}
      guardando={guardando}
      onSubmit={crear}
    >
      <ClayInput
        name="insumo_nombre"
        label="Nombre del insumo"
        placeholder="Ej. Carne de res"
        value={form.nombre}
        onChange={(e) => cambiar({ nombre: e.target.value })}
      />
      <div className="grid gap-4 sm:grid-cols-2">
        <ClayInput
          name="insumo_codigo"
          label="Código"
          placeholder="INS-0001"
          value={form.codigo}
          onChange={(e) => cambiar({ codigo: e.target.value })}
        />
        <ClayInput
          name="insumo_categoria"
          label="Categoría"
          placeholder="Carnes"
          list={listaId}
          value={form.categoria}
          onChange={(e) => cambiar({ categoria: e.target.value })}
        />
        <datalist id={listaId}>
          {categorias.map((c) => (
            <option key={c} value={c} />
          ))}
        </datalist>
        <ClaySelect name="insumo_unidad" label="Unidad" value={form.unidad} onChange={(e) => cambiar({ unidad: e.target.value })}>
          {UNIDADES.map((u) => (
            <option key={u} value={u}>
              {u}
            </option>
          ))}
        </ClaySelect>
        <MontoInput name="insumo_costo" label="Costo unit." value={form.costo} onChange={(costo) => cambiar({ costo })} />
        <ClayInput
          name="insumo_stock"
          label="Stock inicial"
          inputMode="decimal"
          placeholder="0"
          value={form.stock}
          onChange={(e) => cambiar({ stock: e.target.value })}
        />
      </div>
      <p className="text-caption text-clay-soft">
        El stock inicial y el costo promedio se ajustan luego con “Nuevo movimiento”. La unidad se guarda como referencia.
      </p>
    </DialogoFormulario>
  );
}
