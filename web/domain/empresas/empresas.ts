// Companies of this database and which one is active. One database keeps the books of any number of
// companies; the setting `empresa_activa_id` names the one every company-scoped page works on.
// Creating, mirroring or deleting a company and moving the active mark happen in one transaction.
import type { DbHandle } from '../../lib/db/types';
import { getConfig, setConfig } from '../ajustes/configuracion';
import { claves } from '../claves';
import { comando, exigirAdministrador, SIN_EMPRESA_ACTIVA, SIN_USUARIO, type Contexto } from '../contexto';
import { rolEscribe } from '../identidad/permisos';
import { asignaciones, columnasCambiadas, type Edicion } from '../edicion';
import { valoresDeSentencia } from '../marcas';
import { capitalizar, enLista } from '../valores';
import { resolverSubtipo, subtipoToTipo } from './verticales';

export { SIN_EMPRESA_ACTIVA };

export const CLAVE_EMPRESA_ACTIVA = 'empresa_activa_id';
export const NO_BORRAR_UNICA = 'No podés borrar la única empresa. Creá otra primero.';
export const EMPRESA_NO_EXISTE = 'Esa empresa ya no existe en esta base de datos. Elegí otra de la lista.';
export const SOLO_LECTURA_NO_CAMBIA_EMPRESA =
  'Tu usuario es de solo lectura: no puede cambiar la empresa activa, que es la misma para todos los usuarios de este equipo. Pedíselo a un administrador.';

/** The largest logo file accepted, in bytes. */
export const LOGO_MAX_BYTES = 300_000;

/** A whole `empresa` row, columns in table order. */
export interface Empresa {
  id: number;
  nit: string;
  dv: string | null;
  razon_social: string;
  nombre_comercial: string | null;
  regimen: 'simple' | 'comun' | 'no_responsable';
  responsable_iva: number;
  actividad_ciiu: string | null;
  direccion: string | null;
  ciudad_codigo: string | null;
  departamento: string | null;
  telefono: string | null;
  email: string | null;
  logo_path: string | null;
  moneda: string;
  created_at: string;
  updated_at: string;
  logo_base64: string | null;
  departamento_codigo: string | null;
  responsabilidades_fiscales: string | null;
  tipo_negocio: string;
  modulos: string | null;
  subtipo_negocio: string | null;
  cloud_id: string | null;
}

export interface NuevaEmpresa {
  nit: string;
  dv?: string | null;
  razon_social: string;
  nombre_comercial?: string | null;
  regimen: string;
  responsable_iva: 0 | 1;
  /** The chosen vertical key; `general` when absent. */
  tipo_negocio?: string | null;
  /** JSON text of the module keys; NULL means the vertical's preset. */
  modulos?: string | null;
}

/** The columns that the company page edits. */
export type DatosEmpresa = Pick<
  Empresa,
  | 'nit'
  | 'dv'
  | 'razon_social'
  | 'nombre_comercial'
  | 'regimen'
  | 'responsable_iva'
  | 'actividad_ciiu'
  | 'direccion'
  | 'ciudad_codigo'
  | 'departamento'
  | 'telefono'
  | 'email'
  | 'logo_base64'
>;

/** What mirroring needs of a cloud company. */
export interface EmpresaDeLaNube {
  id: string;
  nombre: string;
  nit: string | null;
  tipo_negocio: string | null;
}

// ---- The NIT of a mirrored company ----

/** The NIT a mirror stands in with when its cloud company has none. */
const nitSustituto = (cloudId: string) => `cloud-${cloudId.slice(0, 8)}`;
/** What a mirror's NIT ends with when a local company already had the cloud company's NIT. */
const sufijoDeChoque = (cloudId: string) => `-${cloudId.slice(0, 6)}`;

/**
 * A cloud company's NIT ("900123456-7") as a local company keeps it: the number (before the first
 * dash) and the check digit (between the first and a second dash) apart, either null when absent.
 */
export function partirNitDeNube(nit: string | null): { nit: string | null; dv: string | null } {
  const partes = (nit ?? '').split('-');
  return { nit: partes[0] || null, dv: partes.length > 1 ? partes[1] : null };
}

/**
 * The NIT of a local company as its cloud company keeps it: the number and the check digit joined
 * by a dash. The mirror's own marks are no NIT of the business: a stand-in (the cloud company had
 * none) gives null, meaning the cloud's NIT is left as it is, and the ending a mirror got for a
 * NIT already used on this device is taken off.
 */
