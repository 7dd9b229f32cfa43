import { useAuth } from '../../state/auth-store';
import type { DbHandle } from '../../lib/db/types';
import { useEmpresaActiva } from '../../state/empresa';
import { nuevaBase } from '../../state/test-support/base-prueba';

const EMPRESA = "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('900123456', 'Tienda', 'comun', 'general')";

/**
 * A page test's start: a fresh database holding one company (written by `insertarEmpresa`), made
 * the active one, with the administrator signed in.
 */
export async function empresaDePrueba(insertarEmpresa = EMPRESA): Promise<{ h: DbHandle; empresaId: number }> {
  const h = await nuevaBase();
  const { lastInsertId } = await h.execute(insertarEmpresa);
  const empresaId = Number(lastInsertId);
  useEmpresaActiva.setState({ activaId: empresaId });
  useAuth.setState({ usuario: { id: 1, nombre: 'Admin', rol: 'admin' } as never, cargando: false });
  return { h, empresaId };
}
