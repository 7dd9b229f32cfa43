// Modifiers: groups of options a guest chooses for a dish ("Término" → "Medio", "Extras" → "Extra
// queso" for a surcharge). Groups belong to a company and are linked to products; a chosen option
// raises the line's unit price by its surcharge, and the choice travels with the line as copies of
// the names, so later renames or deletions never change what was sold.
import type { DbHandle } from '../../lib/db/types';
import { comando, exigirEmpresa, type Contexto } from '../contexto';
import { redondearCentavos } from '../valores';

export interface OpcionModificador {
  id: number;
  nombre: string;
  precio_extra: number;
}

export interface GrupoConOpciones {
  id: number;
  nombre: string;
  min_seleccion: number;
  max_seleccion: number;
  opciones: OpcionModificador[];
}

/** One chosen option, as stored on a line: the group's and the option's names and the surcharge. */
export interface ModificadorElegido {
  grupo: string;
  nombre: string;
  precio: number;
}

/** The chosen option ids of each group, by group id, in the order they were chosen. */
export type SeleccionModificadores = Readonly<Record<number, readonly number[]>>;

// ---------------------------------------------------------------------------------------------
// Rules

/** The base price plus the surcharges of the chosen options (a missing one counts 0), in cents. */
export function precioConModificadores(base: number, modificadores: readonly Partial<ModificadorElegido>[] = []): number {
  return redondearCentavos(modificadores.reduce((suma, m) => suma + (Number(m.precio) || 0), base));
}

/**
 * One tap on an option: a chosen option is unchosen; another replaces the choice of a
 * single-choice group, and joins the others only while the group holds fewer than its maximum
 * (a group of maximum 0 takes nothing).
 */
export function alternarOpcion(
  seleccion: SeleccionModificadores,
  grupo: Pick<GrupoConOpciones, 'id' | 'max_seleccion'>,
  opcionId: number,
): SeleccionModificadores {
  const actuales = seleccion[grupo.id] ?? [];
  if (actuales.includes(opcionId)) return { ...seleccion, [grupo.id]: actuales.filter((id) => id !== opcionId) };
  const base = grupo.max_seleccion === 1 ? [] : actuales;
  if (base.length >= grupo.max_seleccion) return seleccion;
  return { ...seleccion, [grupo.id]: [...base, opcionId] };
}

/** True while every group holds at least its minimum. */
export function seleccionCompleta(grupos: readonly GrupoConOpciones[], seleccion: SeleccionModificadores): boolean {
  return grupos.every((g) => (seleccion[g.id]?.length ?? 0) >= g.min_seleccion);
}

/** The chosen options group by group in the groups' order, each group's in the order chosen. */
export function modificadoresElegidos(
  grupos: readonly GrupoConOpciones[],
  seleccion: SeleccionModificadores,
): ModificadorElegido[] {
  const elegidos: ModificadorElegido[] = [];
  for (const g of grupos) {
    for (const id of seleccion[g.id] ?? []) {
      const opcion = g.opciones.find((o) => o.id === id);
      if (opcion) elegidos.push({ grupo: g.nombre, nombre: opcion.nombre, precio: opcion.precio_extra });
    }
  }
  return elegidos;
}

