// Keeps a linked company's customers, products, invoices and expenses in step with its cloud copy.
// The local database stays the working copy: rows waiting by their `cloud_synced` go up in bounded
// batches, then whatever the cloud holds that the device lacks comes down. Deletions never travel.
import type { SupabaseClient } from '@supabase/supabase-js';
import { create } from 'zustand';
import { setConfig } from '../../domain/ajustes/configuracion';
import { nitParaNube } from '../../domain/empresas/empresas';
import {
  bajadaDeFactura,
  cambioPosterior,
  fusionarFila,
  mismoValor,
  subidaDeFactura,
  type ColumnaFusion,
  type Valores,
} from '../../domain/empresas/fusion';
import * as repo from '../../domain/empresas/nube';
import { detalleDeError, falloDeNube, FalloExplicado, mensajeDeError, textoDeError } from '../../domain/errores';
import { enLista, formatCOP } from '../../domain/valores';
import { esCufeSimulado } from '../../domain/ventas/factus';
import { db, transaction } from '../../lib/db';
import { clienteNube, getSesionNube } from './cliente';
import { CLOUD_ENABLED } from './config';
import { useEmpresaNube } from './empresa-nube-store';

export const CLOUD_LAST_SYNC_KEY = 'cloud_last_sync';

/** Most rows of each table sent by one run; a longer backlog goes up over the following runs. */
export const LIMITE_SUBIDA = { cliente: 300, producto: 300, factura: 200, gasto: 300 } as const;

const CONFLICTO = {
  cliente: 'empresa_id,tipo_documento,numero_documento',
  producto: 'empresa_id,codigo',
  factura: 'empresa_id,numero',
  gasto: 'empresa_id,sync_uid',
} as const;

type TablaSync = keyof typeof CONFLICTO;

/** The invoice as the cloud keeps it, lines included (built member by member by `payloadDe`). */
export type FacturaNubePayload = Omit<
  repo.FacturaPendiente,
  'id' | 'numero' | 'cliente_nombre' | 'cliente_tipo_documento' | 'cliente_numero_documento'
> & {
  cliente: { tipo_documento: string | null; numero_documento: string; nombre: string | null } | null;
  items: repo.LineaParaNube[];
  /**
   * Only on an invoice annulled by its accepted credit note: the note, which is what lets the
   * annulment stand over a DIAN acceptance another device sent.
   */
  nota_credito?: { numero: string | null; cufe: string | null };
};

/** The browser's online flag; true where there is no navigator. */
export function isOnline(): boolean {
  const nav = globalThis.navigator as Navigator | undefined;
  return nav?.onLine ?? true;
}

export async function cloudIdOf(empresaId: number): Promise<string | null> {
  return repo.cloudIdDe(await db(), empresaId);
}

export async function isEmpresaLinked(empresaId: number): Promise<boolean> {
  if (!CLOUD_ENABLED) return false;
  return (await cloudIdOf(empresaId)) !== null;
}

/** The client and the cloud company of a linked company. */
interface Enlace {
  nube: SupabaseClient;
  cloudId: string;
}

/** The client and the cloud company of a linked company; null when there is nothing to do. */
async function enlace(empresaId: number): Promise<Enlace | null> {
  const cloudClient = await clienteNube();
  if (!cloudClient) return null;
  const cloudId = await cloudIdOf(empresaId);
  return cloudId ? { nube: cloudClient, cloudId } : null;
}

/** A failure the cloud answered (or no answer), told in a sentence with the service's words as detail. */
const comoError = (error: unknown, status?: number) => falloDeNube(error, status);

/**
 * The cloud answered without error but did not take the write: its access rules hid the rows from
 * the caller (an update that changed nothing) or took fewer rows than were sent. Nothing may be
 * marked as sent then, and nobody may be told the data is in the cloud.
 */
export class RechazoNube extends Error {
  constructor(mensaje: string) {
    super(mensaje);
    this.name = 'RechazoNube';
  }
}

/** Rows one read of a cloud table asks for; the service may answer fewer (its own cap). */
export const PAGINA_NUBE = 1000;

async function marcarHora(): Promise<void> {
  await setConfig(await db(), CLOUD_LAST_SYNC_KEY, new Date().toISOString());
}

/** Why a company page's push goes nowhere for an account that may not change the cloud company. */
export const SIN_PERMISO_EMPRESA_NUBE =
  'Tu cuenta de la nube no puede cambiar los datos de esta empresa: solo un administrador de la empresa puede hacerlo.';

/**
 * Whether the signed-in cloud person may change the cloud company `cloudId`: the cloud's rules let
 * only a super-administrator or the company's administrator update it. Not known yet (the cloud
 * companies are not loaded, or this one is not among them) counts as yes: the cloud then decides,
 * and its refusal is reported.
 */
export function puedeCambiarEmpresaNube(cloudId: string): boolean {
  const { cargado, esSuperadmin, empresas } = useEmpresaNube.getState();
  if (esSuperadmin) return true;
  const empresa = empresas.find((e) => e.id === cloudId);
  if (!cargado || !empresa) return true;
  return empresa.rol === 'admin';
}

/**
 * Sends the company's name and contact data. For an account that may not change the cloud company,
 * a run (`enCorrida`) leaves it alone, which is no failure: nobody asked for a change that could
 * be refused. A save on the company page says the change stays on this device.
 */
async function subirEmpresa(empresaId: number, enCorrida: boolean): Promise<boolean> {
  const cloudClient = await clienteNube();
  if (!cloudClient) return false;
  const empresa = await repo.empresaParaNube(await db(), empresaId);
  if (!empresa?.cloud_id) return false;
  if (!puedeCambiarEmpresaNube(empresa.cloud_id)) {
    if (enCorrida) return false;
    throw new RechazoNube(SIN_PERMISO_EMPRESA_NUBE);
  }
  const nit = nitParaNube({ ...empresa, cloud_id: empresa.cloud_id });
  const { data, error, status } = await cloudClient
    .from('empresa')
    .update({
      nombre: empresa.nombre_comercial || empresa.razon_social,
      ...(nit === null ? {} : { nit }),
      telefono: empresa.telefono,
      email: empresa.email,
    })
    .eq('id', empresa.cloud_id)
    .select('id');
  if (error) throw comoError(error, status);
  if (!data || data.length === 0) {
    throw new RechazoNube(
      'La nube no aceptó los datos de la empresa: tu cuenta no puede modificarla o la empresa ya no existe en la nube.',
    );
  }
  // The company goes up at every run; that alone is no news for the open views, so a run writes
  // the time of the last sync only when rows travelled.
  if (!enCorrida) await marcarHora();
  return true;
}

/** Sends the company's name and contact data to its cloud company; false when not linked. */
export function cloudPushEmpresa(empresaId: number): Promise<boolean> {
  return subirEmpresa(empresaId, false);
}

export async function cloudPendingCount(empresaId: number): Promise<number> {
  return repo.contarPendientesNube(await db(), empresaId);
}

export async function markCloudSynced(tabla: string, ids: readonly number[]): Promise<void> {
  await repo.marcarEnviadas(await db(), tabla, ids);
}

