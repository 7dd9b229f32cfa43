// Who sends a document to the e-invoicing provider, for every document the app sends: invoices,
// credit notes and payroll documents. Every attempt is claimed by one owner, "<process>#<page>": the
// desktop window's process id ("pid:start") or "web" in a browser, and a random id of this page
// instance. A claim is an open row of `factus_log` (no response yet) for the document; the attempt's
// outcome closes it, so the log also tells which earlier attempts may have reached the provider. A
// claim whose owner is gone is released as soon as anybody looks (at start, or when the document is
// sent again), never after a waiting time, and the attempt it stood for counts as one that may
// have reached the provider.
import type { DbHandle } from '../../lib/db/types';
import { valoresDeSentencia, type ParteSql } from '../marcas';
import type { Invocar } from './factus';
import { VUELVE_A_LA_NUBE } from '../empresas/nube';

export type TipoDocumento = 'factura' | 'nota' | 'nomina';

/** A document the app sends: an invoice, a credit note or a payroll line, by its row id. */
export interface DocumentoEmitido {
  tipo: TipoDocumento;
  id: number;
}

/** What a document's `error_dian` shows while an attempt is under way. */
export const ENVIO_EN_CURSO = 'Enviando a la DIAN…';

/** What each kind of document says once the claim of a window that closed mid-way is released. */
export const ENVIO_INTERRUMPIDO =
  'El envío anterior se interrumpió sin respuesta. Al reintentar se pregunta primero al proveedor si ya tiene la factura.';
export const NOTA_INTERRUMPIDA =
  'El envío anterior de la nota crédito se interrumpió sin respuesta. Al reintentar se envía con el mismo número, así el proveedor no la registra dos veces.';
export const NOMINA_INTERRUMPIDA =
  'El envío anterior de este comprobante se interrumpió sin respuesta: puede que el proveedor ya lo tenga. Revisalo en el portal del proveedor antes de enviarlo de nuevo.';

/**
 * Where each kind lives: its table, when it may be sent, its company (for the log row), what its
 * released claim says and how its row is stamped when that is written.
 */
const CLASES: Record<
  TipoDocumento,
  { tabla: string; enviable: string; empresa: string; interrumpido: string; sello: string }
> = {
  factura: {
    tabla: 'factura',
    enviable: "d.estado_dian IN ('pendiente', 'rechazada')",
    empresa: 'd.empresa_id',
    interrumpido: ENVIO_INTERRUMPIDO,
    sello: `, updated_at = datetime('now'), ${VUELVE_A_LA_NUBE}`,
  },
  nota: {
    tabla: 'nota_fiscal',
    // A note recorded as the provider holds it, its CUFE still blank, may be sent again to ask for it.
    enviable: "(d.estado_dian = 'pendiente' OR (d.estado_dian = 'aceptada' AND d.cufe IS NULL))",
    empresa: '(SELECT f.empresa_id FROM factura f WHERE f.id = d.factura_id)',
    interrumpido: NOTA_INTERRUMPIDA,
    sello: ", updated_at = datetime('now')",
  },
  nomina: {
    tabla: 'nomina_item',
    enviable: "d.estado_dian IN ('pendiente', 'rechazada')",
    empresa: '(SELECT p.empresa_id FROM nomina_periodo p WHERE p.id = d.periodo_id)',
    interrumpido: NOMINA_INTERRUMPIDA,
    sello: '',
  },
};

// An invoice's log rows carry its id in `factura_id` (as they always have); a note's or a payroll
// line's carry none and begin their request with the document's key, so one comparison finds them.
const clave = (doc: DocumentoEmitido) => `${doc.tipo}:${doc.id}`;
const prefijo = (doc: DocumentoEmitido) => `{"documento":${JSON.stringify(clave(doc))},`;

/** The log rows of one document, as a condition on the log's alias `l` (or the one given). */
const filasDe =
  (doc: DocumentoEmitido, l = 'l'): ParteSql =>
  (marca) =>
    doc.tipo === 'factura'
      ? `${l}.factura_id = ${marca(doc.id)}`
      : `${l}.factura_id IS NULL AND substr(${l}.request, 1, length(${marca(prefijo(doc))})) = ${marca(prefijo(doc))}`;