/** A stored list of options; unreadable JSON or anything but a list reads as no options. */
export function leerModificadores(texto: string | null | undefined): ModificadorElegido[] {
  if (!texto) return [];
  try {
    const valor: unknown = JSON.parse(texto);
    if (!Array.isArray(valor)) return [];
    return valor.filter((m): m is ModificadorElegido => typeof m === 'object' && m !== null);
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------------------------------------
// Repository

async function conOpciones(
  h: DbHandle,
  grupos: Omit<GrupoConOpciones, 'opciones'>[],
): Promise<GrupoConOpciones[]> {
  if (grupos.length === 0) return [];
  const marcas = grupos.map((_, i) => `$${i + 1}`).join(', ');
  const opciones = await h.select<OpcionModificador & { grupo_id: number }>(
    `SELECT id, grupo_id, nombre, precio_extra FROM modificador
      WHERE activo = 1 AND grupo_id IN (${marcas})
      ORDER BY orden, id`,
    grupos.map((g) => g.id),
  );
  return grupos.map((g) => ({
    ...g,
    opciones: opciones
      .filter((o) => o.grupo_id === g.id)
      .map(({ id, nombre, precio_extra }) => ({ id, nombre, precio_extra: Number(precio_extra) })),
  }));
}

/** The company's active groups by name, each with its active options. */
export async function listarGruposModificadores(h: DbHandle, empresaId: number): Promise<GrupoConOpciones[]> {
  const grupos = await h.select<Omit<GrupoConOpciones, 'opciones'>>(
    `SELECT id, nombre, min_seleccion, max_seleccion FROM modificador_grupo
      WHERE empresa_id = $1 AND activo = 1 ORDER BY nombre, id`,
    [empresaId],
  );
  return conOpciones(h, grupos);
}

/** The active groups linked to a product, by group id, each with its active options. */
export async function gruposDeProducto(h: DbHandle, productoId: number): Promise<GrupoConOpciones[]> {
  const grupos = await h.select<Omit<GrupoConOpciones, 'opciones'>>(
    `SELECT g.id, g.nombre, g.min_seleccion, g.max_seleccion
       FROM modificador_grupo g JOIN producto_modificador_grupo pg ON pg.grupo_id = g.id
      WHERE pg.producto_id = $1 AND g.activo = 1
      ORDER BY g.id`,
    [productoId],
  );
  return conOpciones(h, grupos);
}

/** Every group linked to the product, active or not. */
export async function gruposAsignados(h: DbHandle, productoId: number): Promise<number[]> {
  const filas = await h.select<{ grupo_id: number }>(
    'SELECT grupo_id FROM producto_modificador_grupo WHERE producto_id = $1 ORDER BY grupo_id',
    [productoId],
  );
  return filas.map((f) => Number(f.grupo_id));
}

// ---------------------------------------------------------------------------------------------
// Commands (menu administration)

export async function crearGrupoModificador(
  ctx: Contexto,
  grupo: { nombre: string; min_seleccion?: number; max_seleccion?: number },
): Promise<number> {
  return comando(ctx, 'productos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    const { lastInsertId } = await tx.execute(
      'INSERT INTO modificador_grupo (empresa_id, nombre, min_seleccion, max_seleccion) VALUES ($1, $2, $3, $4)',
      [empresaId, grupo.nombre, grupo.min_seleccion ?? 0, grupo.max_seleccion ?? 1],
    );
    return Number(lastInsertId);
  });
}

/** Groups are only switched off: their links and options stay, and sold lines keep their copies. */
export async function eliminarGrupoModificador(ctx: Contexto, grupoId: number): Promise<void> {
  await comando(ctx, 'productos', (tx) =>
    tx.execute('UPDATE modificador_grupo SET activo = 0 WHERE id = $1', [grupoId]),
  );
}

export async function agregarOpcionModificador(
  ctx: Contexto,
  grupoId: number,
  nombre: string,
  precioExtra: number,
): Promise<number> {
  return comando(ctx, 'productos', async (tx) => {
    const { lastInsertId } = await tx.execute(
      'INSERT INTO modificador (grupo_id, nombre, precio_extra, activo, orden) VALUES ($1, $2, $3, 1, 0)',
      [grupoId, nombre, precioExtra],
    );
    return Number(lastInsertId);
  });
}

export async function eliminarOpcionModificador(ctx: Contexto, opcionId: number): Promise<void> {
  await comando(ctx, 'productos', (tx) => tx.execute('UPDATE modificador SET activo = 0 WHERE id = $1', [opcionId]));
}

/** Links or unlinks a group; linking twice leaves one link. */
export async function asignarGrupoAProducto(
  ctx: Contexto,
  productoId: number,
  grupoId: number,
  asignar: boolean,
): Promise<void> {
  await comando(ctx, 'productos', (tx) =>
    asignar
      ? tx.execute('INSERT OR IGNORE INTO producto_modificador_grupo (producto_id, grupo_id) VALUES ($1, $2)', [
          productoId,
          grupoId,
        ])
      : tx.execute('DELETE FROM producto_modificador_grupo WHERE producto_id = $1 AND grupo_id = $2', [
          productoId,
          grupoId,
        ]),
  );
}
