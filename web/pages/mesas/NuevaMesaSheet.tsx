import { useState } from 'react';
import { ClayButton, ClayInput, ClayModal, useToast } from '../../components';
import { crearMesa } from '../../domain/restaurante/restaurante';
import { useContexto } from '../../state/contexto';

const soloDigitos = (t: string) => t.replace(/\D/g, '');

/** The sheet that adds one table, optionally in a room. */
export function NuevaMesaSheet({ open, onClose, onCreada }: { open: boolean; onClose: () => void; onCreada: () => void }) {
  const ctx = useContexto();
  const toast = useToast();
  const [nombre, setNombre] = useState('');
  const [zona, setZona] = useState('');
  const [capacidad, setCapacidad] = useState('4');
  const [creando, setCreando] = useState(false);

  async function crear() {
    setCreando(true);
    try {
      await crearMesa(ctx, { nombre: nombre.trim(), zona: zona.trim() || null, capacidad: Number(capacidad) || 4 });
      onCreada();
      setNombre('');
      setZona('');
      setCapacidad('4');
      onClose();
      toast.success('Mesa creada');
    } catch (error) {
      toast.error('No se pudo crear', error);
    } finally {
      setCreando(false);
    }
  }

  return (
    <ClayModal open={open} onClose={onClose} title="Nueva mesa" description="Agregá una mesa al salón">
      <form
        className="space-y-4 pb-4"
        onSubmit={(e) => {
          e.preventDefault();
          if (nombre.trim()) void crear();
        }}
      >
        <ClayInput
          label="Nombre *"
          name="mesa_nombre"
          placeholder="Ej. Mesa 5, Barra 2"
          value={nombre}
          onChange={(e) => setNombre(e.target.value)}
          autoFocus
        />
        <ClayInput
          label="Salón (opcional)"
          name="mesa_zona"
          placeholder="Ej. Terraza, Interior"
          value={zona}
          onChange={(e) => setZona(e.target.value)}
        />
        <ClayInput
          label="Capacidad"
          name="mesa_capacidad"
          inputMode="numeric"
          value={capacidad}
          onChange={(e) => setCapacidad(soloDigitos(e.target.value))}
        />
        <ClayButton type="submit" fullWidth disabled={!nombre.trim() || creando} loading={creando}>
          Crear mesa
        </ClayButton>
      </form>
    </ClayModal>
  );
}
