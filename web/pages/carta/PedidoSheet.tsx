// The checkout sheet of the public menu: the cart, then the guest's data and the send.
import type { CSSProperties } from 'react';
import { ArrowLeft, Minus, Plus, UtensilsCrossed } from 'lucide-react';
import { ClayModal } from '../../components';
import { fotoDeProducto } from '../../domain/catalogo/fotos';
import { LIMITES_PEDIDO, precioConIva, type TipoPedido, type TotalesCarta } from '../../domain/restaurante/pedido-publico';
import { cn } from '../../components/cn';
import { formatCOP } from '../../components/format';
import { FotoProducto } from '../pos/FotoProducto';
import type { LineaCarrito } from './carrito';

export interface DatosPedido {
  mesa: string;
  nombre: string;
  telefono: string;
  direccion: string;
  nota: string;
}

const CAMPO =
  'w-full rounded-clay-md border border-clay-line bg-clay-surface px-3 py-2.5 text-body text-clay-ink outline-none focus:border-[var(--carta)]';

function Campo({
  label,
  valor,
  onCambiar,
  placeholder,
  max,
  tipo = 'text',
}: {
  label: string;
  valor: string;
  onCambiar: (v: string) => void;
  placeholder: string;
  max: number;
  tipo?: string;
}) {
  return (
    <label className="block">
      <span className="mb-1 block text-caption font-medium text-clay-muted">{label}</span>
      <input className={CAMPO} type={tipo} value={valor} maxLength={max} placeholder={placeholder} onChange={(e) => onCambiar(e.target.value)} />
    </label>
  );
}

export function Montos({ totales, tipo }: { totales: TotalesCarta; tipo: TipoPedido }) {
  return (
    <div className="space-y-1 text-body" role="group" aria-label="Montos del pedido">
      <p className="flex justify-between text-clay-muted">
        <span>Subtotal</span>
        <span>{formatCOP(totales.subtotal)}</span>
      </p>
      {tipo === 'domicilio' && totales.subtotal > 0 && (
        <p className="flex justify-between text-clay-muted">
          <span>Envío</span>
          <span>{totales.envio === 0 ? 'Gratis' : formatCOP(totales.envio)}</span>
        </p>
      )}
      <p className="flex justify-between text-h2 font-bold text-clay-ink">
        <span>Total</span>
        <span>{formatCOP(totales.total)}</span>
      </p>
    </div>
  );
}

export function LineaPedido({ linea, onCambiar }: { linea: LineaCarrito; onCambiar: (paso: 1 | -1) => void }) {
  const foto = fotoDeProducto(linea.item.nombre, linea.item.categoria_menu);
  return (
    <li className="flex items-center gap-3 py-2">
      <span className="relative flex h-12 w-12 flex-shrink-0 items-center justify-center overflow-hidden rounded-clay-md bg-clay-sunken text-clay-soft">
        <UtensilsCrossed className="h-5 w-5" aria-hidden="true" />
        <FotoProducto src={foto} />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-body font-semibold text-clay-ink">{linea.item.nombre}</span>
        {(linea.mods?.length ?? 0) > 0 && (
          <span className="block truncate text-caption text-clay-muted">{linea.mods?.map((m) => m.nombre).join(', ')}</span>
        )}
        <span className="block text-caption font-semibold text-[var(--carta)]">
          {formatCOP(precioConIva(linea.precio, Number(linea.item.iva_tarifa)))}
        </span>
      </span>
      <span className="flex items-center gap-1">
        <button type="button" aria-label={`Menos ${linea.item.nombre}`} onClick={() => onCambiar(-1)} className="rounded-full bg-clay-sunken p-1.5">
          <Minus className="h-4 w-4" aria-hidden="true" />
        </button>
        <span className="w-6 text-center font-semibold" aria-label={`Cantidad de ${linea.item.nombre}`}>
          {linea.qty}
        </span>
        <button
          type="button"
          aria-label={`Más ${linea.item.nombre}`}
          onClick={() => onCambiar(1)}
          className="rounded-full bg-[var(--carta)] p-1.5 text-white"
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
        </button>
      </span>
    </li>
  );
}