// --- customers, products and expenses: what this device changed goes up, never over another's ---

/** A customer, product or expense as the merge sees both copies. */
interface TablaFusion {
  tabla: 'cliente' | 'producto' | 'gasto';
  /** The cloud's key of a row (the company aside), as the conflict target names it. */
  clave: readonly string[];
  /** The column of the key a read asks for by list. */
  claveLista: string;
  /** Columns both copies keep alike: merged column by column. */
  compartidas: readonly ColumnaFusion[];
  /** Columns only this device's copy decides (the cloud keeps the last one sent); a pull never writes them here. */
  soloSubida: readonly ColumnaFusion[];
  /** The same key text for this device's row and the cloud's. */
  claveDe(v: Valores): string;
  /** How a sentence names the row: "El producto «PE1»". */
  cual(v: Valores): string;
}

const texto0 = (v: unknown) => (v == null ? '' : String(v));

const CLIENTES: TablaFusion = {
  tabla: 'cliente',
  clave: ['tipo_documento', 'numero_documento'],
  claveLista: 'numero_documento',
  compartidas: repo.COLUMNAS_COMPARTIDAS.cliente,
  soloSubida: [],
  // A cloud customer without a type is "CC" here, as a pull stores it.
  claveDe: (v) => `${texto0(v.tipo_documento) || 'CC'}·${texto0(v.numero_documento)}`,
  cual: (v) => `El cliente ${texto0(v.tipo_documento) || 'CC'} ${texto0(v.numero_documento)}`,
};

const PRODUCTOS: TablaFusion = {
  tabla: 'producto',
  clave: ['codigo'],
  claveLista: 'codigo',
  compartidas: repo.COLUMNAS_COMPARTIDAS.producto,
  // Each device keeps its own stock (its sales lower it); the cloud shows the last one sent.
  soloSubida: [
    { nombre: 'tipo', tipo: 'texto' },
    { nombre: 'stock', tipo: 'numero' },
  ],
  claveDe: (v) => texto0(v.codigo),
  cual: (v) => `El producto «${texto0(v.codigo)}»`,
};

const GASTOS: TablaFusion = {
  tabla: 'gasto',
  clave: ['sync_uid'],
  claveLista: 'sync_uid',
  compartidas: repo.COLUMNAS_COMPARTIDAS.gasto,
  soloSubida: [],
  claveDe: (v) => texto0(v.sync_uid),
  cual: (v) => `El gasto del ${texto0(v.fecha) || 'día sin fecha'} por ${formatCOP(numero(v.total))}`,
};

/** A column both devices changed: the row, the column, and both values with the one that stayed. */
interface CambioCruzado {
  cual: string;
  columna: ColumnaFusion;
  gana: 'local' | 'nube';
  local: unknown;
  nube: unknown;
}

const ETIQUETAS: Readonly<Record<string, string>> = {
  precio_venta: 'precio de venta',
  email: 'correo',
  telefono: 'teléfono',
  categoria: 'categoría',
  descripcion: 'descripción',
  iva_valor: 'IVA',
  retencion: 'retención',
};

const DINERO = new Set(['precio_venta', 'costo', 'subtotal', 'iva_valor', 'retencion', 'total']);

function valorDicho(columna: ColumnaFusion, v: unknown): string {
  if (v == null || v === '') return 'vacío';
  if (columna.tipo === 'si_no') return v === true || v === 1 || v === '1' ? 'sí' : 'no';
  if (DINERO.has(columna.nombre)) return formatCOP(numero(v));
  return `«${String(v)}»`;
}

/** The columns both devices changed, told: which value stayed (the later change) and which it replaced. */
function avisoDeCambiosCruzados(cambios: readonly CambioCruzado[]): FallaNube | null {
  if (cambios.length === 0) return null;
  const filas = [...new Set(cambios.map((c) => c.cual))];
  const frase =
    filas.length === 1
      ? `${filas[0]} se cambió a la vez en este equipo y en otro: en ${enLista([...new Set(cambios.map((c) => ETIQUETAS[c.columna.nombre] ?? c.columna.nombre))])} quedó el cambio más reciente. En el detalle está el valor que se reemplazó.`
      : `${filas.length} registros se cambiaron a la vez en este equipo y en otro: en cada dato quedó el cambio más reciente. En el detalle están los valores que se reemplazaron.`;
  const lado = (gana: 'local' | 'nube') => (gana === 'local' ? 'de este equipo' : 'de otro equipo');
  const otro = (gana: 'local' | 'nube') => (gana === 'local' ? 'nube' : 'local');
  const detalle = cambios
    .map(
      (c) =>
        `${c.cual}, ${ETIQUETAS[c.columna.nombre] ?? c.columna.nombre}: quedó ${valorDicho(c.columna, c[c.gana])} ${lado(c.gana)}; se reemplazó ${valorDicho(c.columna, c[otro(c.gana)])} ${lado(otro(c.gana))}`,
    )
    .join('\n');
  return { frase, detalle };
}

/** What a push of customers, products or expenses did: how many went up, and the columns both sides changed. */
interface SubidaFusionada {
  subidas: number;
  cruzados: CambioCruzado[];
}

const SIN_SUBIDA: SubidaFusionada = { subidas: 0, cruzados: [] };

/** The cloud rows of the company under the keys of `filas`, by key text, in reads of a bounded size. */
async function leerPorClave(
  nube: SupabaseClient,
  spec: TablaFusion,
  cloudId: string,
  filas: readonly Valores[],
): Promise<Map<string, Record<string, unknown>>> {
  const columnas = [...new Set([...spec.clave, ...spec.compartidas.map((c) => c.nombre), ...spec.soloSubida.map((c) => c.nombre), 'updated_at'])];
  const valores = [...new Set(filas.map((f) => f[spec.claveLista]).filter((v) => v != null && v !== '').map(String))];
  const enNube = new Map<string, Record<string, unknown>>();
  for (let i = 0; i < valores.length; i += POR_LECTURA) {
    const trozo = valores.slice(i, i + POR_LECTURA);
    const leidas = await leerNube<Record<string, unknown>>(nube, spec.tabla, columnas.join(','), cloudId, (q) => q.in(spec.claveLista, trozo));
    for (const fila of leidas) enNube.set(spec.claveDe(fila), fila);
  }
  return enNube;
}

/** Keys asked for in one read: the address of the request stays well within what the service takes. */
const POR_LECTURA = 100;

const comoNube = (columna: ColumnaFusion, v: unknown) => (columna.tipo === 'si_no' ? v === true || Number(v) === 1 : v);
const comoLocal = (columna: ColumnaFusion, v: unknown) =>
  columna.tipo === 'si_no' ? (v === true || Number(v) === 1 ? 1 : 0) : columna.tipo === 'numero' ? numero(v) : texto(v);

