// The active company's modules as the settings page edits them.
import { comando, exigirEmpresa, type Contexto } from '../contexto';
import { modulosJSON } from '../empresas/verticales';

/** Stores the active company's module list; an empty list is refused (nothing would be left to open). */
export async function guardarModulos(ctx: Contexto, claves: Iterable<string>): Promise<number> {
  const empresaId = exigirEmpresa(ctx);
  const lista = [...new Set(claves)];
  if (lista.length === 0) throw new Error('Dejá al menos un módulo activo.');
  await comando(ctx, 'ajustes', (tx) =>
    tx.execute('UPDATE empresa SET modulos = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2', [
      modulosJSON(lista),
      empresaId,
    ]),
  );
  return lista.length;
}
