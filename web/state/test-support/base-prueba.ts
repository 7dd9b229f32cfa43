// A real, freshly migrated in-memory database for tests of the data functions.
// Test files replace the page's data layer with this one:
//   vi.mock('../lib/db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));
// and call `nuevaBase()` before each test to start again from a new database.
import { createDataLayer, type DataLayer } from '../../lib/db/dataLayer';
import { DB_NOTICE_EVENT, DB_OPENED_EVENT, DB_OPENING_EVENT, dbNotices, isWaitingForLease } from '../../lib/db/notices';
import { openMemoryDatabase, withForeignWriteLock, withHeldReads, type ReadHold } from '../../lib/db/testing';
import type { DbGroupHandle, DbHandle } from '../../lib/db/types';
import type { Contexto } from '../../domain/contexto';

// Kept on the global object so that modules imported again after
// `vi.resetModules()` still reach the database of the running test.
const compartido = globalThis as typeof globalThis & {
  __qeloCapaDePrueba?: DataLayer;
};

function capa(): DataLayer {
  if (!compartido.__qeloCapaDePrueba) throw new Error('Falta llamar a nuevaBase() antes de usar la base de prueba');
  return compartido.__qeloCapaDePrueba;
}

/**
 * The write lock of the test database as another program would hold it (the LAN server in a long
 * write): while `held`, every statement that writes is refused with SQLite's "database is locked"
 * and reads answer. Each new database starts with it free.
 */
export const escrituraAjena = { held: false };

const lecturas: ReadHold = { until: null };

/**
 * Holds back every read of the test database, as a database slow to answer does (a server busy
 * with a long write), until the function it returns is called. With `respuestasTarde` each read
 * runs at once and only its answer is held (it tells what was true when it ran). Each new
 * database reads freely.
 */
export function retenerLecturas({ respuestasTarde = false } = {}): () => void {
  let soltar!: () => void;
  const hasta = new Promise<void>((resolve) => {
    soltar = resolve;
  });
  lecturas.until = hasta;
  lecturas.answerLate = respuestasTarde;
  return () => {
    if (lecturas.until === hasta) lecturas.until = null;
    soltar();
  };
}

/**
 * Replaces the test database with a new one that has every migration applied: a copy of the image
 * the migrations left when they ran, once per test worker.
 */
export async function nuevaBase(): Promise<DbHandle> {
  escrituraAjena.held = false;
  lecturas.until = null;
  const nueva = createDataLayer({
    // No storage: the image is never saved, and no tab lock is claimed.
    open: async () => withHeldReads(withForeignWriteLock(await openMemoryDatabase(), escrituraAjena), lecturas),
    eventTarget: () => undefined,
  });
  const handle = await nueva.db();
  compartido.__qeloCapaDePrueba = nueva;
  return handle;
}

/** The current test database, as the page's data layer hands it out. */
export function baseActual(): Promise<DbHandle> {
  return capa().db();
}

/** Stand-in for the page's data-layer module, bound to the current test database. */
export const moduloDbDePrueba = {
  DB_WRITE_EVENT: 'qelo:db-write',
  DB_NOTICE_EVENT,
  DB_OPENED_EVENT,
  DB_OPENING_EVENT,
  dbNotices,
  isWaitingForLease,
  IS_DESKTOP: false,
  db: () => capa().db(),
  getConfig: (clave: string) => capa().getConfig(clave),
  setConfig: (clave: string, valor: string) => capa().setConfig(clave, valor),
  transaction: <T>(fn: (tx: DbHandle) => Promise<T> | T) => capa().transaction(fn),
  withoutForeignKeys: <T>(fn: (h: DbGroupHandle) => Promise<T>) => capa().withoutForeignKeys(fn),
  whenDurable: () => capa().whenDurable(),
};

/**
 * A command context on the current test database, acting as the seeded administrator (id 1) with
 * no active company unless told otherwise.
 */
export function contextoDePrueba(cambios: Partial<Contexto> = {}): Contexto {
  return {
    datos: {
      db: () => capa().db(),
      transaction: (fn) => capa().transaction(fn),
      withoutForeignKeys: (fn) => capa().withoutForeignKeys(fn),
    },
    empresaId: null,
    actor: { id: 1, nombre: 'Administrador Local', rol: 'admin' },
    permisos: null,
    ...cambios,
  };
}

/** Lets work that callers start without awaiting (audit entries, sign-outs) finish. */
export function pendientes(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** An empty local storage held in memory. */
export function almacenLocalDePrueba(): Storage {
  const datos = new Map<string, string>();
  return {
    get length() {
      return datos.size;
    },
    clear: () => datos.clear(),
    getItem: (clave) => datos.get(clave) ?? null,
    key: (i) => [...datos.keys()][i] ?? null,
    removeItem: (clave) => void datos.delete(clave),
    setItem: (clave, valor) => void datos.set(clave, String(valor)),
  };
}