export function nitParaNube(empresa: { nit: string; dv: string | null; cloud_id: string }): string | null {
  let numero = empresa.nit;
  if (numero === nitSustituto(empresa.cloud_id)) return null;
  if (numero.endsWith(sufijoDeChoque(empresa.cloud_id))) numero = numero.slice(0, -sufijoDeChoque(empresa.cloud_id).length);
  const dv = empresa.dv?.trim();
  return dv ? `${numero}-${dv}` : numero;
}

// ---- Query keys ----

const k = claves('empresas');
/** One company's whole row. */
export const claveEmpresa = (id: number | null) => k(id, 'empresa');
/** Every company, whole rows, ordered by `razon_social`; not scoped to one company. */
export const claveEmpresas = () => k(null, 'lista');

// ---- Repository ----

export async function leerEmpresa(h: DbHandle, id: number): Promise<Empresa | null> {
  const filas = await h.select<Empresa>('SELECT * FROM empresa WHERE id = $1 LIMIT 1', [id]);
  return filas[0] ?? null;
}

export async function listarEmpresas(h: DbHandle): Promise<Empresa[]> {
  return h.select<Empresa>('SELECT * FROM empresa ORDER BY razon_social');
}

export async function existeEmpresa(h: DbHandle, id: number): Promise<boolean> {
  if (!Number.isInteger(id)) return false;
  const filas = await h.select('SELECT id FROM empresa WHERE id = $1 LIMIT 1', [id]);
  return filas.length > 0;
}

/** The id of the oldest company left, or null without companies. */
export async function idMasBajo(h: DbHandle): Promise<number | null> {
  const filas = await h.select<{ id: number }>('SELECT id FROM empresa ORDER BY id LIMIT 1');
  return filas.length > 0 ? Number(filas[0].id) : null;
}

export async function fijarEmpresaActiva(h: DbHandle, id: number): Promise<void> {
  await setConfig(h, CLAVE_EMPRESA_ACTIVA, String(id));
}

/**
 * The active company when what is stored stands (null without companies), read without writing:
 * a page that opens while another program holds the database's write lock (the LAN server in a
 * long write) still learns its company. Undefined when the stored choice must be repaired, which
 * `resolverEmpresaActiva` does in a transaction.
 */
export async function empresaActivaVigente(h: DbHandle): Promise<number | null | undefined> {
  const guardado = await getConfig(h, CLAVE_EMPRESA_ACTIVA);
  if (guardado) {
    const id = Number(guardado);
    if (await existeEmpresa(h, id)) return id;
  }
  return (await idMasBajo(h)) === null ? null : undefined;
}

/**
 * The active company as stored, checked: a stored id whose company was deleted (or text that is
 * no id) would leave every screen on a company that does not exist, so it falls back to the
 * oldest company, which is then stored. Null without companies (nothing is stored then).
 * Run it in a transaction: it may write after reading.
 */
export async function resolverEmpresaActiva(h: DbHandle): Promise<number | null> {
  const vigente = await empresaActivaVigente(h);
  if (vigente !== undefined) return vigente;
  const id = await idMasBajo(h);
  if (id != null) await fijarEmpresaActiva(h, id);
  return id;
}

/** Inserts a company of the chosen vertical (its canonical type beside it); resolves to its id. */
export async function insertarEmpresa(h: DbHandle, datos: NuevaEmpresa): Promise<number> {
  const vertical = datos.tipo_negocio ?? 'general';
  const res = await h.execute(
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio, modulos)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
    [
      datos.nit,
      datos.dv ?? null,
      datos.razon_social,
      datos.nombre_comercial ?? null,
      datos.regimen,
      datos.responsable_iva,
      subtipoToTipo(vertical),
      vertical,
      datos.modulos ?? null,
    ],
  );
  return Number(res.lastInsertId ?? 0) || 0;
}

/** The columns the company page edits, as they stand (only these: the names go into the statement). */
function columnasDeEmpresa(d: DatosEmpresa) {
  return {
    nit: d.nit,
    dv: d.dv,
    razon_social: d.razon_social,
    nombre_comercial: d.nombre_comercial,
    regimen: d.regimen,
    responsable_iva: d.responsable_iva,
    actividad_ciiu: d.actividad_ciiu,
    direccion: d.direccion,
    ciudad_codigo: d.ciudad_codigo,
    departamento: d.departamento,
    telefono: d.telefono,
    email: d.email,
    logo_base64: d.logo_base64,
  };
}

/**
 * Stores the columns of company `id` that the page's edit changed (`edicion`: the row as the page
 * read it and as it saves it), in one statement, and nothing when none changed; the database's own
 * constraints are the only checks (a NIT of another company is refused).
 */
