import { useId, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Copy, ImageIcon, Plus, Power, Save, Trash2, UtensilsCrossed, X } from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, useConfirm, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import { fotoDeProducto } from '../../domain/catalogo/fotos';
import {
  FALTA_NOMBRE,
  actualizarProducto,
  clavesCatalogo,
  consultarGruposAsignados,
  consultarGruposModificadores,
  consultarInsumosDisponibles,
  consultarReceta,
  costoReceta,
  duplicarProducto,
  eliminarProducto,
  guardarInsumoReceta,
  margenSobreCosto,
  quitarInsumoReceta,
  setProductoActivo,
  type Iva,
  type ProductoMenu,
} from '../../domain/catalogo/menu-admin';
import { asignarGrupoAProducto } from '../../domain/catalogo/modificadores';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { useEdicion } from '../../components/formularioDialogo';
import { leerCantidad } from '../inventario/cantidad';
import { cambiosDeProducto } from '../productos/CamposCatalogo';
import { useRefrescarCatalogo } from '../productos/useRefrescarCatalogo';
import { TONOS_BADGE } from './tonos';

const soloDigitos = (texto: string) => Number(texto.replace(/\D/g, '') || 0);

function Campo({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="block">
      <span className="mb-1 block text-caption font-medium text-clay-muted">{label}</span>
      {children}
    </label>
  );
}

function Cifra({ label, valor }: { label: string; valor: ReactNode }) {
  return (
    <div className="rounded-clay-md bg-clay-sunken px-3 py-2 text-center">
      <p className="text-micro text-clay-muted">{label}</p>
      <p className="truncate text-body font-semibold text-clay-ink">{valor}</p>
    </div>
  );
}

/** The automatic picture of the dish, labelled as such, or an icon when there is none. */
function FotoAutomatica({ producto }: { producto: ProductoMenu }) {
  const src = fotoDeProducto(producto.nombre, producto.categoria_menu);
  const [fallo, setFallo] = useState<string | null>(null);
  const visible = src !== null && fallo !== src;
  return (
    <div className="relative flex h-36 items-center justify-center overflow-hidden rounded-clay-lg bg-clay-sunken text-clay-soft">
      {visible ? (
        <img src={src} alt="" onError={() => setFallo(src)} className="absolute inset-0 h-full w-full object-cover" />
      ) : (
        <UtensilsCrossed className="h-10 w-10" aria-hidden="true" />
      )}
      <span className="absolute bottom-2 left-2 inline-flex items-center gap-1 rounded-clay-sm bg-black/55 px-2 py-0.5 text-micro font-semibold text-white">
        <ImageIcon className="h-3 w-3" aria-hidden="true" />
        Imagen automática
      </span>
    </div>
  );
}