/**
 * Sends the waiting rows of one table, column by column. A row the cloud lacks goes in whole. A row
 * it has is merged with the copy both last held (`fusionarFila`): a column only this device
 * changed goes up, one only the cloud changed comes here, one both changed keeps the later change
 * and is told. The cloud row is changed only if it is still as it was read; one changed meanwhile
 * waits for the next run. Only what this device changed travels, so another device's change is
 * never written over with a value this device did not touch.
 */
async function subirFusionando(enl: Enlace, spec: TablaFusion, filas: readonly ({ id: number } & Valores)[]): Promise<SubidaFusionada> {
  if (filas.length === 0) return SIN_SUBIDA;
  const handle = await db();
  const bases = await repo.basesNube(handle, spec.tabla, filas.map((f) => f.id));
  const enNube = await leerPorClave(enl.nube, spec, enl.cloudId, filas);
  const todas = [...spec.compartidas, ...spec.soloSubida];
  const aNube = (f: Valores) => Object.fromEntries([...spec.clave.map((c) => [c, f[c]]), ...todas.map((c) => [c.nombre, comoNube(c, f[c.nombre])])]);

  // Rows the cloud lacks: in, whole, in one request.
  const nuevas = new Set(filas.filter((f) => !enNube.has(spec.claveDe(f)) || texto0(f[spec.claveLista]) === ''));
  let subidas = 0;
  if (nuevas.size > 0) {
    const { data, error, status } = await enl.nube
      .from(spec.tabla)
      .upsert(
        [...nuevas].map((f) => ({ empresa_id: enl.cloudId, ...aNube(f) })),
        { onConflict: CONFLICTO[spec.tabla] },
      )
      .select(CONFLICTO[spec.tabla]);
    if (error) throw comoError(error, status);
    // The rows the cloud answers with are the rows it wrote; fewer means some were refused.
    if (!data || data.length !== nuevas.size) {
      throw new RechazoNube(`La nube aceptó ${data?.length ?? 0} de ${nuevas.size} filas de ${spec.tabla}.`);
    }
    await markCloudSynced(spec.tabla, [...nuevas].map((f) => f.id));
    subidas += nuevas.size;
  }

  // Rows the cloud has: merged, and changed there only if nobody changed them since they were read.
  const cruzados: CambioCruzado[] = [];
  const sinCambiar: Record<string, unknown>[] = [];
  for (const f of filas) {
    if (nuevas.has(f)) continue;
    const n = enNube.get(spec.claveDe(f))!;
    const guardada = bases.get(f.id);
    // A copy kept under another key (the product's code changed since) says nothing of this row.
    const base = guardada && spec.claveDe(guardada.valores) === spec.claveDe(f) ? guardada : null;
    // This device's change time; a row never shared here counts as changed now.
    const cambioLocal = base?.cambiado_en ?? new Date().toISOString();
    const cambioNube = texto(n.updated_at);
    const fusion = fusionarFila(spec.compartidas, base?.valores ?? null, f, n, cambioLocal, cambioNube);
    const propias = spec.soloSubida.filter((c) => !mismoValor(c, f[c.nombre], base ? base.valores[c.nombre] : n[c.nombre]) && !mismoValor(c, f[c.nombre], n[c.nombre]));
    const paraNube = [...fusion.paraNube.map((c) => todas.find((t) => t.nombre === c)!), ...propias];
    if (paraNube.length > 0) {
      const cambios = Object.fromEntries([...paraNube.map((c) => [c.nombre, comoNube(c, f[c.nombre])]), ['updated_at', cambioPosterior(cambioLocal, cambioNube)]]);
      let cambio = enl.nube.from(spec.tabla).update(cambios).eq('empresa_id', enl.cloudId);
      for (const c of [...spec.clave, ...todas.map((t) => t.nombre), 'updated_at']) cambio = n[c] == null ? cambio.is(c, null) : cambio.eq(c, n[c] as string);
      const r = await cambio.select(CONFLICTO[spec.tabla]);
      if (r.error) throw comoError(r.error, r.status);
      // Changed by another device since it was read (or refused): it waits, and the next run looks again.
      if ((r.data ?? []).length !== 1) {
        sinCambiar.push(n);
        continue;
      }
      subidas++;
    }
    const desdeNube = Object.fromEntries(
      fusion.paraLocal.map((c) => {
        const columna = spec.compartidas.find((t) => t.nombre === c)!;
        return [c, comoLocal(columna, fusion.fila[c])];
      }),
    );
    await repo.asentarFusion(handle, spec.tabla, f.id, desdeNube);
    for (const choque of fusion.choques) {
      cruzados.push({ cual: spec.cual(f), columna: spec.compartidas.find((c) => c.nombre === choque.columna)!, gana: choque.gana, local: choque.local, nube: choque.nube });
    }
  }
  if (subidas > 0) await marcarHora();
  if (sinCambiar.length > 0) await exigirQueNadieCambio(enl.nube, spec, enl.cloudId, sinCambiar);
  return { subidas, cruzados };
}

/**
 * After updates that changed no row: a row still as it was read was not changed by anybody, so the
 * cloud's rules refused the change, which is said; rows another device changed meanwhile simply
 * wait for the next run.
 */
async function exigirQueNadieCambio(
  nube: SupabaseClient,
  spec: TablaFusion,
  cloudId: string,
  leidas: readonly Record<string, unknown>[],
): Promise<void> {
  const ahora = await leerPorClave(nube, spec, cloudId, leidas);
  const todas = [...spec.compartidas, ...spec.soloSubida];
  const intactas = leidas.filter((l) => {
    const n = ahora.get(spec.claveDe(l));
    return n && todas.every((c) => mismoValor(c, n[c.nombre], l[c.nombre])) && texto(n.updated_at) === texto(l.updated_at);
  });
  if (intactas.length > 0) {
    throw new RechazoNube(`La nube no aceptó ${DATOS_DE[spec.tabla]}: tu cuenta de la nube no tiene permiso para cambiarlos en esta empresa.`);
  }
}

const DATOS_DE: Readonly<Record<TablaFusion['tabla'], string>> = { cliente: 'los clientes', producto: 'los productos', gasto: 'los gastos' };

async function subirClientes(empresaId: number): Promise<SubidaFusionada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_SUBIDA;
  const filas = await repo.clientesPendientes(await db(), empresaId, LIMITE_SUBIDA.cliente);
  return subirFusionando(enl, CLIENTES, filas as unknown as ({ id: number } & Valores)[]);
}

async function subirProductos(empresaId: number): Promise<SubidaFusionada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_SUBIDA;
  const filas = await repo.productosPendientes(await db(), empresaId, LIMITE_SUBIDA.producto);
  return subirFusionando(enl, PRODUCTOS, filas as unknown as ({ id: number } & Valores)[]);
}

/** A push of one table on its own: the columns both sides changed are told on the pill; answers how many went up. */
async function subidasAvisando(empresaId: number, subir: (empresaId: number) => Promise<SubidaFusionada>): Promise<number> {
  const { subidas, cruzados } = await subir(empresaId);
  anotarAviso(empresaId, avisoDeCambiosCruzados(cruzados));
  return subidas;
}

