// The benchmark page: the app's browser database ("nuevo": engine and saves in a worker, image in
// IndexedDB) or, as the baseline measured in the same run, the way the previous version worked
// ("anterior": engine on the page's thread, the whole image exported, turned into base64 and put in
// local storage 300 ms after the last write). Both record the same sale through the data layer.
import type { Database } from 'sql.js';
import { BrowserDatabase, registerMigrations } from '../../../web/lib/db/browserDatabase';
import { createDataLayer, type DataLayer } from '../../../web/lib/db/dataLayer';
import { compile } from '../../../web/lib/db/engineCore';
import type { JournalEntry } from '../../../web/lib/db/engineCore';
import { openSingleStore, requestResult } from '../../../web/lib/db/idb';
import { DbImageStore, decodeImage, encodeImage } from '../../../web/lib/db/imageStore';
import { JOURNAL_DB_NAME, JOURNAL_DB_STORE } from '../../../web/lib/db/journalStore';
import { BROWSER_MIGRATIONS } from '../../../web/lib/db/migrations';
import { loadSqlEngine } from '../../../web/lib/db/sqlEngine';
import type { DbBackend, DbExecuteResult, DbHandle, DbRow, DbValue, StatementOptions } from '../../../web/lib/db/types';

const modo = new URLSearchParams(location.search).get('modo') === 'anterior' ? 'anterior' : 'nuevo';

/**
 * When each message of the engine's worker reached this page: a sale's 'committed' (the engine
 * ran its COMMIT) and then its 'result' (the journal holds it), so that its time splits into the
 * engine's part, the durable write's, and the page's own after the answer.
 */
const mensajes: Array<{ t: number; tipo: unknown; id: unknown }> = [];
const WorkerDelNavegador = window.Worker;
window.Worker = class extends WorkerDelNavegador {
  constructor(url: string | URL, opciones?: WorkerOptions) {
    super(url, opciones);
    // Heard before the page's own handler, which the database sets after this.
    if (opciones?.name === 'qelo-db') {
      this.addEventListener('message', (evento: MessageEvent) => {
        const datos = evento.data as { t?: unknown; id?: unknown } | null;
        mensajes.push({ t: performance.now(), tipo: datos?.t, id: datos?.id });
      });
    }
  }
};

/** The entries the journal in IndexedDB holds now (the lease, which is no entry, left out). */
async function entradasDelDiario(): Promise<JournalEntry[]> {
  const base = await abrirBase(JOURNAL_DB_NAME, JOURNAL_DB_STORE);
  try {
    const todas = (await requestResult(base.transaction(JOURNAL_DB_STORE, 'readonly').objectStore(JOURNAL_DB_STORE).getAll())) as JournalEntry[];
    return todas.filter((entrada) => typeof entrada?.n === 'number');
  } finally {
    base.close();
  }
}

function abrirBase(nombre: string, almacen: string): Promise<IDBDatabase> {
  return openSingleStore(indexedDB, nombre, almacen, () => undefined);
}

/** The journal's bytes of the last sale: what the floor writes. */
let ultimasEntradas: JournalEntry[] = [];
let pisoAbierto: Promise<IDBDatabase> | undefined;
let clavePiso = 0;

const tareasLargas: Array<{ inicio: number; duracion: number }> = [];
new PerformanceObserver((lista) => {
  for (const tarea of lista.getEntries()) tareasLargas.push({ inicio: tarea.startTime, duracion: tarea.duration });
}).observe({ type: 'longtask', buffered: true });

/** The previous version's browser database, kept here as the baseline. */
class BaseAnterior implements DbBackend {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private abierta = false;
  private esperando: Array<() => void> = [];
  ultimoGuardado = { bloqueoMs: 0, error: '' };

  constructor(private readonly db: Database) {}

  async select<T = DbRow>(sql: string, params: readonly DbValue[] = []): Promise<T[]> {
    const compilada = compile(sql, params);
    const sentencia = this.db.prepare(compilada.sql);
    try {
      sentencia.bind(compilada.params);
      const filas: T[] = [];
      while (sentencia.step()) filas.push(sentencia.getAsObject() as T);
      return filas;
    } finally {
      sentencia.free();
    }
  }