function SeccionModificadores({ productoId }: { productoId: number }) {
  const ctx = useContexto();
  const toast = useToast();
  const refrescar = useRefrescarCatalogo();
  const { data: grupos } = useQuery({
    queryKey: clavesCatalogo.gruposModificadores(ctx.empresaId),
    queryFn: () => consultarGruposModificadores(ctx),
    enabled: ctx.empresaId != null,
  });
  const { data: asignados } = useQuery({
    queryKey: clavesCatalogo.gruposAsignados(ctx.empresaId, productoId),
    queryFn: () => consultarGruposAsignados(ctx, productoId),
    enabled: ctx.empresaId != null,
  });
  const alternar = async (grupoId: number, asignar: boolean) => {
    try {
      await asignarGrupoAProducto(contextoActual(), productoId, grupoId, asignar);
      await refrescar(ctx.empresaId);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  };
  return (
    <section aria-label="Modificadores" className="space-y-2">
      <h3 className="flex items-center gap-2 text-body font-semibold text-clay-ink">
        Modificadores{' '}
        <ClayBadge size="sm">
          <Leido de={asignados}>{(a) => a.length}</Leido>
        </ClayBadge>
      </h3>
      {/* A box is ticked from what the dish has: both reads come before the list. */}
      {!grupos || !asignados ? (
        <BloqueEnEspera lineas={2} className="py-1" />
      ) : grupos.length === 0 ? (
        <p className="text-caption text-clay-muted">No hay grupos. Creá uno desde el botón “Modificadores” arriba.</p>
      ) : (
        <ul className="space-y-1.5">
          {grupos.map((g) => (
            <li key={g.id}>
              <label className="flex items-start gap-2 text-caption">
                <input
                  type="checkbox"
                  className="mt-0.5 h-4 w-4 accent-brand-500"
                  checked={asignados.includes(g.id)}
                  onChange={(e) => void alternar(g.id, e.target.checked)}
                />
                <span>
                  <span className="font-semibold text-clay-ink">{g.nombre}</span>
                  <span className="block text-clay-muted">
                    {g.opciones.length > 0 ? g.opciones.map((o) => o.nombre).join(', ') : 'Sin opciones'}
                  </span>
                </span>
              </label>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function SeccionReceta({ producto, precio, onUsarCosto }: { producto: ProductoMenu; precio: number; onUsarCosto: (costo: number) => void }) {
  const ctx = useContexto();
  const toast = useToast();
  const refrescar = useRefrescarCatalogo();
  const [insumoId, setInsumoId] = useState('');
  const [cantidad, setCantidad] = useState('');
  const { data: receta } = useQuery({
    queryKey: clavesCatalogo.receta(ctx.empresaId, producto.id),
    queryFn: () => consultarReceta(ctx, producto.id),
    enabled: ctx.empresaId != null,
  });
  const { data: candidatos } = useQuery({
    queryKey: clavesCatalogo.insumosDisponibles(ctx.empresaId, producto.id),
    queryFn: () => consultarInsumosDisponibles(ctx, producto.id),
    enabled: ctx.empresaId != null,
  });
  const costo = costoReceta(receta ?? []);
  const margen = margenSobreCosto(precio, costo);

  const cambiar = async (trabajo: () => Promise<unknown>): Promise<boolean> => {
    try {
      await trabajo();
      await refrescar(ctx.empresaId);
      return true;
    } catch (error) {
      toast.error('No se pudo guardar', error);
      return false;
    }
  };

  const agregar = async () => {
    if (insumoId === '') return;
    // An empty or zero quantity means one unit of the ingredient.
    const n = leerCantidad(cantidad) || 1;
    if (await cambiar(() => guardarInsumoReceta(contextoActual(), producto.id, Number(insumoId), n))) {
      // The next ingredient may be picked while this one is saved: only what still holds what was sent clears.
      setInsumoId((actual) => (actual === insumoId ? '' : actual));
      setCantidad((actual) => (actual === cantidad ? '' : actual));
    }
  };

  return (
    <section aria-label="Insumos del plato" className="space-y-2">
      <h3 className="flex items-center gap-2 text-body font-semibold text-clay-ink">
        Insumos del plato{' '}
        <ClayBadge size="sm">
          <Leido de={receta}>{(r) => r.length}</Leido>
        </ClayBadge>
      </h3>
      {receta && receta.length > 0 && (
        <ul aria-label="Receta" className="space-y-1.5">
          {receta.map((l) => (
            <li key={l.insumo_id} className="flex items-center gap-2 text-caption">
              <span className="min-w-0 flex-1 truncate font-semibold text-clay-ink">{l.nombre}</span>
              <span className="text-clay-muted">
                {l.cantidad} {l.unidad_medida}
              </span>
              <span className="w-20 text-right text-clay-ink">{formatCOP(l.cantidad * l.costo)}</span>
              <button
                type="button"
                aria-label={`Quitar ${l.nombre} de la receta`}
                className="rounded p-1 text-clay-soft hover:text-accent-coral"
                onClick={() => void cambiar(() => quitarInsumoReceta(contextoActual(), producto.id, l.insumo_id))}
              >
                <X className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {costo > 0 && (
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1 rounded-clay-md bg-clay-sunken px-3 py-2 text-caption">
          <span className="text-clay-muted">
            Costo receta <strong className="text-clay-ink">{formatCOP(costo)}</strong>
          </span>
          {precio > 0 && (
            <span className="text-clay-muted">
              Margen{' '}
              <strong className={margen.pct < 0 ? 'text-red-600' : 'text-emerald-600'}>
                {formatCOP(margen.monto)} ({margen.pct}%)
              </strong>
            </span>
          )}
          <button type="button" className="ml-auto font-semibold text-brand-600" onClick={() => onUsarCosto(Math.round(costo))}>
            Usar
          </button>
        </div>
      )}
      {!candidatos ? (
        <BloqueEnEspera lineas={1} className="py-1" />
      ) : candidatos.length === 0 ? (
        <p className="text-caption text-clay-muted">Creá primero tus insumos (productos) para armar la receta.</p>
      ) : (
        <div className="flex gap-2">
          <select className="menu-inp min-w-0" aria-label="Insumo" value={insumoId} onChange={(e) => setInsumoId(e.target.value)}>
            <option value="">Agregar insumo…</option>
            {candidatos.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.costo > 0 ? `${c.nombre} · ${formatCOP(c.costo)}/${c.unidad_medida}` : c.nombre}
              </option>
            ))}
          </select>
          <input
            className="menu-inp !w-20"
            aria-label="Cantidad del insumo"
            inputMode="decimal"
            placeholder="1"
            value={cantidad}
            onChange={(e) => setCantidad(e.target.value)}
          />
          <ClayIconButton type="button" size="sm" aria-label="Agregar insumo" disabled={insumoId === ''} onClick={() => void agregar()}>
            <Plus className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
        </div>
      )}
    </section>
  );
}

interface Form {
  nombre: string;
  codigo: string;
  precio: number;
  costo: number;
  categoria: string;
  descripcion: string;
  ivaId: string;
  activo: boolean;
}

const formDe = (p: ProductoMenu): Form => ({
  nombre: p.nombre,
  codigo: p.codigo ?? '',
  precio: p.precio_venta,
  costo: p.costo,
  categoria: p.categoria_menu ?? '',
  descripcion: p.descripcion ?? '',
  ivaId: p.iva_id == null ? '' : String(p.iva_id),
  activo: p.activo === 1,
});

/**
 * The selected dish: its fields (saved together), figures, options, recipe and the actions on it.
 * The page mounts it again for each product, so the fields always start from the stored ones.
 */
export function ProductoPanel({
  producto,
  ivas,
  categorias,
  tono,
  onCerrar,
  onSeleccionar,
}: {
  producto: ProductoMenu;
  ivas: readonly Iva[];
  categorias: readonly string[];
  tono: number;
  onCerrar: () => void;
  /**
   * Moves the page's selection from the one it holds when a copy or a delete lands: another dish
   * opened while it was on its way stays open.
   */
  onSeleccionar: (cambio: (actual: number | null) => number | null) => void;
}) {
  const toast = useToast();
  const confirmar = useConfirm();
  const refrescar = useRefrescarCatalogo();
  const listaId = useId();
  // What the fields started from goes with each save: only what was changed in them is written.
  const { form, antes, cambiar, guardado } = useEdicion<Form>(() => formDe(producto));
  const [ocupado, setOcupado] = useState(false);
  const activo = producto.activo === 1;

  const accion = async (titulo: string, trabajo: () => Promise<void>) => {
    setOcupado(true);
    try {
      await trabajo();
    } catch (error) {
      toast.error(titulo, error);
    } finally {
      setOcupado(false);
    }
  };

  const guardar = () => {
    const nombre = form.nombre.trim();
    if (nombre === '') {
      toast.error(FALTA_NOMBRE, '');
      return;
    }
    void accion('No se pudo guardar', async () => {
      const ctx = contextoActual();
      await actualizarProducto(ctx, producto.id, {
        antes: cambiosDeProducto(antes, antes.activo),
        ahora: cambiosDeProducto(form, form.activo),
      });
      guardado(form);
      await refrescar(ctx.empresaId);
      toast.success('Cambios guardados', nombre);
    });
  };

  const duplicar = () =>
    accion('No se pudo duplicar', async () => {
      const ctx = contextoActual();
      const id = await duplicarProducto(ctx, producto.id);
      await refrescar(ctx.empresaId);
      toast.success('Producto duplicado');
      onSeleccionar((actual) => (actual === producto.id ? id : actual));
    });

  const alternarActivo = async () => {
    const ok = await confirmar(
      activo
        ? { title: 'Desactivar producto', description: 'No aparecerá en el POS ni en la carta.', tone: 'danger', confirmLabel: 'Desactivar' }
        : { title: 'Activar producto', description: 'Volverá a estar disponible.', confirmLabel: 'Activar' },
    );
    if (!ok) return;
    await accion('No se pudo guardar', async () => {
      const ctx = contextoActual();
      await setProductoActivo(ctx, producto.id, !activo);
      await refrescar(ctx.empresaId);
      cambiar({ activo: !activo });
      guardado({ activo: !activo });
      if (activo) toast.success('Producto desactivado', producto.nombre);
    });
  };

  const eliminar = async () => {
    const ok = await confirmar({
      title: 'Eliminar producto',
      description: 'Se elimina de forma permanente. El historial de ventas se conserva. Esta acción no se puede deshacer.',
      tone: 'danger',
      confirmLabel: 'Eliminar',
    });
    if (!ok) return;
    await accion('No se pudo eliminar', async () => {
      const ctx = contextoActual();
      await eliminarProducto(ctx, producto.id);
      onSeleccionar((actual) => (actual === producto.id ? null : actual));
      await refrescar(ctx.empresaId);
      toast.success('Producto eliminado', producto.nombre);
    });
  };

  return (
    <ClayCard padding="lg" role="region" aria-label={`Detalle de ${producto.nombre}`} className="space-y-5">
      <div className="flex items-center gap-2">
        <span className={`rounded-clay-sm px-2 py-0.5 text-micro font-semibold ${TONOS_BADGE[tono % TONOS_BADGE.length]}`}>
          {producto.categoria_menu || 'Sin categoría'}
        </span>
        <ClayBadge size="sm" dot tone={activo ? 'success' : 'neutral'}>
          {activo ? 'Activo' : 'Inactivo'}
        </ClayBadge>
        <ClayIconButton type="button" size="sm" className="ml-auto" aria-label="Cerrar detalle" onClick={onCerrar}>
          <X className="h-4 w-4" aria-hidden="true" />
        </ClayIconButton>
      </div>

      <FotoAutomatica producto={producto} />

      <div className="space-y-3">
        <Campo label="Nombre del producto">
          <input className="menu-inp" value={form.nombre} onChange={(e) => cambiar({ nombre: e.target.value })} />
        </Campo>
        <div className="grid grid-cols-2 gap-3">
          <Campo label="SKU">
            <input className="menu-inp" placeholder="HAM-001" value={form.codigo} onChange={(e) => cambiar({ codigo: e.target.value })} />
          </Campo>
          <Campo label="Categoría">
            <input
              className="menu-inp"
              list={listaId}
              placeholder="Platos fuertes"
              value={form.categoria}
              onChange={(e) => cambiar({ categoria: e.target.value })}
            />
            <datalist id={listaId}>
              {categorias.map((c) => (
                <option key={c} value={c} />
              ))}
            </datalist>
          </Campo>
          <Campo label="Precio de venta">
            <input
              className="menu-inp"
              inputMode="numeric"
              placeholder="$ 0"
              value={form.precio > 0 ? formatCOP(form.precio) : ''}
              onChange={(e) => cambiar({ precio: soloDigitos(e.target.value) })}
            />
          </Campo>
          <Campo label="Costo">
            <input
              className="menu-inp"
              inputMode="numeric"
              placeholder="$ 0"
              value={form.costo > 0 ? formatCOP(form.costo) : ''}
              onChange={(e) => cambiar({ costo: soloDigitos(e.target.value) })}
            />
          </Campo>
        </div>
        <Campo label="Descripción">
          <textarea
            className="menu-inp resize-none"
            rows={2}
            value={form.descripcion}
            onChange={(e) => cambiar({ descripcion: e.target.value })}
          />
        </Campo>
        <Campo label="Impuesto">
          <select className="menu-inp" value={form.ivaId} onChange={(e) => cambiar({ ivaId: e.target.value })}>
            <option value="">Sin IVA</option>
            {ivas.map((i) => (
              <option key={i.id} value={String(i.id)}>
                {i.nombre} ({i.tarifa}%)
              </option>
            ))}
          </select>
        </Campo>
        <label className="flex items-center justify-between gap-3 text-body text-clay-ink">
          Producto activo
          <input
            type="checkbox"
            role="switch"
            className="h-5 w-5 accent-brand-500"
            checked={form.activo}
            onChange={(e) => cambiar({ activo: e.target.checked })}
          />
        </label>
      </div>

      <div className="grid grid-cols-3 gap-2">
        <Cifra label="Vendidos 30d" valor={`${producto.vendidos30} uds`} />
        <Cifra label="Ingresos 30d" valor={formatCOP(producto.ingresos30)} />
        <Cifra label="Stock" valor={producto.inventariable === 1 ? Math.round(producto.stock) + 0 : '∞'} />
      </div>

      <SeccionModificadores productoId={producto.id} />
      <SeccionReceta producto={producto} precio={form.precio} onUsarCosto={(costo) => cambiar({ costo })} />

      <div className="space-y-2">
        <ClayButton type="button" fullWidth disabled={ocupado} onClick={guardar}>
          <Save className="h-4 w-4" aria-hidden="true" />
          Guardar cambios
        </ClayButton>
        <div className="grid grid-cols-2 gap-2">
          <ClayButton type="button" variant="soft" disabled={ocupado} onClick={() => void duplicar()}>
            <Copy className="h-4 w-4" aria-hidden="true" />
            Duplicar producto
          </ClayButton>
          <ClayButton type="button" variant="soft" disabled={ocupado} onClick={() => void alternarActivo()}>
            <Power className="h-4 w-4" aria-hidden="true" />
            {activo ? 'Desactivar producto' : 'Activar producto'}
          </ClayButton>
        </div>
        <ClayButton type="button" variant="ghost" fullWidth className="text-accent-coral" disabled={ocupado} onClick={() => void eliminar()}>
          <Trash2 className="h-4 w-4" aria-hidden="true" />
          Eliminar producto
        </ClayButton>
      </div>
    </ClayCard>
  );
}