/** Sends the waiting customers (see `subirFusionando`); answers how many went up. */
export function cloudPushClientes(empresaId: number): Promise<number> {
  return subidasAvisando(empresaId, subirClientes);
}

/** Sends the waiting products (see `subirFusionando`); answers how many went up. */
export function cloudPushProductos(empresaId: number): Promise<number> {
  return subidasAvisando(empresaId, subirProductos);
}

async function payloadDe(f: repo.FacturaPendiente): Promise<FacturaNubePayload> {
  const items = await repo.lineasDeFactura(await db(), f.id);
  const nota = f.estado_dian === 'anulada' ? await repo.notaQueAnula(await db(), f.id) : null;
  return {
    prefijo: f.prefijo,
    consecutivo: f.consecutivo,
    fecha: f.fecha,
    fecha_vencimiento: f.fecha_vencimiento,
    forma_pago: f.forma_pago,
    medio_pago: f.medio_pago,
    subtotal: f.subtotal,
    descuento_total: f.descuento_total,
    impuestos_total: f.impuestos_total,
    retenciones_total: f.retenciones_total,
    total: f.total,
    notas: f.notas,
    estado_dian: f.estado_dian,
    cufe: f.cufe,
    qr_url: f.qr_url,
    cliente: f.cliente_numero_documento
      ? { tipo_documento: f.cliente_tipo_documento, numero_documento: f.cliente_numero_documento, nombre: f.cliente_nombre }
      : null,
    items: items.map((i) => ({
      codigo: i.codigo,
      descripcion: i.descripcion,
      cantidad: i.cantidad,
      precio_unitario: i.precio_unitario,
      descuento_pct: i.descuento_pct,
      iva_tarifa: i.iva_tarifa,
      iva_valor: i.iva_valor,
      subtotal: i.subtotal,
      total: i.total,
    })),
    ...(nota ? { nota_credito: { numero: nota.numero, cufe: nota.cufe } } : {}),
  };
}

/**
 * What never changes once a sale is recorded, and so tells it apart from another sale under the
 * same number: its time (to the second), its amounts and its lines. Its DIAN state, CUFE and link
 * change; so may the product codes and the customer a copy pulled onto another device carries.
 */
function huellaDeVenta(f: repo.FacturaDesdeNube): string {
  return JSON.stringify([
    f.fecha,
    f.subtotal,
    f.descuento_total,
    f.impuestos_total,
    f.retenciones_total,
    f.total,
    f.items.map((i) => [i.descripcion, numero(i.cantidad), numero(i.precio_unitario), i.descuento_pct, i.iva_tarifa, i.iva_valor, i.subtotal, i.total]),
  ]);
}

/** An invoice of this device left out of the cloud: the cloud holds another sale under its number. */
interface Choque {
  numero: string;
  local: repo.FacturaDesdeNube;
  nube: repo.FacturaDesdeNube;
}

/** Two devices numbered invoices alike: which ones stayed out of the cloud, and what each side holds. */
export class NumeracionRepetida extends FalloExplicado {
  constructor(readonly numeros: readonly string[], detalle: string) {
    const cuales =
      numeros.length === 1
        ? `la factura ${numeros[0]} de este equipo no se subió a la nube porque otro equipo ya subió una factura distinta con ese número`
        : `las facturas ${enLista(numeros)} de este equipo no se subieron a la nube porque otro equipo ya subió facturas distintas con esos números`;
    super(
      `Dos equipos están usando la misma numeración de facturas: ${cuales}. Se conservan las dos; cada equipo necesita su propia resolución o prefijo.`,
      detalle,
    );
    this.name = 'NumeracionRepetida';
  }
}

function numeracionRepetida(choques: readonly Choque[]): NumeracionRepetida {
  const lado = (f: repo.FacturaDesdeNube) => `${formatCOP(f.total)} del ${f.fecha ?? 'día sin fecha'}`;
  const detalle = choques.map((c) => `${c.numero}: en este equipo ${lado(c.local)}; en la nube ${lado(c.nube)}`).join('\n');
  return new NumeracionRepetida(
    choques.map((c) => c.numero),
    detalle,
  );
}

/** An invoice this device annulled without a note while the DIAN accepted it through another device. */
interface AnulacionSinEfecto {
  numero: string;
  cufe: string | null;
}

function avisoDeAnulaciones(anulaciones: readonly AnulacionSinEfecto[]): FallaNube | null {
  if (anulaciones.length === 0) return null;
  const numeros = anulaciones.map((a) => a.numero);
  const frase =
    numeros.length === 1
      ? `La factura ${numeros[0]} que se anuló en este equipo quedó aceptada: otro equipo la había enviado a la DIAN y la DIAN la aceptó, y una factura aceptada solo se anula con una nota crédito. Si hay que anularla, hacé la nota crédito.`
      : `Las facturas ${enLista(numeros)} que se anularon en este equipo quedaron aceptadas: otro equipo las había enviado a la DIAN y la DIAN las aceptó, y una factura aceptada solo se anula con una nota crédito. Si hay que anularlas, hacé una nota crédito de cada una.`;
  const detalle = anulaciones
    .map((a) => `${a.numero}: en este equipo anulada sin nota crédito; en la nube aceptada por la DIAN${a.cufe ? ` con CUFE ${a.cufe}` : ''}`)
    .join('\n');
  return { frase, detalle };
}

/** What a push of the invoices did: how many went up, and the annulments the DIAN's acceptance overruled. */
interface SubidaFacturas {
  subidas: number;
  anulaciones: AnulacionSinEfecto[];
}

/**
 * Sends the waiting invoices. A number the cloud does not have goes in. A number it has is only
 * changed when the cloud's invoice is the same sale (this device's, sent before, or one pulled from
 * another device), to a DIAN result no earlier than the cloud's (`subidaDeFactura`), and only if
 * nobody changed it since it was read. A DIAN validation in the cloud is never turned into an
 * annulment without its credit note: such an annulment waits set aside, and is told. Another sale
 * under the same number is never replaced: both stay, the local one waits set aside, and the push
 * fails with `NumeracionRepetida` after marking the others.
 */
export async function cloudPushFacturas(empresaId: number): Promise<number> {
  const { subidas, anulaciones } = await subirFacturas(empresaId);
  anotarAviso(empresaId, avisoDeAnulaciones(anulaciones));
  return subidas;
}