export async function actualizarDatosEmpresa(h: DbHandle, id: number, edicion: Edicion<DatosEmpresa>): Promise<void> {
  const cambios = columnasCambiadas({ antes: columnasDeEmpresa(edicion.antes), ahora: columnasDeEmpresa(edicion.ahora) });
  if (Object.keys(cambios).length === 0) return;
  const { valores, marca } = valoresDeSentencia();
  await h.execute(`UPDATE empresa SET ${asignaciones(cambios, marca)}, updated_at = CURRENT_TIMESTAMP WHERE id = ${marca(id)}`, valores);
}

/**
 * The local company that mirrors a cloud company, created on first use; 0 when none could be had.
 * An existing mirror is not refreshed from the cloud company. A new mirror gets no sample data on
 * purpose: the next sync would push those rows into the real company's books, sample invoices
 * shown as accepted by the DIAN and counted in its reports.
 */
export async function empresaEspejo(h: DbHandle, nube: EmpresaDeLaNube): Promise<number> {
  const encontrada = await h.select<{ id: number }>('SELECT id FROM empresa WHERE cloud_id = $1 LIMIT 1', [nube.id]);
  if (encontrada.length > 0) return Number(encontrada[0].id);

  const vertical = resolverSubtipo(nube.tipo_negocio, nube.tipo_negocio);
  const partido = partirNitDeNube(nube.nit);
  const dv = partido.dv;
  let nit = partido.nit ?? nitSustituto(nube.id);
  // A local company may already use the NIT: the mirror gets a NIT of its own rather than fail.
  const choque = await h.select('SELECT id FROM empresa WHERE nit = $1', [nit]);
  if (choque.length > 0) nit = `${nit}${sufijoDeChoque(nube.id)}`;
  const res = await h.execute(
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio, cloud_id)
     VALUES ($1, $2, $3, $3, 'comun', 0, $4, $5, $6)`,
    [nit, dv, nube.nombre, subtipoToTipo(vertical), vertical, nube.id],
  );
  return Number(res.lastInsertId ?? 0) || 0;
}

// ---- Commands ----

/** Creates a company and makes it the active one; resolves to its id. */
export async function crearEmpresa(ctx: Contexto, datos: NuevaEmpresa): Promise<number> {
  return comando(ctx, 'empresas', async (tx) => {
    const id = await insertarEmpresa(tx, datos);
    if (id > 0) await fijarEmpresaActiva(tx, id);
    return id;
  });
}

export async function guardarDatosEmpresa(ctx: Contexto, id: number, edicion: Edicion<DatosEmpresa>): Promise<void> {
  await comando(ctx, 'empresas', (tx) => actualizarDatosEmpresa(tx, id, edicion));
}

/**
 * Deletes one company row (the schema's cascades take the rows listed in
 * `SE_BORRAN_CON_LA_EMPRESA`), in one transaction with what must let go of those rows first
 * (`SE_SUELTAN_DE_LA_EMPRESA`) and with the rows every company uses filed again under a company that
 * stays (`COMPARTIDAS_ENTRE_EMPRESAS`). The last company is never deleted; deleting the active one
 * makes the oldest company left active. Resolves to the active company's id afterwards.
 */
export async function borrarEmpresa(ctx: Contexto, id: number): Promise<number | null> {
  // It takes the company's quotes, shifts and vouchers with it: the administrator's alone.
  exigirAdministrador(ctx, 'empresas');
  return comando(ctx, 'empresas', async (tx) => {
    const [{ n }] = await tx.select<{ n: number }>('SELECT COUNT(*) AS n FROM empresa');
    if (Number(n) <= 1) throw new Error(NO_BORRAR_UNICA);
    const guardada = await getConfig(tx, CLAVE_EMPRESA_ACTIVA);
    // There is always one left: the last company is never deleted.
    const [heredera] = await tx.select<{ id: number }>('SELECT id FROM empresa WHERE id <> $1 ORDER BY id LIMIT 1', [id]);
    for (const { refilar } of COMPARTIDAS_ENTRE_EMPRESAS) await tx.execute(refilar, [id, Number(heredera.id)]);
    for (const { soltar } of SE_SUELTAN_DE_LA_EMPRESA) await tx.execute(soltar, [id]);
    await tx.execute('DELETE FROM empresa WHERE id = $1', [id]);
    if (ctx.empresaId !== id && guardada !== String(id)) return ctx.empresaId ?? (guardada ? Number(guardada) : null);
    const siguiente = await idMasBajo(tx);
    if (siguiente != null) await fijarEmpresaActiva(tx, siguiente);
    return siguiente;
  });
}

/**
 * Makes a company the active one. The choice is shared: every user of this database works on it,
 * and the guests' menu serves it. So it takes a signed-in user whose role writes (every such user
 * may work on every company), and a company that exists.
 */
export async function cambiarEmpresaActiva(ctx: Contexto, id: number): Promise<void> {
  if (!ctx.actor) throw new Error(SIN_USUARIO);
  if (!rolEscribe(ctx.actor.rol)) throw new Error(SOLO_LECTURA_NO_CAMBIA_EMPRESA);
  await comando(ctx, null, async (tx) => {
    if (!(await existeEmpresa(tx, id))) throw new Error(EMPRESA_NO_EXISTE);
    await fijarEmpresaActiva(tx, id);
  });
}

/** The mirror of a cloud company (created on first use), made active; resolves to its id or 0. */
export async function vincularEmpresaNube(ctx: Contexto, nube: EmpresaDeLaNube): Promise<number> {
  return comando(ctx, null, async (tx) => {
    const id = await empresaEspejo(tx, nube);
    if (id !== 0) await fijarEmpresaActiva(tx, id);
    return id;
  });
}

// ---- What deleting a company takes with it ----

/**
 * The company-scoped tables whose rows go with their company when it is deleted (their
 * reference to it cascades, and both the desktop and the browser database enforce it), each
 * with how the user knows it. The rows of every other company-scoped table stay.
 */
export const SE_BORRAN_CON_LA_EMPRESA: readonly (readonly [tabla: string, nombre: string])[] = [
  ['cotizacion', 'cotizaciones'],
  ['factura_recurrente', 'facturas recurrentes'],
  ['presupuesto', 'presupuestos'],
  ['bodega', 'bodegas'],
  ['turno_caja', 'turnos de caja'],
  ['comprobante_caja', 'comprobantes de caja'],
  ['pago_entrante', 'pagos entrantes'],
];

/**
 * Rows every company uses but that are filed under one company, whose reference to it cascades:
 * the DIAN numbering resolutions (one active resolution numbers the invoices of every company; a
 * new one is filed under the first company). Before a company goes, its rows of these tables are
 * filed under the company left with the lowest id (the first company from then on, which new
 * resolutions are filed under too), in the same transaction, so no company loses its numbering.
 * `refilar` takes the deleted company ($1) and the one that keeps the rows ($2).
 *
 * The reference itself stays as the schema has it: the migrations are shared byte for byte with
 * the desktop, which checks them by checksum, and a reference changes only by rebuilding the table;
 * every deletion of a company goes through `borrarEmpresa`.
 */
export const COMPARTIDAS_ENTRE_EMPRESAS: readonly { tabla: string; nombre: string; refilar: string }[] = [
  {
    tabla: 'resolucion_dian',
    nombre: 'las resoluciones DIAN',
    refilar: 'UPDATE resolucion_dian SET empresa_id = $2 WHERE empresa_id = $1',
  },
];

/**
 * Rows that stay but name a row going with the company through a reference without action, which
 * would make the whole deletion fail: each lets go of it first, in the same transaction. An
 * inventory movement belongs to its product, which stays; its warehouse is only a detail of the
 * company's stock (the stock itself is the product's), so the movement stays without it.
 */
export const SE_SUELTAN_DE_LA_EMPRESA: readonly { tabla: string; columna: string; de: string; soltar: string }[] = [
  {
    tabla: 'movimiento_inventario',
    columna: 'bodega_id',
    de: 'bodega',
    soltar: 'UPDATE movimiento_inventario SET bodega_id = NULL WHERE bodega_id IN (SELECT id FROM bodega WHERE empresa_id = $1)',
  },
];

/** The company-scoped tables whose rows stay, under the deleted company's id. */
export const QUEDAN_SIN_EMPRESA: readonly (readonly [tabla: string, nombre: string])[] = [
  ['cliente', 'clientes'],
  ['producto', 'productos'],
  ['factura', 'facturas'],
  ['gasto', 'gastos'],
  ['proveedor', 'proveedores'],
  ['empleado', 'empleados'],
  ['nomina_periodo', 'nóminas'],
  ['mesa', 'mesas'],
  ['orden', 'pedidos'],
];

/** The text of the confirmation before a company is deleted: what goes and what stays. */
export const AVISO_BORRAR_EMPRESA =
  `Se borran esta empresa y sus ${enLista(SE_BORRAN_CON_LA_EMPRESA.map(([, n]) => n))}. ` +
  `Sus ${enLista(QUEDAN_SIN_EMPRESA.map(([, n]) => n))} quedan guardados en este dispositivo, ` +
  'pero ya no se ven en ninguna empresa; los movimientos de inventario quedan con sus productos, sin bodega. ' +
  `${capitalizar(enLista([...COMPARTIDAS_ENTRE_EMPRESAS.map((c) => c.nombre), 'los usuarios', 'los ajustes']))} ` +
  'son de todas las empresas y se quedan. ' +
  'Para una limpieza total, usá Ajustes → Borrar datos.';
