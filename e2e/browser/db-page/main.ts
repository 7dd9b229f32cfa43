// A page for browser tests of the data layer: the app's own modules, handed to the test. The data
// layer is built as the app builds it (index.ts), over a browser database the test can watch: the
// saves it reports, and whether every answered write is in a saved image.
import { BrowserDatabase, registerMigrations, type SaveReport } from '../../../web/lib/db/browserDatabase';
import { createDataLayer } from '../../../web/lib/db/dataLayer';
import { DB_IMAGE_KEY, DbImageStore, IDB_NAME, IDB_STORE } from '../../../web/lib/db/imageStore';
import { JOURNAL_DB_NAME, JOURNAL_DB_STORE } from '../../../web/lib/db/journalStore';
import { BROWSER_MIGRATIONS } from '../../../web/lib/db/migrations';

let backend: BrowserDatabase | undefined;
const saves: Array<SaveReport & { at: number }> = [];

const layer = createDataLayer({
  open: async () => {
    registerMigrations(BROWSER_MIGRATIONS);
    backend = await BrowserDatabase.load({ onSave: (report) => saves.push({ ...report, at: performance.now() }) });
    return backend;
  },
});

function openStore(name = IDB_NAME, store = IDB_STORE): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(store);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32_768) {
    text += String.fromCharCode(...bytes.subarray(i, i + 32_768));
  }
  return btoa(text);
}

const pruebas = {
  saves,
  /** Where the engine runs: 'worker' or 'thread'. */
  runsIn: () => backend?.runsIn,
  /** Every answered write is durable (in the journal or an image). */
  whenSaved: () => (backend as BrowserDatabase).whenSaved(),
  /** Every answered write is in a saved image. */
  whenImageSaved: () => (backend as BrowserDatabase).whenImageSaved(),
  saveNow: () => (backend as BrowserDatabase).saveNow(),
  /** A statement sent straight to the back end, past the data layer's queue. */
  direct: (sql: string) => (backend as BrowserDatabase).select(sql),
  /** The image stored in IndexedDB, as base64, or null. */
  async storedImage(): Promise<string | null> {
    const database = await openStore();
    try {
      const value = await new Promise<unknown>((resolve, reject) => {
        const request = database.transaction(IDB_STORE, 'readonly').objectStore(IDB_STORE).get(DB_IMAGE_KEY);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const bytes = value instanceof Blob ? new Uint8Array(await value.arrayBuffer()) : value;
      return bytes instanceof Uint8Array ? base64(bytes) : null;
    } finally {
      database.close();
    }
  },
  /**
   * Keeps the image store (and, with `journal`, the journal too) busy with a transaction of this
   * page until `releaseStore` is called: a save, once its image is exported, waits meanwhile to be
   * written.
   */
  async holdStore(journal = false): Promise<void> {
    const held = [await hold(IDB_NAME, IDB_STORE)];
    if (journal) held.push(await hold(JOURNAL_DB_NAME, JOURNAL_DB_STORE));
    pruebas.releaseStore = () => held.forEach((release) => release());
  },
  releaseStore: () => undefined as void,
  /** Stores the database image served at `url` as this origin's saved image (before the app opens it). */
  async sembrar(url: string): Promise<void> {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    await new DbImageStore({ indexedDB }).save(bytes, 0);
  },
  /**
   * Records a sale as the point of sale does, in one transaction: the next number of the active
   * resolution, the invoice, its lines and its payment. Resolves, with the invoice number, when
   * the data layer confirms it.
   */
  async vender(): Promise<string> {
    return layer.transaction(async (tx) => {
      const [fila] = await tx.select<{ consecutivo_actual: number }>(
        `UPDATE resolucion_dian SET consecutivo_actual = consecutivo_actual + 1
          WHERE id = (SELECT id FROM resolucion_dian WHERE activa = 1 ORDER BY id DESC LIMIT 1)
        RETURNING consecutivo_actual`,
      );
      const numero = `FE${Number(fila?.consecutivo_actual)}`;
      const productos = await tx.select<{ id: number; nombre: string; precio_venta: number }>(
        'SELECT id, nombre, precio_venta FROM producto WHERE es_insumo = 0 ORDER BY id LIMIT 3',
      );
      const total = productos.reduce((suma, p) => suma + p.precio_venta, 0);
      const { lastInsertId } = await tx.execute(
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, subtotal, impuestos_total, total, estado_dian, empresa_id)
         VALUES ($1, 'FE', $2, date('now'), 'contado', 'efectivo', $3, 0, $3, 'borrador', 1)`,
        [numero, Number(fila?.consecutivo_actual), total],
      );
      for (const p of productos) {
        void tx.execute(
          `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
           VALUES ($1, $2, $3, 1, $4, $4, $4)`,
          [lastInsertId, p.id, p.nombre, p.precio_venta],
        );
      }
      void tx.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', $2)", [lastInsertId, total]);
      return numero;
    });
  },
};

async function hold(name: string, storeName: string): Promise<() => void> {
  const database = await openStore(name, storeName);
  const store = database.transaction(storeName, 'readwrite').objectStore(storeName);
  let holding = true;
  const spin = () => {
    if (holding) store.get('nada').onsuccess = spin;
  };
  spin();
  return () => {
    holding = false;
    database.close();
  };
}

declare global {
  interface Window {
    qelo: typeof layer;
    pruebas: typeof pruebas;
  }
}

window.qelo = layer;
window.pruebas = pruebas;
document.body.dataset.listo = '1';