async function subirFacturas(empresaId: number): Promise<SubidaFacturas> {
  const enl = await enlace(empresaId);
  if (!enl) return { subidas: 0, anulaciones: [] };
  const handle = await db();
  const facturas = await repo.facturasPendientes(handle, empresaId, LIMITE_SUBIDA.factura);
  if (facturas.length === 0) return { subidas: 0, anulaciones: [] };
  const filas = new Map<string, { id: number; fila: Record<string, unknown>; local: repo.FacturaDesdeNube }>();
  for (const f of facturas) {
    const payload = await payloadDe(f);
    const fila = {
      empresa_id: enl.cloudId,
      numero: f.numero,
      fecha: f.fecha,
      cliente_nombre: f.cliente_nombre ?? null,
      subtotal: f.subtotal,
      impuestos: f.impuestos_total,
      total: f.total,
      estado: f.estado_dian,
      medio_pago: f.medio_pago,
      procedencia: null,
      payload,
    };
    filas.set(String(f.numero), { id: f.id, fila, local: facturaDesdePayload(String(f.numero), payload) });
  }

  // New numbers go in; a number the cloud has already stays as it is there, for now.
  const nuevas = await enl.nube
    .from('factura')
    .upsert([...filas.values()].map((f) => f.fila), { onConflict: CONFLICTO.factura, ignoreDuplicates: true })
    .select('numero');
  if (nuevas.error) throw comoError(nuevas.error, nuevas.status);
  const entraron = new Set((nuevas.data ?? []).map((r) => String(r.numero)));
  const enviadas = [...filas.entries()].filter(([n]) => entraron.has(n)).map(([, f]) => f.id);
  const yaEstaban = [...filas.keys()].filter((n) => !entraron.has(n));

  const choques: Choque[] = [];
  const anulaciones: AnulacionSinEfecto[] = [];
  const apartadas: number[] = [];
  if (yaEstaban.length > 0) {
    const leidas = await enl.nube
      .from('factura')
      .select('numero,estado,payload')
      .eq('empresa_id', enl.cloudId)
      .in('numero', yaEstaban);
    if (leidas.error) throw comoError(leidas.error, leidas.status);
    const enNube = new Map(
      ((leidas.data ?? []) as { numero: string; estado: string | null; payload: unknown }[]).map((r) => [String(r.numero), r]),
    );
    for (const numeroFactura of yaEstaban) {
      const propia = filas.get(numeroFactura)!;
      const remota = enNube.get(numeroFactura);
      // Gone from the cloud since (deleted there): it waits, and the next run puts it in again.
      if (!remota) continue;
      const nube = facturaDesdePayload(numeroFactura, leerPayload(remota.payload) ?? {});
      if (huellaDeVenta(nube) !== huellaDeVenta(propia.local)) {
        choques.push({ numero: numeroFactura, local: propia.local, nube });
        continue;
      }
      const decision = subidaDeFactura(propia.local, nube);
      // The cloud holds it as it is here, or further along: nothing to send.
      if (decision === 'igual' || decision === 'nube') {
        enviadas.push(propia.id);
        continue;
      }
      if (decision === 'apartar') {
        apartadas.push(propia.id);
        anulaciones.push({ numero: numeroFactura, cufe: nube.cufe });
        continue;
      }
      const cambio = enl.nube
        .from('factura')
        .update(sinPerderValidacion(propia.fila, nube))
        .eq('empresa_id', enl.cloudId)
        .eq('numero', numeroFactura);
      const cambiada = await (remota.estado == null ? cambio.is('estado', null) : cambio.eq('estado', remota.estado)).select('numero');
      if (cambiada.error) throw comoError(cambiada.error, cambiada.status);
      // Changed by another device since it was read: it waits, and the next run looks again.
      if ((cambiada.data ?? []).length === 1) enviadas.push(propia.id);
    }
  }

  await markCloudSynced('factura', enviadas);
  if (enviadas.length > 0) await marcarHora();
  await repo.apartarFacturas(handle, [...apartadas, ...choques.map((c) => filas.get(c.numero)!.id)]);
  if (choques.length > 0) {
    // The annulments set aside are told even when the push fails for another invoice.
    if (anulaciones.length > 0) anotarAviso(empresaId, avisoDeAnulaciones(anulaciones));
    throw numeracionRepetida(choques);
  }
  return { subidas: enviadas.length, anulaciones };
}

/**
 * The cloud row an update sends: this device's, but never without the CUFE and link of a DIAN
 * validation the cloud holds and this copy lacks.
 */
function sinPerderValidacion(fila: Record<string, unknown>, nube: repo.FacturaDesdeNube): Record<string, unknown> {
  const payload = fila.payload as FacturaNubePayload;
  if (payload.cufe != null || esCufeSimulado(nube.cufe)) return fila;
  return { ...fila, payload: { ...payload, cufe: nube.cufe, qr_url: payload.qr_url ?? nube.qr_url } };
}

/** A new identity for an expense across devices. */
export function newSyncUid(): string {
  const cripto = globalThis.crypto as Crypto | undefined;
  if (typeof cripto?.randomUUID === 'function') return cripto.randomUUID();
  const mezcla = Math.abs((Date.now() | 0) ^ (Math.floor(Math.random() * 1_000_000_000) | 0));
  const cola = Math.random().toString(36).split('.')[1] ?? '';
  return `g-${mezcla.toString(36)}${cola.slice(0, 8)}`;
}

async function subirGastos(empresaId: number): Promise<SubidaFusionada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_SUBIDA;
  const handle = await db();
  const filas = await repo.gastosPendientes(handle, empresaId, LIMITE_SUBIDA.gasto);
  for (const fila of filas) {
    // The uid stays even when the upload then fails.
    if (!fila.sync_uid) fila.sync_uid = await repo.asignarSyncUid(handle, fila.id, newSyncUid());
  }
  const conUid = filas.filter((f) => f.sync_uid);
  return subirFusionando(enl, GASTOS, conUid as unknown as ({ id: number } & Valores)[]);
}

/** Sends the waiting expenses (see `subirFusionando`); answers how many went up. */
export function cloudPushGastos(empresaId: number): Promise<number> {
  return subidasAvisando(empresaId, subirGastos);
}

/** A cloud row a pull could not write here (it breaks a rule of this database); the others go on. */
interface Apartada {
  /** The row as a sentence names it: "El producto «P1»". */
  cual: string;
  error: unknown;
}

/**
 * What a pull wrote: new local rows, existing ones brought up to the cloud's values, and why the
 * rows it set aside could not come in (null when none was).
 */
interface Bajada {
  insertados: number;
  cambiados: number;
  apartadas: FalloExplicado | null;
  /** What the pull changed that the user must hear of, though nothing failed. */
  aviso?: FallaNube | null;
  /** Invoices annulled here whose DIAN acceptance the pull brought. */
  anulaciones?: AnulacionSinEfecto[];
}

const SIN_BAJADA: Bajada = { insertados: 0, cambiados: 0, apartadas: null };

/** Why a pulled row could not be written, in words that say what to do about it. */
function razonDeApartada(error: unknown): string {
  if (/UNIQUE constraint failed: producto\.codigo\b/.test(textoDeError(error))) {
    return 'otra empresa de este equipo ya tiene un producto con ese código, y un código no se repite entre empresas. Cambiale el código a uno de los dos y se trae en la próxima sincronización.';
  }
  return mensajeDeError(error);
}

/** The rows a pull set aside as one failure: the first one's reason, and every row's own error as detail. */
function apartadasComoFalla(apartadas: readonly Apartada[], plural: string): FalloExplicado | null {
  if (apartadas.length === 0) return null;
  const [primera] = apartadas;
  const frase =
    apartadas.length === 1
      ? `${primera.cual} de la nube no se trajo a este equipo: ${razonDeApartada(primera.error)}`
      : `${apartadas.length} ${plural} de la nube no se trajeron a este equipo. ${primera.cual}: ${razonDeApartada(primera.error)}`;
  return new FalloExplicado(frase, apartadas.map((a) => `${a.cual}: ${textoDeError(a.error)}`).join('\n'));
}