export function PedidoSheet({
  color,
  paso,
  setPaso,
  carrito,
  totales,
  tipo,
  setTipo,
  datos,
  setDatos,
  error,
  enviando,
  onCambiar,
  onEnviar,
  onClose,
}: {
  /** The menu colour: the sheet is drawn at the document root, outside the page that sets it. */
  color: string;
  paso: 'carrito' | 'datos';
  setPaso: (p: 'carrito' | 'datos') => void;
  carrito: readonly LineaCarrito[];
  totales: TotalesCarta;
  tipo: TipoPedido;
  setTipo: (t: TipoPedido) => void;
  datos: DatosPedido;
  setDatos: (d: DatosPedido) => void;
  error: string;
  enviando: boolean;
  onCambiar: (uid: string, paso: 1 | -1) => void;
  onEnviar: () => void;
  onClose: () => void;
}) {
  const cambiar = (parte: Partial<DatosPedido>) => setDatos({ ...datos, ...parte });
  return (
    <ClayModal open onClose={onClose} title={paso === 'carrito' ? 'Tu pedido' : 'Tus datos'}>
      <div className="space-y-4 pb-4" style={{ '--carta': color } as CSSProperties}>
        {paso === 'carrito' ? (
          <>
            {carrito.length === 0 ? (
              <p className="py-6 text-center text-body text-clay-muted">Tu carrito está vacío</p>
            ) : (
              <ul className="divide-y divide-clay-line" aria-label="Productos del pedido">
                {carrito.map((l) => (
                  <LineaPedido key={l.uid} linea={l} onCambiar={(p) => onCambiar(l.uid, p)} />
                ))}
              </ul>
            )}
            <Montos totales={totales} tipo={tipo} />
            <button
              type="button"
              disabled={carrito.length === 0}
              onClick={() => setPaso('datos')}
              className="w-full rounded-clay-md bg-[var(--carta)] px-4 py-3 text-body font-semibold text-white disabled:opacity-50"
            >
              Continuar
            </button>
          </>
        ) : (
          <>
            <button type="button" onClick={() => setPaso('carrito')} className="flex items-center gap-1 text-caption font-semibold text-[var(--carta)]">
              <ArrowLeft className="h-4 w-4" aria-hidden="true" />
              Volver al pedido
            </button>
            <div className="grid grid-cols-2 gap-2 rounded-clay-md bg-clay-sunken p-1" role="group" aria-label="Tipo de pedido">
              {(['mesa', 'domicilio'] as const).map((t) => (
                <button
                  key={t}
                  type="button"
                  aria-pressed={tipo === t}
                  onClick={() => setTipo(t)}
                  className={cn(
                    'rounded-clay-sm px-3 py-2 text-caption font-semibold',
                    tipo === t ? 'bg-[var(--carta)] text-white' : 'text-clay-muted',
                  )}
                >
                  {t === 'mesa' ? 'En mesa' : 'Domicilio'}
                </button>
              ))}
            </div>
            {tipo === 'mesa' ? (
              <Campo label="Número de mesa" placeholder="Ej. 5" valor={datos.mesa} max={LIMITES_PEDIDO.mesa} onCambiar={(mesa) => cambiar({ mesa })} />
            ) : (
              <>
                <Campo label="Tu nombre" placeholder="Nombre" valor={datos.nombre} max={LIMITES_PEDIDO.nombre} onCambiar={(nombre) => cambiar({ nombre })} />
                <Campo
                  label="Teléfono"
                  tipo="tel"
                  placeholder="300 123 4567"
                  valor={datos.telefono}
                  max={LIMITES_PEDIDO.telefono}
                  onCambiar={(telefono) => cambiar({ telefono })}
                />
                <Campo
                  label="Dirección"
                  placeholder="Calle, barrio, referencias"
                  valor={datos.direccion}
                  max={LIMITES_PEDIDO.direccion}
                  onCambiar={(direccion) => cambiar({ direccion })}
                />
              </>
            )}
            <Campo
              label="Nota (opcional)"
              placeholder="Sin cebolla, tocar el timbre…"
              valor={datos.nota}
              max={LIMITES_PEDIDO.nota}
              onCambiar={(nota) => cambiar({ nota })}
            />
            {error && (
              <p role="alert" className="rounded-clay-md bg-red-50 p-2 text-caption font-semibold text-red-700">
                {error}
              </p>
            )}
            <p className="flex justify-between text-h2 font-bold text-clay-ink">
              <span>Total</span>
              <span>{formatCOP(totales.total)}</span>
            </p>
            <button
              type="button"
              disabled={enviando || carrito.length === 0}
              onClick={onEnviar}
              className="w-full rounded-clay-md bg-[var(--carta)] px-4 py-3 text-body font-semibold text-white disabled:opacity-50"
            >
              {enviando ? 'Enviando…' : 'Enviar pedido a cocina'}
            </button>
          </>
        )}
      </div>
    </ClayModal>
  );
}
