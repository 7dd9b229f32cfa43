import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Plus, Trash2, X } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayModal, useConfirm, useToast } from '../../components';
import { BloqueEnEspera } from '../../components/Leido';
import { clavesCatalogo, consultarGruposModificadores } from '../../domain/catalogo/menu-admin';
import {
  agregarOpcionModificador,
  crearGrupoModificador,
  eliminarGrupoModificador,
  eliminarOpcionModificador,
  type GrupoConOpciones,
} from '../../domain/catalogo/modificadores';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { useRefrescarCatalogo } from '../productos/useRefrescarCatalogo';

const soloDigitos = (texto: string) => texto.replace(/\D/g, '');

/** The row that adds an option to one group: its name and its surcharge in whole pesos. */
function NuevaOpcion({ grupo, onCambio }: { grupo: GrupoConOpciones; onCambio: (trabajo: () => Promise<unknown>) => Promise<boolean> }) {
  const [nombre, setNombre] = useState('');
  const [extra, setExtra] = useState('');
  const [guardando, setGuardando] = useState(false);
  const agregar = async () => {
    const limpio = nombre.trim();
    if (limpio === '' || guardando) return;
    setGuardando(true);
    const guardado = await onCambio(() => agregarOpcionModificador(contextoActual(), grupo.id, limpio, Number(extra || 0)));
    setGuardando(false);
    if (!guardado) return;
    // The next option may be typed while this one is saved: only what still holds what was sent clears.
    setNombre((actual) => (actual === nombre ? '' : actual));
    setExtra((actual) => (actual === extra ? '' : actual));
  };
  return (
    <div className="mt-2 flex gap-2">
      <input
        className="menu-inp"
        aria-label={`Nueva opción de ${grupo.nombre}`}
        placeholder="Opción (ej. Término medio)"
        value={nombre}
        onChange={(e) => setNombre(e.target.value)}
      />
      <input
        className="menu-inp !w-24"
        aria-label={`Precio extra de la opción de ${grupo.nombre}`}
        inputMode="numeric"
        placeholder="+$0"
        value={extra}
        onChange={(e) => setExtra(soloDigitos(e.target.value))}
      />
      <ClayIconButton
        type="button"
        size="sm"
        aria-label={`Agregar opción a ${grupo.nombre}`}
        disabled={guardando}
        onClick={() => void agregar()}
      >
        <Plus className="h-4 w-4" aria-hidden="true" />
      </ClayIconButton>
    </div>
  );
}

/** Option groups (Término, Extras) of the company and their options, created here and offered on dishes. */
export function ModificadoresSheet({ open, onClose }: { open: boolean; onClose: () => void }) {
  const ctx = useContexto();
  const toast = useToast();
  const confirmar = useConfirm();
  const refrescar = useRefrescarCatalogo();
  const [nombre, setNombre] = useState('');
  const [creando, setCreando] = useState(false);
  const { data: grupos } = useQuery({
    queryKey: clavesCatalogo.gruposModificadores(ctx.empresaId),
    queryFn: () => consultarGruposModificadores(ctx),
    enabled: open && ctx.empresaId != null,
  });

  const cambiar = async (trabajo: () => Promise<unknown>, exito?: string): Promise<boolean> => {
    try {
      await trabajo();
      await refrescar(contextoActual().empresaId);
      if (exito) toast.success(exito);
      return true;
    } catch (error) {
      toast.error('No se pudo guardar', error);
      return false;
    }
  };

  const crearGrupo = async () => {
    const limpio = nombre.trim();
    if (limpio === '' || creando) return;
    setCreando(true);
    const creado = await cambiar(() => crearGrupoModificador(contextoActual(), { nombre: limpio, min_seleccion: 0, max_seleccion: 1 }));
    setCreando(false);
    if (creado) setNombre((actual) => (actual === nombre ? '' : actual));
  };

  const eliminarGrupo = async (grupo: GrupoConOpciones) => {
    const ok = await confirmar({
      title: 'Eliminar grupo',
      description: 'Se quita de todos los productos.',
      confirmLabel: 'Eliminar',
      tone: 'danger',
    });
    if (ok) await cambiar(() => eliminarGrupoModificador(contextoActual(), grupo.id), 'Grupo eliminado');
  };

  return (
    <ClayModal open={open} onClose={onClose} title="Modificadores" description="Grupos de opciones (ej. Término, Extras) para tus platos">
      <div className="space-y-4 pb-4">
        <form
          className="flex gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void crearGrupo();
          }}
        >
          <input
            className="menu-inp"
            aria-label="Nombre del grupo"
            placeholder="Nombre del grupo (ej. Punto de la carne)"
            value={nombre}
            onChange={(e) => setNombre(e.target.value)}
          />
          <ClayButton type="submit" size="sm" disabled={nombre.trim() === '' || creando}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Grupo
          </ClayButton>
        </form>

        {grupos === undefined ? (
          <BloqueEnEspera lineas={3} />
        ) : grupos.length === 0 ? (
          <p className="py-6 text-center text-caption text-clay-muted">Todavía no hay grupos de modificadores.</p>
        ) : (
          <ul aria-label="Grupos de modificadores" className="space-y-3">
            {grupos.map((g) => (
              <li key={g.id} aria-label={g.nombre} className="rounded-clay-md bg-clay-sunken/60 p-3">
                <div className="flex items-center justify-between gap-2">
                  <p className="font-semibold text-clay-ink">{g.nombre}</p>
                  <ClayIconButton type="button" size="sm" aria-label={`Eliminar grupo ${g.nombre}`} onClick={() => void eliminarGrupo(g)}>
                    <Trash2 className="h-4 w-4" aria-hidden="true" />
                  </ClayIconButton>
                </div>
                {g.opciones.length > 0 && (
                  <ul className="mt-2 flex flex-wrap gap-2">
                    {g.opciones.map((o) => (
                      <li key={o.id} className="inline-flex items-center gap-1 rounded-clay-sm bg-clay-surface px-2 py-1 text-caption text-clay-ink">
                        {o.nombre}
                        {o.precio_extra > 0 && <span className="text-clay-muted">+{formatCOP(o.precio_extra)}</span>}
                        <button
                          type="button"
                          aria-label={`Quitar opción ${o.nombre}`}
                          className="rounded p-0.5 text-clay-soft hover:text-accent-coral"
                          onClick={() => void cambiar(() => eliminarOpcionModificador(contextoActual(), o.id))}
                        >
                          <X className="h-3.5 w-3.5" aria-hidden="true" />
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
                <NuevaOpcion grupo={g} onCambio={(trabajo) => cambiar(trabajo)} />
              </li>
            ))}
          </ul>
        )}
      </div>
    </ClayModal>
  );
}
