// Where the browser database lives in the browser's storage, in a module of its own: the page's
// first line looks for them to tell a brand-new browser (earlyStart.ts) without fetching the
// database's code, to which the stores that use them belong.

/** Key of the database file image: in IndexedDB (an earlier version kept it in local storage). */
export const DB_IMAGE_KEY = 'qelo:db:v1';

/** IndexedDB database of the stored image (imageStore.ts). */
export const IDB_NAME = 'qelo';

/** IndexedDB database of the journal and the tab's lease (journalStore.ts). */
export const JOURNAL_DB_NAME = 'qelo:diario';

/** Local-storage key of the statements not yet in a saved image, written when the page goes away. */
export const JOURNAL_KEY = 'qelo:db:v1:pendiente';

/**
 * Local-storage key set once a database has opened in this browser: read before anything else
 * runs, it tells a start that comes back from a first one without waiting for IndexedDB.
 */
export const DB_KEPT_KEY = 'qelo:db:abierta';
