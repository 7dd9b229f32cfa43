import { describeDbContract } from './testing/contract';
import { openTestBrowserDatabase } from './testing';

describeDbContract('in-browser database (sql.js)', {
  open: async () => (await openTestBrowserDatabase()).database,
});
