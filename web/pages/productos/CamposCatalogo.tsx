// What the catalogue's forms (a product, a dish, an inventory item) have in common: the category
// with the names already in use, the VAT, whether stock is kept, how a form is saved, and how a
// product's fields go to its edit.
import { useId } from 'react';
import { ClayInput, ClaySelect, useToast } from '../../components';
import { FALTA_NOMBRE, type CambiosProducto, type Iva } from '../../domain/catalogo/menu-admin';
import type { Contexto } from '../../domain/contexto';
import { contextoActual } from '../../state/contexto';
import { useRefrescarCatalogo } from './useRefrescarCatalogo';

/** The category, free text offered the company's categories already in use. */
export function CampoCategoria({
  name,
  placeholder,
  categorias,
  value,
  onChange,
}: {
  name: string;
  placeholder?: string;
  categorias: readonly string[];
  value: string;
  onChange: (categoria: string) => void;
}) {
  const listaId = useId();
  return (
    <>
      <ClayInput
        name={name}
        label="Categoría"
        placeholder={placeholder}
        list={listaId}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <datalist id={listaId}>
        {categorias.map((c) => (
          <option key={c} value={c} />
        ))}
      </datalist>
    </>
  );
}

/** The VAT of a product by the id of its rate as text, '' for none. */
export function SelectorIva({
  name,
  ivas,
  value,
  onChange,
}: {
  name: string;
  ivas: readonly Iva[];
  value: string;
  onChange: (ivaId: string) => void;
}) {
  return (
    <ClaySelect name={name} label="Impuesto (IVA)" value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">Sin IVA</option>
      {ivas.map((i) => (
        <option key={i.id} value={String(i.id)}>
          {i.nombre} ({i.tarifa}%)
        </option>
      ))}
    </ClaySelect>
  );
}

/** The fields of a product that both its dialog and the menu's panel edit, as typed. */
export interface CamposProducto {
  codigo: string;
  nombre: string;
  descripcion: string;
  precio: number;
  costo: number;
  categoria: string;
  /** The VAT rate's id as text, '' for none. */
  ivaId: string;
}

/** A product's fields as its edit takes them, with whether it is on sale. */
export function cambiosDeProducto(f: CamposProducto, activo: boolean): CambiosProducto {
  return {
    codigo: f.codigo,
    nombre: f.nombre,
    descripcion: f.descripcion,
    precio_venta: f.precio,
    costo: f.costo,
    categoria_menu: f.categoria,
    iva_id: f.ivaId === '' ? null : Number(f.ivaId),
    activo,
  };
}

export function CasillaInventario({ checked, onChange }: { checked: boolean; onChange: (inventariable: boolean) => void }) {
  return (
    <label className="flex items-center gap-3 text-body text-clay-ink">
      <input
        type="checkbox"
        className="h-5 w-5 accent-brand-500"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
      Controlar inventario (stock)
    </label>
  );
}

/**
 * Saves a catalogue form: a name is required; the write gets the current context and the trimmed
 * name; the catalogue is read again before success is told (`exito`, over the name) and `luego`
 * runs; a failure is told under `fallo`. `setGuardando` marks the save under way.
 */
export function useGuardarEnCatalogo(setGuardando: (guardando: boolean) => void) {
  const toast = useToast();
  const refrescar = useRefrescarCatalogo();
  return async function guardar<T>(
    nombreEscrito: string,
    escribir: (ctx: Contexto, nombre: string) => Promise<T>,
    textos: { exito: string; fallo: string },
    luego: (resultado: T) => void,
  ) {
    const nombre = nombreEscrito.trim();
    if (nombre === '') {
      toast.error(FALTA_NOMBRE, '');
      return;
    }
    const ctx = contextoActual();
    setGuardando(true);
    try {
      const resultado = await escribir(ctx, nombre);
      await refrescar(ctx.empresaId);
      toast.success(textos.exito, nombre);
      luego(resultado);
    } catch (error) {
      toast.error(textos.fallo, error);
    } finally {
      setGuardando(false);
    }
  };
}
