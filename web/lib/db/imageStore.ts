// Where the browser keeps the database file image between page loads: IndexedDB, as bytes (a Blob
// of the file image), under the key "qelo:db:v1", written whole in one transaction per save and awaited with the strictest
// durability the browser offers. Beside it, under a key of its own and in the same transaction,
// the position of the last statement the image holds, so that nothing older ever replaces it, and
// the history (`linaje`) it belongs to: each page load that saves starts a history of its own, and
// a save never replaces an image holding statements the saving page does not know (another tab's).
//
// Earlier versions kept the image in local storage as base64 text under the same key (and moved it
// to IndexedDB only when it no longer fitted). Such an image is read once, saved to IndexedDB and
// then removed from local storage. Where IndexedDB cannot be opened at all, local storage stays the
// home of the image, as it was.
//
// This code runs beside the engine, in a worker where there is one: local storage, which workers
// lack, is reached through `LocalImageStorage`, answered by the page.

import type { LiveImage } from './engineCore';
import { openSingleStore, requestResult } from './idb';
import { DB_IMAGE_KEY, IDB_NAME } from './storageKeys';

export { DB_IMAGE_KEY, IDB_NAME };

/** Key of the position of the statement that the stored image holds last. */
export const DB_STATE_KEY = 'qelo:db:v1:estado';
/** Prefix of the keys under which an unreadable stored image is kept aside. */
export const UNREADABLE_IMAGE_KEY = 'qelo:db:v1:ilegible';

export const IDB_STORE = 'imagenes';
const SLICE_BYTES = 32_768;
const BLOB_SLICE_BYTES = 1024 * 1024;
const SQLITE_HEADER = 'SQLite format 3\u0000';

/** Text of the error of a save refused because the stored image is newer than the one saved. */
export const NEWER_IMAGE_MESSAGE = 'La base de datos guardada es más reciente que la de esta página; no se reemplazó.';

/** Text of the error of a save refused because the stored image holds another tab's statements. */
export const OTHER_HISTORY_MESSAGE =
  'La base de datos guardada tiene cambios hechos en otra pestaña; los de esta página no la reemplazaron.';

/** A save refused because the stored image holds statements this page does not know. */
export class OtherHistory extends Error {}

export interface StoredImage {
  /** The database file image, or null when there is none to open. */
  bytes: Uint8Array | null;
  /** Position of the last statement the image holds (0 when unknown). */
  position: number;
  /** The history the image belongs to (absent for images of earlier versions). */
  lineage?: string;
  /** The image came from local storage and is still to be moved to IndexedDB. */
  fromLocalStorage?: boolean;
  /** Key under which an unreadable stored image was kept aside during this load, if any. */
  setAsideKey?: string;
}

/** The page's local storage, as the engine's side reaches it; every call may fail like the browser's. */
export interface LocalImageStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

/** A synchronous `Storage` seen through the asynchronous interface. */
export function localImageStorage(storage: () => Storage): LocalImageStorage {
  return {
    getItem: async (key) => storage().getItem(key),
    setItem: async (key, value) => storage().setItem(key, value),
    removeItem: async (key) => storage().removeItem(key),
  };
}

