// A page for browser tests of the data layer: the app's own modules, handed to the test. The data
// layer is built as the app builds it (index.ts), over a browser database the test can watch: the
// saves it reports, and whether every answered write is in a saved image.
import { BrowserDatabase, registerMigrations, type SaveReport } from '../../../web/lib/db/browserDatabase';
import { createDataLayer } from '../../../web/lib/db/dataLayer';
import { DB_IMAGE_KEY, IDB_NAME, IDB_STORE } from '../../../web/lib/db/imageStore';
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

function openStore(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(IDB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(IDB_STORE);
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
  whenSaved: () => (backend as BrowserDatabase).whenSaved(),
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
      return value instanceof Uint8Array ? base64(value) : null;
    } finally {
      database.close();
    }
  },
  /**
   * Keeps the image store busy with a transaction of this page until `releaseStore` is called: a
   * save, once its image is exported, waits meanwhile to be written.
   */
  async holdStore(): Promise<void> {
    const database = await openStore();
    const store = database.transaction(IDB_STORE, 'readwrite').objectStore(IDB_STORE);
    let holding = true;
    const spin = () => {
      if (holding) store.get('nada').onsuccess = spin;
    };
    spin();
    pruebas.releaseStore = () => {
      holding = false;
      database.close();
    };
  },
  releaseStore: () => undefined as void,
};

declare global {
  interface Window {
    qelo: typeof layer;
    pruebas: typeof pruebas;
  }
}

window.qelo = layer;
window.pruebas = pruebas;
document.body.dataset.listo = '1';
