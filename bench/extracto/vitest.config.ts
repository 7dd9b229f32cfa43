// The statement-reading benchmark runs under Vitest for its TypeScript; it is not part of the test
// suite (the root configuration only includes web/). The include list replaces the root one
// rather than joining it.
import base from '../../vite.config';

export default { ...base, test: { ...base.test, include: ['bench/extracto/nodo.bench.ts'], testTimeout: 600_000 } };
