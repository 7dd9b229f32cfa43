import { useId, type FormEvent } from 'react';
import { ClayInput, ClaySelect, useToast } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import { MontoInput } from '../../components/ventas/MontoInput';
import { FALTA_NOMBRE, crearProducto, textoONulo, type Iva } from '../../domain/catalogo/menu-admin';
import { mensajeDeError } from '../../domain/errores';
import { contextoActual } from '../../lib/contexto';
import { useRefrescarCatalogo } from '../productos/useRefrescarCatalogo';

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
  const toast = useToast();
  const refrescar = useRefrescarCatalogo();
  const listaId = useId();
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => vacio(ivas));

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
      const id = await crearProducto(ctx, {
        nombre,
        precio_venta: form.precio,
        categoria_menu: textoONulo(form.categoria),
        iva_id: form.ivaId === '' ? null : Number(form.ivaId),
        inventariable: form.inventariable,
      });
      await refrescar(ctx.empresaId);
      toast.success('Producto creado', nombre);
      onCreado(id);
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
      <ClayInput
        name="plato_categoria"
        label="Categoría"
        placeholder="Platos fuertes"
        list={listaId}
        value={form.categoria}
        onChange={(e) => cambiar({ categoria: e.target.value })}
      />
      <datalist id={listaId}>
        {categorias.map((c) => (
          <option key={c} value={c} />
        ))}
      </datalist>
      <ClaySelect name="plato_iva" label="Impuesto (IVA)" value={form.ivaId} onChange={(e) => cambiar({ ivaId: e.target.value })}>
        <option value="">Sin IVA</option>
        {ivas.map((i) => (
          <option key={i.id} value={String(i.id)}>
            {i.nombre} ({i.tarifa}%)
          </option>
        ))}
      </ClaySelect>
      <label className="flex items-center gap-3 text-body text-clay-ink">
        <input
          type="checkbox"
          className="h-5 w-5 accent-brand-500"
          checked={form.inventariable}
          onChange={(e) => cambiar({ inventariable: e.target.checked })}
        />
        Controlar inventario (stock)
      </label>
    </DialogoFormulario>
  );
}
