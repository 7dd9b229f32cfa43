import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, Pencil, Trash2, X } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayInput, ClayModal, useToast } from '../../components';
import { ClayChip } from '../../components/ClayChip';
import { BloqueEnEspera } from '../../components/Leido';
import { consulta } from '../../domain/contexto';
import {
  agregarSalon,
  clavesResto,
  editarMesa,
  eliminarMesa,
  eliminarSalon,
  listarSalones,
  renombrarSalon,
  salonDe,
  type CambiosMesa,
  type Mesa,
} from '../../domain/restaurante/restaurante';
import type { Edicion } from '../../domain/edicion';
import { useEdicion } from '../../components/formularioDialogo';
import { useContexto } from '../../state/contexto';

type Tab = 'mesas' | 'salones';

const soloDigitos = (t: string) => t.replace(/\D/g, '');

/** A delete button that asks for a second tap, showing "Confirmar". */
function BorrarDosPasos({ etiqueta, onBorrar }: { etiqueta: string; onBorrar: () => void }) {
  const [armado, setArmado] = useState(false);
  return armado ? (
    <ClayButton
      size="sm"
      variant="danger"
      onClick={() => {
        setArmado(false);
        onBorrar();
      }}
      onBlur={() => setArmado(false)}
    >
      Confirmar
    </ClayButton>
  ) : (
    <ClayIconButton size="sm" variant="ghost" aria-label={etiqueta} onClick={() => setArmado(true)}>
      <Trash2 className="h-4 w-4" aria-hidden="true" />
    </ClayIconButton>
  );
}

interface CamposMesa {
  nombre: string;
  zona: string;
  capacidad: string;
}

const camposDe = (mesa: Mesa): CamposMesa => ({ nombre: mesa.nombre, zona: mesa.zona ?? '', capacidad: String(mesa.capacidad) });

/** The fields as the table's edit takes them. */
const cambiosDeMesa = (c: CamposMesa): CambiosMesa => ({ nombre: c.nombre, zona: c.zona, capacidad: Number(c.capacidad) || null });

function FilaMesa({ mesa, onGuardar, onBorrar }: { mesa: Mesa; onGuardar: (edicion: Edicion<CamposMesa>) => Promise<boolean>; onBorrar: () => void }) {
  // Filled from the table as it is when the editing starts; the save hands both to the command.
  const { form, antes, cambiar, empezar } = useEdicion(() => camposDe(mesa));
  const [editando, setEditando] = useState(false);
  if (editando) {
    return (
      <li className="space-y-2 rounded-clay-md bg-clay-sunken p-3" aria-label={`Editar ${mesa.nombre}`}>
        <ClayInput label="Nombre" value={form.nombre} onChange={(e) => cambiar({ nombre: e.target.value })} />
        <div className="grid grid-cols-[1fr_6rem] gap-2">
          <ClayInput label="Salón" placeholder="Salón principal" value={form.zona} onChange={(e) => cambiar({ zona: e.target.value })} />
          <ClayInput
            label="Capacidad"
            inputMode="numeric"
            value={form.capacidad}
            onChange={(e) => cambiar({ capacidad: soloDigitos(e.target.value) })}
          />
        </div>
        <div className="flex justify-end gap-2">
          <ClayButton size="sm" variant="ghost" onClick={() => setEditando(false)}>
            Cancelar
          </ClayButton>
          <ClayButton
            size="sm"
            onClick={() => {
              void onGuardar({ antes, ahora: form }).then((ok) => ok && setEditando(false));
            }}
          >
            Guardar
          </ClayButton>
        </div>
      </li>
    );
  }
  return (
    <li className="flex items-center gap-2 rounded-clay-md px-3 py-2 hover:bg-clay-sunken">
      <div className="min-w-0 flex-1">
        <p className="truncate text-body font-medium text-clay-ink">{mesa.nombre}</p>
        <p className="text-caption text-clay-muted">
          {salonDe(mesa.zona)} · {mesa.capacidad} pers.
        </p>
      </div>
      <ClayIconButton
        size="sm"
        variant="ghost"
        aria-label={`Editar ${mesa.nombre}`}
        onClick={() => {
          empezar(camposDe(mesa));
          setEditando(true);
        }}
      >
        <Pencil className="h-4 w-4" aria-hidden="true" />
      </ClayIconButton>
      <BorrarDosPasos etiqueta={`Eliminar ${mesa.nombre}`} onBorrar={onBorrar} />
    </li>
  );
}

