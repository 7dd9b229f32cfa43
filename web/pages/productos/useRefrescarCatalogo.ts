import { useCallback } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { prefijo } from '../../domain/claves';

/**
 * Reloads every catalogue query of the company (products, recipes, movements, margins) once a
 * write has gone through, so the screen that made it shows it before it reports success.
 */
export function useRefrescarCatalogo(): (empresaId: number | null) => Promise<void> {
  const queryClient = useQueryClient();
  return useCallback(
    (empresaId: number | null) => queryClient.invalidateQueries({ queryKey: prefijo(empresaId, 'catalogo') }),
    [queryClient],
  );
}