/** Writes one pulled row; a failure sets the row aside and the pull goes on with the next. */
async function escribirOApartar(apartadas: Apartada[], cual: string, escribir: () => Promise<void>): Promise<boolean> {
  try {
    await escribir();
    return true;
  } catch (error) {
    apartadas.push({ cual, error });
    return false;
  }
}

/**
 * Every cloud row of the company, page by page in a stable order. The service answers at most its
 * own cap per request, whatever was asked, so only an empty page says the end was reached.
 */
async function leerNube<T>(
  nube: SupabaseClient,
  tabla: TablaSync,
  columnas: string,
  cloudId: string,
  filtro: <Q extends { in: (columna: string, valores: readonly string[]) => Q }>(q: Q) => Q = (q) => q,
): Promise<T[]> {
  const todas: T[] = [];
  for (;;) {
    const { data, error, status } = await filtro(nube.from(tabla).select(columnas).eq('empresa_id', cloudId))
      .order('id')
      .range(todas.length, todas.length + PAGINA_NUBE - 1);
    if (error) throw comoError(error, status);
    const pagina = (data ?? []) as unknown as T[];
    if (pagina.length === 0) return todas;
    todas.push(...pagina);
  }
}

const texto = (v: unknown): string | null => (v == null ? null : String(v));
const numero = (v: unknown, siFalta = 0): number => (v == null || v === '' ? siFalta : Number(v));

async function bajarClientes(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_BAJADA;
  const nubes = await leerNube<{
    tipo_documento: string | null;
    numero_documento: string | null;
    nombre: string | null;
    email: string | null;
    telefono: string | null;
  }>(enl.nube, 'cliente', 'tipo_documento,numero_documento,nombre,email,telefono', enl.cloudId);
  const handle = await db();
  const locales = await repo.clientesLocales(handle, empresaId);
  const clave = (tipo: unknown, num: unknown) => `${texto(tipo) ?? ''}·${texto(num) ?? ''}`;
  const indice = new Map(locales.map((l) => [clave(l.tipo_documento, l.numero_documento), l]));
  const res = { insertados: 0, cambiados: 0 };
  const apartadas: Apartada[] = [];

  for (const c of nubes) {
    if (!c.numero_documento) continue;
    // A cloud customer without a type is stored as "CC", so it is looked up as one too.
    const tipo = c.tipo_documento || 'CC';
    const local = indice.get(clave(tipo, c.numero_documento));
    const datos = { nombre: texto(c.nombre), email: texto(c.email), telefono: texto(c.telefono) };
    const cual = `El cliente ${tipo} ${c.numero_documento}`;
    if (local) {
      // A row still waiting to go up keeps its local values until its upload succeeds.
      if (Number(local.cloud_synced) !== 1) continue;
      if (local.nombre === datos.nombre && local.email === datos.email && local.telefono === datos.telefono) continue;
      if (await escribirOApartar(apartadas, cual, () => repo.actualizarClienteDesdeNube(handle, local.id, datos))) res.cambiados++;
      continue;
    }
    let id = 0;
    const escrito = await escribirOApartar(apartadas, cual, async () => {
      id = await repo.insertarClienteDesdeNube(handle, empresaId, {
        tipo_documento: tipo,
        numero_documento: texto(c.numero_documento),
        ...datos,
      });
    });
    if (!escrito) continue;
    indice.set(clave(tipo, c.numero_documento), {
      id,
      tipo_documento: tipo,
      numero_documento: String(c.numero_documento),
      nombre: datos.nombre ?? '',
      email: datos.email,
      telefono: datos.telefono,
      cloud_synced: 1,
    });
    res.insertados++;
  }
  return { ...res, apartadas: apartadasComoFalla(apartadas, 'clientes') };
}

async function bajarProductos(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_BAJADA;
  const nubes = await leerNube<{
    codigo: string | null;
    nombre: string | null;
    tipo: string | null;
    precio_venta: number | null;
    costo: number | null;
    stock: number | null;
    activo: boolean | null;
  }>(enl.nube, 'producto', 'codigo,nombre,tipo,precio_venta,costo,stock,activo', enl.cloudId);
  const handle = await db();
  const locales = await repo.productosLocalesConCodigo(handle, empresaId);
  const indice = new Map(locales.map((l) => [String(l.codigo), l]));
  const res = { insertados: 0, cambiados: 0 };
  const apartadas: Apartada[] = [];

  for (const p of nubes) {
    if (!p.codigo) continue;
    const codigo = String(p.codigo);
    const local = indice.get(codigo);
    const cual = `El producto «${codigo}»`;
    const datos = { nombre: texto(p.nombre), precio_venta: numero(p.precio_venta), costo: numero(p.costo), activo: p.activo === true ? 1 : 0 };
    if (local) {
      // A row still waiting to go up keeps its local values until its upload succeeds.
      if (Number(local.cloud_synced) !== 1) continue;
      if (
        local.nombre === datos.nombre &&
        Number(local.precio_venta) === datos.precio_venta &&
        Number(local.costo) === datos.costo &&
        Number(local.activo) === datos.activo
      ) {
        continue;
      }
      if (await escribirOApartar(apartadas, cual, () => repo.actualizarProductoDesdeNube(handle, local.id, datos))) res.cambiados++;
      continue;
    }
    let id = 0;
    const escrito = await escribirOApartar(apartadas, cual, async () => {
      id = await repo.insertarProductoDesdeNube(handle, empresaId, {
        codigo,
        tipo: p.tipo || 'producto',
        stock: numero(p.stock),
        ...datos,
      });
    });
    if (!escrito) continue;
    indice.set(codigo, { id, codigo, ...datos, nombre: datos.nombre ?? '', cloud_synced: 1 });
    res.insertados++;
  }
  return { ...res, apartadas: apartadasComoFalla(apartadas, 'productos') };
}

function leerPayload(valor: unknown): Partial<FacturaNubePayload> | null {
  if (typeof valor === 'string') {
    try {
      return leerPayload(JSON.parse(valor));
    } catch {
      return null;
    }
  }
  return typeof valor === 'object' && valor !== null && !Array.isArray(valor) ? (valor as Partial<FacturaNubePayload>) : null;
}

