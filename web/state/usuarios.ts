// The local users as the page's stores know them. Screens manage users through the identity
// domain's commands (web/domain/identidad/usuarios.ts), which check the acting user's permission.
import { insertarUsuario, type NuevoUsuario } from '../domain/identidad/usuarios';
import { db } from '../lib/db';

export type { ColorUsuario, NuevoUsuario, Usuario } from '../domain/identidad/usuarios';

/**
 * Creates a user on the page's shared handle, with no permission check: only for code that runs
 * without a signed-in user and has not moved onto commands yet (the cloud sign-in's tests).
 */
export async function crearUsuario(datos: NuevoUsuario): Promise<number> {
  return insertarUsuario(await db(), datos);
}
