import { useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Lock } from 'lucide-react';
import { ClayButton, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayHelper } from '../../components/ClayHelper';
import { guardarModulos } from '../../domain/ajustes/negocio';
import {
  MODULOS,
  TIPO_NEGOCIO_FIJO,
  VERTICALES,
  modulosActivos,
  resolverSubtipo,
  terminologia,
} from '../../domain/empresas/verticales';
import { contextoActual } from '../../state/contexto';
import { useEmpresa } from '../../state/empresa';
import { ICONO_VERTICAL } from '../../components/verticales';
import { BloqueEnEspera } from '../../components/Leido';
import { Interruptor, Tarjeta } from './comunes';

/** The business type (fixed once the company exists) and the modules the active company uses. */
export function NegocioModulosPanel() {
  const { empresa, empresaId } = useEmpresa();
  const queryClient = useQueryClient();
  const toast = useToast();
  // The switches as moved here, and for which company; until the first move, the modules read. A
  // later read of the company (the read-back of a save, a change another device's sync brought)
  // never moves back a switch the person moved.
  const [movidos, setMovidos] = useState<{ empresaId: number; claves: string[] } | null>(null);
  const [guardando, setGuardando] = useState(false);

  const vertical = empresa ? resolverSubtipo(empresa.tipo_negocio, empresa.subtipo_negocio) : 'general';
  const modulos = empresa?.modulos;
  // Null until the company's modules are read into the switches.
  const leidos = useMemo(() => (empresa ? [...modulosActivos(vertical, modulos)] : null), [empresa, vertical, modulos]);
  const activos = empresa && movidos?.empresaId === empresa.id ? movidos.claves : leidos;

  const def = VERTICALES[vertical];
  const Icono = ICONO_VERTICAL[vertical];
  const visibles = MODULOS.filter((m) => !m.soloRestaurante || vertical === 'restaurante');

  function alternar(clave: string) {
    if (!empresa || leidos === null) return;
    const id = empresa.id;
    setMovidos((m) => {
      const lista = m?.empresaId === id ? m.claves : leidos;
      return { empresaId: id, claves: lista.includes(clave) ? lista.filter((k) => k !== clave) : [...lista, clave] };
    });
  }

  async function guardar() {
    if (empresaId === null || activos === null) return;
    setGuardando(true);
    try {
      const n = await guardarModulos(contextoActual(), activos);
      await queryClient.invalidateQueries();
      toast.success('Módulos actualizados', `${n} activos`);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  const titulo = 'Tu negocio y módulos';
  const linea = 'El tipo define qué módulos ves y cómo se llaman';
  // The type, the switches and their count say what the company has: drawn once it is read.
  if (!empresa || activos === null) {
    return (
      <Tarjeta titulo={titulo} linea={linea} anchoCompleto>
        <BloqueEnEspera lineas={4} />
      </Tarjeta>
    );
  }

  return (
    <Tarjeta titulo={titulo} linea={linea} anchoCompleto>
      <div>
        <p className="mb-2 text-caption font-semibold uppercase tracking-wide text-clay-muted">Tipo de negocio</p>
        <div className="flex items-start gap-3 rounded-clay-md bg-clay-sunken p-3">
          <Icono className="mt-0.5 h-6 w-6 flex-shrink-0 text-brand-600" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="flex flex-wrap items-center gap-2 text-body font-semibold text-clay-ink">
              {def.label}
              <ClayBadge tone="neutral" size="sm">
                <Lock className="h-3 w-3" aria-hidden="true" /> Fijado
              </ClayBadge>
            </p>
            <p className="text-caption text-clay-muted">{def.descripcion}</p>
          </div>
        </div>
        <ClayHelper tone="info" className="mt-3">
          {TIPO_NEGOCIO_FIJO} Así no se rompe tu configuración. Los módulos activos de abajo sí los podés ajustar cuando
          quieras.
        </ClayHelper>
      </div>

      <div>
        <p className="mb-2 flex items-center gap-2 text-caption font-semibold uppercase tracking-wide text-clay-muted">
          Módulos activos <ClayBadge tone="brand" size="sm">{activos.length}</ClayBadge>
        </p>
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {visibles.map((m) => (
            <Interruptor
              key={m.key}
              etiqueta={terminologia(vertical, m.key) ?? m.label}
              linea={m.descripcion}
              activo={activos.includes(m.key)}
              onCambiar={() => alternar(m.key)}
            />
          ))}
        </div>
      </div>

      <ClayButton onClick={() => void guardar()} loading={guardando} disabled={activos.length === 0}>
        Guardar módulos
      </ClayButton>
    </Tarjeta>
  );
}
