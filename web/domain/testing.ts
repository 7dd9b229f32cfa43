// Test support for domain modules: a fresh migrated database (sql.js under Node) with one company
// and a context acting as the given role. Every call gives an independent database.
import type { DataLayer } from '../lib/db/dataLayer';
import { openTestDataLayer } from '../lib/db/testing';
import type { DbHandle } from '../lib/db/types';
import type { Contexto } from './contexto';
import type { PermisosPorRol, Rol } from './identidad/permisos';

export interface Escenario {
  datos: DataLayer;
  /** The shared handle, for seeding rows and checking what a command left. */
  h: DbHandle;
  empresaId: number;
  /** A context acting as `rol` (by default the one of the scenario) in the scenario's company. */
  ctx(rol?: Rol | null, cambios?: Partial<Contexto>): Contexto;
}

export interface OpcionesEscenario {
  rol?: Rol;
  tipoNegocio?: 'restaurante' | 'retail' | 'servicios' | 'general';
  regimen?: 'simple' | 'comun' | 'no_responsable';
  permisos?: PermisosPorRol | null;
}

export async function escenario(opciones: OpcionesEscenario = {}): Promise<Escenario> {
  const datos = await openTestDataLayer();
  const h = await datos.db();
  const { lastInsertId } = await h.execute(
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio)
     VALUES ('900123456', '7', 'Tienda de Prueba S.A.S.', 'La Tienda', $1, 1, $2)`,
    [opciones.regimen ?? 'comun', opciones.tipoNegocio ?? 'general'],
  );
  const empresaId = Number(lastInsertId);
  const [admin] = await h.select<{ id: number }>("SELECT id FROM usuario WHERE rol = 'admin' ORDER BY id LIMIT 1");
  const rolBase = opciones.rol ?? 'admin';
  return {
    datos,
    h,
    empresaId,
    ctx: (rol = rolBase, cambios = {}) => ({
      datos,
      empresaId,
      actor: rol === null ? null : { id: Number(admin?.id ?? 1), nombre: 'Prueba', rol },
      permisos: opciones.permisos ?? null,
      ...cambios,
    }),
  };
}