  async execute(sql: string, params: readonly DbValue[] = []): Promise<DbExecuteResult> {
    const compilada = compile(sql, params);
    this.db.run(compilada.sql, compilada.params);
    const rowsAffected = this.db.getRowsModified();
    const lastInsertId = this.db.exec('SELECT last_insert_rowid()')[0]?.values[0]?.[0] as number;
    this.programar();
    return { rowsAffected, lastInsertId };
  }

  transactionState(abierta: boolean): void {
    this.abierta = abierta;
    if (!abierta) this.programar();
  }

  /** Starts a save as soon as the page's thread is free (the timer of an earlier write firing). */
  guardarYa(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.guardar(), 0);
  }

  /** Resolves when the next save has been written (or has failed). */
  guardada(): Promise<void> {
    return new Promise((resolve) => this.esperando.push(resolve));
  }

  private programar(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.guardar(), 300);
  }

  private guardar(): void {
    this.timer = undefined;
    if (this.abierta) return;
    const inicio = performance.now();
    let error = '';
    try {
      localStorage.setItem('qelo:db:v1', encodeImage(this.db.export()));
    } catch (fallo) {
      error = fallo instanceof Error ? fallo.name : String(fallo);
    }
    this.ultimoGuardado = { bloqueoMs: performance.now() - inicio, error };
    this.esperando.splice(0).forEach((resolve) => resolve());
  }
}

const RESERVA = `UPDATE resolucion_dian SET consecutivo_actual = consecutivo_actual + 1
  WHERE id = (SELECT id FROM resolucion_dian WHERE activa = 1 ORDER BY id DESC LIMIT 1)
RETURNING consecutivo_actual`;

