import { describeDbContract } from './testing/contract';
import { openTestBrowserDatabase } from './testing';

// The engine side runs here on the test's thread, through the very messages (copied as
// `postMessage` copies them) that a worker gets in a browser; it saves to an IndexedDB of its own.
describeDbContract('in-browser database (sql.js, engine side through worker messages)', {
  open: async () => (await openTestBrowserDatabase()).database,
});
