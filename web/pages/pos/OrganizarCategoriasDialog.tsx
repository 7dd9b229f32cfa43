import { useState } from 'react';
import { Eye, EyeOff, GripVertical } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayModal } from '../../components';
import { cn } from '../../components/cn';

/** Moves `nombre` to where `destino` stands. */
export function moverCategoria(lista: readonly string[], nombre: string, destino: string): string[] {
  const sin = lista.filter((c) => c !== nombre);
  const en = lista.indexOf(destino);
  if (en < 0 || nombre === destino) return [...lista];
  sin.splice(en, 0, nombre);
  return sin;
}

/** Order and visibility of the catalogue's categories; saving is the caller's. */
export function OrganizarCategoriasDialog({
  categorias,
  ocultas: ocultasIniciales,
  onGuardar,
  onClose,
}: {
  categorias: readonly string[];
  ocultas: readonly string[];
  onGuardar: (orden: string[], ocultas: string[]) => Promise<void>;
  onClose: () => void;
}) {
  const [lista, setLista] = useState<string[]>([...categorias]);
  const [ocultas, setOcultas] = useState<Set<string>>(new Set(ocultasIniciales));
  const [arrastrada, setArrastrada] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);

  function alternar(nombre: string) {
    setOcultas((actual) => {
      const nuevo = new Set(actual);
      if (nuevo.has(nombre)) nuevo.delete(nombre);
      else nuevo.add(nombre);
      return nuevo;
    });
  }

  async function guardar() {
    setGuardando(true);
    try {
      await onGuardar(lista, [...ocultas]);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <ClayModal open onClose={onClose} title="Organizar categorías" description="Orden y visibilidad en el POS">
      <p className="mb-3 text-caption text-clay-muted">Arrastrá para ordenar · tocá el ojo para ocultar</p>
      <ul className="space-y-1.5" aria-label="Categorías">
        {lista.map((nombre) => {
          const oculta = ocultas.has(nombre);
          return (
            <li
              key={nombre}
              draggable
              onDragStart={() => setArrastrada(nombre)}
              onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                if (arrastrada) setLista((l) => moverCategoria(l, arrastrada, nombre));
                setArrastrada(null);
              }}
              className={cn(
                'flex items-center gap-2 rounded-clay-md bg-clay-sunken px-3 py-2',
                oculta && 'opacity-50',
              )}
            >
              <GripVertical className="h-4 w-4 cursor-grab text-clay-soft" aria-hidden="true" />
              <span className="flex-1 text-body text-clay-ink">{nombre}</span>
              <ClayIconButton
                size="sm"
                title={oculta ? 'Mostrar' : 'Ocultar'}
                aria-label={`${oculta ? 'Mostrar' : 'Ocultar'} ${nombre}`}
                onClick={() => alternar(nombre)}
              >
                {oculta ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
              </ClayIconButton>
            </li>
          );
        })}
      </ul>
      <div className="mt-4 flex justify-end gap-2">
        <ClayButton variant="ghost" onClick={onClose}>
          Cancelar
        </ClayButton>
        <ClayButton loading={guardando} onClick={() => void guardar()}>
          Guardar
        </ClayButton>
      </div>
    </ClayModal>
  );
}
