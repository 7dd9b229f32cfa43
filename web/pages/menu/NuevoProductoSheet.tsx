import type { FormEvent } from 'react';
import { ClayInput } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import { MontoInput } from '../../components/ventas/MontoInput';
import { crearProducto, type Iva } from '../../domain/catalogo/menu-admin';
import { CampoCategoria, CasillaInventario, SelectorIva, useGuardarEnCatalogo } from '../productos/CamposCatalogo';
import { textoONulo } from '../../domain/valores';

interface Form {
  nombre: string;
  precio: number;
  categoria: string;
  ivaId: string;
  inventariable: boolean;
}

const vacio = (ivas: readonly Iva[]): Form => ({
  nombre: '',
  precio: 0,
  categoria: '',
  ivaId: ivas[0] ? String(ivas[0].id) : '',
  inventariable: false,
});

/** A new dish: name, price, category, VAT and whether its stock is kept; cleared each time it opens. */
export function NuevoProductoSheet({
  open,
  ivas,
  categorias,
  onClose,
  onCreado,
}: {
  open: boolean;
  ivas: readonly Iva[];
  categorias: readonly string[];
  onClose: () => void;
  onCreado: (id: number) => void;
}) {
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => vacio(ivas));
  const guardar = useGuardarEnCatalogo(setGuardando);

  async function crear(e?: FormEvent) {
    e?.preventDefault();
    await guardar(
      form.nombre,
      (ctx, nombre) =>
        crearProducto(ctx, {
          nombre,
          precio_venta: form.precio,
          categoria_menu: textoONulo(form.categoria),
          iva_id: form.ivaId === '' ? null : Number(form.ivaId),
          inventariable: form.inventariable,
        }),
      { exito: 'Producto creado', fallo: 'No se pudo crear' },
      (id) => {
        onCreado(id);
        onClose();
      },
    );
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title="Agregar producto"
      formId="nuevo-plato"
      accion="Crear"
      deshabilitado={form.nombre.trim() === '' || guardando}
      guardando={guardando}
      onSubmit={crear}
    >
      <ClayInput
        name="plato_nombre"
        label="Nombre del producto"
        placeholder="Ej. Hamburguesa clásica"
        value={form.nombre}
        onChange={(e) => cambiar({ nombre: e.target.value })}
      />
      <MontoInput name="plato_precio" label="Precio de venta" value={form.precio} onChange={(precio) => cambiar({ precio })} />
      <CampoCategoria
        name="plato_categoria"
        placeholder="Platos fuertes"
        categorias={categorias}
        value={form.categoria}
        onChange={(categoria) => cambiar({ categoria })}
      />
      <SelectorIva name="plato_iva" ivas={ivas} value={form.ivaId} onChange={(ivaId) => cambiar({ ivaId })} />
      <CasillaInventario checked={form.inventariable} onChange={(inventariable) => cambiar({ inventariable })} />
    </DialogoFormulario>
  );
}
