import { openTestDataLayer } from '../../lib/db/testing';
import { describeReemplazo } from './testing/escenarios';

describeReemplazo('sql.js with foreign keys on', async () => {
  const datos = await openTestDataLayer();
  return { datos, h: await datos.db() };
});