function FilaSalon({ nombre, mesas, onRenombrar, onBorrar }: { nombre: string; mesas: number; onRenombrar: (nuevo: string) => Promise<boolean>; onBorrar: () => void }) {
  const [editando, setEditando] = useState(false);
  const [nuevo, setNuevo] = useState(nombre);
  return (
    <li className="flex items-center gap-2 rounded-clay-md px-3 py-2 hover:bg-clay-sunken">
      {editando ? (
        <>
          <div className="min-w-0 flex-1">
            <ClayInput aria-label={`Nuevo nombre de ${nombre}`} value={nuevo} onChange={(e) => setNuevo(e.target.value)} autoFocus />
          </div>
          <ClayIconButton
            size="sm"
            aria-label="Confirmar nombre"
            onClick={() => {
              void onRenombrar(nuevo).then((ok) => ok && setEditando(false));
            }}
          >
            <Check className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
          <ClayIconButton size="sm" variant="ghost" aria-label="Cancelar" onClick={() => setEditando(false)}>
            <X className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
        </>
      ) : (
        <>
          <div className="min-w-0 flex-1">
            <p className="truncate text-body font-medium text-clay-ink">{nombre}</p>
            <p className="text-caption text-clay-muted">{mesas === 1 ? '1 mesa' : `${mesas} mesas`}</p>
          </div>
          <ClayIconButton
            size="sm"
            variant="ghost"
            aria-label={`Renombrar ${nombre}`}
            onClick={() => {
              setNuevo(nombre);
              setEditando(true);
            }}
          >
            <Pencil className="h-4 w-4" aria-hidden="true" />
          </ClayIconButton>
          <BorrarDosPasos etiqueta={`Eliminar salón ${nombre}`} onBorrar={onBorrar} />
        </>
      )}
    </li>
  );
}

/** Tables and rooms: add, rename, edit and delete. */
export function GestionSheet({ open, onClose, mesas }: { open: boolean; onClose: () => void; mesas: readonly Mesa[] | undefined }) {
  const ctx = useContexto();
  const toast = useToast();
  const queryClient = useQueryClient();
  const [tab, setTab] = useState<Tab>('mesas');
  const [nuevoSalon, setNuevoSalon] = useState('');
  const { data: salones } = useQuery({
    queryKey: clavesResto.salones(ctx.empresaId),
    queryFn: () => consulta(ctx, null, (h) => listarSalones(h, ctx.empresaId as number)),
    enabled: open && ctx.empresaId != null,
  });

  /** Runs a change; after it the lists are read again, a failure is shown. */
  async function cambio(accion: () => Promise<unknown>, exito: string, detalle?: string): Promise<boolean> {
    try {
      await accion();
      toast.success(exito, detalle);
      return true;
    } catch (error) {
      toast.error('No se pudo', error);
      return false;
    } finally {
      void queryClient.invalidateQueries({ queryKey: clavesResto.mesas(ctx.empresaId) });
      void queryClient.invalidateQueries({ queryKey: clavesResto.salones(ctx.empresaId) });
    }
  }

  return (
    <ClayModal open={open} onClose={onClose} title="Gestionar mesas y salones" description="Agregá, editá o eliminá mesas y salones">
      <div className="space-y-4 pb-4">
        <div className="flex gap-2" role="group" aria-label="Secciones">
          {(['mesas', 'salones'] as const).map((t) => (
            <ClayChip key={t} active={tab === t} onSelect={() => setTab(t)} className="capitalize">
              {t === 'mesas' ? 'Mesas' : 'Salones'}
            </ClayChip>
          ))}
        </div>
        {tab === 'salones' ? (
          <div className="space-y-3">
            <form
              className="flex items-end gap-2"
              onSubmit={(e) => {
                e.preventDefault();
                const nombre = nuevoSalon.trim();
                if (!nombre) return;
                const escrito = nuevoSalon;
                // A name typed while the room was saved is the next one: it stays.
                void cambio(() => agregarSalon(ctx, nombre), 'Salón creado', 'Se agregó con una mesa inicial').then(
                  (ok) => ok && setNuevoSalon((actual) => (actual === escrito ? '' : actual)),
                );
              }}
            >
              <div className="min-w-0 flex-1">
                <ClayInput
                  aria-label="Nuevo salón"
                  placeholder="Nuevo salón (ej. Terraza)"
                  value={nuevoSalon}
                  onChange={(e) => setNuevoSalon(e.target.value)}
                />
              </div>
              <ClayButton type="submit" disabled={!nuevoSalon.trim()}>
                Agregar
              </ClayButton>
            </form>
            {salones === undefined ? (
              <BloqueEnEspera lineas={2} />
            ) : salones.length === 0 ? (
              <p className="py-4 text-center text-caption text-clay-muted">Sin salones todavía.</p>
            ) : (
              <ul className="space-y-1" aria-label="Salones">
                {salones.map((s) => (
                  <FilaSalon
                    key={s.nombre}
                    nombre={s.nombre}
                    mesas={Number(s.mesas)}
                    onRenombrar={(nuevo) => cambio(() => renombrarSalon(ctx, s.nombre, nuevo.trim()), 'Salón renombrado')}
                    onBorrar={() => void cambio(() => eliminarSalon(ctx, s.nombre), 'Salón eliminado')}
                  />
                ))}
              </ul>
            )}
          </div>
        ) : mesas === undefined ? (
          <BloqueEnEspera lineas={2} />
        ) : mesas.length === 0 ? (
          <p className="py-4 text-center text-caption text-clay-muted">Sin mesas todavía.</p>
        ) : (
          <ul className="space-y-1" aria-label="Mesas">
            {mesas.map((m) => (
              <FilaMesa
                key={m.id}
                mesa={m}
                onGuardar={(c) =>
                  cambio(() => editarMesa(ctx, m.id, { antes: cambiosDeMesa(c.antes), ahora: cambiosDeMesa(c.ahora) }), 'Mesa actualizada')
                }
                onBorrar={() => void cambio(() => eliminarMesa(ctx, m.id), 'Mesa eliminada')}
              />
            ))}
          </ul>
        )}
      </div>
    </ClayModal>
  );
}
