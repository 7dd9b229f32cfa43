// Stands in for the engine's `?url` import under Vitest: Node's sql.js reads the file from disk.
import { fileURLToPath } from 'node:url';

export default fileURLToPath(new URL('../../../../node_modules/sql.js/dist/sql-wasm.wasm', import.meta.url));