function docDeFila(fila: { factura_id: number | null; request: string | null }): DocumentoEmitido | null {
  if (fila.factura_id != null) return { tipo: 'factura', id: Number(fila.factura_id) };
  const m = /^\{"documento":"(nota|nomina):(\d+)",/.exec(fila.request ?? '');
  return m ? { tipo: m[1] as TipoDocumento, id: Number(m[2]) } : null;
}

// ---------------------------------------------------------------------------------------------
// The owner.

function idAleatorio(): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

const emisor = { proceso: 'web', pagina: idAleatorio() };
let inicio: Promise<unknown> | null = null;

/** The owner of this page's claims. */
export function duenoEmision(): string {
  return `${emisor.proceso}#${emisor.pagina}`;
}

const procesoDe = (dueno: string) => dueno.split('#')[0] ?? '';

function duenoDe(request: string | null): string {
  try {
    const d = (JSON.parse(request ?? '') as { dueno?: unknown }).dueno;
    return typeof d === 'string' ? d : '';
  } catch {
    return '';
  }
}

/**
 * The owners among `duenos` that are gone. A page of this process other than this one is gone (a
 * window holds one page); a browser page never reaches the provider and a browser profile runs one
 * tab at a time, so its claims are gone for anybody who looks; another process is asked about
 * (without the desktop command nobody can tell, so it is taken as alive).
 */
async function duenosIdos(duenos: string[], invocar: Invocar | null): Promise<Set<string>> {
  const idos = new Set<string>();
  const preguntar = new Set<string>();
  for (const d of duenos) {
    if (d === duenoEmision()) continue;
    const proceso = procesoDe(d);
    if (proceso === 'web' || proceso === emisor.proceso || proceso === '') idos.add(d);
    else preguntar.add(proceso);
  }
  if (preguntar.size > 0 && invocar) {
    const vivos = new Set(
      ((await invocar('factus_procesos_vivos', { procesos: [...preguntar] })) as unknown[]).map(String),
    );
    for (const d of duenos) if (preguntar.has(procesoDe(d)) && !vivos.has(procesoDe(d))) idos.add(d);
  }
  return idos;
}

const RESPUESTA_ABANDONADA = JSON.stringify({ incierto: true, resultado: 'abandonada' });

/**
 * Releases the open claims (of one document, or of all) whose owner is gone: the attempt is closed
 * as one that may have reached the provider, so the next one takes care before sending, and the
 * document says its last sending was cut off. Answers how many.
 */
export async function liberarReclamosAbandonados(
  h: DbHandle,
  invocar: Invocar | null,
  doc: DocumentoEmitido | null = null,
): Promise<number> {
  const { valores, marca } = valoresDeSentencia();
  const abiertos = await h.select<{ id: number; factura_id: number | null; request: string | null }>(
    `SELECT l.id, l.factura_id, l.request FROM factus_log l
      WHERE l.response IS NULL AND ${doc ? filasDe(doc)(marca) : '1 = 1'}`,
    valores,
  );
  const reclamos = abiertos.flatMap((r) => {
    const d = docDeFila(r);
    return d ? [{ id: r.id, doc: d, dueno: duenoDe(r.request) }] : [];
  });
  if (reclamos.length === 0) return 0;
  const idos = await duenosIdos([...new Set(reclamos.map((r) => r.dueno))], invocar);
  let liberados = 0;
  for (const r of reclamos.filter((x) => idos.has(x.dueno))) {
    // The document first, while its claim is still open: a page that goes away between the two
    // statements (a reload right after the start, say) leaves an open claim the next look releases,
    // never a closed claim under a document that keeps saying it is being sent.
    const c = CLASES[r.doc.tipo];
    await h.execute(
      `UPDATE ${c.tabla} AS d SET error_dian = $2${c.sello}
        WHERE d.id = $1 AND d.error_dian IS $3 AND ${c.enviable}
          AND EXISTS (SELECT 1 FROM factus_log l WHERE l.id = $4 AND l.response IS NULL)`,
      [r.doc.id, c.interrumpido, ENVIO_EN_CURSO, r.id],
    );
    const { rowsAffected } = await h.execute('UPDATE factus_log SET response = $2 WHERE id = $1 AND response IS NULL', [
      r.id,
      RESPUESTA_ABANDONADA,
    ]);
    if (rowsAffected > 0) liberados += 1;
  }
  return liberados;
}

/**
 * At the start of a page: learns this window's process id (when inside the desktop window) and
 * releases the claims that windows or pages now gone left behind, of every kind of document.
 */
export async function iniciarEmision(h: DbHandle, invocar: Invocar | null): Promise<number> {
  const proceso = invocar ? invocar('factus_proceso', {}).then((id) => (emisor.proceso = String(id))) : null;
  // Emissions of this page wait for the process id, so their claims never pass for a browser's.
  inicio = proceso?.catch(() => undefined) ?? null;
  await proceso;
  return liberarReclamosAbandonados(h, invocar);
}

// ---------------------------------------------------------------------------------------------
// Claims.

/** Whether an attempt to send the document is under way (an open claim). */
export async function emisionEnCurso(h: DbHandle, doc: DocumentoEmitido): Promise<boolean> {
  const { valores, marca } = valoresDeSentencia();
  const filas = await h.select(
    `SELECT 1 FROM factus_log l WHERE ${filasDe(doc)(marca)} AND l.response IS NULL LIMIT 1`,
    valores,
  );
  return filas.length > 0;
}

/** A claim taken for one attempt. */
export interface Reclamo {
  /** The claim's log row. */
  id: number;
  doc: DocumentoEmitido;
  /**
   * Whether an earlier attempt may have reached the provider, so this one must not send blindly.
   * Asked only where it changes what is sent (it reads the document's whole log).
   */
  dudoso: () => Promise<boolean>;
}

export interface OpcionesReclamo {
  /** A further condition on the document's row `d` (a queue run's attempt count, say). */
  condicion?: ParteSql;
  /** The user chose to send again although an earlier attempt may have reached the provider. */
  forzado?: boolean;
  /**
   * The document keeps what it says while claimed: an attempt that can change nothing of it but a
   * missing code (a note's CUFE asked for again) must not lose the provider's last answer when it
   * is cut off.
   */
  conservarTexto?: boolean;
}

/**
 * One statement inserts the claim only when the document may be sent and has no open claim, so
 * two windows never both hold it. Answers the claim's log row, or null.
 */
async function insertarReclamo(h: DbHandle, doc: DocumentoEmitido, opciones: OpcionesReclamo): Promise<number | null> {
  const c = CLASES[doc.tipo];
  const request =
    doc.tipo === 'factura'
      ? JSON.stringify({ dueno: duenoEmision(), ...(opciones.forzado ? { forzado: true } : {}) })
      : `${prefijo(doc)}${JSON.stringify({ dueno: duenoEmision(), ...(opciones.forzado ? { forzado: true } : {}) }).slice(1)}`;
  const { valores, marca } = valoresDeSentencia();
  const sql = `INSERT INTO factus_log (factura_id, request, ok, empresa_id)
    SELECT ${doc.tipo === 'factura' ? 'd.id' : 'NULL'}, ${marca(request)}, 0, ${c.empresa}
      FROM ${c.tabla} d
     WHERE d.id = ${marca(doc.id)} AND ${c.enviable}
       ${opciones.condicion ? `AND ${opciones.condicion(marca)}` : ''}
       AND NOT EXISTS (SELECT 1 FROM factus_log l WHERE ${filasDe(doc)(marca)} AND l.response IS NULL)`;
  const { rowsAffected, lastInsertId } = await h.execute(sql, valores);
  return rowsAffected > 0 && lastInsertId != null ? Number(lastInsertId) : null;
}

/** How a question to the provider that found it does not know the document closes its claim. */
const RESPUESTA_DESCONOCIDA = '{"incierto":false,"resultado":"desconocida"';

/**
 * Whether an earlier attempt may have reached the provider: one closed as uncertain (no answer in
 * time, a transport failure, a provider fault, a window gone mid-way) since the user last chose to
 * send it again anyway or the provider last said it does not know the document, or a marker left
 * by a version of the app that kept no claim in the log. One pass over the document's log rows:
 * the log has no index by document, and it grows by a row per attempt over the years.
 */
async function puedeHaberLlegado(h: DbHandle, doc: DocumentoEmitido, errorAntes: string | null): Promise<boolean> {
  if (errorAntes === ENVIO_EN_CURSO) return true;
  const { valores, marca } = valoresDeSentencia();
  const [fila] = await h.select<{ incierto: number | null; aclarado: number | null }>(
    `SELECT MAX(CASE WHEN l.response LIKE '{"incierto":true%' THEN l.id END) AS incierto,
            MAX(CASE WHEN instr(l.request, '"forzado":true') > 0
                       OR substr(l.response, 1, ${marca(RESPUESTA_DESCONOCIDA.length)}) = ${marca(RESPUESTA_DESCONOCIDA)}
                     THEN l.id END) AS aclarado
       FROM factus_log l WHERE ${filasDe(doc)(marca)}`,
    valores,
  );
  return fila?.incierto != null && Number(fila.incierto) >= Number(fila.aclarado ?? 0);
}

/**
 * Whether an earlier attempt to send the document may have reached the provider, asked without
 * claiming it: before something is done to it that must not be done to a document the provider
 * holds (an invoice annulled without a note).
 */
export async function envioPudoLlegar(h: DbHandle, doc: DocumentoEmitido): Promise<boolean> {
  const [fila] = await h.select<{ error_dian: string | null }>(`SELECT error_dian FROM ${CLASES[doc.tipo].tabla} WHERE id = $1`, [
    doc.id,
  ]);
  return fila != null && puedeHaberLlegado(h, doc, fila.error_dian);
}

/**
 * Claims the document for one attempt by this page. A claim held by a window or page that is gone
 * is released on the spot rather than waiting for a restart; one of a live owner is respected
 * (null). While the claim is held the document says it is being sent.
 */
export async function reclamarEmision(
  h: DbHandle,
  doc: DocumentoEmitido,
  invocar: Invocar | null,
  opciones: OpcionesReclamo = {},
): Promise<Reclamo | null> {
  if (inicio) await inicio;
  const c = CLASES[doc.tipo];
  const [antes] = await h.select<{ error_dian: string | null }>(`SELECT error_dian FROM ${c.tabla} WHERE id = $1`, [doc.id]);
  let id = await insertarReclamo(h, doc, opciones);
  if (id == null && (await emisionEnCurso(h, doc))) {
    if ((await liberarReclamosAbandonados(h, invocar, doc)) > 0) id = await insertarReclamo(h, doc, { ...opciones, condicion: undefined });
  }
  if (id == null) return null;
  try {
    if (!opciones.conservarTexto) await h.execute(`UPDATE ${c.tabla} SET error_dian = $2 WHERE id = $1`, [doc.id, ENVIO_EN_CURSO]);
  } catch (error) {
    // Nothing was sent: the claim must not outlive this failure.
    await cerrarReclamo(h, id, 'fallida', false, String(error)).catch(() => undefined);
    throw error;
  }
  let dudoso: Promise<boolean> | null = null;
  return {
    id,
    doc,
    dudoso: () => (dudoso ??= opciones.forzado ? Promise.resolve(false) : puedeHaberLlegado(h, doc, antes?.error_dian ?? null)),
  };
}

/**
 * What came of an attempt. `consultada`: the provider held the document and gave its code, nothing
 * sent; `desconocida`: asked, the provider does not know it (an earlier attempt did not reach it).
 */
export type ResultadoIntento = 'aceptada' | 'local' | 'rechazada' | 'fallida' | 'consultada' | 'desconocida' | 'en_duda';

/** Closes the claim with what came of the attempt (`incierto`: it may have reached the provider). */
export async function cerrarReclamo(
  h: DbHandle,
  reclamo: Reclamo | number,
  resultado: ResultadoIntento,
  incierto: boolean,
  detalle: string | null,
): Promise<void> {
  await h.execute('UPDATE factus_log SET response = $2, ok = $3 WHERE id = $1', [
    typeof reclamo === 'number' ? reclamo : reclamo.id,
    JSON.stringify({ incierto, resultado, detalle }),
    resultado === 'aceptada' || resultado === 'consultada' || resultado === 'local' ? 1 : 0,
  ]);
}