/** A cloud invoice in the shape the local tables keep, missing values given their defaults. */
function facturaDesdePayload(numeroFactura: string, p: Partial<FacturaNubePayload>): repo.FacturaDesdeNube {
  const cliente = p.cliente?.numero_documento
    ? { tipo_documento: texto(p.cliente.tipo_documento), numero_documento: String(p.cliente.numero_documento) }
    : null;
  const nota = p.nota_credito;
  return {
    numero: numeroFactura,
    nota_credito: nota && typeof nota === 'object' ? { numero: texto(nota.numero), cufe: texto(nota.cufe) } : null,
    prefijo: texto(p.prefijo),
    consecutivo: numero(p.consecutivo),
    fecha: texto(p.fecha),
    fecha_vencimiento: texto(p.fecha_vencimiento),
    cliente,
    forma_pago: texto(p.forma_pago) ?? 'contado',
    medio_pago: texto(p.medio_pago),
    subtotal: numero(p.subtotal),
    descuento_total: numero(p.descuento_total),
    impuestos_total: numero(p.impuestos_total),
    retenciones_total: numero(p.retenciones_total),
    total: numero(p.total),
    notas: texto(p.notas),
    estado_dian: texto(p.estado_dian) ?? 'aceptada',
    cufe: texto(p.cufe),
    qr_url: texto(p.qr_url),
    items: (Array.isArray(p.items) ? p.items : []).map((item) => ({
      codigo: texto(item.codigo),
      descripcion: texto(item.descripcion),
      cantidad: item.cantidad,
      precio_unitario: item.precio_unitario,
      descuento_pct: numero(item.descuento_pct),
      iva_tarifa: numero(item.iva_tarifa),
      iva_valor: numero(item.iva_valor),
      subtotal: numero(item.subtotal),
      total: numero(item.total),
    })),
  };
}

/**
 * Writes the cloud's DIAN validation, which this device's copy lacks (`bajadaDeFactura`), over the
 * copy when it is the same sale. Answers the annulment it overruled, if the copy was annulled here.
 */
async function tomarValidacion(
  empresaId: number,
  local: repo.FacturaLocalDian,
  nube: repo.FacturaDesdeNube,
): Promise<{ escrita: boolean; anulacion: AnulacionSinEfecto | null }> {
  const nada = { escrita: false, anulacion: null };
  const handle = await db();
  const propia = await repo.facturaParaNube(handle, empresaId, local.id);
  if (!propia) return nada;
  if (huellaDeVenta(facturaDesdePayload(local.numero, await payloadDe(propia))) !== huellaDeVenta(nube)) return nada;
  const escrita = await repo.tomarDianDeLaNube(handle, local.id, nube, local);
  const anulacion = escrita && local.estado_dian === 'anulada' && nube.estado_dian === 'aceptada' ? { numero: local.numero, cufe: nube.cufe } : null;
  return { escrita, anulacion };
}

async function bajarFacturas(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_BAJADA;
  const nubes = await leerNube<{ numero: string | null; payload: unknown }>(enl.nube, 'factura', 'numero,payload', enl.cloudId);
  const locales = await repo.facturasLocalesDian(await db(), empresaId);
  const presentes = new Set(locales.keys());
  const res = { insertados: 0, cambiados: 0 };
  const apartadas: Apartada[] = [];
  const anulaciones: AnulacionSinEfecto[] = [];

  for (const f of nubes) {
    const numeroFactura = texto(f.numero);
    if (numeroFactura == null) continue;
    const local = locales.get(numeroFactura);
    if (local) {
      // Only a DIAN validation this device lacks comes down over an invoice it has. A copy waiting
      // to go up is the push's to settle; one set aside (3) learns it when it is the same sale.
      const nube = facturaDesdePayload(numeroFactura, leerPayload(f.payload) ?? {});
      if (!bajadaDeFactura(local, nube) || ![1, 3].includes(Number(local.cloud_synced))) continue;
      await escribirOApartar(apartadas, `La factura ${numeroFactura}`, async () => {
        const { escrita, anulacion } = await tomarValidacion(empresaId, local, nube);
        if (escrita) res.cambiados++;
        if (anulacion) anulaciones.push(anulacion);
      });
      continue;
    }
    if (presentes.has(numeroFactura)) continue;
    const payload = leerPayload(f.payload);
    if (!payload) continue;
    const factura = facturaDesdePayload(numeroFactura, payload);
    const escrita = await escribirOApartar(apartadas, `La factura ${numeroFactura}`, async () => {
      await transaction((tx) => repo.guardarFacturaDesdeNube(tx, empresaId, factura));
    });
    if (!escrita) continue;
    presentes.add(numeroFactura);
    res.insertados++;
  }
  return { ...res, apartadas: apartadasComoFalla(apartadas, 'facturas'), aviso: avisoDeAnulaciones(anulaciones), anulaciones };
}

async function bajarGastos(empresaId: number): Promise<Bajada> {
  const enl = await enlace(empresaId);
  if (!enl) return SIN_BAJADA;
  const nubes = await leerNube<{
    sync_uid: string | null;
    fecha: string | null;
    categoria: string | null;
    descripcion: string | null;
    subtotal: number | null;
    iva_valor: number | null;
    retencion: number | null;
    total: number | null;
  }>(enl.nube, 'gasto', 'sync_uid,fecha,categoria,descripcion,subtotal,iva_valor,retencion,total', enl.cloudId);
  const handle = await db();
  const presentes = await repo.syncUidsDeGastos(handle, empresaId);
  const res = { insertados: 0, cambiados: 0 };
  const apartadas: Apartada[] = [];

  for (const g of nubes) {
    // Without a uid an expense cannot be recognised at the next pull, so it would come down again
    // at every run.
    const uid = texto(g.sync_uid);
    if (!uid || presentes.has(uid)) continue;
    const cual = `El gasto del ${texto(g.fecha) ?? 'día sin fecha'} por ${formatCOP(numero(g.total))}`;
    const escrito = await escribirOApartar(apartadas, cual, () =>
      repo.insertarGastoDesdeNube(handle, empresaId, {
        sync_uid: uid,
        fecha: texto(g.fecha),
        categoria: texto(g.categoria),
        descripcion: texto(g.descripcion),
        subtotal: numero(g.subtotal),
        iva_valor: numero(g.iva_valor),
        retencion: numero(g.retencion),
        total: numero(g.total),
      }),
    );
    if (!escrito) continue;
    presentes.add(uid);
    res.insertados++;
  }
  return { ...res, apartadas: apartadasComoFalla(apartadas, 'gastos') };
}

/**
 * The rows a pull inserted; what it must tell is kept for the pill, and when it set rows aside,
 * their reason is thrown once the others came in.
 */
async function insertadas(empresaId: number, bajada: Promise<Bajada>): Promise<number> {
  const { insertados, apartadas, aviso } = await bajada;
  anotarAviso(empresaId, aviso ?? null);
  if (apartadas) throw apartadas;
  return insertados;
}

export function cloudPullClientes(empresaId: number): Promise<number> {
  return insertadas(empresaId, bajarClientes(empresaId));
}

export function cloudPullProductos(empresaId: number): Promise<number> {
  return insertadas(empresaId, bajarProductos(empresaId));
}

export function cloudPullFacturas(empresaId: number): Promise<number> {
  return insertadas(empresaId, bajarFacturas(empresaId));
}

export function cloudPullGastos(empresaId: number): Promise<number> {
  return insertadas(empresaId, bajarGastos(empresaId));
}

