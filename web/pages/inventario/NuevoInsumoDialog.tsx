import type { FormEvent } from 'react';
import { ClayInput, ClaySelect } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import { MontoInput } from '../../components/ventas/MontoInput';
import { crearInsumo } from '../../domain/catalogo/menu-admin';
import { CampoCategoria, useGuardarEnCatalogo } from '../productos/CamposCatalogo';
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
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => VACIO);
  const guardar = useGuardarEnCatalogo(setGuardando);

  async function crear(e?: FormEvent) {
    e?.preventDefault();
    await guardar(
      form.nombre,
      (ctx, nombre) =>
        crearInsumo(ctx, {
          nombre,
          codigo: form.codigo,
          categoria_menu: form.categoria,
          unidad_medida: form.unidad,
          costo: form.costo,
          stock_inicial: leerCantidad(form.stock),
        }),
      { exito: 'Insumo creado', fallo: 'No se pudo crear' },
      () => onClose(),
    );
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
        <CampoCategoria
          name="insumo_categoria"
          placeholder="Carnes"
          categorias={categorias}
          value={form.categoria}
          onChange={(categoria) => cambiar({ categoria })}
        />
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