export interface ImageStoreOptions {
  indexedDB?: IDBFactory;
  /** The page's local storage; absent when there is none. */
  local?: LocalImageStorage;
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

/**
 * The image as IndexedDB keeps it: a Blob of its bytes, which the browser writes to and reads from
 * disk as a file, two to three times faster than the same bytes as an array (Chromium, 20-100 MB).
 */
async function storable(bytes: Uint8Array): Promise<Blob | Uint8Array> {
  if (typeof Blob !== 'function') return bytes;
  // Copying the bytes into a Blob holds the thread (50 ms for 65 MB): in slices, letting the
  // statements that arrive meanwhile run between them. A Blob of Blobs copies nothing more.
  const pieces: Blob[] = [];
  for (let start = 0; start < bytes.length; start += BLOB_SLICE_BYTES) {
    if (start > 0) await nextTask();
    pieces.push(new Blob([bytes.subarray(start, start + BLOB_SLICE_BYTES) as Uint8Array<ArrayBuffer>]));
  }
  return pieces.length === 1 ? (pieces[0] as Blob) : new Blob(pieces);
}

/** Resolves in a task of its own, after the messages already waiting (timers may be paused in tests). */
function nextTask(): Promise<void> {
  if (typeof MessageChannel !== 'function') return Promise.resolve();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Bytes copied from the live database file per task while its image is taken. */
export const IMAGE_SLICE_BYTES = BLOB_SLICE_BYTES;

/**
 * The image of the live database file, copied in slices of 1 MB, each in a task of its own: the
 * statements that arrive meanwhile run between two slices, so none waits for more than one. Before
 * each slice `unchanged` is asked whether the file is still the one the first slice was taken from
 * (no statement changed the database, no transaction is open); when it is not, the copy would mix
 * two states of the database and is given up: null.
 */
export async function imageInSlices(live: LiveImage, unchanged: () => boolean): Promise<Blob | Uint8Array | null> {
  const size = live.size();
  const pieces: Array<Blob | Uint8Array> = [];
  for (let start = 0; start < size; start += IMAGE_SLICE_BYTES) {
    if (start > 0) {
      await nextTask();
      if (!unchanged()) return null;
    }
    const end = Math.min(size, start + IMAGE_SLICE_BYTES);
    let slice = live.bytes().subarray(start, end);
    if (start === 0 && slice.length > 19) {
      // As the engine's own export: the copy reads as a database in rollback-journal mode.
      slice = slice.slice();
      slice[18] = 1;
      slice[19] = 1;
    }
    pieces.push(typeof Blob === 'function' ? new Blob([slice as Uint8Array<ArrayBuffer>]) : slice.slice());
  }
  if (typeof Blob === 'function') return new Blob(pieces as Blob[]);
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces as Uint8Array[]) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

/** The bytes of a value read from IndexedDB (bytes in any of their forms), or null. */
async function bytesOf(value: unknown): Promise<Uint8Array | null> {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (typeof (value as Blob | null)?.arrayBuffer === 'function') return new Uint8Array(await (value as Blob).arrayBuffer());
  return null;
}

function positionOf(value: unknown): number {
  const position = (value as { posicion?: unknown } | undefined)?.posicion;
  return typeof position === 'number' && Number.isFinite(position) ? position : 0;
}

function lineageOf(value: unknown): string | undefined {
  const lineage = (value as { linaje?: unknown } | undefined)?.linaje;
  return typeof lineage === 'string' ? lineage : undefined;
}

/** Which stored images a page may replace: its own, and the one it opened (up to what it replayed). */
export interface SaveLineage {
  /** The history of this page load's saves. */
  own: string;
  /** The history of the image it opened, and the position up to which it knows that history. */
  known: { lineage: string | undefined; position: number };
}

export interface SaveOptions {
  /** Write only where no image is stored yet (moving an image from local storage). */
  onlyIfNone?: boolean;
  lineage?: SaveLineage;
}

export class DbImageStore {
  private readonly idb: IDBFactory | undefined;
  private readonly local: LocalImageStorage | undefined;
  private readonly now: () => Date;
  private connection: Promise<IDBDatabase> | undefined;
  /** IndexedDB could not be opened: the image lives in local storage, as in earlier versions. */
  private localOnly = false;
  /** Local storage holds an unreadable image that could not be copied aside: never overwrite it. */
  private keepLocalImage = false;

  constructor(options: ImageStoreOptions = {}) {
    this.idb = options.indexedDB;
    this.local = options.local;
    this.now = options.now ?? (() => new Date());
  }

  /** False where the browser offers no storage (module tests): the database then lives in memory only. */
  get available(): boolean {
    return this.idb !== undefined || this.local !== undefined;
  }

  /**
   * The stored image: the one in IndexedDB, else one left in local storage by an earlier version
   * (to be moved), else none. An unreadable image is kept aside under a key of its own.
   */
  async load(): Promise<StoredImage> {
    let setAsideKey: string | undefined;
    if (this.idb) {
      const stored = await this.readIndexedDb().catch(() => undefined);
      if (stored === undefined) {
        this.localOnly = true;
      } else if (stored.bytes && isSqliteImage(stored.bytes)) {
        return { bytes: stored.bytes, position: stored.position, lineage: stored.lineage };
      } else if (stored.raw !== undefined) {
        setAsideKey = await this.setAsideInIndexedDb(stored.raw);
      }
    }
    if (!this.local) return { bytes: null, position: 0, setAsideKey };
    let text: string | null;
    try {
      text = await this.local.getItem(DB_IMAGE_KEY);
    } catch {
      return { bytes: null, position: 0, setAsideKey };
    }
    if (!text) return { bytes: null, position: 0, setAsideKey };
    const bytes = decodeImage(text);
    if (bytes && isSqliteImage(bytes)) {
      const position = this.localOnly ? await this.localPosition() : 0;
      return { bytes, position, fromLocalStorage: !this.localOnly };
    }
    return { bytes: null, position: 0, setAsideKey: await this.setAsideLocal(text) };
  }

  /**
   * Stores the image and the position of its last statement in one transaction, durably, unless
   * the stored image is newer. Rejects when nothing was stored.
   */
  async save(image: Uint8Array | Blob, position: number, options: SaveOptions = {}): Promise<void> {
    if (this.localOnly || !this.idb) {
      await this.saveLocal(image instanceof Uint8Array ? image : new Uint8Array(await image.arrayBuffer()), position);
      return;
    }
    const [database, value] = await Promise.all([this.open(), image instanceof Uint8Array ? storable(image) : image]);
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(IDB_STORE, 'readwrite', { durability: 'strict' });
      const store = transaction.objectStore(IDB_STORE);
      let refusal: Error | undefined;
      transaction.oncomplete = () => (refusal ? reject(refusal) : resolve());
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(refusal ?? transaction.error ?? new Error('IndexedDB abortó la escritura'));
      const write = () => {
        try {
          store.put(value, DB_IMAGE_KEY);
          store.put(options.lineage ? { posicion: position, linaje: options.lineage.own } : { posicion: position }, DB_STATE_KEY);
        } catch (error) {
          // A value refused at once (no room, not storable): the reason is that error, not the abort.
          refusal = error instanceof Error || error instanceof DOMException ? error : new Error(String(error));
          transaction.abort();
        }
      };
      const state = store.get(DB_STATE_KEY);
      state.onsuccess = () => {
        const lineage = options.lineage;
        const stored = state.result;
        if (lineage && stored !== undefined) {
          const known =
            lineageOf(stored) === lineage.own
              ? positionOf(stored) <= position
              : lineageOf(stored) === lineage.known.lineage && positionOf(stored) <= lineage.known.position;
          if (!known) {
            refusal = new OtherHistory(OTHER_HISTORY_MESSAGE);
            return;
          }
        }
        if (positionOf(stored) > position) {
          refusal = new Error(NEWER_IMAGE_MESSAGE);
          return;
        }
        if (!options.onlyIfNone) {
          write();
          return;
        }
        const existing = store.count(DB_IMAGE_KEY);
        existing.onsuccess = () => {
          if (existing.result === 0) write();
        };
      };
    });
  }

