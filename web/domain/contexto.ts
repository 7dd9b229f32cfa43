// What every command and query runs with: the data layer, the active company and the acting user
// with the permission map in force. The app builds it from its stores (web/state/contexto.ts); tests
// build it by hand. Nothing here reads a global.
import type { DbGroupHandle, DbHandle } from '../lib/db/types';
import { rolEscribeEn, rolPuedeEn, type Permiso, type PermisosPorRol, type Rol } from './identidad/permisos';

/** The two ways into the database: the shared handle for reads, a transaction for writes. */
export interface Datos {
  db(): Promise<DbHandle>;
  transaction<T>(fn: (tx: DbHandle) => Promise<T> | T): Promise<T>;
  /**
   * Alone on the connection, outside any transaction, with foreign keys unchecked: for replacing
   * whole tables (restore, remote pull), many rows a call. Absent where the page's data layer is
   * not behind `datos`.
   */
  withoutForeignKeys?<T>(fn: (h: DbGroupHandle) => Promise<T>): Promise<T>;
  /** Resolves once every write so far survives a reload; rejects when it cannot be saved. */
  whenDurable?(): Promise<void>;
}

export interface Actor {
  id: number;
  nombre: string;
  rol: Rol;
}

export interface Contexto {
  datos: Datos;
  /** The active local company; null before one exists or while it loads. */
  empresaId: number | null;
  /** The signed-in local user; null only where nobody can be (public pages, start-up). */
  actor: Actor | null;
  /** The permission map in force; null means the built-in table. */
  permisos: PermisosPorRol | null;
}

export const SIN_EMPRESA_ACTIVA = 'Sin empresa activa. Creá una en /empresas.';
export const SIN_PERMISO = 'Tu usuario no tiene permiso para hacer esto. Pedile acceso al administrador.';
export const SIN_USUARIO = 'Iniciá sesión para continuar.';

/** A refusal of the actor's role; pages show its message like any other error. */
export class PermisoDenegado extends Error {
  constructor(readonly permiso: Permiso) {
    super(SIN_PERMISO);
    this.name = 'PermisoDenegado';
  }
}

export function puede(ctx: Contexto, permiso: Permiso): boolean {
  return ctx.actor !== null && rolPuedeEn(ctx.permisos, ctx.actor.rol, permiso);
}

export function exigirPermiso(ctx: Contexto, permiso: Permiso): Actor {
  if (!ctx.actor) throw new Error(SIN_USUARIO);
  if (!rolPuedeEn(ctx.permisos, ctx.actor.rol, permiso)) throw new PermisoDenegado(permiso);
  return ctx.actor;
}

/** For a write: the role holds `permiso` and is a role that writes (never "Solo lectura"). */
export function exigirEscritura(ctx: Contexto, permiso: Permiso): Actor {
  if (!ctx.actor) throw new Error(SIN_USUARIO);
  if (!rolEscribeEn(ctx.permisos, ctx.actor.rol, permiso)) throw new PermisoDenegado(permiso);
  return ctx.actor;
}

/** What only the administrator may do, whatever the permission map grants the other roles. */
export function exigirAdministrador(ctx: Contexto, permiso: Permiso): Actor {
  const actor = exigirEscritura(ctx, permiso);
  if (actor.rol !== 'admin') throw new PermisoDenegado(permiso);
  return actor;
}

/** The active company's id, or the error every company-scoped write shows without one. */
export function exigirEmpresa(ctx: Contexto): number {
  if (ctx.empresaId == null) throw new Error(SIN_EMPRESA_ACTIVA);
  return ctx.empresaId;
}

/**
 * A use case: checks that the actor may write with `permiso` (null: any signed-in or public
 * caller), then runs `fn` in ONE
 * transaction whose handle it hands down. Every repository call inside `fn` must take `tx`, never
 * the shared handle, which waits for this very transaction. Work that must happen after the commit
 * (sending to the DIAN, printing) goes in the caller, after this resolves.
 */
export async function comando<T>(
  ctx: Contexto,
  permiso: Permiso | null,
  fn: (tx: DbHandle, actor: Actor | null) => Promise<T>,
): Promise<T> {
  const actor = permiso === null ? ctx.actor : exigirEscritura(ctx, permiso);
  return ctx.datos.transaction((tx) => fn(tx, actor));
}

/** A read on the shared handle, checked like a command when it carries a permission. */
export async function consulta<T>(
  ctx: Contexto,
  permiso: Permiso | null,
  fn: (h: DbHandle) => Promise<T>,
): Promise<T> {
  if (permiso !== null) exigirPermiso(ctx, permiso);
  return fn(await ctx.datos.db());
}