/** The rows of one sale under the number `consecutivo`: invoice, lines, stock, movements, payment, audit entry. */
async function escribirVenta(tx: DbHandle, consecutivo: number): Promise<void> {
  const productos = await tx.select<{ id: number; nombre: string; precio_venta: number; inventariable: number }>(
    'SELECT id, nombre, precio_venta, inventariable FROM producto WHERE es_insumo = 0 ORDER BY id LIMIT 4 OFFSET $1',
    [(sale * 5) % 30],
  );
  const total = productos.reduce((suma, p) => suma + p.precio_venta, 0);
  const { lastInsertId } = await tx.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, subtotal, impuestos_total, total, estado_dian, empresa_id)
     VALUES ($1, 'FE', $2, date('now'), 'contado', 'efectivo', $3, $4, $5, 'borrador', 1)`,
    [`FE${consecutivo}`, consecutivo, Math.round(total / 1.08), total - Math.round(total / 1.08), total],
  );
  const factura = Number(lastInsertId);
  for (const p of productos) {
    await tx.execute(
      `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
       VALUES ($1, $2, $3, 1, $4, 8, $5, $6, $4)`,
      [factura, p.id, p.nombre, p.precio_venta, p.precio_venta - Math.round(p.precio_venta / 1.08), Math.round(p.precio_venta / 1.08)],
    );
    if (p.inventariable) {
      await tx.execute('UPDATE producto SET stock = stock - 1, updated_at = CURRENT_TIMESTAMP WHERE id = $1', [p.id]);
      await tx.execute(
        `INSERT INTO movimiento_inventario (producto_id, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas)
         VALUES ($1, 'salida', 1, 0, 'factura', $2, $3)`,
        [p.id, factura, `Venta FE${consecutivo}`],
      );
    }
  }
  await tx.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', $2)", [factura, total]);
  await tx.execute(
    "INSERT INTO audit_log (usuario_id, accion, entidad, entidad_id, datos_json) VALUES (1, 'crear', 'factura', $1, $2)",
    [factura, JSON.stringify({ numero: `FE${consecutivo}`, total })],
  );
}

/** A statement of a sale as the engine ran it (placeholders already `?`), for the native replay. */
interface Sentencia {
  sql: string;
  params: Array<number | string | null>;
}

/** `tx` that also writes down each statement it runs, compiled as the engine gets it. */
function anotando(tx: DbHandle, sentencias: Sentencia[]): DbHandle {
  const anotar = (sql: string, params: readonly DbValue[] = []) => sentencias.push(compile(sql, params));
  return {
    select<T = DbRow>(sql: string, params?: readonly DbValue[], opciones?: StatementOptions): Promise<T[]> {
      anotar(sql, params);
      return tx.select<T>(sql, params, opciones);
    },
    execute(sql: string, params?: readonly DbValue[], opciones?: StatementOptions): Promise<DbExecuteResult> {
      anotar(sql, params);
      return tx.execute(sql, params, opciones);
    },
  };
}

let capa: DataLayer | undefined;
let nueva: BrowserDatabase | undefined;
let anterior: BaseAnterior | undefined;

async function bytesDe(url: string): Promise<Uint8Array> {
  return new Uint8Array(await (await fetch(url)).arrayBuffer());
}

let sale = 0;

const banco = {
  modo,
  /** Puts the image at `url` where this mode's database reads it at its next load. */
  async sembrar(url: string): Promise<void> {
    if (modo === 'nuevo') await new DbImageStore({ indexedDB }).save(await bytesDe(url), 0);
  },
  /** Opens the database; the milliseconds from the start to the first answered query. */
  async abrir(url: string): Promise<{ ms: number; cabeEnLocalStorage: boolean }> {
    registerMigrations(BROWSER_MIGRATIONS);
    if (modo === 'nuevo') {
      const inicio = performance.now();
      capa = createDataLayer({
        open: async () => {
          nueva = await BrowserDatabase.load();
          return nueva;
        },
      });
      await (await capa.db()).select('SELECT count(*) AS n FROM factura');
      return { ms: performance.now() - inicio, cabeEnLocalStorage: false };
    }
    // The previous version kept the image as base64 text; build it first, outside the timing.
    const texto = encodeImage(await bytesDe(url));
    let cabe = true;
    try {
      localStorage.setItem('qelo:db:v1', texto);
    } catch {
      cabe = false;
    }
    localStorage.removeItem('qelo:db:v1');
    const inicio = performance.now();
    const motor = await loadSqlEngine();
    const db = new motor.Database(decodeImage(texto) as Uint8Array);
    db.run('PRAGMA foreign_keys = ON');
    anterior = new BaseAnterior(db);
    const abierta = anterior;
    capa = createDataLayer({ open: async () => abierta });
    await (await capa.db()).select('SELECT count(*) AS n FROM factura');
    return { ms: performance.now() - inicio, cabeEnLocalStorage: cabe };
  },
  /**
   * The browser's own floor under a sale's confirmation: the journal entries of the last sale, as
   * its commit wrote them, put in one bare IndexedDB transaction with strict durability in a
   * database of their own, timed as the sale is, from the call to the write being durable. No
   * lease read, no worker, no engine. Milliseconds, and the entries' count.
   */
  async piso(): Promise<{ ms: number; entradas: number }> {
    if (ultimasEntradas.length === 0) throw new Error('ninguna venta dejó su diario todavía');
    await nueva?.whenImageSaved();
    pisoAbierto ??= abrirBase('banco:piso', 'entradas');
    const base = await pisoAbierto;
    const inicio = performance.now();
    const escritura = base.transaction('entradas', 'readwrite', { durability: 'strict' });
    const almacen = escritura.objectStore('entradas');
    // New keys each time, as a journal's are.
    for (const entrada of ultimasEntradas) almacen.put(entrada, (clavePiso += 1));
    escritura.commit();
    await new Promise<void>((resolve, reject) => {
      escritura.oncomplete = () => resolve();
      escritura.onerror = () => reject(escritura.error);
      escritura.onabort = () => reject(escritura.error ?? new Error('IndexedDB abortó la escritura'));
    });
    const ms = performance.now() - inicio;
    // Kept small as the journal is, once an image holds it; outside the timing.
    await requestResult(base.transaction('entradas', 'readwrite').objectStore('entradas').clear());
    return { ms, entradas: ultimasEntradas.length };
  },
  /**
   * One sale as the till records it: the number reserved on its own, then the sale's transaction.
   * With `juntas` the reservation is made durable together with the sale (one durable write, as
   * the app does it); without, on its own first (two durable writes). Milliseconds to the confirmation.
   */
  async venderComoLaCaja(juntas: boolean): Promise<number> {
    const layer = capa as DataLayer;
    // Nothing under way (an image save writing 100 MB slows every other write to disk).
    await nueva?.whenImageSaved();
    sale += 1;
    const inicio = performance.now();
    const [numero] = await (await layer.db()).select<{ consecutivo_actual: number }>(RESERVA, [], { durableWithNext: juntas });
    await layer.transaction((tx) => escribirVenta(tx, Number(numero?.consecutivo_actual)));
    return performance.now() - inicio;
  },
  /**
   * Records one sale as the point of sale does (number, invoice, lines, stock, movements, payment,
   * audit entry) in one transaction; then waits until it is saved. With `conGuardado`, a save of
   * the whole image (after a write just before, as when the timer of an earlier write fires)
   * starts as the sale does: the sale's confirmation waits for no more of it than the app makes it.
   */
  async vender(conGuardado = false): Promise<{
    confirmadaMs: number;
    /** Until the engine's COMMIT reached the page; then until the journal held it; then the page's own. */
    partes: { motorMs: number; diarioMs: number; paginaMs: number } | null;
    durableMs: number;
    imagenMs: number;
    tareaMasLargaMs: number;
    error: string;
    sentencias: Sentencia[];
  }> {
    const layer = capa as DataLayer;
    sale += 1;
    if (conGuardado) {
      await (await layer.db()).execute(
        "INSERT INTO configuracion (clave, valor) VALUES ('banco', $1) ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor",
        [String(sale)],
      );
      nueva?.saveNow();
      anterior?.guardarYa();
    }
    const guardada = anterior?.guardada();
    const sentencias: Sentencia[] = [];
    const desde = mensajes.length;
    const inicio = performance.now();
    await layer.transaction(async (transaccion) => {
      const tx = anotando(transaccion, sentencias);
      const [numero] = await tx.select<{ consecutivo_actual: number }>(RESERVA);
      await escribirVenta(tx, Number(numero?.consecutivo_actual));
    });
    const confirmada = performance.now();
    let partes = null;
    const commit = mensajes.slice(desde).findLast((m) => m.tipo === 'committed');
    const respuesta = commit && mensajes.slice(desde).find((m) => m.tipo === 'result' && m.id === commit.id);
    if (commit && respuesta) {
      partes = { motorMs: commit.t - inicio, diarioMs: respuesta.t - commit.t, paginaMs: confirmada - respuesta.t };
    }
    let durable: number;
    if (nueva) {
      await nueva.whenSaved();
      durable = performance.now();
      // What the sale's commit wrote to the journal (no image holds it yet, so it is all there).
      if (!conGuardado) ultimasEntradas = await entradasDelDiario();
      // A large image is saved only once writes pause for a while: here at once, to time its save.
      nueva.saveNow();
      await nueva.whenImageSaved();
    } else {
      // Local storage is written to disk whenever the browser gets round to it: never durable.
      await guardada;
      durable = Number.NaN;
    }
    const fin = performance.now();
    // Long tasks are reported a moment after they end.
    await new Promise((resolve) => setTimeout(resolve, 50));
    const tareaMasLargaMs = Math.max(
      0,
      ...tareasLargas.filter((tarea) => tarea.inicio + tarea.duracion >= inicio && tarea.inicio <= fin).map((tarea) => tarea.duracion),
    );
    return {
      confirmadaMs: confirmada - inicio,
      partes,
      durableMs: durable - confirmada,
      imagenMs: fin - confirmada,
      tareaMasLargaMs,
      error: anterior?.ultimoGuardado.error ?? '',
      sentencias,
    };
  },
};

declare global {
  interface Window {
    banco: typeof banco;
  }
}

window.banco = banco;
document.body.dataset.listo = '1';