/** Why the last run of a company could not send or bring everything. */
export interface FallaNube {
  /** The first problem of the run, as a sentence. */
  frase: string;
  /** What else went wrong, and the service's or the engine's own words; null when there is nothing more. */
  detalle: string | null;
}

interface EstadoSyncNube {
  /** Per local company, what its last run left undone; absent when it did everything. */
  fallas: Readonly<Record<number, FallaNube>>;
  /**
   * Per local company, the runs asked for and not ended yet, whoever asked (the timer, a sign-in,
   * the pill); absent when none. While one lasts the rows on this device are not the cloud's yet.
   */
  enCurso: Readonly<Record<number, number>>;
  /**
   * Per local company, what runs did that the user must hear of though nothing failed (a value of
   * this device replaced, an annulment overruled by the DIAN). Each stays until the user dismisses
   * it: the next run has nothing to say about it, and the change is done.
   */
  avisos: Readonly<Record<number, readonly FallaNube[]>>;
}

/** What the last run of each company left undone, and which companies are syncing now, for the status pill. */
export const useEstadoSyncNube = create<EstadoSyncNube>()(() => ({ fallas: {}, enCurso: {}, avisos: {} }));

/** Most notices kept per company: the oldest go first. */
const MAX_AVISOS = 5;

function anotarAviso(empresaId: number, aviso: FallaNube | null): void {
  if (!aviso) return;
  const { avisos } = useEstadoSyncNube.getState();
  const previos = (avisos[empresaId] ?? []).filter((a) => !mismaFalla(a, aviso));
  useEstadoSyncNube.setState({ avisos: { ...avisos, [empresaId]: [...previos, aviso].slice(-MAX_AVISOS) } });
}

/** Forgets the notices of a company the user has read. */
export function descartarAvisosNube(empresaId: number): void {
  const { avisos } = useEstadoSyncNube.getState();
  if (!avisos[empresaId]) return;
  const siguientes = { ...avisos };
  delete siguientes[empresaId];
  useEstadoSyncNube.setState({ avisos: siguientes });
}

function contarCorrida(empresaId: number, cambio: 1 | -1): void {
  const { enCurso } = useEstadoSyncNube.getState();
  const n = (enCurso[empresaId] ?? 0) + cambio;
  const siguientes = { ...enCurso };
  if (n > 0) siguientes[empresaId] = n;
  else delete siguientes[empresaId];
  useEstadoSyncNube.setState({ enCurso: siguientes });
}

const mismaFalla = (a: FallaNube | null, b: FallaNube | null) => a?.frase === b?.frase && a?.detalle === b?.detalle;

function anotarFalla(empresaId: number, falla: FallaNube | null): void {
  const { fallas } = useEstadoSyncNube.getState();
  if (mismaFalla(fallas[empresaId] ?? null, falla)) return;
  const siguientes = { ...fallas };
  if (falla === null) delete siguientes[empresaId];
  else siguientes[empresaId] = falla;
  useEstadoSyncNube.setState({ fallas: siguientes });
}

/**
 * The problems of a run as one failure: the first one's sentence; every other one, and all raw
 * texts, as detail. A problem that every step met alike (a session that could not be renewed, a
 * connection that is down) is told once.
 */
function comoFalla(problemas: readonly unknown[]): FallaNube | null {
  const vistos = new Set<string>();
  const distintos = problemas
    .map((p) => ({ frase: mensajeDeError(p), crudo: detalleDeError(p) }))
    .filter(({ frase, crudo }) => {
      const clave = JSON.stringify([frase, crudo]);
      if (vistos.has(clave)) return false;
      vistos.add(clave);
      return true;
    });
  if (distintos.length === 0) return null;
  const lineas = distintos.flatMap(({ frase, crudo }, i) => {
    const propias = i === 0 || frase === distintos[0].frase ? [] : [frase];
    return crudo ? [...propias, crudo] : propias;
  });
  return { frase: distintos[0].frase, detalle: lineas.length > 0 ? lineas.join('\n') : null };
}

/** Why a linked company cannot sync while nobody is signed in to the cloud on this device. */
export const SIN_SESION_NUBE =
  'No hay una sesión de la nube abierta en este equipo: entrá con tu cuenta de la nube para sincronizar esta empresa.';

async function correr(empresaId: number): Promise<void> {
  if (!isOnline() || !(await isEmpresaLinked(empresaId))) return;
  // Without a session every request would be refused as anonymous: say what to do instead.
  if (!(await getSesionNube())) {
    anotarFalla(empresaId, { frase: SIN_SESION_NUBE, detalle: null });
    return;
  }
  const problemas: unknown[] = [];
  const paso = async <T>(fn: () => Promise<T>): Promise<T | null> => {
    try {
      return await fn();
    } catch (error) {
      // A failed step leaves its rows waiting; the next run tries again. The reasons are kept for
      // the status pill, so a refusal that will not go away by itself is seen.
      problemas.push(error);
      return null;
    }
  };
  await paso(() => subirEmpresa(empresaId, true));
  const cruzados: CambioCruzado[] = [];
  for (const subirTabla of [subirClientes, subirProductos]) cruzados.push(...((await paso(() => subirTabla(empresaId)))?.cruzados ?? []));
  // An annulment the push set aside and the pull overruled is told once, with every other one.
  const anulaciones = new Map<string, AnulacionSinEfecto>();
  const subida = await paso(() => subirFacturas(empresaId));
  for (const a of subida?.anulaciones ?? []) anulaciones.set(a.numero, a);
  cruzados.push(...((await paso(() => subirGastos(empresaId)))?.cruzados ?? []));
  anotarAviso(empresaId, avisoDeCambiosCruzados(cruzados));
  let recibidos = 0;
  for (const bajar of [bajarClientes, bajarProductos, bajarFacturas, bajarGastos]) {
    const r = await paso(() => bajar(empresaId));
    if (!r) continue;
    recibidos += r.insertados + r.cambiados;
    if (r.apartadas) problemas.push(r.apartadas);
    for (const a of r.anulaciones ?? []) anulaciones.set(a.numero, a);
    if (!r.anulaciones) anotarAviso(empresaId, r.aviso ?? null);
  }
  anotarAviso(empresaId, avisoDeAnulaciones([...anulaciones.values()]));
  if (recibidos > 0) await paso(marcarHora);
  anotarFalla(empresaId, comoFalla(problemas));
}

// One run at a time for the whole page. A request made while a run is under way waits for it and
// then runs; requests for the same company that are waiting share one run.
let cola: Promise<void> = Promise.resolve();
const enEspera = new Map<number, Promise<void>>();

/** Pushes then pulls everything of a linked company. Never rejects and shows nothing. */
export function cloudSyncAll(empresaId: number): Promise<void> {
  const esperando = enEspera.get(empresaId);
  if (esperando) return esperando;
  contarCorrida(empresaId, 1);
  const corrida = cola.then(() => {
    enEspera.delete(empresaId);
    return correr(empresaId)
      .catch(() => {})
      .finally(() => contarCorrida(empresaId, -1));
  });
  enEspera.set(empresaId, corrida);
  cola = corrida;
  return corrida;
}