  /** Forgets an image moved from local storage, now that IndexedDB holds it. */
  async forgetLocalImage(): Promise<void> {
    if (this.keepLocalImage) return;
    await this.local?.removeItem(DB_IMAGE_KEY).catch(() => undefined);
  }

  private open(): Promise<IDBDatabase> {
    const factory = this.idb;
    if (!factory) return Promise.reject(new Error('IndexedDB no disponible'));
    // Another version of the app wants to change the layout: let it, and reopen next time.
    const forget = () => {
      this.connection = undefined;
    };
    this.connection ??= openSingleStore(factory, IDB_NAME, IDB_STORE, forget).catch((error: unknown) => {
      this.connection = undefined;
      throw error;
    });
    return this.connection;
  }

  private async readIndexedDb(): Promise<{ raw: unknown; bytes: Uint8Array | null; position: number; lineage?: string }> {
    const database = await this.open();
    const transaction = database.transaction(IDB_STORE, 'readonly');
    const store = transaction.objectStore(IDB_STORE);
    const [image, state] = await Promise.all([
      requestResult(store.get(DB_IMAGE_KEY)),
      requestResult(store.get(DB_STATE_KEY)),
    ]);
    return { raw: image, bytes: await bytesOf(image), position: positionOf(state), lineage: lineageOf(state) };
  }

  private async saveLocal(bytes: Uint8Array, position: number): Promise<void> {
    if (!this.local) throw new Error('Este navegador no ofrece almacenamiento para la base de datos.');
    if (this.keepLocalImage) throw new Error('La imagen guardada en este navegador no se puede reemplazar.');
    await this.local.setItem(DB_IMAGE_KEY, encodeImage(bytes));
    await this.local.setItem(DB_STATE_KEY, JSON.stringify({ posicion: position })).catch(() => undefined);
  }

  private async localPosition(): Promise<number> {
    try {
      return positionOf(JSON.parse((await this.local?.getItem(DB_STATE_KEY)) ?? 'null'));
    } catch {
      return 0;
    }
  }

  private setAsideName(): string {
    return `${UNREADABLE_IMAGE_KEY}:${this.now().toISOString()}`;
  }

  /** Keeps an unreadable image of local storage under a key of its own; returns that key. */
  private async setAsideLocal(text: string): Promise<string> {
    const key = this.setAsideName();
    if (this.local) {
      try {
        await this.local.setItem(key, text);
        return key;
      } catch {
        // No room beside it: try IndexedDB.
      }
    }
    if (!this.localOnly && this.idb) {
      try {
        await this.putIndexedDb(key, text);
        return key;
      } catch {
        // Nowhere to copy it.
      }
    }
    // Leave it where it is; the new database is saved elsewhere, or not at all.
    this.keepLocalImage = true;
    return DB_IMAGE_KEY;
  }

  /** Moves an unreadable image of IndexedDB to a key of its own, in one transaction. */
  private async setAsideInIndexedDb(value: unknown): Promise<string> {
    const key = this.setAsideName();
    const database = await this.open();
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(IDB_STORE, 'readwrite', { durability: 'strict' });
      const store = transaction.objectStore(IDB_STORE);
      store.put(value, key);
      store.delete(DB_IMAGE_KEY);
      store.delete(DB_STATE_KEY);
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
    });
    return key;
  }

  private async putIndexedDb(key: string, value: Uint8Array | string): Promise<void> {
    const database = await this.open();
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(IDB_STORE, 'readwrite', { durability: 'strict' });
      transaction.objectStore(IDB_STORE).put(value, key);
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
    });
  }
}
