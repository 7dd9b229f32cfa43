import { useState } from 'react';
import { Minus, Plus, Trash2 } from 'lucide-react';
import { ClayIconButton } from '../../components';
import { fotoDeProducto, gradienteProducto } from '../../domain/catalogo/fotos';
import { importeLineaTicket, type LineaCarrito } from '../../domain/ventas/venta';
import { cn } from '../../components/cn';
import { formatCOP } from '../../components/format';
import { CifraEnEspera } from '../../components/Leido';
import { FotoProducto } from './FotoProducto';

const PRESETS = [10, 20, 50];

export function LineaTicket({
  linea,
  posicion,
  ivaIncluido,
  onCantidad,
  onDescuento,
  onQuitar,
}: {
  linea: LineaCarrito;
  posicion: number;
  /** Whether prices carry VAT; undefined until the till's settings are read, and no amount is drawn. */
  ivaIncluido: boolean | undefined;
  onCantidad: (paso: 1 | -1) => void;
  onDescuento: (pct: number) => void;
  onQuitar: () => void;
}) {
  const [editando, setEditando] = useState(false);
  const opciones = linea.modificadores ?? [];
  return (
    <li className="py-2.5" aria-label={linea.nombre}>
      <div className="flex items-start gap-3">
        <span
          aria-hidden="true"
          className={cn(
            'relative flex h-11 w-11 flex-shrink-0 items-center justify-center overflow-hidden rounded-clay-md text-body font-bold text-white',
            gradienteProducto(posicion),
          )}
        >
          {linea.nombre.charAt(0).toUpperCase()}
          <FotoProducto src={fotoDeProducto(linea.nombre, linea.categoria)} />
        </span>
        <div className="min-w-0 flex-1">
          <p className="truncate text-body font-semibold text-clay-ink">{linea.nombre}</p>
          {opciones.length > 0 && (
            <p className="truncate text-caption text-clay-muted">{opciones.map((o) => o.nombre).join(', ')}</p>
          )}
          <button
            type="button"
            onClick={() => setEditando((v) => !v)}
            className="text-caption text-clay-muted hover:text-brand-700"
          >
            {formatCOP(linea.precio_unitario)}
            {linea.descuento_pct > 0 ? ` · -${linea.descuento_pct}%` : ' · % desc'}
          </button>
        </div>
        <ClayIconButton size="sm" aria-label="Eliminar" onClick={onQuitar}>
          <Trash2 className="h-4 w-4" aria-hidden="true" />
        </ClayIconButton>
      </div>
      <div className="mt-1.5 flex items-center justify-between pl-14">
        <div className="flex items-center gap-1 rounded-clay-md bg-clay-sunken p-0.5">
          <ClayIconButton size="sm" aria-label="Quitar uno" onClick={() => onCantidad(-1)}>
            <Minus className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
          <span className="min-w-8 text-center text-body font-semibold" aria-label="Cantidad">
            {linea.cantidad}
          </span>
          <ClayIconButton size="sm" aria-label="Agregar uno" onClick={() => onCantidad(1)}>
            <Plus className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
        </div>
        <span className="text-body font-bold text-clay-ink">
          {ivaIncluido === undefined ? <CifraEnEspera /> : formatCOP(importeLineaTicket(linea, ivaIncluido))}
        </span>
      </div>
      {editando && (
        <div className="mt-2 flex items-center gap-2 pl-14">
          <label className="flex items-center gap-1.5 text-caption text-clay-muted">
            Desc
            <input
              type="number"
              min={0}
              max={100}
              aria-label={`Descuento de ${linea.nombre}`}
              value={linea.descuento_pct === 0 ? '' : linea.descuento_pct}
              onChange={(e) => onDescuento(Number(e.target.value) || 0)}
              className="w-16 rounded-clay-sm bg-clay-sunken px-2 py-1 text-clay-ink"
            />
            %
          </label>
          {PRESETS.map((p) => (
            <button
              key={p}
              type="button"
              onClick={() => onDescuento(p)}
              className={cn(
                'rounded-clay-sm px-2 py-1 text-caption font-semibold',
                linea.descuento_pct === p ? 'bg-brand-500 text-white' : 'bg-clay-sunken text-clay-ink',
              )}
            >
              {p}%
            </button>
          ))}
        </div>
      )}
    </li>
  );
}
