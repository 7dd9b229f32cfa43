// The migration texts, imported raw from migrations/ so that the browser runs the very bytes
// the desktop checksums (CR LF line ends included).
import type { BrowserMigration } from './browserDatabase';

const texts = import.meta.glob<string>('../../../migrations/*.sql', {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** The migrations in version order; a file `NNN.sql` is version NNN. */
export const BROWSER_MIGRATIONS: readonly BrowserMigration[] = Object.entries(texts)
  .map(([path, sql]) => ({ version: Number(/(\d+)\.sql$/.exec(path)?.[1]), sql }))
  .sort((a, b) => a.version - b.version);
