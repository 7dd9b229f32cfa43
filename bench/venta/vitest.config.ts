// The sale benchmark runs under Vitest for its TypeScript and the test engine's set-up; it is not
// part of the test suite (the root configuration only includes web/). The include list replaces
// the root one rather than joining it.
import base from '../../vite.config';

export default { ...base, test: { ...base.test, include: ['bench/venta/nodo.bench.ts'], testTimeout: 600_000 } };
