// Where the browser keeps the database file image between page loads.
//
// Local storage holds it as base64 text under "qelo:db:v1" until it no longer fits (a few MB per
// site); from then on it lives in IndexedDB under the same key, and every later save goes there.
// So an image found in IndexedDB is always the newest one, and a load reads it first.

export const DB_IMAGE_KEY = 'qelo:db:v1';
/** Prefix of the keys under which an unreadable stored image is kept aside. */
export const UNREADABLE_IMAGE_KEY = 'qelo:db:v1:ilegible';

const IDB_NAME = 'qelo';
const IDB_STORE = 'imagenes';
const SLICE_BYTES = 32_768;
const SQLITE_HEADER = 'SQLite format 3\u0000';

export interface StoredImage {
  /** The database file image, or null when there is none to open. */
  bytes: Uint8Array | null;
  /** Key under which an unreadable stored image was kept aside during this load, if any. */
  setAsideKey?: string;
}

export interface ImageStoreOptions {
  /** The page's local storage; undefined when the environment has none. */
  local?: () => Storage;
  indexedDB?: IDBFactory;
  /** Clock for the names of set-aside copies. */
  now?: () => Date;
}

/** Base64 of the bytes, converting 32,768 bytes per call instead of the whole image at once. */
export function encodeImage(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    // apply takes the typed array itself as its argument list; no copy into a plain array.
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(start, start + SLICE_BYTES) as unknown as number[]));
  }
  return btoa(pieces.join(''));
}

/** The bytes of a base64 text, or null when the text is not base64. */
export function decodeImage(text: string): Uint8Array | null {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function isSqliteImage(bytes: Uint8Array): boolean {
  if (bytes.length < SQLITE_HEADER.length) return false;
  for (let i = 0; i < SQLITE_HEADER.length; i += 1) {
    if (bytes[i] !== SQLITE_HEADER.charCodeAt(i)) return false;
  }
  return true;
}

function browserDefaults(): ImageStoreOptions {
  return {
    local: 'localStorage' in globalThis ? () => globalThis.localStorage : undefined,
    indexedDB: 'indexedDB' in globalThis ? globalThis.indexedDB : undefined,
  };
}

export class DbImageStore {
  private readonly local: (() => Storage) | undefined;
  private readonly idb: IDBFactory | undefined;
  private readonly now: () => Date;
  /** The image has moved to IndexedDB; local storage is no longer written. */
  private inIndexedDb = false;
  /** Local storage holds an unreadable image that could not be copied aside: never overwrite it. */
  private keepLocalImage = false;
  private queue: Promise<void> = Promise.resolve();
  private writing = 0;

  constructor(options: ImageStoreOptions = browserDefaults()) {
    this.local = options.local;
    this.idb = options.indexedDB;
    this.now = options.now ?? (() => new Date());
  }

  /** False outside a browser (module tests): the database then lives in memory only. */
  get available(): boolean {
    return this.local !== undefined || this.idb !== undefined;
  }

  async load(): Promise<StoredImage> {
    const moved = await this.readIndexedDb(DB_IMAGE_KEY).catch(() => undefined);
    if (ArrayBuffer.isView(moved)) {
      this.inIndexedDb = true;
      return { bytes: new Uint8Array(moved.buffer, moved.byteOffset, moved.byteLength) };
    }
    let text: string | null = null;
    try {
      text = this.local?.().getItem(DB_IMAGE_KEY) ?? null;
    } catch {
      return { bytes: null };
    }
    if (!text) return { bytes: null };
    const bytes = decodeImage(text);
    if (bytes && isSqliteImage(bytes)) return { bytes };
    return { bytes: null, setAsideKey: await this.setAside(text) };
  }

  /**
   * Stores the image, replacing the previous one. Saves run one after another in call order; a
   * save made while none is running reaches local storage before this returns.
   */
  save(bytes: Uint8Array): Promise<void> {
    const write = () => this.write(bytes);
    const result = this.writing === 0 ? write() : this.queue.then(write);
    this.writing += 1;
    this.queue = result.then(
      () => {
        this.writing -= 1;
      },
      () => {
        this.writing -= 1;
      },
    );
    return result;
  }

  private async write(bytes: Uint8Array): Promise<void> {
    if (!this.inIndexedDb && !this.keepLocalImage && this.local) {
      try {
        this.local().setItem(DB_IMAGE_KEY, encodeImage(bytes));
        return;
      } catch (error) {
        if (!this.idb) throw error;
      }
    }
    if (!this.idb) throw new Error('Este navegador no ofrece almacenamiento para la base de datos.');
    await this.writeIndexedDb(DB_IMAGE_KEY, bytes);
    if (!this.inIndexedDb) {
      this.inIndexedDb = true;
      // The copy in local storage is now older than the one in IndexedDB; free its room.
      if (!this.keepLocalImage) {
        try {
          this.local?.().removeItem(DB_IMAGE_KEY);
        } catch {
          // A load prefers IndexedDB anyway.
        }
      }
    }
  }

  /** Keeps an unreadable image under a key of its own; returns that key. */
  private async setAside(text: string): Promise<string> {
    const key = `${UNREADABLE_IMAGE_KEY}:${this.now().toISOString()}`;
    if (this.local) {
      try {
        this.local().setItem(key, text);
        return key;
      } catch {
        // No room beside it: try IndexedDB.
      }
    }
    try {
      await this.writeIndexedDb(key, text);
      return key;
    } catch {
      // Nowhere to copy it: leave it where it is and save the new database elsewhere.
      this.keepLocalImage = true;
      return DB_IMAGE_KEY;
    }
  }

  private openIndexedDb(): Promise<IDBDatabase> {
    const factory = this.idb;
    if (!factory) return Promise.reject(new Error('IndexedDB no disponible'));
    return new Promise((resolve, reject) => {
      const request = factory.open(IDB_NAME, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(IDB_STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error('IndexedDB bloqueada'));
    });
  }

  private async readIndexedDb(key: string): Promise<unknown> {
    if (!this.idb) return undefined;
    const database = await this.openIndexedDb();
    try {
      return await new Promise((resolve, reject) => {
        const request = database.transaction(IDB_STORE, 'readonly').objectStore(IDB_STORE).get(key);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    } finally {
      database.close();
    }
  }

  private async writeIndexedDb(key: string, value: Uint8Array | string): Promise<void> {
    const database = await this.openIndexedDb();
    try {
      await new Promise<void>((resolve, reject) => {
        const transaction = database.transaction(IDB_STORE, 'readwrite');
        transaction.objectStore(IDB_STORE).put(value, key);
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB abortó la escritura'));
      });
    } finally {
      database.close();
    }
  }
}
