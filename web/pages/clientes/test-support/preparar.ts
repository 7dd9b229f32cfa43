// Page tests of customers, receivables, suppliers and expenses: a fresh test database with one
// active company, an administrator signed in, and the domain's seeding helpers on its handle.
import { useAuth } from '../../../state/auth-store';
import { useEmpresaActiva } from '../../../state/empresa';
import { usePermisos } from '../../../state/permisos';
import { baseActual, nuevaBase } from '../../../state/test-support/base-prueba';
import type { DbHandle } from '../../../lib/db/types';

export interface Preparado {
  h: DbHandle;
  empresaId: number;
}

type UsuarioSesion = NonNullable<ReturnType<typeof useAuth.getState>['usuario']>;

/** Call in beforeEach, after the page's data-layer module has been replaced by the test one. */
export async function prepararPagina(rol: 'admin' | 'contador' | 'cajero' | 'solo_lectura' = 'admin'): Promise<Preparado> {
  await nuevaBase();
  const h = await baseActual();
  const { lastInsertId } = await h.execute(
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, direccion)
     VALUES ('900123456', '7', 'Tienda de Prueba S.A.S.', 'La Tienda', 'comun', 1, 'Calle 1 # 2-3')`,
  );
  const empresaId = Number(lastInsertId);
  const [usuario] = await h.select<Record<string, unknown>>("SELECT * FROM usuario WHERE rol = 'admin' ORDER BY id LIMIT 1");
  useEmpresaActiva.setState({ activaId: empresaId, loading: false });
  usePermisos.setState({ mapa: null });
  useAuth.setState({ usuario: { ...usuario, rol } as unknown as UsuarioSesion, cargando: false });
  return { h, empresaId };
}
