import type { FormEvent } from 'react';
import { ClayInput } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import { MontoInput } from '../../components/ventas/MontoInput';
import { actualizarProducto, crearProducto, type Iva, type ProductoMenu } from '../../domain/catalogo/menu-admin';
import { CampoCategoria, CasillaInventario, SelectorIva, cambiosDeProducto, useGuardarEnCatalogo } from './CamposCatalogo';
import { textoONulo } from '../../domain/valores';

interface Form {
  nombre: string;
  codigo: string;
  categoria: string;
  precio: number;
  costo: number;
  ivaId: string;
  descripcion: string;
  inventariable: boolean;
}

function formDe(producto: ProductoMenu | null, ivas: readonly Iva[]): Form {
  if (producto) {
    return {
      nombre: producto.nombre,
      codigo: producto.codigo ?? '',
      categoria: producto.categoria_menu ?? '',
      precio: producto.precio_venta,
      costo: producto.costo,
      ivaId: producto.iva_id == null ? '' : String(producto.iva_id),
      descripcion: producto.descripcion ?? '',
      inventariable: producto.inventariable === 1,
    };
  }
  return {
    nombre: '',
    codigo: '',
    categoria: '',
    precio: 0,
    costo: 0,
    ivaId: ivas[0] ? String(ivas[0].id) : '',
    descripcion: '',
    inventariable: false,
  };
}

/** Creates a product (`producto` null) or edits one; tells the page which product it saved. */
export function ProductoDialog({
  open,
  producto,
  ivas,
  categorias,
  onClose,
  onGuardado,
}: {
  open: boolean;
  producto: ProductoMenu | null;
  ivas: readonly Iva[];
  categorias: readonly string[];
  onClose: () => void;
  onGuardado: (id: number) => void;
}) {
  // Filled each time it opens: from the product being edited, or empty for a new one.
  const { form, antes, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => formDe(producto, ivas), producto);
  const guardarEnCatalogo = useGuardarEnCatalogo(setGuardando);

  async function guardar(e?: FormEvent) {
    e?.preventDefault();
    const ivaId = form.ivaId === '' ? null : Number(form.ivaId);
    await guardarEnCatalogo(
      form.nombre,
      async (ctx, nombre) => {
        if (!producto) {
          return crearProducto(ctx, {
            nombre,
            precio_venta: form.precio,
            categoria_menu: textoONulo(form.categoria),
            iva_id: ivaId,
            inventariable: form.inventariable,
            codigo: textoONulo(form.codigo),
            costo: form.costo,
            descripcion: textoONulo(form.descripcion),
          });
        }
        // What the dialog opened with goes along: only what was changed in it is written. The
        // dialog leaves the on-sale switch as it is.
        const activo = producto.activo === 1;
        await actualizarProducto(ctx, producto.id, {
          antes: cambiosDeProducto(antes, activo),
          ahora: cambiosDeProducto(form, activo),
        });
        return producto.id;
      },
      { exito: producto ? 'Producto actualizado' : 'Producto creado', fallo: 'No se pudo guardar' },
      (id) => {
        onGuardado(id);
        onClose();
      },
    );
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title={producto ? 'Editar producto' : 'Nuevo producto'}
      formId="producto-dialogo"
      accion="Guardar"
      deshabilitado={form.nombre.trim() === '' || guardando}
      guardando={guardando}
      onSubmit={guardar}
    >
      <ClayInput
        name="producto_nombre"
        label="Nombre"
        placeholder="Nombre del producto"
        value={form.nombre}
        onChange={(e) => cambiar({ nombre: e.target.value })}
      />
      <div className="grid gap-4 sm:grid-cols-2">
        <ClayInput
          name="producto_codigo"
          label="Código / SKU"
          placeholder="PROD-0001"
          value={form.codigo}
          onChange={(e) => cambiar({ codigo: e.target.value })}
        />
        <CampoCategoria
          name="producto_categoria"
          categorias={categorias}
          value={form.categoria}
          onChange={(categoria) => cambiar({ categoria })}
        />
        <MontoInput name="producto_precio" label="Precio de venta" value={form.precio} onChange={(precio) => cambiar({ precio })} />
        <MontoInput name="producto_costo" label="Costo" value={form.costo} onChange={(costo) => cambiar({ costo })} />
      </div>
      <SelectorIva name="producto_iva" ivas={ivas} value={form.ivaId} onChange={(ivaId) => cambiar({ ivaId })} />
      <ClayInput
        name="producto_descripcion"
        label="Descripción"
        placeholder="Opcional"
        value={form.descripcion}
        onChange={(e) => cambiar({ descripcion: e.target.value })}
      />
      {!producto && <CasillaInventario checked={form.inventariable} onChange={(inventariable) => cambiar({ inventariable })} />}
    </DialogoFormulario>
  );
}
