// The bridge from the page's stores to the domain's command context: the active company, the
// signed-in user and the permission map, over the page's data layer.
import { useMemo } from 'react';
import type { Contexto } from '../domain/contexto';
import { useAuth } from './auth-store';
import { db, transaction, whenDurable, withoutForeignKeys } from '../lib/db';
import { useEmpresaActiva } from './empresa';
import { usePermisos } from './permisos';

const datos: Contexto['datos'] = { db, transaction, withoutForeignKeys: (fn) => withoutForeignKeys(fn), whenDurable };

function construir(
  empresaId: number | null,
  usuario: ReturnType<typeof useAuth.getState>['usuario'],
  permisos: Contexto['permisos'],
): Contexto {
  return {
    datos,
    empresaId,
    actor: usuario ? { id: usuario.id, nombre: usuario.nombre, rol: usuario.rol } : null,
    permisos,
  };
}

/** The context as it stands right now, for handlers outside React's render. */
export function contextoActual(): Contexto {
  return construir(useEmpresaActiva.getState().activaId, useAuth.getState().usuario, usePermisos.getState().mapa);
}

/** The context for a component: it re-renders when the company, the user or the permissions change. */
export function useContexto(): Contexto {
  const empresaId = useEmpresaActiva((s) => s.activaId);
  const usuario = useAuth((s) => s.usuario);
  const permisos = usePermisos((s) => s.mapa);
  return useMemo(() => construir(empresaId, usuario, permisos), [empresaId, usuario, permisos]);
}
